#pragma once

// The effect test bench: what every insert effect must do, run once per effect from one table
// row. A family's test folder lists its effects and instantiates the bench once:
//
//   #include "support/effectbench/EffectBench.h"
//   namespace {
//   const zeqtest::EffectBenchRow rows[] = {
//       {.typeKey = "CombFilter", .displayName = "Comb Filter", .group = zeq::EffectGroupFilter,
//        .legacyKeys = {"PlusCombFilter", "MinusCombFilter"},
//        .aliases = {"Mode", "Freq", "Q", "KeyTracking"},
//        .tail = zeqtest::TailRule::after(1.0),
//        .settings = {{"endless", {{"Q", 0.6}}, zeqtest::TailRule::endless()}},
//        .legacyXml = {{R"(<MinusCombFilter Q="0.5"/>)", {{"Mode", 1}, {"Freq", 20}}}}},
//   };
//   } // namespace
//   ZEQ_EFFECT_BENCH_ROWS(Filters, rows)
//
// Each row is checked for: registration under its key (display name, type, group) and every
// legacy key; the values of a new element and the description defaults read from XML; the
// "Param0".. aliases; finite output at 44.1, 48 and 96 kHz on 1, 2 and 12 channels in blocks of
// 1, 7, 32 and 512 frames of noise, impulses and silence (and once each at 192 kHz, and prepared
// for blocks of 1, 7 and 32), with the render arena's mark restored and no heap allocation in
// the render; the tail (silence after it gives the silent processing, an endless tail keeps
// rendering); silence in gives silence out from a fresh prepare at every rate (below -80 dBFS from
// the start and below -120 dBFS after 50 ms; a row that makes sound from silence by design names
// why and the values at which it must not); every continuous parameter turned from one end of its
// range to the other and back at block boundaries stays finite and within 20 dB of the larger
// steady peak at the two ends; the XML round trip (same parameters, same output); the legacy XML
// literals; the same output whatever the block split; a render clone that takes no heap and
// renders like the element; a bus widened after a clone was prepared; each setting finite. The
// renders of the stories give the row's host tempo, and a row may add channel counts to those at
// every rate.
// Heavy combinations run once per row, so the bench stays quick as the library grows. The
// allocation count needs a sanitizer build (AllocationCounter); elsewhere it is skipped.
//
// Plain processing elements (effects with a block driver of their own, such as side-chain
// effects) run the same checks, except that they have no silent processing to switch to: their
// tail is only compared with the row's. Rows of ElementRegistry::registerEffects are registered
// before the bench runs.
//
// BenchRig renders an element on a bus of its own for a family's own tests as well.

#include "engine/effects/EffectTypes.h"
#include "engine/elements/ElementRegistry.h"
#include "engine/processing/BasicProcessingElement.h"
#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace zeqtest
{

// A parameter by its name and a value, applied through the parameter's kind (float, int, bool).
struct BenchValue
{
    BenchValue() = default;
    template <typename T>
    requires std::is_arithmetic_v<T> BenchValue(std::string parameter, T v)
        : name(std::move(parameter)), value(static_cast<double>(v))
    {
    }

    std::string name{};
    double value = 0.0;
};
using BenchValues = std::vector<BenchValue>;

// The tail an effect reports: endless, or the sample rate times a number of seconds, truncated,
// plus a number of frames that does not depend on the rate (a fixed look-ahead).
struct TailRule
{
    bool isEndless = false;
    double seconds = 0.0;
    std::int32_t extraFrames = 0;
    bool roundsUp = false; // rounded up to whole frames instead of truncated
    std::int32_t (*formula)(float sampleRate) = nullptr; // when set, gives the frames itself

    static TailRule endless() { return {true, 0.0, 0}; }
    static TailRule after(double s, std::int32_t extra = 0) { return {false, s, extra}; }
    static TailRule afterRoundedUp(double s) { return {false, s, 0, true}; }
    static TailRule computed(std::int32_t (*f)(float)) { return {false, 0.0, 0, false, f}; }
    // In frames at the rate; -1 for endless.
    std::int32_t frames(float sampleRate) const;
};

// Parameter values to exercise, with the tail they give when it differs from the row's.
struct BenchSetting
{
    std::string label{};
    BenchValues values{};
    std::optional<TailRule> tail{};
};

// An element as older files stored it, read as legacy XML (version -1), and what it must read as.
struct BenchLegacyXml
{
    std::string xml{};
    BenchValues expected{};
    std::string createdAs{}; // the key the element is created by when the tag is no registry key
};

// What becomes of channels that a render clone was not prepared for.
enum class AddedChannels
{
    Untouched, // passed on as they came
    Processed  // the effect renders them too (fixed per-channel storage)
};

struct EffectBenchRow
{
    std::string typeKey{};
    std::string displayName{};
    std::string typeName{}; // the element's own type name (its XML tag); empty: the key
    int category = zeq::CategoryFX;
    int group = zeq::EffectGroupMiscellaneous;
    std::string displayType{};           // the "DisplayType" value; empty: the display name
    bool hidden = false;                 // left out of the generated list of element types
    std::string instanceName{};          // the name the registry's creator gives; empty for most
    std::vector<std::string> legacyKeys{};// registry aliases that create the effect
    std::vector<std::string> aliases{};  // the parameter names "Param0", "Param1".. reach, in order
    BenchValues constructed{};           // values of a new element that are not the description defaults
    BenchValues readWithoutAttributes{}; // values an element read without attributes takes that are not
                                         // the description defaults (rules for older documents)
    TailRule tail{};                     // at the values of a new element
    std::vector<BenchSetting> settings{};
    std::vector<BenchLegacyXml> legacyXml{};
    float peakLimit = 1000.0f;        // no output sample of the bench's signals goes beyond it
    float blockSplitTolerance = 0.0f; // between renders split in different blocks; negative: not checked
    float monoBusTolerance = -1.0f;   // each channel of a wide bus as on a mono bus; negative: not checked
    float repeatTolerance = 0.0f;     // between two renders of equal elements (a sum over threads in
                                      // whatever order they finish), times the peak
    AddedChannels addedChannels = AddedChannels::Untouched;
    bool cloneTakesNoHeap = true; // a render clone and its preparation take memory from the arena only
    bool clonePassesAudio = false; // a render clone passes its input on (its model lives in the element's
                                   // own states only) instead of rendering as the element
    bool rebuildTakesHeap = false; // a structural value set while rendering is rebuilt in the next block with heap memory
    bool renderedAt192k = true;   // false where one run at 192 kHz is too slow to be worth it
    float hostTempo = 120.0f;     // the tempo the renders give (BPM), for tempo-synced effects
    std::vector<unsigned> extraWidths{}; // channel counts rendered at every rate besides 1, 2 and 12
    // Parameters whose setters reach a part of the model that a new element keeps apart until they
    // run (a room of its own): loading runs them, so the round trip renders the saved element after
    // setting them to their own values.
    std::vector<std::string> loadingRunsSetters{};
    // Sound from silence by design (record or tape noise, a setting that oscillates by itself):
    // why, and the values at which silence in must give silence out all the same.
    std::string soundFromSilence{};
    BenchValues silentWith{};
    // Values every knob-turn render starts from (a cheaper setting of a costly effect).
    BenchValues knobTurnWith{};
    // The block sizes of the turns when not 1, 64 and 512 (an effect whose blocks of 1 are slow).
    std::vector<unsigned> knobTurnBlocks{};
    // The continuous parameters whose setters design filters: turned from end to end by a second
    // thread while the element renders (EffectBenchConcurrent), as an editor or a host does.
    std::vector<std::string> filterKnobs{};
};

// gtest names the instantiated tests after the type key, and prints a row as its key.
std::string effectBenchRowName(const ::testing::TestParamInfo<EffectBenchRow>& info);
void PrintTo(const EffectBenchRow& row, std::ostream* out);

class EffectBench : public ::testing::TestWithParam<EffectBenchRow>
{
protected:
    void SetUp() override;
};

// The rows with filter knobs, for EffectBenchConcurrent (support/effectbench/EffectBenchConcurrent.h).
std::vector<EffectBenchRow> rowsWithFilterKnobs(std::span<const EffectBenchRow> rows);

class EffectBenchConcurrent : public EffectBench
{
};

// Per-channel sample buffers.
using Channels = std::vector<std::vector<float>>;

// Reproducible test signals: noise of its own per channel, an impulse of 1 on every channel at
// frame 0, silence.
Channels benchNoise(unsigned channels, unsigned frames, unsigned seed);
Channels benchImpulse(unsigned channels, unsigned frames);
Channels benchSilence(unsigned channels, unsigned frames);

// A new element created through the registry by key (null, with a test failure, when the key
// does not make a processing element).
std::unique_ptr<zeq::BasicProcessingElement> createEffect(const std::string& key);
// The same for any processing element, plain ones included.
std::unique_ptr<zeq::ProcessingElement> createProcessingEffect(const std::string& key);

// Sets each value through the parameter's kind; an unknown name fails the test.
void applyValues(zeq::Element& element, const BenchValues& values);
// The value of the named parameter as a double; nullopt for an unknown name.
std::optional<double> readValue(const zeq::Element& element, const std::string& name);

// One element on a bus of its own: set on the bus, prepared for the rate and the largest block,
// rendered block by block the way the engine renders it. Every block checks that the render
// arena comes back to its mark and that the render takes no heap memory.
class BenchRig
{
public:
    BenchRig(zeq::ProcessingElement& element, float sampleRate, unsigned channels, unsigned maxBlock);
    ~BenchRig();

    // Renders the input in blocks whose sizes cycle through the pattern (cut at the end and at
    // maxBlock); a silent input is rendered on a bus flagged silent. Returns the output.
    // An empty pattern renders blocks of maxBlock.
    Channels render(const Channels& input, std::span<const unsigned> blocks, bool silent = false);
    // One block of frames from the buffers' current content, in place.
    void renderBlock(unsigned frames, bool silent);
    // Renders with the given state (a render clone) instead of the element's own.
    void useState(zeq::ProcessingElementState* state) { explicitState = state; }
    // Moves the element to a bus of another width without preparing it again.
    void setWidth(unsigned channels);

    zeq::ProcessingElement& element;
    zeq::RenderContext context;
    unsigned channelCount;
    unsigned maxBlock;
    std::string label; // prefixed to failures
    int arenaFailures = 0;
    int allocationFailures = 0;

private:
    void makeBus(unsigned channels);

    std::vector<std::vector<float>> buffers;
    std::vector<float*> pointers;
    std::unique_ptr<zeq::Bus> bus;
    zeq::ProcessingElementState* explicitState = nullptr;
};

// The largest absolute sample, and false when any sample is not finite.
bool allFinite(const Channels& c, float& peak);

} // namespace zeqtest

// Runs the bench over a family's rows; use at namespace scope, once per family.
#define ZEQ_EFFECT_BENCH_ROWS(family, rows)                                                                  \
    namespace zeqtest                                                                                        \
    {                                                                                                        \
    INSTANTIATE_TEST_SUITE_P(family, EffectBench, ::testing::ValuesIn(rows), effectBenchRowName);            \
    }
