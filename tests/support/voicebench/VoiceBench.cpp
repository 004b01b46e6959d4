#include "support/voicebench/VoiceBench.h"

#include "engine/elementtypes/ElementTypeRows.h"
#include "support/AllocationCounter.h"
#include "support/TempFolder.h"

#include "engine/elements/ElementRegistry.h"
#include "engine/events/EngineEventList.h"
#include "engine/effects/reverb/Convolver.h"
#include "engine/effects/reverb/SampledReverb.h"
#include "engine/events/EventTypes.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/processing/modulation/ControlSignalSource.h"
#include "engine/synth/Keygroup.h"
#include "engine/synth/Layer.h"
#include "engine/synth/MinBlepGenerator.h"
#include "engine/synth/Program.h"
#include "engine/synth/SampleBasedOscillator.h"
#include "engine/synth/VoiceContext.h"
#include "engine/oscillators/additive/Resynth.h"
#include "engine/oscillators/synthesis/TextureSlotsOscillator.h"
#include "engine/oscillators/wavetable/WaveTableOscillator.h"
#include "utils/files/Path.h"
#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"
#include "utils/render/VoiceStartAudit.h"


#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <execinfo.h>
#include <filesystem>
#include <cmath>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

namespace zeqtest
{

namespace
{

using typetable::TypeRow;

bool isAbsent(const char* key)
{
    return std::any_of(std::begin(typetable::absentKeys), std::end(typetable::absentKeys),
                       [key](const char* absent) { return std::strcmp(absent, key) == 0; });
}

// Where a row of the table goes in a keygroup, or why it goes nowhere.
struct Placement
{
    bool placed = false;
    VoicePlace place = VoicePlace::Oscillator;
    const char* reason = "";
};

Placement placementOf(const TypeRow& row)
{
    if (isAbsent(row.key))
        return {false, {}, "no element class yet"};
    switch (row.category)
    {
    case 0: // effects
    case 4: // legacy effects
        return {true, VoicePlace::Insert, ""};
    case 1: // modulation
        return {true, VoicePlace::Source, ""};
    case 3: // oscillators
        return {true, VoicePlace::Oscillator, ""};
    case 2:
        return {false, {}, "an event processor: it runs on a container's events, never inside a voice"};
    case 5:
        return {false, {}, "a mapper: it shapes a connection's values and has no voice of its own"};
    default:
        break;
    }
    if (std::strcmp(row.key, "StepSequencerEnvelope") == 0)
        return {true, VoicePlace::Source, ""};
    return {false, {}, "a container or engine part: it holds voices or elements rather than living in a keygroup"};
}

struct Table
{
    std::vector<VoiceBenchRow> rows;
    std::vector<VoiceBenchExclusion> exclusions;
};

const Table& table()
{
    static const Table t = []
    {
        Table made;
        const auto add = [&](const TypeRow& row)
        {
            const Placement p = placementOf(row);
            if (p.placed)
                made.rows.push_back({row.key, p.place});
            else
                made.exclusions.push_back({row.key, p.reason});
        };
        for (const TypeRow& row : typetable::builtInRows)
            add(row);
        for (const TypeRow& row : typetable::effectsRows)
            add(row);
        return made;
    }();
    return t;
}

bool writeWav(const std::string& path, int channels, int frames, int rate, bool tone)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr)
        return false;
    std::vector<float> data(static_cast<std::size_t>(channels) * static_cast<std::size_t>(frames));
    std::uint32_t seed = 12345;
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
        {
            float v;
            if (tone)
            {
                // A few harmonics of 220 Hz with a decaying attack transient: something for a
                // wavetable, an onset detector and a pitch analysis to find.
                const double t = static_cast<double>(f) / rate;
                v = static_cast<float>(0.5 * std::sin(2.0 * M_PI * 220.0 * t) + 0.2 * std::sin(2.0 * M_PI * 440.0 * t) +
                                       0.1 * std::sin(2.0 * M_PI * 660.0 * t));
            }
            else
            {
                // Decaying noise, an impulse response's shape, with a click every 100 ms.
                seed = seed * 1664525u + 1013904223u;
                const float noise = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
                v = noise * std::exp(-6.0f * static_cast<float>(f) / static_cast<float>(frames));
                if (f % (rate / 10) == 0)
                    v = c == 0 ? 0.9f : -0.9f;
            }
            data[static_cast<std::size_t>(f) * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] = v;
        }
    const sf_count_t written = sf_writef_float(file, data.data(), frames);
    sf_close(file);
    return written == frames;
}

// Four single-cycle frames of 2048 samples, from a saw to a sine.
bool writeTable(const std::string& path)
{
    constexpr int cycle = 2048, cycles = 4;
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr)
        return false;
    std::vector<float> data(cycle * cycles);
    for (int k = 0; k < cycles; ++k)
        for (int i = 0; i < cycle; ++i)
        {
            const float phase = static_cast<float>(i) / cycle;
            const float saw = 2.0f * phase - 1.0f;
            const float sine = std::sin(2.0f * static_cast<float>(M_PI) * phase);
            const float w = static_cast<float>(k) / (cycles - 1);
            data[static_cast<std::size_t>(k * cycle + i)] = (1.0f - w) * saw + w * sine;
        }
    const sf_count_t written = sf_writef_float(file, data.data(), cycle * cycles);
    sf_close(file);
    return written == cycle * cycles;
}

// Partials of 220 Hz and its harmonics, a frame every 10 ms over half a second, in the keyword
// text form, fading in and out.
bool writePartials(const std::string& path)
{
    constexpr int frames = 50, partials = 6;
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr)
        return false;
    std::fprintf(file, "par-text-frame-format\npoint-type index frequency amplitude\npartials-count %d\n"
                       "frame-count %d\nframe-data\n",
                 partials, frames);
    for (int f = 0; f < frames; ++f)
    {
        const double envelope = std::sin(M_PI * (f + 0.5) / frames);
        std::fprintf(file, "%g %d", 0.01 * f, partials);
        for (int k = 0; k < partials; ++k)
            std::fprintf(file, " %d %g %g", k, 220.0 * (k + 1), 0.4 * envelope / (k + 1));
        std::fprintf(file, "\n");
    }
    return std::fclose(file) == 0;
}

bool isFileParameter(std::string_view name)
{
    return name == "SamplePath" || name == "WavetablePath" || name == "SoundPath";
}

// The rows whose voices still take heap memory on the audio thread when they start, each with
// where it comes from: the bench plays them only once each is mended.
const std::vector<VoiceBenchExclusion> openRows = {
};

// The rows whose concurrent pass still reports, with what.
const std::vector<VoiceBenchExclusion> openRaceRows = {
    // setTimesInBeats, applied from the queue on the audio thread, takes the element's tree lock
    // (blocking) under the voice lock; a layer's set-up takes them the other way round.
    {"MultiEnvelope", "its beats switch takes the tree lock on the audio thread, under the voice lock"},
    // Every clone of its state holds the one filter (a shared pointer copied): the voices'
    // modulation sets the cutoff the editing thread reads and every voice renders through.
    {"Robotizer", "its voices share one filter, whose cutoff their modulation writes while it is read"},
};

// The rows whose note-ons still prepare, clone or clear a whole line on the render thread.
constexpr const char* fresh = "its state class does not restart a state made ahead yet: each note-on clones and "
                              "prepares one";
const std::vector<VoiceBenchExclusion> openStartRows = {
};

} // namespace

const std::vector<VoiceBenchRow>& voiceBenchRows()
{
    return table().rows;
}

const std::vector<VoiceBenchExclusion>& voiceBenchExclusions()
{
    return table().exclusions;
}

const VoiceBenchExclusion* openVoiceBenchRow(const std::string& typeKey, bool races)
{
    // ZEQ_VOICEBENCH_PLAY_OPEN=1 plays the open rows too (to see what they still do).
    if (std::getenv("ZEQ_VOICEBENCH_PLAY_OPEN") != nullptr)
        return nullptr;
    for (const VoiceBenchExclusion& row : races ? std::span<const VoiceBenchExclusion>(openRaceRows)
                                                : std::span<const VoiceBenchExclusion>(openRows))
        if (row.typeKey == typeKey)
            return &row;
    return nullptr;
}

std::vector<std::string> openVoiceBenchRows()
{
    std::vector<std::string> keys;
    for (const VoiceBenchExclusion& row : openRows)
        keys.push_back(row.typeKey);
    for (const VoiceBenchExclusion& row : openRaceRows)
        keys.push_back(row.typeKey);
    return keys;
}

const VoiceBenchExclusion* openVoiceStartRow(const std::string& typeKey)
{
    if (std::getenv("ZEQ_VOICEBENCH_PLAY_OPEN") != nullptr)
        return nullptr;
    for (const VoiceBenchExclusion& row : openStartRows)
        if (row.typeKey == typeKey)
            return &row;
    return nullptr;
}

std::vector<std::string> openVoiceStartRows()
{
    std::vector<std::string> keys;
    for (const VoiceBenchExclusion& row : openStartRows)
        keys.push_back(row.typeKey);
    return keys;
}

std::string voiceBenchRowName(const ::testing::TestParamInfo<VoiceBenchRow>& info)
{
    return info.param.typeKey;
}

void PrintTo(const VoiceBenchRow& row, std::ostream* out)
{
    *out << row.typeKey;
}

const VoiceBenchFiles& VoiceBenchFiles::get()
{
    static const VoiceBenchFiles files = []
    {
        VoiceBenchFiles made;
        const juce::File folder = zeq::test::makeUniqueTempFolder("zeq-voicebench");
        const std::string base = folder.getFullPathName().toStdString();
        // Every test process makes the files once: the folder goes when the process ends.
        static std::string madeFolder;
        madeFolder = base;
        std::atexit(
            []
            {
                std::error_code ignored;
                std::filesystem::remove_all(madeFolder, ignored);
            });
        made.sample = base + "/sample.wav";
        made.mono = base + "/tone.wav";
        made.table = base + "/table.wav";
        made.partials = base + "/partials.txt";
        // A quarter second: long enough to loop and slice, short enough to load at once.
        EXPECT_TRUE(writeWav(made.sample, 2, 11025, 44100, false));
        EXPECT_TRUE(writeWav(made.mono, 1, 11025, 44100, true));
        EXPECT_TRUE(writeTable(made.table));
        EXPECT_TRUE(writePartials(made.partials));
        return made;
    }();
    return files;
}

// ----- the program ---------------------------------------------------------------------------------

struct VoiceBenchProgram::Observer : zeq::VoiceObserver
{
    void triggered(zeq::Oscillator&, zeq::OscillatorState&) override { ++starts; }
    int starts = 0;
};

VoiceBenchProgram::VoiceBenchProgram(const VoiceBenchRow& r, float sampleRate, unsigned channelCount,
                                     unsigned blockSize)
    : row(r), rate(sampleRate), channels(channelCount), blockFrames(blockSize),
      observer(std::make_unique<Observer>())
{
    using namespace zeq;
    program = std::make_unique<Program>();
    program->setIntParameter(Program::polyphonyId(), polyphony);
    layerElement = new Layer(String(""));
    program->addLayer(layerElement);
    keygroup = new Keygroup(String(""));
    layerElement->addKeygroup(keygroup);

    Element* created = ElementRegistry::instance().create(String(row.typeKey.c_str()));
    EXPECT_NE(created, nullptr) << row.typeKey << " is not created by its key";
    if (created == nullptr)
        created = new MinBlepGenerator();
    switch (row.place)
    {
    case VoicePlace::Oscillator:
    {
        auto* oscillator = dynamic_cast<Oscillator*>(created);
        EXPECT_NE(oscillator, nullptr) << row.typeKey << " is no oscillator";
        if (oscillator == nullptr)
        {
            delete created;
            oscillator = new MinBlepGenerator();
        }
        keygroup->setOscillator(oscillator);
        element = oscillator;
        break;
    }
    case VoicePlace::Insert:
    {
        keygroup->setOscillator(new MinBlepGenerator());
        auto* effect = dynamic_cast<ProcessingElement*>(created);
        EXPECT_NE(effect, nullptr) << row.typeKey << " is no processing element";
        if (effect == nullptr)
        {
            delete created;
            effect = new MinBlepGenerator();
        }
        keygroup->addInsertEffect(effect);
        element = effect;
        break;
    }
    case VoicePlace::Source:
    {
        keygroup->setOscillator(new MinBlepGenerator());
        auto* source = dynamic_cast<ControlSignalSource*>(created);
        EXPECT_NE(source, nullptr) << row.typeKey << " is no control signal source";
        if (source == nullptr)
        {
            delete created;
            source = dynamic_cast<ControlSignalSource*>(ElementRegistry::instance().create(String("DAHDSR")));
        }
        source->setName(String("Subject"));
        keygroup->addControlSignalSource(source);
        ConnectionRequest r;
        r.parameterIndex = BasicSynthElement::gainId();
        r.sourceName = String("Subject");
        r.ratio = 1.0f;
        keygroup->addConnection(r, false);
        element = source;
        break;
    }
    }
    loadFiles();
    program->initialize();

    setChannels(channels);
    program->prepareTree(rate, static_cast<int>(blockFrames));
    for (std::size_t i = 0; i < layerElement->getPoolSize(); ++i)
        layerElement->getVoice(i).setObserver(observer.get());
}

VoiceBenchProgram::~VoiceBenchProgram()
{
    for (std::size_t i = 0; i < layerElement->getPoolSize(); ++i)
        layerElement->getVoice(i).setObserver(nullptr);
    program->setBus(0, nullptr);
}

void VoiceBenchProgram::setChannels(unsigned count)
{
    channels = count;
    std::vector<std::vector<float>> fresh(channels, std::vector<float>(blockFrames, 0.0f));
    std::vector<float*> freshPointers;
    for (auto& b : fresh)
        freshPointers.push_back(b.data());
    auto bus = std::make_unique<zeq::Bus>(zeq::Bus::mainOut, channels, blockFrames, freshPointers.data());
    program->setBus(0, bus.get());
    out = std::move(bus);
    buffers = std::move(fresh);
    pointers = std::move(freshPointers);
    // A new width may have given the layer a new pool.
    for (std::size_t i = 0; i < layerElement->getPoolSize(); ++i)
        layerElement->getVoice(i).setObserver(observer.get());
}

void VoiceBenchProgram::setStatesMadeAhead(bool on)
{
    layerElement->setStatesMadeAhead(on);
    for (std::size_t i = 0; i < layerElement->getPoolSize(); ++i)
        layerElement->getVoice(i).setObserver(observer.get());
}

void VoiceBenchProgram::updateVoiceMemory()
{
    layerElement->updateVoiceMemory();
    for (std::size_t i = 0; i < layerElement->getPoolSize(); ++i)
        layerElement->getVoice(i).setObserver(observer.get());
}

std::string VoiceBenchProgram::label() const
{
    return row.typeKey + " at " + std::to_string(static_cast<int>(rate)) + " Hz on " + std::to_string(channels) +
           " channel" + (channels == 1 ? "" : "s");
}

void VoiceBenchProgram::loadFiles()
{
    using namespace zeq;
    const VoiceBenchFiles& files = VoiceBenchFiles::get();
    if (auto* player = dynamic_cast<SampleBasedOscillator*>(element))
    {
        player->loadSample(String(files.sample.c_str()));
        return;
    }
    if (auto* wavetable = dynamic_cast<WaveTableOscillator*>(element))
    {
        wavetable->loadWavetable(String(files.table.c_str()));
        return;
    }
    if (auto* convolver = dynamic_cast<Convolver*>(element))
    {
        // Its path parameter only names the file; the element loads it here.
        convolver->setSamplePath(String(files.sample.c_str()));
        return;
    }
    if (auto* reverb = dynamic_cast<SampledReverb*>(element))
    {
        // Its path parameter only names the file; the element loads it here.
        reverb->loadImpulse(String(files.sample.c_str()));
        return;
    }
    if (auto* resynth = dynamic_cast<Resynth*>(element))
    {
        // Its path parameter only names the file, which holds partials rather than frames.
        resynth->loadSound(String(files.partials.c_str()));
        return;
    }
    if (auto* slots = dynamic_cast<TextureSlotsOscillator*>(element))
    {
        slots->loadSample(Path(String(files.sample.c_str())), 0);
        slots->loadSample(Path(String(files.mono.c_str())), 1);
        return;
    }
    for (unsigned i = 0; i < element->getParameterCount(); ++i)
    {
        ParameterInfoBase* base = element->getParameterAt(i);
        if (base->getKind() != StringKind)
            continue;
        const std::string name = base->getDescription().name.toStdString();
        if (!isFileParameter(name))
            continue;
        const std::string& path = name == "SamplePath" ? files.sample : files.mono;
        element->setStringParameter(base->getId(), String(path.c_str()));
    }
}

void VoiceBenchProgram::setUpContext(zeq::RenderContext& context) const
{
    context.setSampleRate(rate);
    // The texture players always stream: in real time a voice whose blocks the disk thread has not
    // read yet ends early, as fast as the machine is slow. Rendered as a host renders offline,
    // their voices wait for their blocks and play as on any machine.
    if (offline || dynamic_cast<zeq::TextureSlotsOscillator*>(element) != nullptr)
        context.transport.offline = 1;
}

void VoiceBenchProgram::renderBlock(zeq::RenderContext& context, zeq::EngineEventList& events)
{
    program->handleEventBlock(context, events, blockFrames);
    out->setChannelPointers(pointers.data());
    out->prepare(nullptr, blockFrames);
    program->render(context, blockFrames);
    context.endBlock(blockFrames);
}

VoicePlay VoiceBenchProgram::play(bool counting, const std::function<void(std::uint64_t frame)>& betweenBlocks)
{
    using namespace zeq;
    VoicePlay played;
    RenderContext context;
    setUpContext(context);
    // Notes 6 ms apart, each held 60 ms: ten overlap, so the eight voices are stolen from the
    // ninth note on. The render stops once every voice ended, 250 ms after the first note at most.
    const auto frameAt = [this](double seconds) { return static_cast<std::uint64_t>(std::llround(seconds * rate)); };
    std::uint64_t on[noteCount], off[noteCount];
    int key[noteCount];
    for (int k = 0; k < noteCount; ++k)
    {
        on[k] = frameAt(0.006 * k) + blockFrames; // after a first block without notes
        off[k] = on[k] + frameAt(0.060);
        key[k] = 48 + (k * 5) % 24;
    }
    const std::uint64_t limit = frameAt(0.250) + blockFrames;
    const int startsBefore = observer->starts;
    const std::uint64_t refusedBefore = layerElement->getRefusedVoiceCount();
    if (counting)
        AllocationCounter::clear();
    const zeq::voicestart::Counts startWorkBefore = zeq::voicestart::totals();
    std::uint64_t position = 0;
    while (position < limit)
    {
        EngineEventList events(context.getBlockArena());
        for (int k = 0; k < noteCount; ++k)
        {
            if (on[k] >= position && on[k] < position + blockFrames)
                events.push_back(fromMidi(on[k] - position, NoteOnEvent, -1, -1, key[k], 100));
            if (off[k] >= position && off[k] < position + blockFrames)
                events.push_back(fromMidi(off[k] - position, NoteOffEvent, -1, -1, key[k], 64));
        }
        events.sortByTime();
        {
            std::optional<AllocationCounter::Scope> scope;
            if (counting && position >= blockFrames)
                scope.emplace();
            program->handleEventBlock(context, events, blockFrames);
            out->setChannelPointers(pointers.data());
            out->prepare(nullptr, blockFrames);
            program->render(context, blockFrames);
        }
        if (recording != nullptr)
            for (const auto& channel : buffers)
                recording->insert(recording->end(), channel.begin(), channel.end());
        for (const auto& channel : buffers)
            for (float v : channel)
            {
                if (!std::isfinite(v))
                    played.finite = false;
                else
                    played.peak = std::max(played.peak, std::fabs(v));
            }
        context.endBlock(blockFrames);
        position += blockFrames;
        if (betweenBlocks)
            betweenBlocks(position);
        // The voices' stages are read under the voice lock, which the message thread holds while
        // it stops voices; when it is busy the count waits for the next block.
        int active = -1;
        {
            ScopedTryLock voices(layerElement->getVoiceLock());
            if (voices.isEntered())
                active = static_cast<int>(layerElement->getActiveVoiceCount());
        }
        played.mostVoices = std::max(played.mostVoices, active);
        if (position > off[noteCount - 1] && active == 0)
        {
            played.ended = true;
            break;
        }
    }
    played.frames = position;
    played.triggered = observer->starts - startsBefore;
    played.refused = layerElement->getRefusedVoiceCount() - refusedBefore;
    const zeq::voicestart::Counts startWork = zeq::voicestart::totals();
    played.startPrepares = startWork.prepares - startWorkBefore.prepares;
    played.startClones = startWork.clones - startWorkBefore.clones;
    played.startClears = startWork.clears - startWorkBefore.clears;
    if (counting)
    {
        played.allocations = AllocationCounter::count();
        played.frees = AllocationCounter::freeCount();
    }
    return played;
}

// ----- the suites ------------------------------------------------------------------------------------

namespace
{

// ZEQ_VOICEBENCH_TRACE=N prints the stacks of the first N allocations the bench counts.
std::atomic<int> tracesLeft{0};

void traceAllocation(std::size_t bytes)
{
    if (tracesLeft.fetch_sub(1) <= 0)
        return;
    void* frames[32];
    const int depth = backtrace(frames, 32);
    std::fprintf(stderr, "counted allocation of %zu bytes:\n", bytes);
    backtrace_symbols_fd(frames, depth, 2);
}

} // namespace

void prepareVoiceBench()
{
    zeq::ElementRegistry::instance().registerEffects();
    VoiceBenchFiles::get();
    if (const char* traces = std::getenv("ZEQ_VOICEBENCH_TRACE"))
    {
        tracesLeft.store(std::atoi(traces));
        AllocationCounter::tracer().store(&traceAllocation);
    }
}

} // namespace zeqtest
