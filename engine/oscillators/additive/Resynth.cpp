/*
 * Plays a partials file back through an oscillator bank. loadSound builds the tracks, keeps them
 * in owned and publishes a raw pointer; render takes that pointer for one chunk at a time through
 * a TracksReader, without taking ownerLock. In each chunk updatePartials sets the bank from the
 * pair of frames around the current position, the bank renders, and advance moves the position on.
 * Replaced tracks wait in retired until a load finds no reader counted.
 */
#include "engine/oscillators/additive/Resynth.h"

#include "engine/elements/ElementXml.h"
#include "engine/elements/ParameterTables.h"
#include "engine/oscillators/OscillatorParameters.h"
#include "engine/elements/StateRestart.h"
#include "engine/oscillators/VoicePitch.h"
#include "engine/oscillators/additive/AdditiveSound.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/parameters/StateBindings.h"
#include "utils/errors/Error.h"
#include "utils/files/Path.h"
#include "utils/render/RenderContext.h"
#include "utils/startup/LoadSteps.h"

#include <tinyxml2.h>
#include <typeinfo>

#include <algorithm>
#include <cmath>

namespace zeq
{

namespace
{

constexpr double kHalfPi = 1.5707963267948966;

struct ResynthTable
{
    unsigned soundPath = 0;
    unsigned speed = 0;
    unsigned generic[2] = {}; // Param0 SoundPath, Param1 Speed
};

constinit ResynthTable resynthParameters;

const ResynthTable& resynthTable()
{
    registerParameterTables();
    return resynthParameters;
}

void registerResynthTable()
{
    ParameterRegistry& registry = ParameterRegistry::instance();
    ResynthTable& t = resynthParameters;
    ParameterDescription<String> path(String("SoundPath"), sharedTexts().unset, false, true);
    path.flags = static_cast<std::uint8_t>((path.flags | ElementLevel | Saved) & ~(Modulable | Computed));
    t.soundPath = registry.registerString(path);
    const ParameterRange<float> range{0.01f, 10.0f};
    t.speed = registry.registerFloat(ParameterDescription<float>(
        String("Speed"), 1.0f, range, NoUnit, 0, boost::shared_ptr<ParameterMapper>(new LogMapper(range, 0.1))));
    t.generic[0] = t.soundPath;
    t.generic[1] = t.speed;
}

void readSoundPath(void* c, String& out, const ParameterOwner&)
{
    out = static_cast<Resynth*>(c)->getSoundPath();
}

void writeSoundPath(void* c, const String& v)
{
    static_cast<Resynth*>(c)->setSoundPath(v);
}

bool namesAFile(const String& path)
{
    return !path.isEmpty() && !(path == sharedTexts().unset);
}

} // namespace

ZEQ_PARAMETER_TABLE(Resynth, &registerResynthTable);

unsigned Resynth::soundPathId()
{
    return resynthTable().soundPath;
}

unsigned Resynth::speedId()
{
    return resynthTable().speed;
}

// ----- the voice state ---------------------------------------------------------------------------------

ElementState* ResynthState::clone(ScratchArena& arena) const
{
    return new (arena) ResynthState(*this);
}

bool ResynthState::restartable() const
{
    // Turns down derived states: restartFrom casts to a plain ResynthState, which would miss their
    // added members.
    return typeid(*this) == typeid(ResynthState);
}

bool ResynthState::restartFrom(const ElementState& prototype)
{
    return restartAsCopy(*this, static_cast<const ResynthState&>(prototype));
}

void ResynthState::prepare(float sampleRate, int blockSize)
{
    OscillatorState::prepare(sampleRate, blockSize);
    banks[0].reset();
}

void ResynthState::trigger(RenderContext&)
{
    // Makes the next updatePartials set the partials outright instead of gliding from the previous
    // note.
    restart = 1;
    banks[0].reset();
    frameIndex = 0;
    position = 0.0;
    fraction = 0.0;
}

// ----- the element -------------------------------------------------------------------------------------

Resynth::Resynth()
    : Oscillator(String("Resynth"), String(""), new ResynthState(nullptr), new ResynthState(nullptr)),
      soundPath(sharedTexts().unset)
{
    const ResynthTable& t = resynthTable();
    std::vector<ParameterInfo<float>*> floats{bindStateField<float, &ResynthState::speed>(*this, t.speed)};
    std::vector<ParameterInfo<String>*> strings{new ParameterInfo<String>(
        *this, t.soundPath, ParameterGetter<String>(this, &readSoundPath), ParameterSetter<String>(this, &writeSoundPath))};
    registerParameters(String("Resynth"), &floats, nullptr, nullptr, &strings);
    setDisplayType(String("Resynth"));
}

Resynth::~Resynth()
{
    emitDestroyed();
}

unsigned Resynth::toParameterId(unsigned id) const
{
    return mapGenericParameter(id, resynthTable().generic);
}

unsigned Resynth::getNumChannels()
{
    return 1;
}

String Resynth::getSoundPath() const
{
    std::lock_guard<std::mutex> guard(pathLock);
    return soundPath;
}

void Resynth::setSoundPath(const String& path)
{
    std::lock_guard<std::mutex> guard(pathLock);
    soundPath = path;
}

std::shared_ptr<const AdditiveSoundTracks> Resynth::getTracks() const
{
    std::lock_guard<std::mutex> guard(ownerLock);
    return owned;
}

std::size_t Resynth::getRetiredCount() const
{
    std::lock_guard<std::mutex> guard(ownerLock);
    return retired.size();
}

// Sequentially consistent on both sides: a reader that counts itself after a load looked at the
// count sees the newly published tracks, and one that counted itself before keeps the old ones
// retired.
Resynth::TracksReader::TracksReader(const Resynth& o) noexcept : owner(o)
{
    // Counted before loading: in the other order a load could free the tracks between the two
    // steps.
    owner.readers.fetch_add(1, std::memory_order_seq_cst);
    tracks = owner.published.load(std::memory_order_seq_cst);
}

Resynth::TracksReader::~TracksReader()
{
    // Release orders the reads of the tracks before the decrement, so a loader that sees 0 frees
    // them only after those reads.
    owner.readers.fetch_sub(1, std::memory_order_release);
}

// Called with ownerLock held, which guards retired. It does not wait: while a reader is counted
// the list stays, to be tried again at the next successful load.
void Resynth::freeUnheldRetired()
{
    if (readers.load(std::memory_order_seq_cst) == 0)
        retired.clear();
}

bool Resynth::loadSound(const String& path)
{
    // Set before the file is read, so after a failed load the new path stays while the previous
    // tracks go on playing.
    setSoundPath(path);
    std::unique_ptr<AdditiveSound> sound = AdditiveSound::readFile(Path(path));
    const bool loaded = sound != nullptr;
    if (loaded)
    {
        std::shared_ptr<const AdditiveSoundTracks> made = AdditiveSoundTracks::build(*sound);
        std::lock_guard<std::mutex> guard(ownerLock);
        // Overwriting owned directly could destroy tracks that a render chunk is still reading
        // through the raw pointer.
        if (owned != nullptr)
            retired.push_back(std::move(owned));
        owned = std::move(made);
        published.store(owned.get(), std::memory_order_seq_cst);
        freeUnheldRetired();
    }
    else
        reportError(new Error(String(""), String("Couldn't load the file '%1'").arg(path), String("Sample Not Found")));
    emitParameterChanged(soundPathId());
    return loaded;
}

void Resynth::writeXml(tinyxml2::XMLElement& parent, XmlSaveContext& context)
{
    Oscillator::writeXml(parent, context);
    tinyxml2::XMLElement* node = parent.LastChildElement();
    if (node == nullptr)
        return;
    const String path = getSoundPath();
    if (!namesAFile(path))
    {
        node->SetAttribute("SoundPath", path.c_str());
        return;
    }
    const Path original(path);
    const Path stored = Element::storeReferencedPath(original, context);
    // A sound copied beside the saved document is from then on the copy.
    auto copied = context.copiedFiles.find(original);
    // Only the path moves to the copy; the loaded tracks stay as they are.
    if (copied != context.copiedFiles.end() && !(copied->second == original))
        setSoundPath(String(copied->second.c_str()));
    node->SetAttribute("SoundPath", stored.c_str());
}

bool Resynth::readXml(tinyxml2::XMLElement& node, XmlLoadContext& context, int version)
{
    const bool ok = Oscillator::readXml(node, context, version);
    // The path as the base call left it, still to be resolved against the context. A load that
    // fails is reported by loadSound but does not change the result.
    const String stored = getSoundPath();
    // The placeholder of an element that never had a sound is no file to report missing.
    if (namesAFile(stored))
        loadSound(String(Element::resolveReferencedPath(Path(stored), context).c_str()));
    return ok;
}

void Resynth::setPitch(OscillatorState& base, RenderContext& context, float pitch)
{
    auto& state = static_cast<ResynthState&>(base);
    // Key 60 plays the sound at its stored frequencies when the tuning reference is 440. Key 72
    // gives a ratio of 2, and key 60 at 432 about 0.982.
    const double s = static_cast<double>(voiceKey(*this, state, pitch)) - 60.0;
    state.pitchRatio = std::exp2(s / 12.0) * context.getTuningReference() / 440.0;
}

void Resynth::updatePartials(ResynthState& state, const AdditiveSoundTracks& t) const noexcept
{
    OscillatorBank& bank = state.banks[0];
    const double rate = preparedSampleRate(*this);
    // The caller has to rule out an empty frame list, where this would wrap around.
    const std::size_t last = t.frames.size() - 1;
    // A newly loaded sound may have fewer frames than the one this index came from.
    const std::size_t a = std::min<std::size_t>(state.frameIndex, last);
    const std::size_t b = std::min(a + 1, last);
    // The position can lie before the first frame: with frames at 1 s and 2 s, a position of 0.5 s
    // gives -0.5, held at 0 so that the first frame stands.
    const double e = std::clamp(state.fraction, 0.0, 1.0);
    const auto slots = static_cast<std::uint32_t>(std::min(t.trackCount, AdditiveSoundTracks::kPlayedSlots));
    const bool restart = state.restart != 0;

    bank.setPartialCount(slots);
    if (!restart)
        bank.setGlideFrames(static_cast<std::int32_t>(kUpdateFrames));
    // Both frames' present slots are sorted: walk them side by side.
    const std::vector<AdditiveSoundTracks::Point>& pa = t.frames[a].points;
    const std::vector<AdditiveSoundTracks::Point>& pb = t.frames[b].points;
    std::size_t ia = 0, ib = 0;
    // ia and ib only move forward, so the walk depends on the rising, unique indices that build
    // makes.
    for (std::uint32_t i = 0; i < slots; ++i)
    {
        while (ia < pa.size() && pa[ia].index < i)
            ++ia;
        while (ib < pb.size() && pb[ib].index < i)
            ++ib;
        const bool inA = ia < pa.size() && pa[ia].index == i;
        const bool inB = ib < pb.size() && pb[ib].index == i;
        double frequency = 0.0, amplitude = 0.0;
        if (inA && inB)
        {
            frequency = (1.0 - e) * pa[ia].frequency + e * pb[ib].frequency;
            amplitude = (1.0 - e) * pa[ia].amplitude + e * pb[ib].amplitude;
        }
        else if (inA)
        {
            // A partial in just one frame keeps its frequency and fades in level, since blending
            // with the absent 0 would sweep its pitch. At e = 0.25 an amplitude of 0.8 here
            // becomes 0.6.
            frequency = pa[ia].frequency;
            amplitude = (1.0 - e) * pa[ia].amplitude;
        }
        else if (inB)
        {
            frequency = pb[ib].frequency;
            amplitude = e * pb[ib].amplitude;
        }
        frequency *= state.pitchRatio;
        // Tested after pitchRatio, which can lift a partial past half the sample rate, where it
        // would alias.
        if (frequency > rate * 0.5)
            amplitude = 0.0;
        // The two bank calls take frequency and amplitude in opposite order.
        if (restart)
            bank.setPartial(i, frequency / rate, amplitude, kHalfPi);
        else
            bank.glidePartial(i, amplitude, frequency / rate);
    }
    // These slots lie at or past the count given to setPartialCount; they are set on each update
    // whatever the frames hold.
    for (std::uint32_t i = slots; i < AdditiveSoundTracks::kPlayedSlots; ++i)
        bank.setPartial(i, 1000.0 / rate, 1.0, 0.0);
    // Cleared only here, so a note triggered while no sound is loaded still starts outright once
    // one arrives.
    state.restart = 0;
}

void Resynth::advance(ResynthState& state, const AdditiveSoundTracks& t, unsigned frames, double rate) noexcept
{
    // Seconds within the sound: 441 frames at 44100 Hz and speed 2 move it by 0.02.
    state.position += frames * state.speed / rate;
    std::size_t index = std::min<std::size_t>(state.frameIndex, t.frames.size() - 1);
    while (index + 1 < t.frames.size() && t.frames[index + 1].time <= state.position)
        ++index;
    state.frameIndex = static_cast<std::uint32_t>(index);
    // The divisor is above zero because build keeps only rising times. Frames at 1 s and 3 s with
    // the position at 1.5 s give 0.25. On the last frame the fraction is 0, so its partials hold.
    if (index + 1 < t.frames.size())
        state.fraction = (state.position - t.frames[index].time) / (t.frames[index + 1].time - t.frames[index].time);
    else
        state.fraction = 0.0;
}

unsigned Resynth::render(RenderContext&, OscillatorState& base, unsigned frames, float** outputs)
{
    auto& state = static_cast<ResynthState&>(base);
    float* out = outputs[0];
    std::fill(out, out + frames, 0.0f);
    const double rate = preparedSampleRate(*this);
    for (unsigned done = 0; done < frames;)
    {
        const unsigned chunk = std::min(frames - done, kUpdateFrames);
        // Read for this chunk only; a sound replaced meanwhile stays among the retired ones.
        const TracksReader reader(*this);
        const AdditiveSoundTracks* held = reader.get();
        if (held != nullptr && !held->frames.empty())
        {
            // The bank gets the position at the chunk's start; advancing comes after rendering, so
            // the first chunk of a note uses frame 0.
            updatePartials(state, *held);
            state.banks[0].render(out + done, chunk);
            advance(state, *held, chunk, rate);
        }
        done += chunk;
    }
    return frames;
}

} // namespace zeq
