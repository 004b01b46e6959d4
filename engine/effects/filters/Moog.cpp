/*
 * Runs a four-stage ladder low-pass whose state is advanced by a precomputed matrix pair.
 * Parameter changes raise the dirty flag of MoogState; its design method then has Moog::discretise
 * build a 5 x 5 matrix and splits that into Ad, which acts on the stage voltages, and Bd, which
 * acts on the input. process redesigns when needed, then for each sample saturates the four
 * voltages, applies the pair and outputs the last stage. prepare has to run before a state can
 * produce sound, since it creates the per-channel voltages.
 */
#include "engine/effects/filters/Moog.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/elements/StateRestart.h"
#include "engine/effects/filters/FilterConventions.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <typeinfo>

namespace zeq
{

namespace
{

using State = MoogState;
using Matrix5 = std::array<float, 25>;

// Elements are addressed as row * 5 + column. The product is built in a separate matrix, so the
// same matrix may be passed twice, as discretise does to square m.
Matrix5 multiply(const Matrix5& a, const Matrix5& b) noexcept
{
    Matrix5 r{};
    for (int i = 0; i < 5; ++i)
        for (int k = 0; k < 5; ++k)
        {
            const float aik = a[i * 5 + k];
            for (int j = 0; j < 5; ++j)
                r[i * 5 + j] += aik * b[k * 5 + j];
        }
    return r;
}

// Solves D X = N in place of N by LU decomposition of D with partial pivoting.
void solve(Matrix5 d, Matrix5& n) noexcept
{
    // The matrix d is a copy, so elimination may destroy it without touching the caller's; the
    // result goes back through n alone.
    for (int col = 0; col < 5; ++col)
    {
        // Choosing the largest entry of the column as pivot keeps the factors f at or below 1 in
        // size, which limits rounding error in single precision.
        int pivot = col;
        for (int row = col + 1; row < 5; ++row)
            if (std::fabs(d[row * 5 + col]) > std::fabs(d[pivot * 5 + col]))
                pivot = row;
        if (pivot != col)
            for (int j = 0; j < 5; ++j)
            {
                // The rows of d and n are swapped together, otherwise the right-hand sides would
                // belong to other equations.
                std::swap(d[col * 5 + j], d[pivot * 5 + j]);
                std::swap(n[col * 5 + j], n[pivot * 5 + j]);
            }
        const float p = d[col * 5 + col];
        if (p == 0.0f)
            continue; // singular only for a degenerate w; the row stays as it is
        for (int row = col + 1; row < 5; ++row)
        {
            const float f = d[row * 5 + col] / p;
            if (f == 0.0f)
                continue;
            // In d the columns left of col are already eliminated and can be skipped. In n all
            // five columns are independent right-hand sides, so the next loop has to cover the
            // full row.
            for (int j = col; j < 5; ++j)
                d[row * 5 + j] -= f * d[col * 5 + j];
            for (int j = 0; j < 5; ++j)
                n[row * 5 + j] -= f * n[col * 5 + j];
        }
    }
    // Back substitution runs from the bottom up because row r needs the finished rows below it.
    // Row 4 has none and is just divided by its pivot. A zero pivot gives 0 here instead of an
    // infinite or undefined value.
    for (int row = 4; row >= 0; --row)
    {
        const float p = d[row * 5 + row];
        for (int j = 0; j < 5; ++j)
        {
            float v = n[row * 5 + j];
            for (int k = row + 1; k < 5; ++k)
                v -= d[row * 5 + k] * n[k * 5 + j];
            n[row * 5 + j] = p != 0.0f ? v / p : 0.0f;
        }
    }
}

} // namespace

// ----- state -------------------------------------------------------------------------------------------

MoogState::MoogState(const MoogState& other, ScratchArena* arena) noexcept
    : ProcessingElementState(other), channels(arena), frequency(other.frequency), resonance(other.resonance)
{
}

ElementState* MoogState::clone(ScratchArena& arena) const
{
    // The clone has no channels yet, so process would handle none of them until prepare has sized
    // the vector.
    return new (arena) MoogState(*this, &arena);
}

bool MoogState::restartable() const
{
    // restartFrom rebuilds the object as a plain MoogState in the same memory, which would be
    // wrong for a derived type.
    return typeid(*this) == typeid(MoogState);
}

// The prototype's values copied as a clone copies them, over this state's own records.
bool MoogState::restartFrom(const ElementState& prototype)
{
    // The copy constructor runs over this object's own memory. Fields it does not list, such as
    // Ad, Bd, dirty and designs, therefore fall back to their initial values.
    return restartKeepingRecords<&MoogState::channels>(
        *this, getBusChannelCount(0),
        [&prototype](MoogState* where)
        { return std::construct_at(where, static_cast<const MoogState&>(prototype), nullptr); });
}

void MoogState::prepare(float sampleRate, int blockSize)
{
    // The base call comes first because design reads the rate through getSampleRate.
    ProcessingElementState::prepare(sampleRate, blockSize);
    channels.resize(getBusChannelCount(0));
    reset();
    dirty = true;
    design();
}

void MoogState::reset()
{
    // The matrices are left alone: they depend on the parameters and the rate, not on the audio
    // that has passed.
    channels.fill(Stages{});
}

void MoogState::design() noexcept
{
    dirty = false;
    const float rate = getSampleRate();
    // Written this way the test also rejects a NaN rate. The matrices then keep their former
    // contents, and prepare raises dirty again once it is called with a rate.
    if (!(rate > 0.0f))
        return;
    // The angle is in radians per sample: 1000 Hz at 48000 Hz gives about 0.1309.
    const Matrix5 e = Moog::discretise(frequency * 6.2831855f / rate, resonance);
    // The first four columns of the upper four rows go to Ad and the fifth column to Bd. For row
    // 1, e[7] becomes Ad[6] and e[9] becomes Bd[1].
    for (int i = 0; i < 4; ++i)
    {
        for (int j = 0; j < 4; ++j)
            Ad[static_cast<std::size_t>(i * 4 + j)] = e[static_cast<std::size_t>(i * 5 + j)];
        Bd[static_cast<std::size_t>(i)] = e[static_cast<std::size_t>(i * 5 + 4)];
    }
    ++designs;
}

// ----- element -----------------------------------------------------------------------------------------

std::array<float, 25> Moog::discretise(float w, float q) noexcept
{
    // The fifth row stays zero. It stands for the input, treated as a further state with no rate
    // of change, so the input is held constant across one sample.
    Matrix5 m{};
    m[0 * 5 + 0] = -w;
    m[0 * 5 + 3] = -4.0f * q * w;
    m[0 * 5 + 4] = w;
    m[1 * 5 + 0] = w;
    m[1 * 5 + 1] = -w;
    m[1 * 5 + 3] = -4.0f * q; // without the factor w, as the model has always had it
    m[2 * 5 + 1] = w;
    m[2 * 5 + 2] = -w;
    m[3 * 5 + 2] = w;
    m[3 * 5 + 3] = -w;
    const Matrix5 m2 = multiply(m, m);
    const Matrix5 m3 = multiply(m2, m);
    Matrix5 n{}, d{};
    for (int i = 0; i < 25; ++i)
    {
        // In a 5 x 5 matrix the indices 0, 6, 12, 18 and 24 are the diagonal. N and D differ in
        // the sign of the odd powers. For a plain number 0.1 in place of M, 126.101 / 114.099
        // gives 1.10519, against 1.10517 for exp(0.1).
        const float identity = (i % 6 == 0) ? 120.0f : 0.0f;
        n[i] = identity + 60.0f * m[i] + 10.0f * m2[i] + m3[i];
        d[i] = identity - 60.0f * m[i] + 10.0f * m2[i] - m3[i];
    }
    solve(d, n);
    return n;
}

Moog::Moog(const String& name) : BasicProcessingElement(String("Moog"), name)
{
    setStates(new State(this), new State(this));
    setDisplayType(String("Moog"));
    std::vector<ParameterInfo<float>*> floats{
        bindStateFieldDirty<State, float, &State::frequency, &State::dirty>(*this, filterFreqId()),
        bindStateFieldDirty<State, float, &State::resonance, &State::dirty>(*this, filterQId()),
    };
    registerParameters(String("Moog"), &floats, nullptr, nullptr, nullptr);
    // toParameterId maps an index through this array, so the order decides which parameter an
    // index means.
    aliases = {filterFreqId(), filterQId()};
}

Moog::~Moog()
{
    emitDestroyed();
}

unsigned Moog::toParameterId(unsigned index) const
{
    return mapGenericAlias(index, aliases);
}

unsigned Moog::getParameterIdByName(const char* name) const
{
    return filterParameterIdByName(BasicProcessingElement::getParameterIdByName(name), name);
}

std::int32_t Moog::getTailLength()
{
    return tailOneSecond(getSampleRate());
}

void Moog::process(RenderContext&, ProcessingElementState& state, unsigned frames, float** channels, bool&)
{
    State& s = static_cast<State&>(state);
    if (s.dirty)
        s.design();
    if (channels == nullptr)
        return;
    // The feedback takes level away as resonance rises, and this gain works against that: 1 at
    // resonance 0, 3 at 0.5 and 5 at 1.
    const float inputGain = 1.0f + 4.0f * s.resonance;
    const auto& A = s.Ad;
    const auto& B = s.Bd;
    const std::size_t count = std::min<std::size_t>(s.channels.size(), getChannelCount());
    for (std::size_t c = 0; c < count; ++c)
    {
        MoogState::Stages x = s.channels[c];
        float* buffer = channels[c];
        for (unsigned i = 0; i < frames; ++i)
        {
            // All four saturated values are taken before any voltage changes, since every row of
            // the update needs the values of the previous sample.
            const float t0 = std::tanh(x[0]), t1 = std::tanh(x[1]), t2 = std::tanh(x[2]), t3 = std::tanh(x[3]);
            // A non-finite sample would stay in the stages for good: it is taken as silence.
            const float in = std::isfinite(buffer[i]) ? buffer[i] * inputGain : 0.0f;
            for (int r = 0; r < 4; ++r)
            {
                const std::size_t o = static_cast<std::size_t>(r * 4);
                x[static_cast<std::size_t>(r)] =
                    A[o] * t0 + A[o + 1] * t1 + A[o + 2] * t2 + A[o + 3] * t3 + B[static_cast<std::size_t>(r)] * in;
            }
            buffer[i] = x[3];
        }
        // The voltages were worked on in a local copy, so they have to be written back for the
        // next block to continue from them.
        s.channels[c] = x;
    }
}

} // namespace zeq
