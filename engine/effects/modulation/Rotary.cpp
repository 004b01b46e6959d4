/*
 * Simulates a rotating speaker cabinet with a horn and a drum heard by two microphones. render
 * works in sub-blocks of at most 64 frames: it glides the rotor speeds, sums the input to mono
 * through a tanh drive, splits it into drum and horn, and writes the result over the input. The
 * drum gets a shelf that follows its angle to each microphone; the horn is read from one delay
 * line once per mirror image, with six feedback lines adding the resonances of the box. The state
 * keeps the delays and gains of the last sub-block so the next one can ramp from them. A clone has
 * no horn filters until prepare makes them, and render does nothing without them.
 */
#include "engine/effects/modulation/Rotary.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/effects/modulation/RotaryResponses.h"
#include "engine/elements/ParameterTables.h"
#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/render/ArenaShared.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"
#include "utils/vector/Vector.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cmath>
#include <typeinfo>
#include <cstdio>
#include <cstdlib>

namespace zeq
{

namespace
{

constexpr double pi = 3.141592653589793;
constexpr double speedOfSound = 340.0;
// Frames between two updates of speeds, angles and reflections; it is also the length of the
// scratch buffers in render, so no step there may handle more frames at once.
constexpr int subBlock = 64;

// The first cabinet's rotor radius is 0.8 times half the diagonal of its footprint.
const double firstRotorRadius = 0.8 * std::hypot(0.3683, 0.26035);
// Fields are name, width, height, depth and rotor radius, in metres. Definition order counts:
// firstRotorRadius is computed at start-up, the records take it, and the array below copies the
// records, so a definition moved up could copy a value not yet set.
const RotaryCabinet cabinet122{"122", 0.7366, 1.0414, 0.5207, firstRotorRadius};
// For this and the following cabinets the rotor radius is half the depth, here 0.5334 / 2 =
// 0.2667.
const RotaryCabinet cabinet145{"145", 0.7112, 0.8382, 0.5334, 0.2667};
const RotaryCabinet cabinet30{"30", 0.66, 1.52, 0.506, 0.253};
const RotaryCabinet cabinet722{"722", 0.7874, 1.0668, 0.5334, 0.2667};
const RotaryCabinet cabinet760{"760", 0.7112, 1.0922, 0.5842, 0.2921};
const RotaryCabinet cabinet950{"950", 0.9144, 1.7272, 0.5842, 0.2921};
const RotaryCabinet cabinet16{"16", 0.5334, 0.7366, 0.3556, 0.1778};
// Indexed by the "Model" parameter, so the order has to match the list of names registered for it.
const std::array<RotaryCabinet, rotaryCabinetCount> cabinets{cabinet122, cabinet145, cabinet30, cabinet722,
                                                             cabinet760,  cabinet950, cabinet16};

// Half-waves along width, height and depth for each of the six box resonances. No row is all zero,
// which keeps the square root that render divides by above zero.
constexpr int boxModes[6][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {0, 1, 1}, {1, 0, 1}};

struct RotaryIds
{
    unsigned tremolo, chorale, speedMode, model, micDistance, micAngle, drive, order, reflection, boxReverb,
        hornFilter, drumVolume, hornVolume, radius, drumCrossover, drumHP;
};
RotaryIds ids{};

using rotary::boolParam;
using rotary::loadTaps;
using rotary::namedList;
using rotary::rotate;

// A null display leaves the descriptor's display name as its constructor set it.
ParameterDescription<float> floatParam(const char* name, const char* display, float value, float low, float high,
                                       ParameterUnit unit)
{
    ParameterDescription<float> d(String(name), value, {low, high}, unit);
    if (display != nullptr)
        d.displayName = String(display);
    return d;
}

void registerRotaryTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    ids.tremolo = r.registerFloat(floatParam("TremoloSpeed", "Tremolo", 6.8f, 3.0f, 10.0f, Hertz));
    ids.chorale = r.registerFloat(floatParam("ChoraleSpeed", "Chorale", 0.8f, 0.1f, 3.0f, Hertz));
    // The positions are used as numbers in render: 1 is Chorale, 2 is Tremolo, and anything else
    // stops the rotors.
    ids.speedMode = r.registerInt(namedList("SpeedMode", "Speed Mode", 2, {"Brake", "Chorale", "Tremolo"}, false));
    ids.model = r.registerInt(namedList("Model", nullptr, 0, {"122", "145", "30", "722", "760", "950", "16"}));
    const ParameterRange<float> distanceRange{0.0f, 10.0f};
    ParameterDescription<float> distance(String("MicDistance"), 1.0f, distanceRange, NoUnit, 7,
                                         boost::make_shared<LogMapper>(distanceRange, 0.1));
    distance.displayName = String("Mic Distance");
    distance.formatter = [](const ParameterOwner*, float v)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f m", static_cast<double>(v));
        return String(text);
    };
    ids.micDistance = r.registerFloat(distance);
    ids.micAngle = r.registerFloat(floatParam("MicAngle", "Mic Angle", 90.0f, 0.0f, 180.0f, NoUnit));
    ids.drive = r.registerFloat(floatParam("Drive", nullptr, 0.0f, 0.0f, 1.0f, NormalizedPercent));
    // The upper limit of 3 matches the four lists in imageSources and the 38 entries of the
    // reflection arrays.
    ids.order = r.registerInt(ParameterDescription<int>(String("Order"), 2, ParameterRange<int>{0, 3}));
    ids.reflection = r.registerFloat(floatParam("Reflection", nullptr, 0.9f, 0.0f, 1.0f, NormalizedPercent));
    ids.boxReverb = r.registerBool(boolParam("BoxReverb", "Box Reverb", true));
    // render tests these positions too: 1 runs hornA, 2 runs hornB, and 2 also leaves the low band
    // in the horn signal.
    ids.hornFilter = r.registerInt(namedList("HornFilter", nullptr, 1, {"Off", "Horn A", "Horn B"}));
    ids.drumVolume = r.registerFloat(floatParam("DrumVolume", "Drum Vol.", 1.0f, 0.0f, 1.0f, Gain));
    ids.hornVolume = r.registerFloat(floatParam("HornVolume", "Horn Vol.", 1.0f, 0.0f, 1.0f, Gain));
    ids.radius = r.registerFloat(floatParam("Radius", nullptr, 1.0f, 0.0f, 1.0f, NormalizedPercent));
    ids.drumCrossover = r.registerBool(boolParam("DrumCrossover", "Drum Crossover", true));
    ids.drumHP = r.registerBool(boolParam("DrumHP", "Drum HP", true));
}

// After T seconds a speed has covered two thirds of its way to the target.
float glideCoefficient(float updatesPerSecond, double seconds)
{
    const auto ft = static_cast<float>(static_cast<double>(updatesPerSecond) * seconds);
    // Each update keeps the share 3^(-1/ft) of the remaining distance, so a third is left after ft
    // updates. At 48000 Hz and 64 frames there are 750 updates a second; 0.5 s makes ft 375 and
    // the coefficient about 0.9971. A zero or negative ft gives 0, which jumps to the target.
    return ft > 0.0f ? static_cast<float>(std::exp(-std::log(3.0) / ft)) : 0.0f;
}

bool odd(int v)
{
    // The absolute value is needed because -1 % 2 is -1 in C++, and image indices run below zero.
    return std::abs(v) % 2 == 1;
}

} // namespace

ZEQ_PARAMETER_TABLE(Rotary, &registerRotaryTable);

const std::array<RotaryCabinet, rotaryCabinetCount>& rotaryCabinets()
{
    return cabinets;
}

// Mirror images up to a given number of reflections, for one microphone. The first call fills the
// lists for all orders, which allocates; later calls just pick one. The lists of both microphones
// are equally long: 1, 5, 16 and 38 entries for orders 0 to 3, so 38 is the size that reflection
// arrays need.
const std::vector<ImageTriple>& Rotary::imageSources(int order, int microphone)
{
    static std::vector<ImageTriple> lists[4][2];
    if (lists[0][0].empty())
        for (int o = 0; o < 4; ++o)
            for (int a = -o; a <= o; ++a)
                for (int b = -o; b <= o; ++b)
                    for (int c = -o; c <= o; ++c)
                    {
                        // The sum of the absolute indices is the number of wall reflections on the
                        // path.
                        if (std::abs(a) + std::abs(b) + std::abs(c) > o)
                            continue;
                        // Each microphone keeps its own part of the images, divided along a
                        // diagonal of a and b. The source itself, {0, 0, 0}, meets both
                        // conditions, so neither microphone loses the direct path.
                        if (a + b >= 0)
                            lists[o][0].push_back({a, b, c});
                        if (a <= b)
                            lists[o][1].push_back({a, b, c});
                    }
    return lists[std::clamp(order, 0, 3)][std::clamp(microphone, 0, 1)];
}

// Writes one delay and gain per image in the order of imageSources and returns their number; out
// must have room for 38 at order 3.
int Rotary::computeMicReflections(const Vec3& p, const Vec3& m, int microphone, const RotaryCabinet& box, double fs,
                                  ReflectionPair* out, int order, double c, double r)
{
    const double psi0 = std::atan2(p.z, p.x);
    int i = 0;
    for (const ImageTriple& t : imageSources(order, microphone))
    {
        double psi = odd(t.a) ? -psi0 : psi0;
        if (odd(t.c))
            psi = pi - psi;
        const double x = odd(t.a) ? 1.0 - p.x : p.x;
        const double y = odd(t.b) ? 1.0 - p.y : p.y;
        const double z = odd(t.c) ? 1.0 - p.z : p.z;
        const Vec3 image{box.width / 2.0 * (2.0 * t.a + x), box.height / 2.0 * (2.0 * t.b + y),
                         box.depth / 2.0 * (2.0 * t.c + z)};
        double beta = std::atan2(m.z - image.z, m.x - image.x) - psi;
        // Brings the angle into -pi..pi, since the gain below depends on its size and not on full
        // turns.
        while (beta > pi)
            beta -= 2.0 * pi;
        while (beta < -pi)
            beta += 2.0 * pi;
        // Directivity of the horn: 1 straight ahead, falling in ripples to about 0.58 at the back
        // (beta = pi). Zero is handled apart because the quotient would be 0 / 0.
        const double g = beta == 0.0 ? 1.0 : 0.6 + 0.4 * std::sin(7.5 * beta) / (7.5 * beta);
        const double dx = m.x - image.x, dy = m.y - image.y, dz = m.z - image.z;
        // Travel time in frames: 3.4 m at 48000 Hz and 340 m/s is 480 frames.
        out[i].delay = static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz) * fs / c);
        // Each reflection multiplies by -r, so with 0.9 one bounce gives -0.9 and two give 0.81.
        // At r = 0 just the direct path is left, as a power of zero is 1.
        out[i].gain = static_cast<float>(std::pow(-r, std::abs(t.a) + std::abs(t.b) + std::abs(t.c)) * g);
        ++i;
    }
    return i;
}

const RotaryCabinet& Rotary::State::cabinetRecord() const
{
    // An index outside the table falls back to the nearest cabinet instead of reading past the
    // array.
    return cabinets[static_cast<std::size_t>(std::clamp(cabinet, 0, rotaryCabinetCount - 1))];
}

int Rotary::State::computeReflections(ReflectionPair (*pairs)[38]) const
{
    const RotaryCabinet& box = cabinetRecord();
    // The radius parameter scales how far the horn's mouth lies from the axis; at 0 it sits on the
    // axis.
    const double k = box.rotorRadius * static_cast<double>(radius);
    const Vec3 mouth{hornDirection.x * k, hornDirection.y * k, hornDirection.z * k};
    int count = 0;
    for (int j = 0; j < 2; ++j)
        count = std::max(count, computeMicReflections(mouth, microphones[j], j, box, getSampleRate(), pairs[j],
                                                      std::clamp(order, 0, 3), speedOfSound, reflection));
    return count;
}

void Rotary::State::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    // The prototype state is not given render memory here. The negated comparison also turns away
    // a rate that is not a number.
    if (element == nullptr || element->getPrototypeState() == this || !(sampleRate > 0.0f))
        return;
    const auto fs = static_cast<std::uint32_t>(sampleRate);
    prepareRotorPath(sampleRate, 42.0f);
    // Gives the first sub-block real delays to ramp from; starting at zero would sweep each
    // reading from no delay up to its place.
    computeReflections(previous);
    for (ArenaCopiedDelayLine& b : boxLines)
    {
        b.line.resize(128, fs, arena);
        b.line.setInterpolation(DelayLine::Truncate);
    }
    // Made once and kept over later preparations, which just load the taps for the new rate.
    for (std::shared_ptr<FIRFilter>* f : {&hornA, &hornB})
        if (!*f)
            *f = makeSharedIn<FIRFilter>(arena, static_cast<const float*>(nullptr), 0u, arena);
    loadTaps(hornA, RotaryResponse::HornA, static_cast<int>(sampleRate));
    loadTaps(hornB, RotaryResponse::HornB, static_cast<int>(sampleRate));
    // Remembered so that restartFrom can tell whether this memory still fits the element's rate.
    preparedRate = sampleRate;
}

bool Rotary::State::restartable() const
{
    return typeid(*this) == typeid(State);
}

// Reuses the memory of an earlier prepare: it returns false if there was none or if the element's
// rate has changed since. The prototype must be a State, as the cast is not checked.
bool Rotary::State::restartFrom(const ElementState& prototype)
{
    if (element == nullptr || !hornA || !hornB)
        return false;
    const float rate = element->getSampleRate();
    if (!(rate > 0.0f) || rate != preparedRate)
        return false;
    const auto& from = static_cast<const State&>(prototype);
    restartRotaryValuesFrom(from);
    micAngle = from.micAngle;
    hornFilter = from.hornFilter;
    drumCrossover = from.drumCrossover;
    hornDeceleration = from.hornDeceleration;
    hornAcceleration = from.hornAcceleration;
    drumAcceleration = from.drumAcceleration;
    drumDeceleration = from.drumDeceleration;
    drumShelves[0] = from.drumShelves[0];
    drumShelves[1] = from.drumShelves[1];
    std::copy(&from.previous[0][0], &from.previous[0][0] + 2 * 38, &previous[0][0]);
    for (int i = 0; i < 6; ++i)
        boxDampers[i] = from.boxDampers[i];
    restartRotorPath(rate, 42.0f);
    // Comes after the values are copied because radius, order, cabinet and reflection all enter
    // the result.
    computeReflections(previous);
    for (ArenaCopiedDelayLine& b : boxLines)
    {
        b.line.restart();
        b.line.setInterpolation(DelayLine::Truncate);
    }
    // The same taps at the same rate: only their histories start over.
    hornA->reset();
    hornB->reset();
    return true;
}

void Rotary::State::reset()
{
    resetRotorPath();
    for (ArenaCopiedDelayLine& b : boxLines)
        b.line.clear();
    for (OnePoleFilter& d : boxDampers)
        d.setState(0.0f);
    for (std::shared_ptr<FIRFilter>* f : {&hornA, &hornB})
        if (*f)
            (*f)->reset();
    for (OnePoleSection& s : drumShelves)
        s.reset();
    // Both rotors stand still afterwards and run up again through the glide in render.
    hornSpeed = drumSpeed = 0.0f;
}

// Copies the values, then gives the copy its own box lines in the arena; null if the arena could
// not hold the copy. The two reset calls at the end drop the copy's pointers and leave the
// source's filters alone, unlike hornA->reset() elsewhere, which clears a filter's history.
ElementState* Rotary::State::clone(ScratchArena& arena) const
{
    auto* copy = copyInto(*this, arena);
    if (copy == nullptr)
        return nullptr;
    for (int i = 0; i < 6; ++i)
        copy->boxLines[i].line.copyFrom(boxLines[i].line, &arena);
    // Its filters are its own, made in the arena when it is prepared.
    copy->hornA.reset();
    copy->hornB.reset();
    return copy;
}

Rotary::Rotary(const String& name) : RotaryModel(String("Rotary"), name)
{
    using S = State;
    using R = RotaryState; // the values both models have
    registerParameterTables();
    setDisplayType(String("Rotary"));
    setStates(new S(this), new S(this));
    std::vector<ParameterInfo<float>*> floats{bindStateField<R, float, &R::tremoloSpeed>(*this, ids.tremolo),
                                              bindStateField<R, float, &R::choraleSpeed>(*this, ids.chorale),
                                              bindStateField<R, float, &R::micDistance>(*this, ids.micDistance),
                                              bindStateField<S, float, &S::micAngle>(*this, ids.micAngle),
                                              bindStateField<R, float, &R::drive>(*this, ids.drive),
                                              bindStateField<R, float, &R::reflection>(*this, ids.reflection),
                                              bindStateField<R, float, &R::drumVolume>(*this, ids.drumVolume),
                                              bindStateField<R, float, &R::hornVolume>(*this, ids.hornVolume),
                                              bindStateField<R, float, &R::radius>(*this, ids.radius)};
    std::vector<ParameterInfo<int>*> ints{bindStateField<R, int, &R::speedMode>(*this, ids.speedMode),
                                          bindStateField<R, int, &R::order>(*this, ids.order),
                                          bindStateField<R, int, &R::cabinet>(*this, ids.model),
                                          bindStateField<S, int, &S::hornFilter>(*this, ids.hornFilter)};
    std::vector<ParameterInfo<bool>*> bools{bindStateField<R, bool, &R::boxReverb>(*this, ids.boxReverb),
                                            bindStateField<S, bool, &S::drumCrossover>(*this, ids.drumCrossover),
                                            bindStateField<R, bool, &R::drumHighPass>(*this, ids.drumHP)};
    registerParameters(String("Rotary"), &floats, &bools, &ints, nullptr);
    // All sixteen ids, in an order that differs from the one they are registered in.
    localOrder = {ids.speedMode, ids.chorale,    ids.tremolo,    ids.drive,      ids.micAngle, ids.micDistance,
                  ids.order,     ids.reflection, ids.boxReverb,  ids.hornFilter, ids.hornVolume, ids.drumVolume,
                  ids.model,     ids.radius,     ids.drumHP,     ids.drumCrossover};
}

Rotary::~Rotary()
{
    emitDestroyed();
}

// Replaces the input with the speaker's output. nch has to be 1 or 2, since channel 0 is read
// without a test and microphones, shelves and reflections exist for two.
void Rotary::render(ScratchArena& arena, ProcessingElementState& state, unsigned frames, float** channels,
                    unsigned nch, float fs)
{
    State& s = static_cast<State&>(state);
    // Set by prepare, so a state that was never prepared leaves the channels as they are.
    if (!s.hornA)
        return;
    auto take = [&arena]() { return static_cast<float*>(arena.allocate(subBlock * sizeof(float))); };
    float* horn = take();
    float* drum = take();
    float* ramp = take();
    float* read = take();
    float* box[6];
    for (float*& b : box)
        b = take();
    if (horn == nullptr || drum == nullptr || ramp == nullptr || read == nullptr ||
        std::any_of(std::begin(box), std::end(box), [](float* b) { return b == nullptr; }))
        return;

    const RotaryCabinet& cab = s.cabinetRecord();
    // The microphones stand on a circle around the cabinet's corners: for the first cabinet about
    // 0.451 m plus the distance. The angle between them is halved to either side, so 90 degrees
    // puts each one 45 degrees off the centre line.
    const double micRadius = std::hypot(cab.width / 2.0, cab.depth / 2.0) + static_cast<double>(s.micDistance);
    const double micHeight = 2.0 * cab.height / 3.0;
    const double halfAngle = static_cast<double>(s.micAngle) * pi / 360.0;
    s.microphones[0] = {-micRadius * std::sin(halfAngle), micHeight, -micRadius * std::cos(halfAngle)};
    s.microphones[1] = {micRadius * std::sin(halfAngle), micHeight, -micRadius * std::cos(halfAngle)};
    // Drive 0, 0.5 and 1 give factors of 0.1, 1 and 10. The compensation divides by tanh(k), so a
    // level of 1 comes out as 1 at each setting; k stays above zero, so the division is defined.
    const auto k = static_cast<float>(std::pow(10.0, 2.0 * s.drive - 1.0));
    const float compensation = 1.0f / std::tanh(k);
    const double shelfFrequency = 50.0 / fs;

    for (unsigned offset = 0; offset < frames;)
    {
        const unsigned n = std::min<unsigned>(subBlock, frames - offset);
        const float target = s.speedMode == 1 ? s.choraleSpeed : s.speedMode == 2 ? s.tremoloSpeed : 0.0f;
        // Follows the real length of the sub-block: 100 frames are split into 64 and 36, and the
        // shorter one gets its own coefficients, so the glide times hold.
        const float updates = fs / static_cast<float>(n);
        s.hornAcceleration = glideCoefficient(updates, 0.5);
        s.hornDeceleration = glideCoefficient(updates, 15.0 / 11.0);
        s.drumAcceleration = glideCoefficient(updates, 15.0 / 11.0);
        s.drumDeceleration = glideCoefficient(updates, 36.4 / 11.0);
        // The drum turns against the horn at nine tenths of its speed, so 6.8 Hz becomes -6.12 Hz.
        const float drumTarget = target * -0.9f;
        // Drum speeds are negative, so a target above the present speed means slowing down; for
        // the horn below, the same comparison means speeding up.
        float c = drumTarget >= s.drumSpeed ? s.drumDeceleration : s.drumAcceleration;
        s.drumSpeed = (1.0f - c) * drumTarget + c * s.drumSpeed;
        c = target >= s.hornSpeed ? s.hornAcceleration : s.hornDeceleration;
        s.hornSpeed = (1.0f - c) * target + c * s.hornSpeed;

        // Mono sum through the drive, then the crossover.
        vecCopy(n, channels[0] + offset, horn);
        // The input has to be summed before the drum part overwrites the channels further down.
        if (nch > 1)
            vecAdd(n, channels[1] + offset, horn);
        // Dividing by the root of the channel count keeps the power of two unrelated channels at
        // that of one.
        vecScale(n, horn, k / std::sqrt(static_cast<float>(nch)));
        for (unsigned t = 0; t < n; ++t)
            horn[t] = std::tanh(horn[t]);
        vecScale(n, horn, compensation);
        vecCopy(n, horn, drum);
        if (s.drumCrossover)
            s.crossoverLowPass.process(drum, n);
        if (s.drumHighPass)
            s.drumHighPassFilter.process(drum, n);
        // Takes the low band out of the horn, except with Horn B, which gets the full range.
        if (s.hornFilter != 2)
        {
            const float* low = drum;
            if (!s.drumCrossover)
            {
                // With the drum crossover off, drum holds the full range, so the low band is made
                // in a separate buffer. The same low-pass serves both branches and runs at most
                // once per sub-block, which keeps its history continuous.
                float* v = take();
                if (v == nullptr)
                    return;
                vecCopy(n, drum, v);
                s.crossoverLowPass.process(v, n);
                low = v;
            }
            vecSub(n, horn, low, horn);
        }

        // Drum: a shelf above 50 Hz following the drum's angle to each microphone.
        rotate(s.drumDirection, 2.0 * pi * static_cast<double>(s.drumSpeed) * n / fs);
        for (unsigned j = 0; j < nch; ++j)
        {
            const Vec3& m = s.microphones[j];
            const Vec3& b = s.drumDirection;
            const double dot = m.x * b.x + m.y * b.y + m.z * b.z;
            // A zero dot product is answered directly, which also avoids 0 / 0 for a vector of
            // length zero.
            const double cosine =
                dot == 0.0 ? 0.0
                           : dot / std::sqrt((m.x * m.x + m.y * m.y + m.z * m.z) * (b.x * b.x + b.y * b.y + b.z * b.z));
            // Ranges from 1 when the drum faces the microphone to 0.446 when it faces away.
            const double g = 0.723 + 0.277 * cosine;
            // The tiny floor keeps both shelf gains above zero when the drum volume is 0.
            const double low = s.drumVolume > 0.0f ? static_cast<double>(s.drumVolume) : 1e-20;
            const double high = low * g > 0.0 ? low * g : 1e-20;
            float* out = channels[j] + offset;
            vecCopy(n, drum, out);
            s.drumShelves[j].processRamped(out, OnePoleSection::makeShelf(shelfFrequency, low, high), n);
        }

        // Horn: its images in the box, and the box's own modes.
        if (s.hornVolume > 0.0f)
        {
            // At horn volume 0 this whole part is skipped: the horn does not turn and its lines
            // keep their contents, though its speed still glides.
            if (s.hornVolume != 1.0f)
                vecScale(n, horn, s.hornVolume);
            if (s.hornFilter == 1)
                s.hornA->processInPlace(n, horn);
            else if (s.hornFilter == 2)
                s.hornB->processInPlace(n, horn);
            // Turned before the reflections are computed, so pairs describes the end of this
            // sub-block and previous its start. At 6.8 Hz, 64 frames at 48000 Hz are about 3.3
            // degrees.
            rotate(s.hornDirection, 2.0 * pi * static_cast<double>(s.hornSpeed) * n / fs);
            ReflectionPair pairs[2][38] = {};
            const int count = s.computeReflections(pairs);
            // Written before the reads below; the line advances once, after the last of them, so
            // they share one position.
            s.hornLine.line.write(horn, n);
            if (s.boxReverb)
            {
                const double q = 1.0 / (0.04 * fs);
                float sum[subBlock] = {};
                for (int i = 0; i < 6; ++i)
                {
                    const double p1 = boxModes[i][0] / cab.width, p2 = boxModes[i][1] / cab.height,
                                 p3 = boxModes[i][2] / cab.depth;
                    // One period of the mode in frames: a half-wave across 0.7366 m is about 231
                    // Hz, or 208 frames at 48000 Hz.
                    const double d = 2.0 * fs * (1.0 / speedOfSound) / std::sqrt(p1 * p1 + p2 * p2 + p3 * p3);
                    // Loss per pass, chosen by delay so that each mode falls by 60 dB in 0.04 s:
                    // 208 of 1920 frames give about 0.47.
                    const auto g = static_cast<float>(std::pow(10.0, -3.0 * q * d));
                    s.boxLines[i].line.read(box[i], d, d, n);
                    vecScale(n, box[i], g);
                    s.boxDampers[i].setCoefficient(onePoleCoefficient(10000.0f / fs));
                    s.boxDampers[i].processLowPass(box[i], n);
                    for (unsigned j = 0; j < nch; ++j)
                        vecAddScaled(channels[j] + offset, box[i], 0.1f, n);
                    vecAdd(n, box[i], sum);
                }
                // Adding minus a third of the sum to each of the six lines mixes them without
                // changing their total energy: a single 1 becomes 2/3 and five times -1/3, whose
                // squares add up to 1.
                vecScale(n, sum, -0.333333343f);
                for (float* b : box)
                    vecAdd(n, sum, b);
                const auto feed = static_cast<float>((micRadius + cab.rotorRadius) * fs / speedOfSound) + 64.0f;
                s.hornLine.line.read(read, feed, feed, n);
                // One over the root of six, so the feed keeps its power when it is added to six
                // lines.
                vecScale(n, read, 0.408248276f);
                for (int i = 0; i < 6; ++i)
                {
                    vecAdd(n, read, box[i]);
                    s.boxLines[i].line.write(box[i], n);
                    s.boxLines[i].line.advance(n);
                }
            }
            // Lowers the level as the number of images grows: 1 at order 0, about 0.5 at order 2.
            const auto g0 = static_cast<float>(std::pow(10.0, -0.15 * s.order));
            const float step = 1.0f / static_cast<float>(n);
            for (unsigned j = 0; j < nch; ++j)
                for (int i = 0; i < count; ++i)
                {
                    // Gliding from the old delay to the new one produces the Doppler shift. Index
                    // i stands for the same image in both arrays while the order stays unchanged,
                    // because imageSources returns its list in a fixed order.
                    s.hornLine.line.read(read, s.previous[j][i].delay, pairs[j][i].delay, n);
                    const float a = g0 * s.previous[j][i].gain;
                    const float b = g0 * pairs[j][i].gain;
                    vecRamp(ramp, a, (b - a) * step, n);
                    vecMultiply(n, ramp, read);
                    vecAdd(n, read, channels[j] + offset);
                }
            s.hornLine.line.advance(n);
            // Stored for both microphones even with one channel, since computeReflections fills
            // both.
            for (int j = 0; j < 2; ++j)
                std::copy(pairs[j], pairs[j] + count, s.previous[j]);
        }
        offset += n;
    }
}

} // namespace zeq
