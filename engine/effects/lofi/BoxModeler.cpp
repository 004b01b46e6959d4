/*
 * Convolves each channel with a stored response chosen by model and microphone, mixes it with the
 * dry signal and, for two channels, adds a delay between the sides and a width control. Each
 * response is split: a direct filter, the head, handles the first taps and a block convolution,
 * the tail, handles the rest. The element builds the responses for one sample rate and shares them
 * read-only; render states take them in prepare, so the building must come first. Selecting a
 * model only points a state at another response and reloads its filters. Until a response is
 * active, process leaves the audio unchanged.
 */
#include "engine/effects/lofi/BoxModeler.h"

#include "engine/dsp/cabinets/BoxModels.h"
#include "engine/dsp/cabinets/MicDelayLine.h"
#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/elements/ParameterTables.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/vector/Vector.h"

#include <tinyxml2.h>

#include <algorithm>
#include <typeinfo>

namespace zeq
{

namespace
{

struct BoxModelerIds
{
    unsigned mix = 0, separation = 0, spread = 0, model = 0, micType = 0;
};

// Filled by registerBoxModelerTable and meaningful only after that, which is why the code goes
// through boxModelerIds.
BoxModelerIds ids;

ParameterDescription<float> described(const char* name, float defaultValue, float minimum, float maximum,
                                      ParameterUnit unit)
{
    ParameterDescription<float> d(String(name), defaultValue, ParameterRange<float>{minimum, maximum}, unit);
    d.displayName = String(name);
    return d;
}

void registerBoxModelerTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    ids.mix = r.registerFloat(described("Mix", 1.0f, 0.0f, 1.0f, NormalizedPercent));
    ids.separation = r.registerFloat(described("Separation", 0.0f, -30.0f, 30.0f, Milliseconds));
    ids.spread = r.registerFloat(described("Spread", 1.0f, 0.0f, 1.0f, NormalizedPercent));
    // The position of a name is the stored value and also picks the response in buildResponses and
    // selectModel. Reordering or inserting names would tie existing values to other responses.
    ParameterDescription<int> model = makeNamedListDescription(
        "Model", 0,
        {"Amp - Allston Classic", "Amp - Boxboro Combo", "Amp - Boxboro Jazz", "Amp - Chelsea Classic",
         "Amp - Grafton Bass Deluxe", "Amp - Leicester Combo", "Amp - Lincoln Standard", "Amp - Mansfield Vintage",
         "Amp - Northbridge 1x12", "Device - Cheap Radio", "Device - Metal Bowl", "Device - Tin Can",
         "FX - Chipped Glass", "FX - Electric Shock", "FX - Sweep"});
    model.displayName = String("Model");
    ids.model = r.registerInt(model);
    ParameterDescription<int> mic = makeNamedListDescription("MicType", 0, {"Dynamic", "Condenser", "Ribbon"});
    mic.displayName = String("Mic Type");
    ids.micType = r.registerInt(mic);
}

const BoxModelerIds& boxModelerIds()
{
    registerParameterTables();
    return ids;
}

using State = BoxModelerState;

// A plain field write would not reach the delay lines, so this setter also passes the new value on
// to them. A state without lines just keeps the value, and prepare applies it later.
void setSeparation(void*, ElementState& state, float ms)
{
    State& s = static_cast<State&>(state);
    s.separation = ms;
    s.updateMicDelays();
}

// Besides loading the response, this tells the element that its tail length may have changed,
// since the responses differ in length.
void selectModel(State& s)
{
    s.selectModel();
    if (s.element != nullptr)
        static_cast<BoxModeler*>(s.element)->invalidateTail();
}

// Model and microphone together choose one response, so both fields share the same follow-up step.
template <std::int32_t State::*Field> ParameterInfo<int>* bindModelField(Element& element, unsigned id)
{
    return bindStateFieldThen<int, Field, &selectModel>(element, id);
}

} // namespace

ZEQ_PARAMETER_TABLE(BoxModeler, &registerBoxModelerTable);

unsigned BoxModeler::mixId() { return boxModelerIds().mix; }
unsigned BoxModeler::separationId() { return boxModelerIds().separation; }
unsigned BoxModeler::spreadId() { return boxModelerIds().spread; }
unsigned BoxModeler::modelId() { return boxModelerIds().model; }
unsigned BoxModeler::micTypeId() { return boxModelerIds().micType; }

// ----- state -------------------------------------------------------------------------------------------

BoxModelerState::BoxModelerState(const BoxModelerState& other) noexcept
    : ProcessingElementState(other), mix(other.mix), separation(other.separation), spread(other.spread),
      model(other.model), micType(other.micType)
{
}

// The copy takes over the parameter values but not the responses, filters or buffers, so it must
// be prepared before it can render.
ElementState* BoxModelerState::clone(ScratchArena& storage) const
{
    auto* copy = new (storage) BoxModelerState(*this);
    if (copy != nullptr)
        copy->arena = &storage;
    return copy;
}

bool BoxModelerState::isRenderState() const noexcept
{
    // The element's prototype state only carries parameter values. Every other state belonging to
    // an element counts as a render state and gets filters and buffers.
    return element != nullptr && element->getPrototypeState() != this;
}

void BoxModelerState::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    auto* owner = static_cast<BoxModeler*>(element);
    if (owner == nullptr)
        return;
    // The element's own states are prepared off the audio thread: the responses every render
    // state reads are built there. A render clone (a voice's) only reads them.
    if (arena == nullptr && sampleRate > 0.0f)
        owner->buildResponses(sampleRate);
    if (!isRenderState())
        return;
    // Clearing this first matters twice: if prepare leaves early, process sees no active response
    // and does nothing, and otherwise selectModel below cannot mistake the old response for the
    // current one and skip loading the new filters.
    active = nullptr;
    responses = owner->getResponses();
    channels = std::min<std::uint32_t>(getBusChannelCount(0), 64);
    // The scratch length is the larger of the host block and blockLength, and at least 1. process
    // splits longer calls into pieces of this size.
    const std::size_t scratch = std::max<std::size_t>(static_cast<std::size_t>(std::max(blockSize, 1)), blockLength);
    // The containers are bound to the arena before they are sized, so that their storage comes
    // from it.
    for (auto* v : {&tailOutputs, &blockBuffers})
        bindToArena(*v, arena);
    bindToArena(wet, arena);
    bindToArena(blockPointers, arena);
    bindToArena(micDelays, arena);
    bindToArena(heads, arena);
    micDelays.clear();
    heads.clear();
    tail.reset();
    // Delay lines exist only for two channels; updateMicDelays, restartFrom and process use their
    // number to tell whether the feature is on.
    if (channels == 2)
        for (int c = 0; c < 2; ++c)
            micDelays.push_back(makeUniqueIn<MicDelayLine>(arena, sampleRate, maxSeparationMs, arena));
    const ArenaAllocator<float> floats(arena);
    tailOutputs.assign(channels, Vector<float>(scratch, 0.0f, floats));
    wet.assign(scratch, 0.0f);
    blockBuffers.assign(channels, Vector<float>(blockLength, 0.0f, floats));
    blockPointers.resize(channels);
    for (std::uint32_t c = 0; c < channels; ++c)
        blockPointers[c] = blockBuffers[c].data();
    blockFill = 0;
    if (responses == nullptr || responses->responses.empty() || channels == 0)
        return;

    // A head per channel with room for the longest, and one tail for the longest: switching
    // while rendering only loads taps and partitions into them.
    const BoxResponse& first = responses->responses.front();
    std::pmr::memory_resource* memory =
        arena != nullptr ? ArenaResource::in(*arena) : std::pmr::new_delete_resource();
    // If no memory resource is available, heads stays empty. selectModel then sees a count that
    // differs from channels and returns, leaving active null and the audio untouched.
    for (std::uint32_t c = 0; c < channels && memory != nullptr; ++c)
    {
        // The first response's taps are only a starting content; headLength is passed as the
        // capacity so that any later selection fits.
        const auto count = std::min<std::uint32_t>(static_cast<std::uint32_t>(first.taps.size()), headLength);
        heads.push_back(arena != nullptr ? IppFir::createIn(*memory, first.taps.data(), count, headLength)
                                         : PlacedPtr<IppFir>(IppFir::create(first.taps.data(), count, nullptr, headLength)));
    }
    // Without a response longer than headLength there is no longestTail, and the state gets no
    // tail at all.
    if (responses->longestTail != nullptr)
        tail = makeUniqueIn<ConvolutionSegment>(arena, *responses->longestTail, arena, channels, responses->tailRoom);
    updateMicDelays();
    // reset returns at once while no response is active, so the selection has to come before it.
    selectModel();
    reset();
}

void BoxModelerState::selectModel() noexcept
{
    if (responses == nullptr || responses->responses.empty() || heads.size() != channels)
        return;
    // Entries lie in model order with the microphones side by side, as buildResponses writes them:
    // with three microphones, model 4 and microphone 2 give entry 4 * 3 + 2 = 14. A value outside
    // either range selects entry 0.
    const bool known = model >= 0 && model < kBoxModels && micType >= 0 && micType < kBoxModelMicrophones;
    const BoxResponse* next =
        &responses->responses[known ? static_cast<std::size_t>(model * kBoxModelMicrophones + micType) : 0];
    // Setting the same model again returns here, so the running filter histories are not cut off.
    if (next == active)
        return;
    active = next;
    // A new response starts from silence, as a freshly built filter would.
    const auto count = std::min<std::uint32_t>(static_cast<std::uint32_t>(active->taps.size()), headLength);
    for (auto& head : heads)
        if (head != nullptr)
            head->replaceTaps(active->taps.data(), count);
    if (active->tail != nullptr && tail != nullptr)
        tail->rebind(*active->tail);
    for (auto& b : blockBuffers)
        std::fill(b.begin(), b.end(), 0.0f);
    // The fill position goes back together with the cleared blocks, so input for the old response
    // is not convolved with the new one.
    blockFill = 0;
}

void BoxModelerState::updateMicDelays() noexcept
{
    if (micDelays.size() != 2)
        return;
    // Only one side is ever delayed: a separation of 12 ms gives 12 and 0, and -5 ms gives 0 and
    // 5. Zero leaves both at 0.
    micDelays[0]->setDelayMs(std::max(separation, 0.0f));
    micDelays[1]->setDelayMs(separation < 0.0f ? -separation : 0.0f);
}

bool BoxModelerState::restartable() const
{
    return typeid(*this) == typeid(BoxModelerState);
}

// A copy prepared, in the heads, tail and lines already built for the same responses: the model
// is selected anew, the tail starts over by its counters and the microphone lines by their marks.
bool BoxModelerState::restartFrom(const ElementState& prototype)
{
    const auto& from = static_cast<const BoxModelerState&>(prototype);
    auto* owner = static_cast<BoxModeler*>(element);
    const float sampleRate = getSampleRate();
    const std::size_t scratch =
        std::max<std::size_t>(static_cast<std::size_t>(std::max(getBlockSize(), 1)), blockLength);
    // Everything built earlier must still fit: the same response set, channel count, scratch size,
    // tail and delay lines. All checks come before the first write, so a refusal leaves the state
    // as it was.
    if (owner == nullptr || arena == nullptr || !isRenderState() || responses == nullptr ||
        responses->responses.empty() || channels == 0 || owner->getResponses() != responses ||
        channels != std::min<std::uint32_t>(getBusChannelCount(0), 64) || heads.size() != channels ||
        wet.size() != scratch || (responses->longestTail != nullptr) != (tail != nullptr) ||
        micDelays.size() != (channels == 2 ? 2u : 0u))
        return false;
    for (const auto& head : heads)
        if (head == nullptr)
            return false;
    for (const auto& d : micDelays)
        if (d->getSampleRate() != sampleRate)
            return false;
    restartValuesFrom(from);
    mix = from.mix;
    separation = from.separation;
    spread = from.spread;
    model = from.model;
    micType = from.micType;
    // Forgetting the active response makes selectModel reload the taps even when the model is
    // unchanged. That path also clears blockBuffers, which is why they are not cleared again
    // below.
    active = nullptr;
    for (auto& d : micDelays)
        d->restart();
    updateMicDelays();
    selectModel();
    for (auto& head : heads)
        head->setDelayLine(nullptr);
    if (tail != nullptr)
        tail->restart();
    for (auto& t : tailOutputs)
        std::fill(t.begin(), t.end(), 0.0f);
    std::fill(wet.begin(), wet.end(), 0.0f);
    blockFill = 0;
    return true;
}

void BoxModelerState::reset()
{
    // The prototype state and a state without a response have no filter history to clear.
    // Parameters and loaded taps stay; only the signal memory goes.
    if (!isRenderState() || active == nullptr)
        return;
    for (auto& head : heads)
        if (head != nullptr)
            head->setDelayLine(nullptr);
    if (tail != nullptr)
        tail->reset();
    for (auto& d : micDelays)
        d->clear();
    for (auto& b : blockBuffers)
        std::fill(b.begin(), b.end(), 0.0f);
    for (auto& t : tailOutputs)
        std::fill(t.begin(), t.end(), 0.0f);
    blockFill = 0;
}

// ----- element -----------------------------------------------------------------------------------------

BoxModeler::BoxModeler(const String& name) : BasicProcessingElement(String("BoxModeler"), name)
{
    const BoxModelerIds& t = boxModelerIds();
    setDisplayType(String("Guitar Boxes"));
    setStates(new State(this), new State(this));
    std::vector<ParameterInfo<float>*> floats{
        bindStateField<State, float, &State::mix>(*this, t.mix),
        new ParameterInfo<float>(*this, t.separation,
                                 ParameterGetter<float>(this, &statefields::get<State, float, &State::separation>),
                                 ParameterSetter<float>(this, &setSeparation)),
        bindStateField<State, float, &State::spread>(*this, t.spread)};
    std::vector<ParameterInfo<int>*> ints{bindModelField<&State::model>(*this, t.model),
                                          bindModelField<&State::micType>(*this, t.micType)};
    registerParameters(String("BoxModeler"), &floats, nullptr, &ints, nullptr);
    aliases = {t.mix, t.separation, t.spread, t.model, t.micType};
}

BoxModeler::~BoxModeler()
{
    emitDestroyed();
}

void BoxModeler::buildResponses(float sampleRate)
{
    // Preparing again at the same rate keeps the present set, so states already using it stay
    // valid and can be restarted.
    if (const auto held = getResponses(); held != nullptr && held->sampleRate == sampleRate)
        return;
    auto built = std::make_shared<BoxResponseSet>();
    built->sampleRate = sampleRate;
    // The table gets its full size before the loop, so the entries, and the tap data the segments
    // are built from, do not move while the rest is filled.
    built->responses.resize(kBoxModelEntries);
    for (int m = 0; m < kBoxModels; ++m)
        for (int k = 0; k < kBoxModelMicrophones; ++k)
        {
            BoxResponse& r = built->responses[static_cast<std::size_t>(m * kBoxModelMicrophones + k)];
            loadBoxModel(r.taps, sampleRate, m, k);
            const auto length = static_cast<std::uint32_t>(r.taps.size());
            // A response that fits in the head gets no tail segment.
            if (length <= State::headLength)
                continue;
            const float* taps = r.taps.data();
            r.tail = std::make_unique<ConvolutionSegment>(1, State::headLength, length - State::headLength, &taps,
                                                          State::blockLength, false);
            // The tail with the most partitions is remembered so that prepare can build one
            // segment with room for every model. The raw pointer stays valid because the same set
            // owns the segment.
            if (r.tail->getPartitionCount() > built->tailRoom)
            {
                built->tailRoom = r.tail->getPartitionCount();
                built->longestTail = r.tail.get();
            }
        }
    // The set is complete before it is swapped in, so a reader gets either the old set or the
    // finished new one.
    std::shared_ptr<const BoxResponseSet> replaced = responseSet.exchange(std::move(built));
    // A count of 1 means this list is the last owner, so the set can be freed here. Holding
    // replaced sets in the list keeps a render state from being the one that frees a set when it
    // lets go of its reference. The set just replaced is added after the sweep and so lasts at
    // least until the next build.
    std::erase_if(retired, [](const std::shared_ptr<const BoxResponseSet>& r) { return r.use_count() == 1; });
    if (replaced != nullptr)
        retired.push_back(std::move(replaced));
}

unsigned BoxModeler::toParameterId(unsigned index) const
{
    return mapGenericAlias(index, aliases);
}

bool BoxModeler::readAttributes(tinyxml2::XMLElement& node, int version)
{
    BasicProcessingElement::readAttributes(node, version);
    if (version == -1)
    {
        const BoxModelerIds& t = boxModelerIds();
        float mix = 0.0f;
        // The legacy mix is a percentage, so 45 becomes 0.45. An attribute that is absent or does
        // not parse leaves the parameter as the base reader left it.
        if (node.QueryFloatAttribute("BoxModelerMix", &mix) == tinyxml2::XML_SUCCESS)
            setFloatParameter(t.mix, mix * 0.01f);
        readLegacyFloat(*this, node, "BoxModelerMicSeparation", t.separation);
        readLegacyFloat(*this, node, "BoxModelerMicSpread", t.spread);
        int value = 0;
        if (node.QueryIntAttribute("BoxModelerModel", &value) == tinyxml2::XML_SUCCESS)
            setIntParameter(t.model, value);
        if (node.QueryIntAttribute("BoxModelerMicType", &value) == tinyxml2::XML_SUCCESS)
            setIntParameter(t.micType, value);
    }
    return true;
}

std::int32_t BoxModeler::getTailLength()
{
    const auto* s = static_cast<const State*>(getProcessingSharedState());
    // Before a shared processing state exists the length is reported as 0.
    return s != nullptr ? static_cast<std::int32_t>(s->responseLength()) : 0;
}

void BoxModeler::process(RenderContext&, ProcessingElementState& state, unsigned frames, float** channels, bool&)
{
    State& s = static_cast<State&>(state);
    // An active response implies that prepare has sized the buffers, so room below is at least 1
    // and the loop advances.
    if (channels == nullptr || s.active == nullptr || s.heads.size() != s.channels)
        return;
    const bool hasTail = s.tailActive();
    const std::uint32_t count = std::min<std::uint32_t>(getChannelCount(), s.channels);
    const auto room = static_cast<std::uint32_t>(s.wet.size());
    for (std::uint32_t done = 0; done < frames;)
    {
        const std::uint32_t n = std::min(frames - done, room);
        // The tail's input is collected before the head loop, because that loop overwrites the
        // channels with the mixed signal.
        if (hasTail)
        {
            for (std::uint32_t offset = 0; offset < n;)
            {
                // A chunk ends at the end of the piece or of the block, whichever comes first:
                // with n = 100 and 30 places left it takes 30 and then, if the block is long
                // enough, 70.
                const std::uint32_t chunk = std::min(n - offset, State::blockLength - s.blockFill);
                for (std::uint32_t c = 0; c < count; ++c)
                {
                    float* block = s.blockBuffers[c].data() + s.blockFill;
                    // Each block serves as output and input in turn. The tail result of the
                    // previous block is read out first, then new input takes its place; the
                    // opposite order would lose the result. The tail output thus appears one block
                    // after its input.
                    vecCopy(chunk, block, s.tailOutputs[c].data() + offset);
                    vecCopy(chunk, channels[c] + done + offset, block);
                }
                // One fill position serves all channels, so it moves only after each channel has
                // been copied.
                s.blockFill += chunk;
                offset += chunk;
                if (s.blockFill == State::blockLength)
                {
                    // The convolution works in place over all channels at once, leaving the output
                    // to be read during the next block.
                    s.tail->process(s.blockPointers.data());
                    s.blockFill = 0;
                }
            }
        }
        for (std::uint32_t c = 0; c < count; ++c)
        {
            float* x = channels[c] + done;
            float* wet = s.wet.data();
            s.heads[c]->process(n, x, wet);
            if (hasTail)
                vecAdd(n, s.tailOutputs[c].data(), wet);
            for (std::uint32_t i = 0; i < n; ++i)
                x[i] = x[i] * (1.0f - s.mix) + wet[i] * s.mix;
        }
        // Delay and spread act on the mixed signal, so they also move and narrow the dry part,
        // even at a mix of 0.
        if (count == 2 && s.micDelays.size() == 2)
        {
            float* left = channels[0] + done;
            float* right = channels[1] + done;
            s.micDelays[0]->process(n, left);
            s.micDelays[1]->process(n, right);
            const float spread = s.spread;
            for (std::uint32_t i = 0; i < n; ++i)
            {
                const float l = left[i], rr = right[i];
                // A spread of 1 returns both sides unchanged, since (l + r + l - r) / 2 = l. A
                // spread of 0 gives both sides the mean, and 0.5 gives the left 0.75 l + 0.25 r.
                const float side = (l - rr) * spread;
                left[i] = (l + rr + side) * 0.5f;
                right[i] = (l + rr - side) * 0.5f;
            }
        }
        done += n;
    }
}

} // namespace zeq
