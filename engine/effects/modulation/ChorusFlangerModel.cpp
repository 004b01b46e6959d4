/*
 * Translates indexed parameter changes into settings of a chorus-flanger kernel. The row tables
 * tie each index to a range, a field and an optional callback; the setters drop changes without
 * effect and pass the rest to the base dispatcher. Callbacks read the fields and write the
 * kernel's targets, its plain settings or its filter cutoffs. The constructor prepares the kernel
 * before it runs the callbacks, because the delay calculation asks the kernel for its longest
 * delay.
 */
#include "engine/effects/modulation/ChorusFlangerModel.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace zeq
{

std::span<const ChorusFlangerModel::Row<float>> ChorusFlangerModel::floatRows()
{
    using M = ChorusFlangerModel;
    // A row's position is its parameter index, so the order must follow FloatIndex: DelayTime1 is
    // 3 and sits in the fourth row. The assertion below checks the number of rows, not their
    // order. A row with a null callback has a value that is kept without touching the kernel.
    static constexpr Row<float> rows[] = {
        {{"Dry gain", "", 1.0, 0.0, 4.0}, &M::dryGain, &M::onDryGain},
        {{"Wet gain 1", "", 0.5, 0.0, 4.0}, &M::wetGain1, &M::onWetGain1},
        {{"Wet gain 2", "", 0.5, 0.0, 4.0}, &M::wetGain2, nullptr},
        {{"Delay time 1", "ms", 10.0, 2.0, 100.0}, &M::delayTime1, &M::onDelay1},
        {{"Delay time 2", "ms", 10.0, 2.0, 100.0}, &M::delayTime2, &M::onDelay2},
        {{"Delay mod. depth 1", "", 1.0, 0.0, 6.0}, &M::delayModDepth1, &M::onDelay1},
        {{"Delay mod. depth 2", "", 1.0, 0.0, 6.0}, &M::delayModDepth2, &M::onDelay2},
        {{"Delay mod. rate 1", "Hz", 2.0, 0.1, 20.0}, &M::delayModRate1, &M::onDelayRate1},
        {{"Delay mod. rate 2", "Hz", 2.0, 0.1, 20.0}, &M::delayModRate2, nullptr},
        {{"Feedback gain", "", 0.5, 0.0, 1.0}, &M::feedbackGain, &M::onFeedback},
        {{"Gain mod. depth 1", "", 0.3, 0.0, 1.0}, &M::gainModDepth1, &M::onGainModDepth1},
        {{"Gain mod. depth 2", "", 0.3, 0.0, 1.0}, &M::gainModDepth2, nullptr},
        {{"Gain mod. rate 1", "Hz", 3.0, 0.1, 20.0}, &M::gainModRate1, &M::onGainModRate1},
        {{"Gain mod. rate 2", "Hz", 3.0, 0.1, 20.0}, &M::gainModRate2, nullptr},
        {{"Distortion 1", "", 1.0, 0.0, 10.0}, &M::distortion1, &M::onDistortion1},
        {{"Distortion 2", "", 1.0, 0.0, 10.0}, &M::distortion2, nullptr},
        {{"Low-pass cutoff", "Hz", 10000.0, 20.0, 50000.0}, &M::lowPassCutoff, &M::onLowPass},
        {{"High-pass cutoff", "Hz", 10000.0, 20.0, 50000.0}, &M::highPassCutoff, &M::onHighPass},
        {{"Transience speed", "", 5.0, 0.01, 100.0}, &M::transienceSpeed, &M::onTransienceSpeed},
        {{"Trans. enhancer (dry)", "", 0.5, 0.0, 4.0}, &M::dryEnhancer, &M::onDryEnhancer},
        {{"Trans. enhancer (wet)", "", 0.5, 0.0, 4.0}, &M::wetEnhancer, &M::onWetEnhancer},
    };
    static_assert(std::size(rows) == FloatCount);
    return rows;
}

std::span<const ChorusFlangerModel::Row<int>> ChorusFlangerModel::intRows()
{
    return {};
}

std::span<const ChorusFlangerModel::Row<bool>> ChorusFlangerModel::boolRows()
{
    using M = ChorusFlangerModel;
    // Ranges are written as numbers here too, so a default of 1.0 means on. The order must follow
    // BoolIndex.
    static constexpr Row<bool> rows[] = {
        {{"Pitch shift", "", 1.0, 0.0, 1.0}, &M::pitchShift, &M::onPitchShift},
        {{"Pre mono", "", 1.0, 0.0, 1.0}, &M::preMono, &M::onPreMono},
    };
    static_assert(std::size(rows) == BoolCount);
    return rows;
}

ChorusFlangerModel::ChorusFlangerModel(float rate, std::uint32_t channels, std::int32_t blockSize)
    : ElementDispatcher<ChorusFlangerModel>(String("ChorusFlangerModel"), rate, channels, blockSize)
{
    resampler.setup(8);
    // The kernel gets the address of a member. That member is declared before the kernel, so it is
    // destroyed after it.
    kernel.setResampler(&resampler);
    kernel.subBlocks = true;
    prepare();
    applyAll();
}

ChorusFlangerModel::~ChorusFlangerModel() = default;

void ChorusFlangerModel::prepare()
{
    // The option word carries the block size; a zero or negative one is raised to 1.
    kernel.prepare(static_cast<int>(channelCount), sampleRate, std::max<std::int32_t>(option, 1));
    // Starting over starts at the settings; only later changes glide.
    kernel.dryGain = kernel.dryGainTarget;
    // Copying targets over the current values leaves no distance to glide after a restart.
    kernel.feedback = kernel.feedbackTarget;
    kernel.voices = kernel.voiceTargets;
}

// Calls the callbacks directly, since the setters would ignore values that have not changed. The
// fields are already complete, so repeated delay calculations agree whatever the row order.
// Construction runs 16 float and 2 switch callbacks, so the callback count starts at 18.
void ChorusFlangerModel::applyAll()
{
    for (const Row<float>& row : floatRows())
        if (row.changed != nullptr)
            (this->*row.changed)();
    for (const Row<bool>& row : boolRows())
        if (row.changed != nullptr)
            (this->*row.changed)();
}

void ChorusFlangerModel::setFloatParameter(unsigned index, float value)
{
    // NaN needs its own test: it compares unequal to everything and would pass the equality check
    // below as a change.
    if (index >= FloatCount || std::isnan(value))
        return;
    const float stored = this->*(floatRows()[index].field);
    if (stored == value || std::isnan(stored))
        return;
    ElementDispatcher<ChorusFlangerModel>::setFloatParameter(index, value);
}

void ChorusFlangerModel::setIntParameter(unsigned, int)
{
    // There are no integer parameters.
}

void ChorusFlangerModel::setBoolParameter(unsigned index, bool value)
{
    // The index test must come first, because the second operand reads the table at that index.
    if (index >= BoolCount || this->*(boolRows()[index].field) == value)
        return;
    ElementDispatcher<ChorusFlangerModel>::setBoolParameter(index, value);
}

void ChorusFlangerModel::process(std::uint32_t frames, float* const* channels)
{
    if (frames == 0 || channels == nullptr)
        return;
    // The same channel array serves as input and output, so the signal is replaced in place.
    kernel.process(channels, static_cast<int>(frames), channels);
}

// ----- changes -----------------------------------------------------------------------------------------

void ChorusFlangerModel::recomputeDelay(bool withDepth)
{
    // Depth acts as semitones: 2^(depth / 12) - 1 is the relative pitch change, and a slower rate
    // needs a longer excursion to reach it. Depth 1 at 2 Hz gives 0.05946 / 12 / 2 = 0.00248 s.
    // The rate must not be zero; its table range starts at 0.1 Hz.
    modulationExcursion = (std::exp2(delayModDepth1 / 12.0f) - 1.0f) * (1.0f / 12.0f) / delayModRate1;
    float delay = std::max(delayTime1 * 0.001f, modulationExcursion);
    // The history holds so much delay; a longer one (a deep, slow sweep at a high rate) reads its end.
    if (sampleRate > 0.0f)
        delay = std::min(delay, static_cast<float>(kernel.longestDelay()) / sampleRate);
    target().delayTime = delay;
    // The fraction is relative to the delay time as set, in milliseconds: 2.48 ms of 10 ms is
    // 0.248. It stays at 1 once the excursion reaches that time, which is also where the excursion
    // takes over as the delay above.
    if (withDepth)
        target().delayModDepth = std::min(1.0f, modulationExcursion * 1000.0f / delayTime1);
}

void ChorusFlangerModel::onDryGain()
{
    count();
    kernel.dryGainTarget = dryGain;
}

void ChorusFlangerModel::onWetGain1()
{
    count();
    target().wetGain = wetGain1;
}

void ChorusFlangerModel::onDelay1()
{
    count();
    recomputeDelay(true);
}

// Serves the second voice's delay and depth rows. recomputeDelay reads the first voice's fields,
// so the depth fraction stays untouched and the second voice's values do not enter the result.
void ChorusFlangerModel::onDelay2()
{
    count();
    recomputeDelay(false);
}

void ChorusFlangerModel::onDelayRate1()
{
    count();
    target().delayModRate = delayModRate1;
    // The excursion is divided by the rate, so a new rate also changes the delay and the depth
    // fraction.
    recomputeDelay(true);
}

void ChorusFlangerModel::onFeedback()
{
    count();
    kernel.feedbackTarget = feedbackGain;
}

void ChorusFlangerModel::onGainModDepth1()
{
    count();
    target().gainModDepth = gainModDepth1;
}

void ChorusFlangerModel::onGainModRate1()
{
    count();
    target().gainModRate = gainModRate1;
}

void ChorusFlangerModel::onDistortion1()
{
    count();
    target().distortion = distortion1;
}

void ChorusFlangerModel::onLowPass()
{
    count();
    // Goes through a kernel setter, as the high-pass cutoff does, and not through a target field.
    kernel.setLowPassCutoff(lowPassCutoff);
}

void ChorusFlangerModel::onHighPass()
{
    count();
    kernel.setHighPassCutoff(highPassCutoff);
}

void ChorusFlangerModel::onTransienceSpeed()
{
    count();
    // The top of the 0.01 to 100 range is a switch to a far higher speed: 99 is passed on as it
    // is, 99.5 becomes 10000.
    kernel.transienceSpeed = transienceSpeed > 99.0f ? 10000.0f : transienceSpeed;
}

void ChorusFlangerModel::onDryEnhancer()
{
    count();
    kernel.dryEnhancer = dryEnhancer;
}

void ChorusFlangerModel::onWetEnhancer()
{
    count();
    kernel.wetEnhancer = wetEnhancer;
}

void ChorusFlangerModel::onPitchShift()
{
    count();
    // The kernel's flag has the opposite sense: pitch shift on means the delay is not fixed.
    kernel.fixedDelay = !pitchShift;
}

void ChorusFlangerModel::onPreMono()
{
    count();
    kernel.preMono = preMono;
}

} // namespace zeq
