/*
 * Renders effect elements made by the registry through a small in-memory host and checks what
 * comes out: finite and bounded samples, tails, XML round trips, clones, engine insertion and knob
 * turns. Each parameterized test takes one EffectBenchRow, creates fresh elements by the row's
 * key, applies values by parameter name and wraps an element in a BenchRig, which owns the bus and
 * the render context and prepares the element. The rig cuts an input into blocks, renders them in
 * place on its buffers, and counts blocks that moved the arena mark or took heap. Values go in
 * before the rig is built unless a test is about changing them during rendering. Tests that
 * compare two renders reseed the process-wide random source before each preparation, because both
 * draw from that one source. The last part sets a knob from a second thread while the first
 * renders.
 */
#include "support/effectbench/EffectBench.h"

#include "support/AllocationCounter.h"

#include "engine/elements/ElementXml.h"
#include "engine/events/EngineEventList.h"
#include "engine/processing/Engine.h"
#include "engine/parameters/ParameterInfo.h"
#include "utils/platform/Random.h"
#include "utils/render/RenderThread.h"
#include "utils/render/ScratchArena.h"

#include <tinyxml2.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <sstream>
#include <thread>

namespace zeqtest
{

using namespace zeq;

namespace
{

// Rates and widths are combined in full by the finite-output test: three rates by three widths
// give nine story runs per row, before the row's extra widths.
constexpr float benchRates[] = {44100.0f, 48000.0f, 96000.0f};
constexpr unsigned benchWidths[] = {1, 2, 12};
// The block size most rigs are prepared for. BenchRig::render never hands the element more than
// its rig's own maximum, so larger requests are cut to it.
constexpr unsigned largestBlock = 512;
// Reseeds the process-wide 15-bit source before each of two elements that must render alike.
constexpr std::uint32_t benchSourceSeed = 2024;
// Room for every clone of a row at once, so no clone has to grow it.
constexpr std::size_t voiceArenaSize = std::size_t(4) << 20;
// Every block size the bench asks for, in an order that also puts each size after each other.
constexpr unsigned mixedBlocks[] = {1, 7, 32, 512, 7, 1, 32, 512, 1, 512, 7, 32};
// The reference split: 1024 frames become two blocks of 512, and a knob segment of 800 becomes 512
// and 288.
constexpr unsigned wholeBlocks[] = {512};

// Converts the library's string for comparing and printing. A null c_str becomes an empty string,
// since constructing std::string from a null pointer is undefined.
std::string str(const String& s)
{
    return std::string(s.c_str() != nullptr ? s.c_str() : "");
}

// The element's own type name: its XML tag.
std::string typeNameOf(const EffectBenchRow& row)
{
    // A row leaves typeName empty when the XML tag equals the registry key, so the key stands in
    // for it.
    return row.typeName.empty() ? row.typeKey : row.typeName;
}

// Builds the text that leads the failure messages, for example "<key> at 48000 Hz on 2 channels,
// mixed blocks", so a failure inside nested loops names the case it came from.
std::string where(const EffectBenchRow& row, float rate, unsigned width, const std::string& what)
{
    std::ostringstream out;
    out << row.typeKey << " at " << rate << " Hz on " << width << " channels, " << what;
    return out.str();
}

// A row's settings with the new element's values first.
std::vector<BenchSetting> settingsWithDefault(const EffectBenchRow& row)
{
    // The default entry has no values, so applying it changes nothing, and it carries the row's
    // own tail. It has to stay first: the prepared-engine test takes front() for its
    // twelve-channel run.
    std::vector<BenchSetting> all{{"as constructed", {}, row.tail}};
    all.insert(all.end(), row.settings.begin(), row.settings.end());
    return all;
}

// Joins renders end to end, channel by channel. The first part that has channels fixes the width;
// further channels of a later part are dropped, and a channel that a later part lacks ends up
// shorter than the others.
Channels concat(std::initializer_list<Channels> parts)
{
    Channels out;
    for (const Channels& p : parts)
    {
        // An empty part leaves the result without channels, so the next part still gets to set the
        // width.
        if (out.empty())
            out.resize(p.size());
        for (std::size_t c = 0; c < p.size() && c < out.size(); ++c)
            out[c].insert(out[c].end(), p[c].begin(), p[c].end());
    }
    return out;
}

// Checks finiteness first, then the peak against the row's limit. When a sample is not finite,
// allFinite stops there, so the peak tested next covers just the samples before it.
void expectFiniteAndBounded(const Channels& out, const EffectBenchRow& row, const std::string& context)
{
    float peak = 0.0f;
    EXPECT_TRUE(allFinite(out, peak)) << context << ": a sample is not finite";
    EXPECT_LE(peak, row.peakLimit) << context;
}

// Reads the counters a rig has gathered over all its blocks so far, so it belongs after the last
// render of a case. Where the allocation counter is not available, renderBlock leaves
// allocationFailures at zero and the second check passes by itself.
void expectRigClean(const BenchRig& rig, const std::string& context)
{
    EXPECT_EQ(rig.arenaFailures, 0) << context << ": process left the render arena off its mark";
    EXPECT_EQ(rig.allocationFailures, 0) << context << ": the render allocated heap memory";
}

// Largest difference between two renders, and the peak they reach.
float largestDifference(const Channels& a, const Channels& b, float& peak)
{
    // Compares the channels and frames both renders have; a longer or wider one is not held
    // against the other. The peak returned is that of the first argument, so callers scale their
    // tolerance by the render they pass first.
    float d = 0.0f;
    peak = 0.0f;
    for (std::size_t c = 0; c < a.size() && c < b.size(); ++c)
        for (std::size_t i = 0; i < a[c].size() && i < b[c].size(); ++i)
        {
            // A NaN on one side alone counts as an infinite difference, which no finite tolerance
            // accepts. A NaN on both sides leaves d as it is, because std::max keeps its first
            // argument when the comparison with NaN is false.
            if (std::isnan(a[c][i]) != std::isnan(b[c][i]))
                return std::numeric_limits<float>::infinity();
            d = std::max(d, std::fabs(a[c][i] - b[c][i]));
            peak = std::max(peak, std::fabs(a[c][i]));
        }
    return d;
}

// Saved, read parameters of an element: the ones its XML carries.
std::vector<ParameterInfoBase*> savedParameters(const Element& element)
{
    // Computed parameters are left out, since the tests compare these values against defaults and
    // against a reloaded element. The vector holds the element's own parameter objects, so use it
    // while that element lives.
    std::vector<ParameterInfoBase*> out;
    for (unsigned i = 0; i < element.getParameterCount(); ++i)
    {
        ParameterInfoBase* p = element.getParameterAt(i);
        if (p != nullptr && p->getDescription().isSaved() && !p->getDescription().isComputed())
            out.push_back(p);
    }
    return out;
}

// The kind decides which ParameterInfo type the static_cast goes to, so the two must agree. Kinds
// other than the three number kinds give 0, as valueOf does for them, so the two compare equal
// unless the row lists another value.
double defaultOf(const ParameterInfoBase& p)
{
    switch (p.getKind())
    {
    case FloatKind:
        return static_cast<const ParameterInfo<float>&>(p).getDescription().defaultValue;
    case IntKind:
        return static_cast<const ParameterInfo<int>&>(p).getDescription().defaultValue;
    case BoolKind:
        return static_cast<const ParameterInfo<bool>&>(p).getDescription().defaultValue ? 1.0 : 0.0;
    default:
        return 0.0;
    }
}

// Reads the element's current value by the parameter's id and widens it to double, with booleans
// as 1 or 0, so that one comparison serves the three number kinds.
double valueOf(const Element& element, const ParameterInfoBase& p)
{
    switch (p.getKind())
    {
    case FloatKind:
        return element.getFloatParameter(p.getId());
    case IntKind:
        return element.getIntParameter(p.getId());
    case BoolKind:
        return element.getBoolParameter(p.getId()) ? 1.0 : 0.0;
    default:
        return 0.0;
    }
}

// Returns a pointer into the given list, valid as long as the list is, or null when the name is
// not in it. Callers take null to mean that the description's default applies. With a repeated
// name the first entry wins.
const BenchValue* findValue(const BenchValues& values, const std::string& name)
{
    for (const BenchValue& v : values)
        if (v.name == name)
            return &v;
    return nullptr;
}

// Equal up to about one float step: 1.2e-7 is just above FLT_EPSILON. The tolerance is relative
// above 1 and absolute below it, so around 1000 it is 1.2e-4 and around 0.5 it is 1.2e-7. The
// direct test for equality lets equal infinities pass, whose difference would be NaN.
bool sameValue(double a, double b)
{
    return a == b || std::fabs(a - b) <= 1.2e-7 * std::max(1.0, std::fabs(a));
}

// Noise, an impulse with its ring-out, silence on a silent bus, then sound again.
Channels renderStory(BenchRig& rig, std::span<const unsigned> blocks, unsigned seed)
{
    // The four parts run on one rig without a new preparation, so what the noise leaves in the
    // element carries on into the impulse and the silence. Together they are 1024 + 1024 + 1024 +
    // 256 = 3328 frames. Each render call starts the block pattern from its beginning, and the
    // silent flag is set for the third part alone.
    const unsigned n = rig.channelCount;
    const Channels a = rig.render(benchNoise(n, 1024, seed), blocks);
    const Channels b = rig.render(benchImpulse(n, 1024), blocks);
    const Channels c = rig.render(benchSilence(n, 1024), blocks, true);
    const Channels d = rig.render(benchNoise(n, 256, seed + 1), blocks);
    return concat({a, b, c, d});
}

// Renders one run of the story on a fresh element and checks what every render must give.
void runStory(const EffectBenchRow& row, float rate, unsigned width, unsigned prepared,
              std::span<const unsigned> blocks, const BenchValues& values, const std::string& label)
{
    // The values go in before the rig prepares the element, so its preparation sees them. The rig
    // is declared after the element and so is destroyed first, while its destructor can still
    // detach the bus. A failed assertion returns from this function only; the calling test goes on
    // with its next case.
    std::unique_ptr<ProcessingElement> e = createProcessingEffect(row.typeKey);
    ASSERT_NE(e, nullptr);
    applyValues(*e, values);
    BenchRig rig(*e, rate, width, prepared);
    // The rig's constructor passes just the rate and block size to prepareTree, so a tempo set
    // here is in place before the first block is rendered.
    rig.context.transport.tempo = row.hostTempo;
    const std::string context = where(row, rate, width, label);
    // renderBlock puts this label in its failure when the element gives no render state.
    rig.label = context;
    const Channels out = renderStory(rig, blocks, 17);
    expectFiniteAndBounded(out, row, context);
    expectRigClean(rig, context);
}

// The shorter input for comparing two renders: 1024 frames of noise and a 512-frame impulse. The
// clone test rebuilds exactly this input for effects whose clone passes audio through, so the
// lengths there must change together with these.
Channels noiseAndImpulse(BenchRig& rig, std::span<const unsigned> blocks, unsigned seed)
{
    const unsigned n = rig.channelCount;
    return concat({rig.render(benchNoise(n, 1024, seed), blocks), rig.render(benchImpulse(n, 512), blocks)});
}

} // namespace

// ----- signals, values, creation -------------------------------------------------------------------------

std::int32_t TailRule::frames(float sampleRate) const
{
    // The rules are tried in order: endless beats a formula, and a formula beats seconds with
    // extra frames. The tail test takes a negative length as endless.
    if (isEndless)
        return -1;
    if (formula != nullptr)
        return formula(sampleRate);
    // The tiny factors keep a product that rounding moved off a whole number from slipping to the
    // next one. A product of 4800.0000000001 shrinks to just under 4800 and ceil gives 4800;
    // without the factor it would give 4801.
    if (roundsUp)
        return static_cast<std::int32_t>(std::ceil(static_cast<double>(sampleRate) * seconds * (1.0 - 1e-9))) +
               extraFrames;
    // The mirror case: 4799.9999999999 is lifted just over 4800, so floor gives 4800 and not 4799.
    // A true fraction still rounds as asked: 4800.5 gives 4801 above and 4800 here.
    return static_cast<std::int32_t>(std::floor(static_cast<double>(sampleRate) * seconds * (1.0 + 1e-9))) +
           extraFrames;
}

// gtest uses this as the suffix of the test name, so the keys within one instantiation must be
// unique and made of letters, digits and underscores.
std::string effectBenchRowName(const ::testing::TestParamInfo<EffectBenchRow>& info)
{
    return info.param.typeKey;
}

// gtest finds this by argument-dependent lookup when it prints a parameter; without it the printer
// would fall back to a generic form of the whole row.
void PrintTo(const EffectBenchRow& row, std::ostream* out)
{
    *out << row.typeKey;
}

namespace
{
// Every effect type of the library, those of registerEffects included: the bench and the
// families' own tests create internal types by key as well.
void registerBenchTypes()
{
    // Runs before every test and again on every creation, so both registrations have to bear being
    // repeated.
    registerEffectTypes();
    ElementRegistry::instance().registerEffects();
}
} // namespace

// Registers before the test body because some checks query the registry before they create
// anything. The creating functions register for themselves as well, so they also work outside this
// fixture.
void EffectBench::SetUp()
{
    registerBenchTypes();
}

// White noise between -1 and 1 with a generator per channel, so a channel's samples depend on the
// seed and its index and not on how many channels were asked for. Seed 17 gives generator seeds
// 2227 and 2228 for the first two channels, seed 18 starts at 2358; below 131 channels
// neighbouring seeds do not overlap.
Channels benchNoise(unsigned channels, unsigned frames, unsigned seed)
{
    Channels out(channels, std::vector<float>(frames));
    for (unsigned c = 0; c < channels; ++c)
    {
        std::mt19937 gen(seed * 131u + c);
        std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
        for (float& x : out[c])
            x = dist(gen);
    }
    return out;
}

// A single full-scale frame at the start of every channel, then zeros for the ring-out. The test
// on frames keeps a zero-length request from writing to an empty vector.
Channels benchImpulse(unsigned channels, unsigned frames)
{
    Channels out(channels, std::vector<float>(frames, 0.0f));
    if (frames > 0)
        for (auto& c : out)
            c[0] = 1.0f;
    return out;
}

// Just the zero samples. Whether the bus is also flagged silent is a separate argument of the
// render call, and the tests use both combinations.
Channels benchSilence(unsigned channels, unsigned frames)
{
    return Channels(channels, std::vector<float>(frames, 0.0f));
}

// Creates an element by registry key and hands its ownership to the caller. A key that gives
// nothing, or an element of another kind, records a non-fatal failure and returns null, so a
// caller has to check before it dereferences.
std::unique_ptr<ProcessingElement> createProcessingEffect(const std::string& key)
{
    registerBenchTypes();
    Element* created = ElementRegistry::instance().create(String(key.c_str()));
    auto* effect = dynamic_cast<ProcessingElement*>(created);
    if (effect == nullptr)
    {
        // The cast gave null while the created object may exist, so it is deleted through the base
        // pointer; deleting null does nothing.
        delete created;
        ADD_FAILURE() << "the registry makes no processing element for \"" << key << "\"";
        return nullptr;
    }
    return std::unique_ptr<ProcessingElement>(effect);
}

// The same steps as createProcessingEffect with a narrower demand: an element that is a
// ProcessingElement but not a BasicProcessingElement is deleted and reported as a failure here.
std::unique_ptr<BasicProcessingElement> createEffect(const std::string& key)
{
    registerBenchTypes();
    Element* created = ElementRegistry::instance().create(String(key.c_str()));
    auto* effect = dynamic_cast<BasicProcessingElement*>(created);
    if (effect == nullptr)
    {
        delete created;
        ADD_FAILURE() << "the registry makes no effect for \"" << key << "\"";
        return nullptr;
    }
    return std::unique_ptr<BasicProcessingElement>(effect);
}

// Sets the values in list order through the element's setters, so a later entry can override an
// earlier one. An unknown name or a parameter that is not a number records a failure and the
// remaining values are still applied.
void applyValues(Element& element, const BenchValues& values)
{
    for (const BenchValue& v : values)
    {
        // Id 0 stands for an unknown name, so it is never looked up.
        const unsigned id = element.getParameterIdByName(v.name.c_str());
        ParameterInfoBase* info = id != 0 ? element.findParameterInfo(id) : nullptr;
        if (info == nullptr)
        {
            ADD_FAILURE() << str(element.getTypeName()) << " has no parameter \"" << v.name << "\"";
            continue;
        }
        switch (info->getKind())
        {
        case FloatKind:
            element.setFloatParameter(id, static_cast<float>(v.value));
            break;
        case IntKind:
            // Rounds to the nearest integer where a plain cast would cut off: 2.9999 becomes 3,
            // not 2.
            element.setIntParameter(id, static_cast<int>(std::lround(v.value)));
            break;
        case BoolKind:
            element.setBoolParameter(id, v.value != 0.0);
            break;
        default:
            ADD_FAILURE() << "\"" << v.name << "\" is not a number parameter";
            break;
        }
    }
}

// Distinguishes a missing parameter, which gives nullopt, from one whose value is 0. A parameter
// that is not a number reads as 0, as in valueOf.
std::optional<double> readValue(const Element& element, const std::string& name)
{
    const unsigned id = element.getParameterIdByName(name.c_str());
    ParameterInfoBase* info = id != 0 ? element.findParameterInfo(id) : nullptr;
    if (info == nullptr)
        return std::nullopt;
    return valueOf(element, *info);
}

// Stops at the first NaN or infinity, so on false the peak covers just what was read before it and
// should not be relied on. No channels or no frames count as finite with a peak of 0.
bool allFinite(const Channels& c, float& peak)
{
    peak = 0.0f;
    for (const auto& channel : c)
        for (float x : channel)
        {
            if (!std::isfinite(x))
                return false;
            peak = std::max(peak, std::fabs(x));
        }
    return true;
}

// ----- the rig -----------------------------------------------------------------------------------------

BenchRig::BenchRig(ProcessingElement& e, float sampleRate, unsigned channels, unsigned largest)
    : element(e), channelCount(channels), maxBlock(largest)
{
    // Prepares the element in a fixed order: the context's rate, the buffers and bus, the bus on
    // the element, then the tree. The element is held by reference and must outlive the rig.
    context.setSampleRate(sampleRate);
    makeBus(channels);
    // Set before prepareTree, so the preparation runs with a bus of the final width in place.
    // BenchEngine does these two steps the other way round.
    element.setBus(0, bus.get());
    element.prepareTree(sampleRate, static_cast<int>(maxBlock));
}

BenchRig::~BenchRig()
{
    // The element outlives the rig while the bus is a member of it, so the element must let go of
    // the bus before the members are destroyed.
    element.setBus(0, nullptr);
}

// Builds buffers, pointers and bus for a width, at the size of the largest block. It does not
// prepare the element, so states made earlier still hold the width they were made for.
void BenchRig::makeBus(unsigned channels)
{
    buffers.assign(channels, std::vector<float>(maxBlock, 0.0f));
    pointers.resize(channels);
    for (unsigned c = 0; c < channels; ++c)
        pointers[c] = buffers[c].data();
    auto fresh = std::make_unique<Bus>(channels, maxBlock, pointers.data());
    // On a change of width the element is moved to the new bus while the old one still exists; the
    // assignment below then destroys the old one. In the constructor there is no bus yet, and the
    // constructor sets it itself.
    if (bus)
        element.setBus(0, fresh.get());
    bus = std::move(fresh);
    channelCount = channels;
}

// Changes the bus under an element that stays prepared for the earlier width, which is the
// situation the test of a changed bus needs.
void BenchRig::setWidth(unsigned channels)
{
    makeBus(channels);
}

// Renders one block in place on the buffers, which the caller has filled, and adds to the two
// failure counters. The frame count must not exceed maxBlock, the size the buffers have and the
// element was prepared for; render sees to that.
void BenchRig::renderBlock(unsigned frames, bool silent)
{
    // Input and output both pass through the rig's buffers, so the bus is pointed at them again
    // before each block.
    bus->setChannelPointers(pointers.data());
    bus->setNumFrames(frames);
    bus->setSilent(silent);
    // Lasts to the end of the function, so fetching the state, refreshing it, rendering and ending
    // the block all happen inside the scope.
    const RenderThreadScope rendering;
    // A state given through useState, such as a clone, takes the place of the element's own.
    ProcessingElementState* state =
        explicitState != nullptr ? explicitState : element.renderStateFor(context);
    if (state == nullptr)
    {
        // The block is given up here: the buffers keep the input and neither counter moves, but
        // the recorded failure already fails the test.
        ADD_FAILURE() << label << ": no render state";
        return;
    }
    ScratchArena& arena = context.getRenderArena();
    AllocationCounter::clear();
    // Declared outside the braces so that the marks can be compared after the counting scope has
    // closed.
    ScratchArena::Mark before;
    {
        // Counts heap use over both the refresh and the render, so a state that rebuilds itself on
        // a changed value is counted too.
        AllocationCounter::Scope counting;
        element.refreshState(context, static_cast<int>(frames), *state);
        // Taken after refreshState, so what the refresh leaves in the arena is not held against
        // the render; from here on renderBlock must return the arena to this mark.
        before = arena.getMark();
        element.renderBlock(context, frames, *state);
    }
    const ScratchArena::Mark after = arena.getMark();
    // Both parts of the mark have to match, because a position alone says nothing when the current
    // one has changed.
    if (after.current != before.current || after.position != before.position)
        ++arenaFailures;
    // A failure is counted per block, not per allocation: a block that allocates five times adds
    // one.
    if (AllocationCounter::available() && AllocationCounter::count() != 0)
        ++allocationFailures;
    context.endBlock(frames);
}

// Cuts the input into blocks and returns an output of the same length on the rig's width. Input
// channel 0 sets the length, so the other input channels must be at least as long. Element state
// carries over from call to call, while the block pattern starts again with each call.
Channels BenchRig::render(const Channels& input, std::span<const unsigned> blocks, bool silent)
{
    const std::size_t frames = input.empty() ? 0 : input[0].size();
    Channels out(channelCount, std::vector<float>(frames, 0.0f));
    std::size_t position = 0;
    std::size_t k = 0;
    while (position < frames)
    {
        // Goes round the list of sizes; an empty list means the largest block every time.
        const unsigned wanted = blocks.empty() ? maxBlock : blocks[k++ % blocks.size()];
        // The smallest of the wanted size, the prepared maximum and what is left. With
        // mixedBlocks, 1024 frames render as 1, 7, 32, 512, 7, 1, 32 and then 432, where the
        // second 512 is cut to the rest.
        const unsigned n = static_cast<unsigned>(
            std::min<std::size_t>({static_cast<std::size_t>(wanted), maxBlock, frames - position}));
        // A size of 0 would never advance the position, so the loop ends and the rest of the
        // output stays zero.
        if (n == 0)
            break;
        for (unsigned c = 0; c < channelCount; ++c)
        {
            // An input narrower than the bus is repeated over its channels, so a mono input feeds
            // every one; input channels beyond the bus width are left unread.
            const std::vector<float>& from = input[c % input.size()];
            std::copy(from.begin() + static_cast<std::ptrdiff_t>(position),
                      from.begin() + static_cast<std::ptrdiff_t>(position + n), buffers[c].begin());
        }
        renderBlock(n, silent);
        for (unsigned c = 0; c < channelCount; ++c)
            std::copy(buffers[c].begin(), buffers[c].begin() + n,
                      out[c].begin() + static_cast<std::ptrdiff_t>(position));
        position += n;
    }
    return out;
}

// ----- the bench ---------------------------------------------------------------------------------------

TEST_P(EffectBench, IsRegisteredUnderItsKeys)
{
    // Compares the registry's entry with the row, then a created element's own names, then each
    // legacy key. The entry has to be asserted first, because the checks after it dereference the
    // optional.
    const EffectBenchRow& row = GetParam();
    ElementRegistry& registry = ElementRegistry::instance();
    const std::optional<ElementTypeInfo> info = registry.findTypeInfo(String(row.typeKey.c_str()));
    ASSERT_TRUE(info.has_value()) << row.typeKey;
    EXPECT_EQ(str(info->key), row.typeKey);
    EXPECT_EQ(str(info->displayName), row.displayName);
    EXPECT_EQ(info->category, row.category);
    EXPECT_EQ(info->subCategory, row.group);
    EXPECT_EQ(info->hidden, row.hidden);

    std::unique_ptr<ProcessingElement> e = createProcessingEffect(row.typeKey);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(str(e->getTypeName()), typeNameOf(row));
    EXPECT_EQ(str(e->getName()), row.instanceName);
    // An empty displayType in the row means that the element shows the same name as its registry
    // entry.
    EXPECT_EQ(str(e->getDisplayType()), row.displayType.empty() ? row.displayName : row.displayType);

    for (const std::string& key : row.legacyKeys)
    {
        // A legacy key is tried on both paths: the alias lookup must lead to the present key, and
        // creating by the old key must give an element of the present type.
        EXPECT_EQ(str(registry.resolveAlias(String(key.c_str()))), row.typeKey) << key;
        std::unique_ptr<ProcessingElement> legacy = createProcessingEffect(key);
        ASSERT_NE(legacy, nullptr) << key;
        EXPECT_EQ(str(legacy->getTypeName()), typeNameOf(row)) << key;
    }
}

// Two sources of starting values are kept apart: what a constructed element holds, and what an
// element holds after reading XML without attributes. The row lists exceptions for each; any other
// saved parameter must equal its description's default.
TEST_P(EffectBench, StartsWithItsStateValuesAndReadsDescriptionDefaults)
{
    const EffectBenchRow& row = GetParam();
    std::unique_ptr<ProcessingElement> fresh = createProcessingEffect(row.typeKey);
    ASSERT_NE(fresh, nullptr);
    // The loop below looks exceptions up by parameter name, so a misspelt name in the row would
    // never be met there. This check reports it.
    for (const BenchValue& v : row.constructed)
        EXPECT_TRUE(readValue(*fresh, v.name).has_value()) << row.typeKey << " has no \"" << v.name << "\"";
    for (ParameterInfoBase* p : savedParameters(*fresh))
    {
        const std::string name = str(p->getDescription().name);
        const BenchValue* differs = findValue(row.constructed, name);
        const double expected = differs != nullptr ? differs->value : defaultOf(*p);
        EXPECT_TRUE(sameValue(valueOf(*fresh, *p), expected))
            << row.typeKey << " \"" << name << "\" is " << valueOf(*fresh, *p) << " when new, not "
            << expected;
    }

    // An element written without attributes reads each parameter as its description default.
    const std::string text = "<ZEQ4><" + typeNameOf(row) + " Name=\"bench\"/></ZEQ4>";
    std::unique_ptr<ProcessingElement> read = createProcessingEffect(row.typeKey);
    ASSERT_NE(read, nullptr);
    // Moves the parameters away from their starting values first, where the row has settings, so
    // the defaults found after loading must come from the load and not from the constructor.
    applyValues(*read, row.settings.empty() ? BenchValues{} : row.settings.back().values);
    XmlLoadContext load;
    ASSERT_TRUE(Element::loadFromXmlText(*read, std::vector<char>(text.begin(), text.end()), load));
    EXPECT_EQ(str(read->getName()), "bench");
    for (ParameterInfoBase* p : savedParameters(*read))
    {
        // An exception here is independent of row.constructed: a parameter can start at one value
        // and read as another when its attribute is absent.
        const BenchValue* differs = findValue(row.readWithoutAttributes, str(p->getDescription().name));
        const double expected = differs != nullptr ? differs->value : defaultOf(*p);
        EXPECT_TRUE(sameValue(valueOf(*read, *p), expected))
            << row.typeKey << " \"" << str(p->getDescription().name) << "\" read as " << valueOf(*read, *p);
    }
}

// Checks the generic ids by position: the k-th generic id must translate to the parameter the row
// lists at k, and looking it up must find that same parameter.
TEST_P(EffectBench, GenericAliasesReachItsParametersInOrder)
{
    const EffectBenchRow& row = GetParam();
    std::unique_ptr<ProcessingElement> e = createProcessingEffect(row.typeKey);
    ASSERT_NE(e, nullptr);
    for (std::size_t k = 0; k < row.aliases.size(); ++k)
    {
        const unsigned generic = Element::genericParameterId(static_cast<unsigned>(k));
        const unsigned own = e->getParameterIdByName(row.aliases[k].c_str());
        EXPECT_NE(own, 0u) << row.typeKey << " has no \"" << row.aliases[k] << "\"";
        EXPECT_EQ(e->toParameterId(generic), own) << row.typeKey << " Param" << k;
        ParameterInfoBase* info = e->findParameterInfo(generic);
        ASSERT_NE(info, nullptr) << row.typeKey << " Param" << k;
        EXPECT_EQ(str(info->getDescription().name), row.aliases[k]) << row.typeKey << " Param" << k;
    }
    // With three aliases, indices 0 to 2 reach parameters and index 3 must translate to itself and
    // find nothing. A list of 128 entries or more has no such index tried.
    if (row.aliases.size() < 128)
    {
        const unsigned past = Element::genericParameterId(static_cast<unsigned>(row.aliases.size()));
        EXPECT_EQ(e->toParameterId(past), past) << row.typeKey;
        EXPECT_EQ(e->findParameterInfo(past), nullptr)
            << row.typeKey << ": an alias past the list reaches something";
    }
    // Translation must leave an element's own ids alone, otherwise a direct id could be taken for
    // an alias and reach another parameter.
    for (unsigned i = 0; i < e->getParameterCount(); ++i)
    {
        const unsigned id = e->getParameterAt(i)->getId();
        EXPECT_EQ(e->toParameterId(id), id) << row.typeKey << " own id " << id;
    }
}

// Runs the story at the constructed values over rates and widths with mixed block sizes, then for
// a few small prepared sizes. The runs are independent, each on its own fresh element.
TEST_P(EffectBench, RendersFiniteAtEveryRateWidthAndBlockSize)
{
    const EffectBenchRow& row = GetParam();
    for (float rate : benchRates)
    {
        for (unsigned width : benchWidths)
            runStory(row, rate, width, largestBlock, mixedBlocks, {}, "mixed blocks");
        for (unsigned width : row.extraWidths)
            runStory(row, rate, width, largestBlock, mixedBlocks, {}, "mixed blocks");
    }
    if (row.renderedAt192k)
        runStory(row, 192000.0f, 2, largestBlock, mixedBlocks, {}, "mixed blocks");
    // Prepared for small blocks: every block is as large as the element was told.
    const struct
    {
        float rate;
        unsigned width;
        unsigned block;
    } small[] = {{44100.0f, 3, 1}, {48000.0f, 2, 7}, {96000.0f, 1, 32}};
    for (const auto& s : small)
    {
        // The size asked for equals the prepared maximum, so the element works at its limit
        // throughout. The last block of a part can be shorter: 1024 frames in sevens are 146 full
        // blocks and one of 2.
        const unsigned blocks[] = {s.block};
        runStory(row, s.rate, s.width, s.block, blocks, {},
                 "prepared for " + std::to_string(s.block) + " frames");
    }
}

// Tries each setting two ways: applied before preparation, through runStory, and applied to an
// element that has already rendered at its constructed values.
TEST_P(EffectBench, RendersEverySettingFinite)
{
    const EffectBenchRow& row = GetParam();
    for (const BenchSetting& setting : row.settings)
    {
        const struct
        {
            float rate;
            unsigned width;
        } runs[] = {{48000.0f, 2}, {96000.0f, 5}};
        for (const auto& run : runs)
        {
            runStory(row, run.rate, run.width, largestBlock, mixedBlocks, setting.values, setting.label);

            // The same values set while it renders.
            std::unique_ptr<ProcessingElement> e = createProcessingEffect(row.typeKey);
            ASSERT_NE(e, nullptr);
            BenchRig rig(*e, run.rate, run.width, largestBlock);
            rig.context.transport.tempo = row.hostTempo;
            const std::string context =
                where(row, run.rate, run.width, setting.label + " set while rendering");
            // These 512 frames make the element build its state and fill its history at the old
            // values, so the change that follows meets a running state and not a fresh one.
            const Channels before = rig.render(benchNoise(run.width, 512, 3), mixedBlocks);
            applyValues(*e, setting.values);
            const Channels after = renderStory(rig, mixedBlocks, 4);
            expectFiniteAndBounded(concat({before, after}), row, context);
            // A row can declare that rebuilding on a changed value takes heap. That waives the
            // allocation check alone; the arena mark must still be kept, and the runs with values
            // set beforehand keep both checks.
            if (row.rebuildTakesHeap)
                EXPECT_EQ(rig.arenaFailures, 0) << context << ": process left the render arena off its mark";
            else
                expectRigClean(rig, context);
        }
    }
}

// After sound, feeds flagged silence and checks that the element enters its silent mode exactly
// when the silence counted so far covers the tail, and leaves it when sound returns.
TEST_P(EffectBench, SilenceAfterTheTailGivesSilentProcessing)
{
    const EffectBenchRow& row = GetParam();
    struct Case
    {
        float rate;
        BenchValues values;
        TailRule tail;
        std::string label;
    };
    // The constructed values are tried at each bench rate, because a tail in seconds gives another
    // frame count at each. Settings join in at 48 kHz, and only those that state a tail of their
    // own.
    std::vector<Case> cases;
    for (float rate : benchRates)
        cases.push_back({rate, {}, row.tail, "as constructed"});
    for (const BenchSetting& s : row.settings)
        if (s.tail)
            cases.push_back({48000.0f, s.values, *s.tail, s.label});

    for (const Case& c : cases)
    {
        std::unique_ptr<ProcessingElement> e = createProcessingEffect(row.typeKey);
        ASSERT_NE(e, nullptr);
        applyValues(*e, c.values);
        BenchRig rig(*e, c.rate, 2, largestBlock);
        const std::string context = where(row, c.rate, 2, c.label);
        rig.render(benchNoise(2, 2048, 9), {});
        // Read after 2048 frames of noise, so the length comes from an element that has been
        // prepared and has rendered with these values.
        const std::int32_t tail = e->getTailLength();
        EXPECT_EQ(tail, c.tail.frames(c.rate)) << context;

        const Channels silence = benchSilence(2, largestBlock);
        auto* basic = dynamic_cast<BasicProcessingElement*>(e.get());
        // Silent mode belongs to BasicProcessingElement. Other processing elements have no such
        // mode to check, so four silent blocks must simply stay finite.
        if (basic == nullptr)
        {
            // A plain processing element renders every block; a silent input stays finite.
            for (unsigned n = 0; n < 4; ++n)
            {
                float peak = 0.0f;
                ASSERT_TRUE(allFinite(rig.render(silence, {}, true), peak)) << context;
            }
            expectRigClean(rig, context);
            continue;
        }
        if (tail < 0)
        {
            // Endless: still rendering after a second of silence.
            for (unsigned n = 0; n < static_cast<unsigned>(c.rate) / largestBlock + 1; ++n)
            {
                const Channels out = rig.render(silence, {}, true);
                float peak = 0.0f;
                ASSERT_TRUE(allFinite(out, peak)) << context;
                ASSERT_FALSE(basic->isSilentMode())
                    << context << ": an endless tail stopped after " << n << " blocks";
            }
        }
        else
        {
            bool reached = false;
            // Enough blocks to cover the tail and a little more. For a tail of 1000 the limit is 1
            // + 3 = 4 blocks; with the count growing by 512 a block, the blocks begin at 0, 512,
            // 1024 and 1536 counted frames, so the third is the first one due.
            const unsigned limit = static_cast<unsigned>(tail) / largestBlock + 3;
            for (unsigned n = 0; n < limit; ++n)
            {
                // Read before the render, because whether a block may be skipped depends on the
                // silence that came before it, not on the block itself. A tail of 0 is therefore
                // due at the first silent block.
                const std::uint64_t counted = basic->getSilentFrames();
                const Channels out = rig.render(silence, {}, true);
                float peak = 0.0f;
                ASSERT_TRUE(allFinite(out, peak)) << context;
                const bool due = counted >= static_cast<std::uint64_t>(tail);
                ASSERT_EQ(basic->isSilentMode(), due) << context << " after " << counted << " silent frames";
                // Without this the loop could pass on an element that never got as far as its
                // tail: due would stay false and silent mode would rightly be off.
                reached = reached || due;
            }
            EXPECT_TRUE(reached) << context;
        }
        // Sound brings it back.
        rig.render(benchNoise(2, 64, 2), {});
        // A block with sound has to end silent mode in that same render call, since just 64 frames
        // are given. The pointer is not null here, as elements without the mode have left the loop
        // body above.
        EXPECT_FALSE(basic->isSilentMode()) << context;
        expectRigClean(rig, context);
    }
}

// Saves an element to text, loads the text into a second one, compares the saved parameters, and
// then compares what the two render from the same input.
TEST_P(EffectBench, XmlRoundTripKeepsParametersAndOutput)
{
    const EffectBenchRow& row = GetParam();
    for (const BenchSetting& setting : settingsWithDefault(row))
    {
        const std::string context = row.typeKey + ", " + setting.label;
        std::unique_ptr<ProcessingElement> saved = createProcessingEffect(row.typeKey);
        ASSERT_NE(saved, nullptr);
        applyValues(*saved, setting.values);
        XmlSaveContext save;
        std::vector<char> text;
        saved->toXmlText(text, save);

        std::unique_ptr<ProcessingElement> loaded = createProcessingEffect(row.typeKey);
        ASSERT_NE(loaded, nullptr);
        XmlLoadContext load;
        ASSERT_TRUE(Element::loadFromXmlText(*loaded, text, load)) << context;
        // Records whether every value came back bit for bit. The comparison above it allows a
        // rounding step, and such a step can change the sound, so the flag picks the tolerance for
        // the renders below.
        bool identical = true;
        for (ParameterInfoBase* p : savedParameters(*saved))
        {
            const double a = valueOf(*saved, *p);
            const std::optional<double> b = readValue(*loaded, str(p->getDescription().name));
            ASSERT_TRUE(b.has_value()) << context;
            EXPECT_TRUE(sameValue(a, *b))
                << context << " \"" << str(p->getDescription().name) << "\": " << a << " came back as " << *b;
            identical = identical && a == *b;
        }

        // For the listed names the saved element gets its own value once more through the setter,
        // so that side effects a setter has are present on both elements before they are prepared.
        for (const std::string& name : row.loadingRunsSetters)
            if (const std::optional<double> v = readValue(*saved, name))
                applyValues(*saved, {{name, *v}});

        // Effects that draw from the process-wide 15-bit source when prepared draw alike.
        zeq::srand(benchSourceSeed);
        BenchRig first(*saved, 48000.0f, 2, largestBlock);
        zeq::srand(benchSourceSeed);
        BenchRig second(*loaded, 48000.0f, 2, largestBlock);
        const Channels a = noiseAndImpulse(first, mixedBlocks, 5);
        const Channels b = noiseAndImpulse(second, mixedBlocks, 5);
        float peak = 0.0f;
        const float d = largestDifference(a, b, peak);
        if (identical)
        {
            // Scaled by the peak above 1 and absolute below it: a tolerance of 1e-6 allows 2e-6 at
            // a peak of 2 and 1e-6 at a peak of 0.1. A row tolerance of 0 asks for equal samples.
            EXPECT_LE(d, row.repeatTolerance * std::max(peak, 1.0f)) << context << ": the loaded element renders otherwise";
        }
        else
        {
            // At least one parameter moved by a rounding step, so the renders may drift apart a
            // little, and a fixed bound replaces the row's.
            EXPECT_LE(d, 1e-4f * std::max(peak, 1.0f)) << context << ": the loaded element renders otherwise";
        }
    }
}

// Loads older XML forms, checks the values they give, and checks that saving writes the present
// type name. The element then goes through the render story like a new one.
TEST_P(EffectBench, ReadsLegacyXml)
{
    const EffectBenchRow& row = GetParam();
    for (const BenchLegacyXml& legacy : row.legacyXml)
    {
        tinyxml2::XMLDocument document;
        ASSERT_EQ(document.Parse(legacy.xml.c_str()), tinyxml2::XML_SUCCESS) << legacy.xml;
        // The document owns the node and must live until readXml has used it.
        tinyxml2::XMLElement* node = document.FirstChildElement();
        ASSERT_NE(node, nullptr) << legacy.xml;
        // The tag itself serves as the creation key unless the row names another, so a legacy tag
        // has to be known to the registry.
        std::unique_ptr<ProcessingElement> e =
            createProcessingEffect(legacy.createdAs.empty() ? std::string(node->Name()) : legacy.createdAs);
        ASSERT_NE(e, nullptr) << legacy.xml;
        EXPECT_EQ(str(e->getTypeName()), typeNameOf(row)) << legacy.xml;
        XmlLoadContext load;
        EXPECT_TRUE(e->readXml(*node, load, -1)) << legacy.xml;
        // This path reads a bare node and then calls initialize itself, before the values are
        // checked and the element is prepared.
        e->initialize();
        for (const BenchValue& v : legacy.expected)
        {
            const std::optional<double> value = readValue(*e, v.name);
            ASSERT_TRUE(value.has_value()) << legacy.xml << ": no \"" << v.name << "\"";
            EXPECT_TRUE(sameValue(*value, v.value)) << legacy.xml << ": \"" << v.name << "\" is " << *value;
        }

        // Saved again, it is written under its own key.
        tinyxml2::XMLDocument out;
        tinyxml2::XMLElement* root = out.NewElement("ZEQ4");
        // The output document takes the root over here; writeXml then adds the element beneath it,
        // which is why the first child carries the name to check.
        out.InsertEndChild(root);
        XmlSaveContext save;
        e->writeXml(*root, save);
        ASSERT_NE(root->FirstChildElement(), nullptr);
        EXPECT_EQ(std::string(root->FirstChildElement()->Name()), typeNameOf(row)) << legacy.xml;

        BenchRig rig(*e, 48000.0f, 2, largestBlock);
        const std::string context = where(row, 48000.0f, 2, legacy.xml);
        rig.label = context;
        expectFiniteAndBounded(renderStory(rig, mixedBlocks, 6), row, context);
        expectRigClean(rig, context);
    }
}

// Renders one input twice on equal elements, once in blocks of 512 and once in mixed blocks. A
// negative tolerance in the row marks an effect whose output rightly depends on the split, and the
// test is skipped for it.
TEST_P(EffectBench, OutputDoesNotDependOnTheBlockSplit)
{
    const EffectBenchRow& row = GetParam();
    if (row.blockSplitTolerance < 0.0f)
        GTEST_SKIP() << row.typeKey << " renders per block";
    for (const BenchSetting& setting : settingsWithDefault(row))
        for (unsigned width : {2u, 12u})
        {
            const std::string context = where(row, 44100.0f, width, setting.label);
            std::unique_ptr<ProcessingElement> a = createProcessingEffect(row.typeKey);
            std::unique_ptr<ProcessingElement> b = createProcessingEffect(row.typeKey);
            ASSERT_NE(a, nullptr);
            ASSERT_NE(b, nullptr);
            applyValues(*a, setting.values);
            applyValues(*b, setting.values);
            zeq::srand(benchSourceSeed);
            BenchRig whole(*a, 44100.0f, width, largestBlock);
            zeq::srand(benchSourceSeed);
            BenchRig split(*b, 44100.0f, width, largestBlock);
            const Channels x = noiseAndImpulse(whole, wholeBlocks, 8);
            // The mixed pattern turns the 1024 frames of noise into eight blocks and the 512 of
            // the impulse into 1, 7, 32 and 472, so block borders fall at places the first render
            // does not have.
            const Channels y = noiseAndImpulse(split, mixedBlocks, 8);
            float peak = 0.0f;
            EXPECT_LE(largestDifference(x, y, peak), row.blockSplitTolerance * std::max(peak, 1.0f))
                << context;
        }
}

TEST_P(EffectBench, RenderCloneTakesNoHeapAndRendersAsTheElement)
{
    const EffectBenchRow& row = GetParam();
    for (const BenchSetting& setting : settingsWithDefault(row))
        for (unsigned width : {2u, 12u})
        {
            const std::string context = where(row, 48000.0f, width, setting.label);
            std::unique_ptr<ProcessingElement> a = createProcessingEffect(row.typeKey);
            std::unique_ptr<ProcessingElement> b = createProcessingEffect(row.typeKey);
            ASSERT_NE(a, nullptr);
            ASSERT_NE(b, nullptr);
            applyValues(*a, setting.values);
            applyValues(*b, setting.values);
            zeq::srand(benchSourceSeed);
            BenchRig cloned(*a, 48000.0f, width, largestBlock);
            zeq::srand(benchSourceSeed);
            BenchRig own(*b, 48000.0f, width, largestBlock);

            // Built before the counting starts, so the arena's own memory is not charged to the
            // clone.
            ScratchArena voiceArena(voiceArenaSize);
            ElementState* clone = nullptr;
            // Making the clone prepares it and may draw random numbers, so it starts from the same
            // seed as the preparation of the element it is compared with.
            zeq::srand(benchSourceSeed);
            AllocationCounter::clear();
            {
                AllocationCounter::Scope counting;
                clone = a->createState(voiceArena);
            }
            // Some rows declare that their clone does take heap; for those, and where counting is
            // not available, this check is left out.
            if (AllocationCounter::available() && row.cloneTakesNoHeap)
            {
                EXPECT_EQ(AllocationCounter::count(), 0)
                    << context << ": cloning and preparing took heap memory";
            }
            ASSERT_NE(clone, nullptr) << context;
            auto* state = dynamic_cast<ProcessingElementState*>(clone);
            ASSERT_NE(state, nullptr) << context;
            // From here the rig renders with the clone, although the element's own state was
            // prepared as well.
            cloned.useState(state);
            const Channels x = noiseAndImpulse(cloned, mixedBlocks, 10);
            // For an effect whose clone passes audio through, the expected output is the input
            // itself: the same noise seed and lengths that noiseAndImpulse uses.
            const Channels y = row.clonePassesAudio
                                   ? concat({benchNoise(width, 1024, 10), benchImpulse(width, 512)})
                                   : noiseAndImpulse(own, mixedBlocks, 10);
            float peak = 0.0f;
            EXPECT_LE(largestDifference(x, y, peak), row.repeatTolerance * std::max(peak, 1.0f)) << context;
            expectRigClean(cloned, context);
            // The rig must forget the state before it is destroyed; the state in turn must be
            // destroyed before its arena goes out of scope.
            cloned.useState(nullptr);
            ElementState::destroyInArena(clone);
        }
}

// Renders with a state prepared for one width on a bus of another, first wider and then narrower.
// The output must stay finite and within the row's peak, with no heap use and the arena mark kept.
TEST_P(EffectBench, ABusChangedAfterAClonePreparedIsSafe)
{
    const EffectBenchRow& row = GetParam();
    // Widened: the clone knows two channels, the bus has twelve.
    {
        const std::string context = where(row, 48000.0f, 12, "a clone prepared for 2");
        std::unique_ptr<ProcessingElement> e = createProcessingEffect(row.typeKey);
        ASSERT_NE(e, nullptr);
        BenchRig rig(*e, 48000.0f, 2, largestBlock);
        ScratchArena voiceArena(voiceArenaSize);
        auto* clone = dynamic_cast<ProcessingElementState*>(e->createState(voiceArena));
        ASSERT_NE(clone, nullptr);
        // The order matters: the clone is made while the bus still has two channels, and the bus
        // is widened afterwards without a new preparation.
        rig.setWidth(12);
        rig.useState(clone);
        const Channels in = benchNoise(12, 1024, 12);
        const Channels out = rig.render(in, mixedBlocks);
        expectFiniteAndBounded(out, row, context);
        if (row.addedChannels == AddedChannels::Untouched)
        {
            // Rows that promise to leave added channels alone are held to it exactly: channels 2
            // to 11 must come out sample for sample as they went in.
            for (unsigned c = 2; c < 12; ++c)
                EXPECT_EQ(out[c], in[c]) << context << ": channel " << c << " was changed";
        }
        expectRigClean(rig, context);
        rig.useState(nullptr);
        ElementState::destroyInArena(clone);
    }
    // Narrowed: the clone knows twelve channels, the bus has one.
    {
        const std::string context = where(row, 48000.0f, 1, "a clone prepared for 12");
        std::unique_ptr<ProcessingElement> e = createProcessingEffect(row.typeKey);
        ASSERT_NE(e, nullptr);
        BenchRig rig(*e, 48000.0f, 12, largestBlock);
        ScratchArena voiceArena(voiceArenaSize);
        auto* clone = dynamic_cast<ProcessingElementState*>(e->createState(voiceArena));
        ASSERT_NE(clone, nullptr);
        // The opposite danger: a state with twelve channels of its own must not reach beyond the
        // single channel the bus now has.
        rig.setWidth(1);
        rig.useState(clone);
        expectFiniteAndBounded(rig.render(benchNoise(1, 1024, 13), mixedBlocks), row, context);
        expectRigClean(rig, context);
        rig.useState(nullptr);
        ElementState::destroyInArena(clone);
    }
}

// Renders a wide bus once, then each of its channels alone on a mono bus with a fresh element, and
// compares them in pairs. It finds channels that share or leak state. A negative tolerance marks
// an effect that mixes its channels on purpose.
TEST_P(EffectBench, EachChannelOfAWideBusRendersAsOnAMonoBus)
{
    const EffectBenchRow& row = GetParam();
    if (row.monoBusTolerance < 0.0f)
        GTEST_SKIP() << row.typeKey << " mixes its channels";
    for (const BenchSetting& setting : settingsWithDefault(row))
        for (unsigned width : {2u, 5u})
        {
            const std::string context = where(row, 48000.0f, width, setting.label);
            std::unique_ptr<ProcessingElement> wide = createProcessingEffect(row.typeKey);
            ASSERT_NE(wide, nullptr);
            applyValues(*wide, setting.values);
            BenchRig wideRig(*wide, 48000.0f, width, largestBlock);
            const Channels in = benchNoise(width, 1024, 14);
            const Channels out = wideRig.render(in, mixedBlocks);
            for (unsigned c = 0; c < width; ++c)
            {
                std::unique_ptr<ProcessingElement> mono = createProcessingEffect(row.typeKey);
                ASSERT_NE(mono, nullptr);
                applyValues(*mono, setting.values);
                BenchRig monoRig(*mono, 48000.0f, 1, largestBlock);
                // The mono input is exactly the wide input's channel c, and the block pattern is
                // the same, so what differs is the width alone.
                const Channels alone = monoRig.render(Channels{in[c]}, mixedBlocks);
                float peak = 0.0f;
                EXPECT_LE(largestDifference(Channels{out[c]}, alone, peak),
                          row.monoBusTolerance * std::max(peak, 1.0f))
                    << context << ", channel " << c;
            }
        }
}

namespace
{

// An engine over a bus of the test's own, rendering the way the plug-in drives it: events handled,
// then the top-level elements in place on the bus.
struct BenchEngine
{
    // Sets up buffers, bus and rate but leaves the engine without preparation or bus, so that a
    // test can add its element before or after prepare.
    BenchEngine(float rate, unsigned channels, unsigned block)
        : buffers(channels, std::vector<float>(block, 0.0f)), pointers(channels, nullptr), frames(block)
    {
        for (unsigned c = 0; c < channels; ++c)
            pointers[c] = buffers[c].data();
        bus = std::make_unique<Bus>(channels, block, pointers.data());
        context.setSampleRate(rate);
    }
    // Detaches the bus before any member is destroyed. Members go in reverse order of declaration:
    // first the engine, then the context, and the bus after them.
    ~BenchEngine() { engine.setBus(0, nullptr); }

    // As the plug-in prepares: the tree first, then the bus.
    void prepare()
    {
        // The reverse of BenchRig's order, which is why an effect that draws random numbers during
        // preparation can differ between the two.
        engine.prepareTree(context.getSampleRate(), static_cast<int>(frames));
        engine.setBus(0, bus.get());
    }

    // Renders in blocks of the prepared size, with a shorter last one. Unlike BenchRig::render it
    // does not repeat channels, so a non-empty input needs at least as many channels as the
    // engine's bus.
    Channels render(const Channels& input)
    {
        const std::size_t length = input.empty() ? 0 : input[0].size();
        Channels out(buffers.size(), std::vector<float>(length, 0.0f));
        for (std::size_t position = 0; position < length; position += frames)
        {
            const auto n = static_cast<unsigned>(std::min<std::size_t>(frames, length - position));
            for (std::size_t c = 0; c < buffers.size(); ++c)
                std::copy_n(input[c].begin() + static_cast<std::ptrdiff_t>(position), n, buffers[c].begin());
            bus->setChannelPointers(pointers.data());
            bus->setNumFrames(n);
            bus->setSilent(false);
            {
                // The braces close the event list, which is built on the context's block arena,
                // and the render scope before endBlock is called below.
                const RenderThreadScope rendering;
                EngineEventList events(context.getBlockArena());
                engine.handleEventBlock(context, events, n);
                engine.render(context, n);
            }
            context.endBlock(n);
            for (std::size_t c = 0; c < buffers.size(); ++c)
                std::copy_n(buffers[c].begin(), n, out[c].begin() + static_cast<std::ptrdiff_t>(position));
        }
        return out;
    }

    std::vector<std::vector<float>> buffers;
    std::vector<float*> pointers;
    unsigned frames;
    std::unique_ptr<Bus> bus; // outlives the engine's use of it
    RenderContext context;
    Engine engine{String("Engine")};
};

} // namespace

// An effect added to an engine that is already prepared gets the engine's preparation and bus at
// once: it renders as the same effect in an engine prepared with it in place, and as the effect
// on a bus of its own.
TEST_P(EffectBench, AddedToAPreparedEngineRendersAsPreparedWithIt)
{
    // Makes three renders of one input: alone on a rig, in an engine prepared with the effect
    // inside, and in an engine that was prepared before the effect came. The two engines are
    // compared strictly, the rig more loosely.
    const EffectBenchRow& row = GetParam();
    struct Run
    {
        BenchSetting setting;
        unsigned width;
    };
    std::vector<Run> runs;
    for (const BenchSetting& setting : settingsWithDefault(row))
        runs.push_back({setting, 2});
    // Width gets one extra run at the constructed values; repeating every setting on twelve
    // channels would add cost without a new order of steps.
    runs.push_back({settingsWithDefault(row).front(), 12});
    for (const Run& run : runs)
    {
        const unsigned width = run.width;
        const BenchValues& values = run.setting.values;
        const std::string context = where(row, 48000.0f, width, run.setting.label + ", added to a prepared engine");
        // Together 2048 frames, four blocks of 512. The rig is asked for the same blocks, so the
        // split cannot be the cause of a difference.
        const Channels input = concat({benchNoise(width, 512, 21), benchImpulse(width, 1536)});

        // On a bus of its own. An effect that draws from the process-wide source while prepared
        // draws in another order on a bus set after its preparation: when it renders otherwise
        // from another seed, it is only compared between the two engines.
        const auto ownRender = [&](std::uint32_t seed)
        {
            // A failed creation returns an empty render, because gtest's fatal assertions need a
            // function returning void. The creation has recorded the failure already.
            std::unique_ptr<ProcessingElement> alone = createProcessingEffect(row.typeKey);
            if (alone == nullptr)
                return Channels{};
            applyValues(*alone, values);
            zeq::srand(seed);
            BenchRig rig(*alone, 48000.0f, width, largestBlock);
            rig.context.transport.tempo = row.hostTempo;
            return rig.render(input, wholeBlocks);
        };
        const Channels own = ownRender(benchSourceSeed);

        BenchEngine before(48000.0f, width, largestBlock);
        before.context.transport.tempo = row.hostTempo;
        std::unique_ptr<ProcessingElement> first = createProcessingEffect(row.typeKey);
        ASSERT_NE(first, nullptr);
        applyValues(*first, values);
        before.engine.addElement(first.release()); // the engine owns it from here
        // Seeded directly before prepare, as the effect is inside the engine by now and draws its
        // numbers there.
        zeq::srand(benchSourceSeed);
        before.prepare();
        const Channels withEngine = before.render(input);

        BenchEngine after(48000.0f, width, largestBlock);
        after.context.transport.tempo = row.hostTempo;
        after.prepare();
        std::unique_ptr<ProcessingElement> added = createProcessingEffect(row.typeKey);
        ASSERT_NE(added, nullptr);
        applyValues(*added, values);
        // Here the engine is already prepared and the effect gets its preparation inside
        // addElement, so the seed is set just before that call.
        zeq::srand(benchSourceSeed);
        after.engine.addElement(added.release());
        const Channels addedLater = after.render(input);

        // On its own bus it was prepared in another order: equal up to rounding.
        float peak = 0.0f;
        const float fromOwn = largestDifference(withEngine, own, peak);
        // The allowance is never below 1e-5, even for a row whose repeat tolerance is 0, because
        // the order of preparation differs.
        if (fromOwn > std::max(row.repeatTolerance, 1e-5f) * std::max(peak, 1.0f))
        {
            float again = 0.0f;
            // Renders alone again from another seed. If the output changes at all, the effect
            // depends on the random source and the mismatch is accepted; if not, the mismatch has
            // no such excuse and the check fails.
            const bool drawsWhenPrepared = largestDifference(ownRender(benchSourceSeed + 1), own, again) != 0.0f;
            EXPECT_TRUE(drawsWhenPrepared)
                << context << ": prepared with the engine, it renders otherwise than on a bus of its own (by "
                << fromOwn << ")";
        }
        // Both engines drew from the same seed for the same preparation, so no extra allowance is
        // made here: the row's own tolerance applies.
        const float fromPrepared = largestDifference(addedLater, withEngine, peak);
        EXPECT_LE(fromPrepared, row.repeatTolerance * std::max(peak, 1.0f))
            << context << ": added later, it renders otherwise than prepared with the engine";
    }
}

// ----- silence in, silence out; a knob turn never blasts ------------------------------------------------

namespace
{

// The run lasts two seconds, and its first 0.05 s are judged by the looser of the two floors
// below.
constexpr double silenceSeconds = 2.0;
constexpr double silenceOnsetSeconds = 0.05;
constexpr float silenceFloor = 1.0e-6f;      // -120 dBFS once the onset has passed
constexpr float silenceOnsetFloor = 1.0e-4f; // -80 dBFS from the first frame

// Zero peaks and a true flag are the starting point, and also what a failed creation returns; the
// failure is recorded by then.
struct SilencePeaks
{
    float onset = 0.0f; // the largest sample of the first 50 ms
    float after = 0.0f; // and of the rest
    bool finite = true;
};

// Two seconds of zeros on a bus that is not flagged silent (as a host feeds a silent track),
// straight after prepare. Only the peaks are kept.
SilencePeaks renderSilence(const EffectBenchRow& row, float rate, unsigned width, const BenchValues& values)
{
    SilencePeaks peaks;
    std::unique_ptr<ProcessingElement> e = createProcessingEffect(row.typeKey);
    if (e == nullptr)
        return peaks;
    applyValues(*e, values);
    BenchRig rig(*e, rate, width, largestBlock);
    rig.context.transport.tempo = row.hostTempo;
    // At 48000 Hz this is 96000 frames in all and 2400 for the onset. The loop renders whole
    // blocks, so it runs 188 of them and ends slightly past two seconds.
    const auto total = static_cast<std::size_t>(static_cast<double>(rate) * silenceSeconds);
    const auto onset = static_cast<std::size_t>(static_cast<double>(rate) * silenceOnsetSeconds);
    const Channels zeros = benchSilence(width, largestBlock);
    for (std::size_t position = 0; position < total; position += largestBlock)
    {
        const Channels out = rig.render(zeros, wholeBlocks);
        for (const auto& channel : out)
            for (std::size_t i = 0; i < channel.size(); ++i)
            {
                // A separate flag is needed because std::max with a NaN as second argument keeps
                // the old peak, so the peaks alone would hide it.
                if (!std::isfinite(channel[i]))
                    peaks.finite = false;
                // Sorted per sample, not per block: at 48000 Hz the border of 2400 falls inside
                // the block that starts at 2048, at its sample 352.
                float& peak = position + i < onset ? peaks.onset : peaks.after;
                peak = std::max(peak, std::fabs(channel[i]));
            }
    }
    return peaks;
}

// Full scale 1 gives 0 dB and 0.1 gives -20 dB. Zero gives minus infinity without taking its
// logarithm.
double decibels(float x)
{
    return x > 0.0f ? 20.0 * std::log10(static_cast<double>(x)) : -std::numeric_limits<double>::infinity();
}

// The continuous parameters: float values over a range, the element's own.
struct Knob
{
    // The name is the key for applyValues, so a knob found on one element can be set on another of
    // the same type.
    std::string name;
    float low;
    float high;
};

// Collects the parameters the knob tests turn from end to end: float values that can be set and
// have two distinct ends.
std::vector<Knob> continuousParameters(const Element& element)
{
    std::vector<Knob> out;
    for (unsigned i = 0; i < element.getParameterCount(); ++i)
    {
        const ParameterInfoBase* p = element.getParameterAt(i);
        if (p == nullptr || p->getKind() != FloatKind)
            continue;
        const auto& d = static_cast<const ParameterInfo<float>&>(*p).getDescription();
        // Leaves out computed and element-level parameters and those without a usable range.
        // Written as a negated less-than, the last test also drops a range whose bounds are equal
        // or NaN.
        if (d.isComputed() || d.isElementLevel() || !d.hasRange() || !(d.minimum < d.maximum))
            continue;
        out.push_back({str(d.name), d.minimum, d.maximum});
    }
    return out;
}

constexpr float knobRate = 48000.0f;
// The unit of the knob tests: at 48000 Hz, 800 frames pass between two turns.
constexpr unsigned knobSegment = 800; // 1/60 s at one end: long enough for a ring to peak
// 1 + 2 x 3 = 7 segments, 5600 frames of signal, which fits the three block sizes. A row's own
// list in knobTurnBlocks must not be longer than three, since knobRender takes two segments per
// size from this signal.
constexpr unsigned knobSegments = 7;   // one at the first end, then to the other and back three times
                                       // (a row that turns in fewer block sizes renders fewer)
constexpr double knobBoundDecibels = 20.0;
// From setting values between single frames to setting them between the largest blocks.
constexpr unsigned knobBlocks[] = {1, 64, 512};

// -12 dBFS: noise of its own per channel at half of it plus a 220 Hz sine at the other half.
Channels knobSignal(unsigned channels, unsigned frames)
{
    // The sum cannot pass 0.125 + 0.125 = 0.25. The noise differs between channels while the sine
    // is the same in each, as its phase starts at 0 for every channel.
    Channels out = benchNoise(channels, frames, 41);
    for (auto& channel : out)
        for (std::size_t i = 0; i < channel.size(); ++i)
            channel[i] = 0.125f * channel[i] +
                         0.125f * static_cast<float>(std::sin(2.0 * M_PI * 220.0 * static_cast<double>(i) / knobRate));
    return out;
}

// Copies a range of frames out of every channel. There is no clamping: begin plus count must lie
// within each channel.
Channels slice(const Channels& from, std::size_t begin, std::size_t count)
{
    Channels out;
    for (const auto& channel : from)
        out.emplace_back(channel.begin() + static_cast<std::ptrdiff_t>(begin),
                         channel.begin() + static_cast<std::ptrdiff_t>(begin + count));
    return out;
}

// The peak of the signal rendered from a fresh prepare with the knob at `from` for one segment,
// then, in blocks of 1, 64 and 512, one segment at `to` and one back at `from`, each value set
// between blocks; with from == to, the same render at one value. Infinity where a sample is not
// finite.
float knobRender(const EffectBenchRow& row, const std::string& knob, float from, float to, const Channels& signal)
{
    // A row can replace the default sizes, for instance with fewer of them.
    const std::span<const unsigned> sizes =
        row.knobTurnBlocks.empty() ? std::span<const unsigned>(knobBlocks) : std::span<const unsigned>(row.knobTurnBlocks);
    constexpr float broken = std::numeric_limits<float>::infinity();
    std::unique_ptr<ProcessingElement> e = createProcessingEffect(row.typeKey);
    if (e == nullptr)
        return broken;
    // The row's accompanying values go in first, so the knob under test has the last word if it is
    // among them.
    applyValues(*e, row.knobTurnWith);
    applyValues(*e, {{knob, from}});
    BenchRig rig(*e, knobRate, static_cast<unsigned>(signal.size()), largestBlock);
    rig.context.transport.tempo = row.hostTempo;
    float peak = 0.0f;
    // The first segment is rendered as 512 and 288 frames at the starting value, so the element is
    // running before the first turn. Its peak counts in the result.
    if (!allFinite(rig.render(slice(signal, 0, knobSegment), wholeBlocks), peak))
        return broken;
    std::size_t position = knobSegment;
    for (unsigned block : sizes)
    {
        const unsigned blocks[] = {block};
        for (float value : {to, from})
        {
            // For a steady render no setter is called after preparation, so the reference holds no
            // trace of a parameter change.
            if (from != to)
                applyValues(*e, {{knob, value}});
            float p = 0.0f;
            // A segment divides unevenly: blocks of 64 give twelve full ones and one of 32. The
            // value stays put for all of them, and element state carries over from one size to the
            // next.
            if (!allFinite(rig.render(slice(signal, position, knobSegment), blocks), p))
                return broken;
            peak = std::max(peak, p);
            position += knobSegment;
        }
    }
    return peak;
}

} // namespace

// Feeds zeros that are not flagged as silence and checks that nearly nothing comes out. A row may
// name a reason for making sound from silence; it then has to show that it does, and is tested at
// the values that silence it.
TEST_P(EffectBench, SilenceInGivesSilenceOut)
{
    const EffectBenchRow& row = GetParam();
    const bool byDesign = !row.soundFromSilence.empty();
    if (byDesign)
    {
        // The exception stays true: at the values of a new element it does make sound.
        const SilencePeaks own = renderSilence(row, 48000.0f, 1, {});
        std::printf("%s makes sound from silence (%s): %.1f dBFS in the first 50 ms, %.1f dBFS after\n",
                    row.typeKey.c_str(), row.soundFromSilence.c_str(), decibels(own.onset), decibels(own.after));
        EXPECT_GT(std::max(own.onset, own.after), silenceFloor)
            << row.typeKey << " is silent when new: it needs no exception";
    }
    // Excepted effects are tested at the row's silencing values, the others as constructed.
    const BenchValues& values = byDesign ? row.silentWith : BenchValues{};
    // Stereo at 48 kHz, mono at the other rates: the channels start alike.
    const struct
    {
        float rate;
        unsigned width;
    } runs[] = {{44100.0f, 1}, {48000.0f, 2}, {96000.0f, 1}};
    // Gathers the loudest result over the three runs for the printed line; the checks themselves
    // use each run's own peaks.
    SilencePeaks worst;
    for (const auto& run : runs)
    {
        const SilencePeaks peaks = renderSilence(row, run.rate, run.width, values);
        worst.onset = std::max(worst.onset, peaks.onset);
        worst.after = std::max(worst.after, peaks.after);
        const std::string context = where(row, run.rate, run.width, byDesign ? "at its silent setting" : "as constructed");
        EXPECT_TRUE(peaks.finite) << context << ": a sample is not finite";
        EXPECT_LE(peaks.onset, silenceOnsetFloor)
            << context << ": " << decibels(peaks.onset) << " dBFS in the first 50 ms of silence";
        EXPECT_LE(peaks.after, silenceFloor)
            << context << ": " << decibels(peaks.after) << " dBFS after 50 ms of silence";
    }
    std::printf("%s: silence in gives at most %.1f dBFS in the first 50 ms, %.1f dBFS after\n", row.typeKey.c_str(),
                decibels(worst.onset), decibels(worst.after));
}

// Turns each continuous parameter between its ends while the signal runs and compares the peak
// with the steady renders at both ends. The allowance is 20 dB, a factor of ten in amplitude.
TEST_P(EffectBench, AKnobTurnNeverBlasts)
{
    const EffectBenchRow& row = GetParam();
    std::unique_ptr<ProcessingElement> probe = createProcessingEffect(row.typeKey);
    ASSERT_NE(probe, nullptr);
    const Channels signal = knobSignal(2, knobSegments * knobSegment);
    float inputPeak = 0.0f;
    // Called for the peak alone; the generated signal is finite.
    allFinite(signal, inputPeak);
    double worst = -std::numeric_limits<double>::infinity();
    std::string worstAt;
    for (const Knob& knob : continuousParameters(*probe))
    {
        const std::string context = row.typeKey + " \"" + knob.name + "\"";
        // Equal ends ask knobRender for a steady render over the same frames and block sizes, so
        // the three peaks differ by the turning alone.
        const float low = knobRender(row, knob.name, knob.low, knob.low, signal);
        const float high = knobRender(row, knob.name, knob.high, knob.high, signal);
        const float turned = knobRender(row, knob.name, knob.low, knob.high, signal);
        // knobRender reports a sample that is not finite, or a missing element, as infinity, and
        // that must be caught before it enters the decibel arithmetic.
        ASSERT_TRUE(std::isfinite(low)) << context << " at " << knob.low << ": a sample is not finite";
        ASSERT_TRUE(std::isfinite(high)) << context << " at " << knob.high << ": a sample is not finite";
        ASSERT_TRUE(std::isfinite(turned)) << context << " turned: a sample is not finite";
        // Both ends silent: anything 60 dB below the input is no blast.
        const float steady = std::max({low, high, 1.0e-3f * inputPeak});
        // A turned peak of 0.5 over a steady 0.25 gives about 6 dB; the limit would be reached at
        // 2.5.
        const double over = decibels(turned) - decibels(steady);
        if (over > worst)
        {
            worst = over;
            worstAt = knob.name;
        }
        EXPECT_LE(over, knobBoundDecibels) << context << " turned " << knob.low << " -> " << knob.high << " -> " << knob.low
                               << " in blocks of 1, 64 and 512: peak " << turned << " against steady " << low
                               << " and " << high;
    }
    // Stays empty when the element has no continuous parameter, or when every turned render was
    // fully silent, and then there is nothing to print.
    if (!worstAt.empty())
        std::printf("%s: a knob turn peaks at most %+.1f dB over the steady peaks (%s)\n", row.typeKey.c_str(), worst,
                    worstAt.c_str());
}

} // namespace zeqtest

// ----- a filter knob turned from another thread ------------------------------------------------------

namespace zeqtest
{

// Copies the rows that name filter knobs, in their order, to serve as the parameters of the
// concurrent test; a row without such knobs would run a test that checks nothing.
std::vector<EffectBenchRow> rowsWithFilterKnobs(std::span<const EffectBenchRow> rows)
{
    std::vector<EffectBenchRow> out;
    for (const EffectBenchRow& row : rows)
        if (!row.filterKnobs.empty())
            out.push_back(row);
    return out;
}

namespace
{

// What one concurrent render reports. The counts of edits and blocks go into the printed line, to
// show how much turning really happened.
struct ConcurrentTurn
{
    float peak = 0.0f; // infinity where a sample is not finite
    std::uint64_t edits = 0;
    std::size_t blocks = 0;
};

// Frames a value set from the other thread holds at least: half a segment of the knob turn.
constexpr unsigned concurrentHold = knobSegment / 2;

// The knob signal rendered from a fresh prepare at the knob's low end for one segment, then on in
// blocks of the knob check's sizes while a second thread sets the knob to one end and the other
// through the setter an editor calls, once every so many blocks rendered (a value holds for at
// least concurrentHold frames, as a hand or a host turns it). Nothing orders an edit against the
// render: it lands between or inside blocks, wherever the other thread gets to it.
ConcurrentTurn concurrentKnobRender(const EffectBenchRow& row, const Knob& knob, const Channels& signal)
{
    ConcurrentTurn turn;
    // Set first so that each early return reads as a failed render; the measured peak replaces it
    // at the end, when every sample was finite.
    turn.peak = std::numeric_limits<float>::infinity();
    std::unique_ptr<ProcessingElement> e = createProcessingEffect(row.typeKey);
    if (e == nullptr)
        return turn;
    applyValues(*e, row.knobTurnWith);
    applyValues(*e, {{knob.name, knob.low}});
    // Looked up before the thread starts, so the editor does nothing to the element but call the
    // setter.
    const unsigned id = e->getParameterIdByName(knob.name.c_str());
    BenchRig rig(*e, knobRate, static_cast<unsigned>(signal.size()), largestBlock);
    rig.context.transport.tempo = row.hostTempo;
    float peak = 0.0f;
    // Returning is still allowed here. Once the thread runs, the function must reach the join,
    // because destroying a joinable std::thread ends the program; the render loop below uses a
    // flag for that reason.
    if (!allFinite(rig.render(slice(signal, 0, knobSegment), wholeBlocks), peak))
        return turn;

    std::atomic<bool> done{false};
    // Counts frames already rendered. It paces the editor and orders nothing else, so relaxed
    // access is enough.
    std::atomic<std::uint64_t> rendered{0}; // frames
    std::atomic<bool> started{false};
    // Not atomic: the editor alone writes it, and this thread reads it after the join.
    std::uint64_t edits = 0;
    std::thread editor(
        [&]
        {
            // From end to end, as the knob turn.
            const float values[] = {knob.high, knob.low};
            std::uint64_t next = 0;
            while (!done.load(std::memory_order_relaxed))
            {
                const std::uint64_t now = rendered.load(std::memory_order_relaxed);
                // The editor waits until the rendered frames reach its next mark. The mark starts
                // at 0, so the first edit comes at once; after an edit seen at frame 0 the next
                // waits for frame 400.
                if (now < next)
                {
                    std::this_thread::yield();
                    continue;
                }
                // Starts with the high end, since the element was prepared at the low end; from
                // then on each edit goes to the opposite end, so every one is a real change.
                e->setFloatParameter(id, values[edits % std::size(values)]);
                ++edits;
                next = now + concurrentHold;
                // Repeated on every edit, but the first store is the one that releases the render
                // loop from its wait.
                started.store(true, std::memory_order_release);
            }
        });
    const std::span<const unsigned> sizes =
        row.knobTurnBlocks.empty() ? std::span<const unsigned>(knobBlocks) : std::span<const unsigned>(row.knobTurnBlocks);
    const std::size_t total = signal.empty() ? 0 : signal[0].size();
    std::size_t position = knobSegment;
    bool finite = true;
    // The first edit before the first block, so that the turn happens at any speed.
    while (!started.load(std::memory_order_acquire))
        std::this_thread::yield();
    // Two segments per size, as in the steady renders. The test on the position also ends the loop
    // when a row lists more sizes than the signal has room for.
    for (unsigned block : sizes)
        for (int segment = 0; segment < 2 && finite && position < total; ++segment)
        {
            const std::size_t end = std::min(total, position + knobSegment);
            while (finite && position < end)
            {
                // One block per render call, so the count of frames moves on after each block and
                // the editor can act in the middle of a segment. With the default sizes this makes
                // 1600 + 26 + 4 = 1630 blocks.
                const auto n = static_cast<unsigned>(std::min<std::size_t>(block, end - position));
                const unsigned blocks[] = {n};
                float p = 0.0f;
                finite = allFinite(rig.render(slice(signal, position, n), blocks), p);
                peak = std::max(peak, p);
                position += n;
                ++turn.blocks;
                // Added after the render, so the hold of a value is measured in frames that are
                // finished.
                rendered.fetch_add(n, std::memory_order_relaxed);
            }
        }
    // Must come before the join: the editor loops until it sees this flag.
    done.store(true, std::memory_order_relaxed);
    editor.join();
    turn.edits = edits;
    if (finite)
        turn.peak = peak;
    return turn;
}

} // namespace

// The same bound as the knob turn, with the setter called from a second thread. The suite's name
// contains "Concurrent", so by the rule in Watchdog.h the test runs under the watchdog.
TEST_P(EffectBenchConcurrent, AFilterKnobTurnedFromAnotherThreadNeverBlasts)
{
    const EffectBenchRow& row = GetParam();
    std::unique_ptr<ProcessingElement> probe = createProcessingEffect(row.typeKey);
    ASSERT_NE(probe, nullptr);
    const std::vector<Knob> knobs = continuousParameters(*probe);
    const Channels signal = knobSignal(2, knobSegments * knobSegment);
    float inputPeak = 0.0f;
    allFinite(signal, inputPeak);
    for (const std::string& name : row.filterKnobs)
    {
        const auto knob = std::find_if(knobs.begin(), knobs.end(), [&](const Knob& k) { return k.name == name; });
        // A name in the row that is not a continuous parameter is a mistake in the row and must
        // not pass unnoticed; the iterator is also dereferenced below.
        ASSERT_NE(knob, knobs.end()) << row.typeKey << " has no continuous parameter \"" << name << "\"";
        const std::string context = row.typeKey + " \"" + name + "\"";
        // The steady references are rendered on this thread alone, before the editor exists, so
        // they do not vary with scheduling.
        const float low = knobRender(row, name, knob->low, knob->low, signal);
        const float high = knobRender(row, name, knob->high, knob->high, signal);
        ASSERT_TRUE(std::isfinite(low)) << context << " at " << knob->low << ": a sample is not finite";
        ASSERT_TRUE(std::isfinite(high)) << context << " at " << knob->high << ": a sample is not finite";
        const ConcurrentTurn turn = concurrentKnobRender(row, *knob, signal);
        ASSERT_TRUE(std::isfinite(turn.peak)) << context << " turned from another thread: a sample is not finite";
        // The same reference as in the single-threaded test: the louder end, but at least 60 dB
        // below the input peak.
        const float steady = std::max({low, high, 1.0e-3f * inputPeak});
        const double over = decibels(turn.peak) - decibels(steady);
        std::printf("%s turned from another thread: %llu edits over %zu blocks, peak %+.1f dB over the steady peaks\n",
                    context.c_str(), static_cast<unsigned long long>(turn.edits), turn.blocks, over);
        EXPECT_LE(over, knobBoundDecibels) << context << " turned from another thread while rendering: peak "
                                           << turn.peak << " against steady " << low << " and " << high;
    }
}

} // namespace zeqtest
