/*
 * Mixes up to 12 channels through a matrix in which the cell [input][output] holds the gain from
 * one channel to another. The constructor creates one parameter per cell, all sharing a getter and
 * a setter that find their cell by two indices. In process, spanGain picks the stored or the
 * modulated gain of each cell, and the products are summed into rows of scratch memory. The
 * channels are overwritten only when all rows are complete, since every output may need every
 * input.
 */
#include "engine/effects/stereo/GainMatrix.h"
#include "engine/elements/ParameterTables.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/stereo/Gain.h"
#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/ParameterModulation.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/elements/StateRestart.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <typeinfo>

namespace zeq
{

namespace
{

constexpr std::size_t n = GainMatrix::size;

std::array<std::array<unsigned, n>, n> cellParameterIds{};

// Names count from 1 while the array counts from 0, so the cell [0][1] is registered as
// "Gain_1_2". The diagonal defaults to 1 and the rest to 0, matching the identity that the State
// constructor sets; the two have to agree.
void registerGainMatrixTable()
{
    ParameterRegistry& registry = ParameterRegistry::instance();
    const ParameterRange<float> range{-1.0f, 1.0f};
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t o = 0; o < n; ++o)
        {
            const std::string name = "Gain_" + std::to_string(i + 1) + "_" + std::to_string(o + 1);
            ParameterDescription<float> d(String(name.c_str()), i == o ? 1.0f : 0.0f, range, NoUnit, 0, {}, false,
                                          false, 1);
            d.modulation.reset(new MultiplicativeParameterModulation);
            d.envelopeOption = 1;
            d.flags = static_cast<uint8_t>(d.flags & ~RangeChecked);
            cellParameterIds[i][o] = registry.registerFloat(d);
        }
}

// One cell of the matrix: the binding carries its two indices.
float getCell(void*, const ElementState& state, unsigned input, unsigned output)
{
    // The remainder keeps any index inside the array. The setter wraps in the same way, so a given
    // pair of indices reads and writes the same cell.
    return static_cast<const GainMatrix::State&>(state).gains[input % n][output % n];
}

void setCell(void*, ElementState& state, unsigned input, unsigned output, float value)
{
    static_cast<GainMatrix::State&>(state).gains[input % n][output % n] = value;
}

// Adds (or writes, first) input times a constant gain into row.
void addScaled(float* row, const float* input, float gain, unsigned frames, bool first) noexcept
{
    // The first contribution overwrites the row because its memory has not been cleared; adding to
    // it would mix in whatever it held. The copy for a gain of 1 needs row and input not to
    // overlap, which holds because rows lie in the arena.
    if (first)
    {
        if (gain == 1.0f)
            std::memcpy(row, input, frames * sizeof(float));
        else
            for (unsigned f = 0; f < frames; ++f)
                row[f] = input[f] * gain;
    }
    else if (gain == 1.0f)
        for (unsigned f = 0; f < frames; ++f)
            row[f] += input[f];
    else
        for (unsigned f = 0; f < frames; ++f)
            row[f] += input[f] * gain;
}

// The gains array has to hold at least frames values, counted from the start of the span.
void addModulated(float* row, const float* input, const float* gains, unsigned frames, bool first) noexcept
{
    if (first)
        for (unsigned f = 0; f < frames; ++f)
            row[f] = input[f] * gains[f];
    else
        for (unsigned f = 0; f < frames; ++f)
            row[f] += input[f] * gains[f];
}

} // namespace

ZEQ_PARAMETER_TABLE(GainMatrix, &registerGainMatrixTable);

GainMatrix::State::State(Element* owner) noexcept : ProcessingElementState(owner)
{
    for (std::size_t i = 0; i < size; ++i)
        gains[i][i] = 1.0f;
}

ElementState* GainMatrix::State::clone(ScratchArena& arena) const
{
    return new (arena) State(*this);
}

// Holds for this exact class alone, so a subclass with more fields has to provide its own restart.
bool GainMatrix::State::restartable() const
{
    return typeid(*this) == typeid(GainMatrix::State);
}

bool GainMatrix::State::restartFrom(const ElementState& prototype)
{
    return restartAsCopy(*this, prototype);
}

// An index of 12 or more yields 0 and does not wrap as the getter and setter do.
unsigned GainMatrix::cellId(std::size_t input, std::size_t output)
{
    registerParameterTables();
    return input < n && output < n ? cellParameterIds[input][output] : 0u;
}

GainMatrix::GainMatrix(const String& name) : BasicProcessingElement(String("GainMatrix"), name)
{
    setStates(new State(this), new State(this));
    setDisplayType(String("Gain Matrix"));
    std::vector<ParameterInfo<float>*> floats;
    floats.reserve(size * size);
    for (std::size_t i = 0; i < size; ++i)
        for (std::size_t o = 0; o < size; ++o)
        {
            auto* info = new ParameterInfo<float>(*this, cellId(i, o), ParameterGetter<float>(this, &getCell),
                                                  ParameterSetter<float>(this, &setCell));
            // These indices are what tells the shared getter and setter which cell is meant: input
            // first, then output.
            info->setIndices(2, static_cast<uint16_t>(i), static_cast<uint16_t>(o));
            cells[i][o] = info;
            floats.push_back(info);
        }
    registerParameters(String("GainMatrix"), &floats, nullptr, nullptr, nullptr);
}

GainMatrix::~GainMatrix()
{
    emitDestroyed();
}

unsigned GainMatrix::toParameterId(unsigned index) const
{
    // The index runs through the outputs of one input before moving to the next: 13 gives input 1
    // and output 1. The constructor lists the parameters in the same order.
    return mapGenericAlias(index, size * size, [](std::size_t k) { return cellId(k / size, k % size); });
}

std::int32_t GainMatrix::getTailLength()
{
    return 0;
}

void GainMatrix::process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                         bool&)
{
    // Cells beyond the channel count are not read, so a stereo bus uses just the four cells of
    // inputs and outputs 0 and 1.
    const std::size_t count = std::min<std::size_t>(getChannelCount(), size);
    if (channels == nullptr || frames == 0 || count == 0)
        return;
    const State& s = static_cast<const State&>(state);
    ScratchArena& arena = context.getRenderArena();
    const ScratchArena::Mark mark = arena.getMark();
    // One row of frames per output; 2 channels of 512 frames take 1024 floats. If the arena cannot
    // supply them, the channels keep their input for this block.
    auto* rows = static_cast<float*>(arena.allocate(count * frames * sizeof(float)));
    if (rows == nullptr)
    {
        arena.restoreMark(mark);
        return;
    }
    for (std::size_t o = 0; o < count; ++o)
    {
        float* row = rows + o * frames;
        bool first = true;
        for (std::size_t i = 0; i < count; ++i)
        {
            // A cell with a varying envelope is mixed even when its stored value is 0, while a
            // constant 0 is skipped.
            const SpanGain g = spanGain(cells[i][o], context, s.gains[i][o], s.renderOffset);
            if (g.frames != nullptr)
                addModulated(row, channels[i], g.frames, frames, first);
            else if (g.value != 0.0f)
                addScaled(row, channels[i], g.value, frames, first);
            else
                continue;
            // Reached only after something was written, so a skipped cell leaves the next one to
            // overwrite the row.
            first = false;
        }
        // No input reached this output, so the row still holds old memory and has to be silenced
        // before it is copied out.
        if (first)
            std::memset(row, 0, frames * sizeof(float));
    }
    for (std::size_t o = 0; o < count; ++o)
        std::memcpy(channels[o], rows + o * frames, frames * sizeof(float));
    // Gives the rows back, so the pointer must not be used past this point.
    arena.restoreMark(mark);
}

} // namespace zeq
