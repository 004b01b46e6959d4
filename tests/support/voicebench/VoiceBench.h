#pragma once

// The voice bench: every type of the element type table that can live in a keygroup, played
// the way an instrument plays it. One program, one layer, one keygroup holding the type (an
// oscillator as the keygroup's oscillator; an insert effect after a saw oscillator; an envelope
// or modulation source in the keygroup, driving its "Gain"), polyphony 8 and 16 overlapping
// notes, so voices are stolen. Every voice makes and prepares its own states on the audio
// thread at its note-on: from the first note-on to the last voice's end that thread takes and
// frees no heap memory, and every block is finite. Types that read a file get a small
// generated one.
//
//   zeqtest::VoiceBenchProgram program(row, 96000.0f, 6, files);
//   zeqtest::VoicePlay played = program.play(true);   // counts the audio thread's heap use
//
// The concurrent pass renders on a thread of its own while the calling thread sets every value of
// every parameter of the type (each value of a choice or a switch, a number's ends and middle),
// queued for the audio thread and at once, at blocks where voices sound, and loads its files
// again (ThreadSanitizer reports any race).

#include "engine/elements/Element.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace zeq
{
class Keygroup;
class Layer;
class Program;
class Bus;
class RenderContext;
class EngineEventList;
} // namespace zeq

namespace zeqtest
{

enum class VoicePlace
{
    Oscillator, // the keygroup's oscillator
    Insert,     // an insert effect of the keygroup, after a saw oscillator
    Source      // a source in the keygroup, on the keygroup's "Gain"
};

struct VoiceBenchRow
{
    std::string typeKey{};
    VoicePlace place = VoicePlace::Oscillator;
};

// A row of the type table that the bench leaves out, with the reason.
struct VoiceBenchExclusion
{
    std::string typeKey{};
    std::string reason{};
};

// The table's rows the bench plays, and those it leaves out; every row is in one of the two.
const std::vector<VoiceBenchRow>& voiceBenchRows();
const std::vector<VoiceBenchExclusion>& voiceBenchExclusions();

// A played row whose voices still take heap memory on the audio thread (or, with races, whose
// concurrent pass still reports), with where from; null for the others. The bench skips those
// until they are mended.
const VoiceBenchExclusion* openVoiceBenchRow(const std::string& typeKey, bool races = false);
std::vector<std::string> openVoiceBenchRows();
// A played row whose note-ons still prepare, clone or clear a whole line on the render thread,
// with why; null for the others.
const VoiceBenchExclusion* openVoiceStartRow(const std::string& typeKey);
std::vector<std::string> openVoiceStartRows();

std::string voiceBenchRowName(const ::testing::TestParamInfo<VoiceBenchRow>& info);
void PrintTo(const VoiceBenchRow& row, std::ostream* out);

// The generated files of the types that read one, made once per process.
struct VoiceBenchFiles
{
    static const VoiceBenchFiles& get();
    std::string sample;  // a short stereo WAV (samples, slices, grains, impulse responses)
    std::string mono;    // a short mono WAV (sounds to analyse, second texture slots)
    std::string table;   // four single-cycle frames (wavetables)
    std::string partials; // an analysed sound: partials over half a second (resynthesis)
};

struct VoicePlay
{
    long allocations = 0;
    long frees = 0;
    bool finite = true;
    float peak = 0.0f;
    std::uint64_t frames = 0;
    int triggered = 0;       // oscillator voice starts
    int mostVoices = 0;      // active voices at most, after a block
    std::uint64_t refused = 0;
    bool ended = false;      // every voice ended before the render's limit
    // What the note-ons did on the render thread that belongs before the note.
    std::uint64_t startPrepares = 0;
    std::uint64_t startClones = 0;
    std::uint64_t startClears = 0;
};

class VoiceBenchProgram
{
public:
    static constexpr int polyphony = 8;
    static constexpr int noteCount = 16;
    static constexpr unsigned block = 128;

    // blockSize: the frames of every block the program is prepared for and renders.
    VoiceBenchProgram(const VoiceBenchRow& row, float sampleRate, unsigned channels,
                      unsigned blockSize = block);
    ~VoiceBenchProgram();
    VoiceBenchProgram(const VoiceBenchProgram&) = delete;
    VoiceBenchProgram& operator=(const VoiceBenchProgram&) = delete;

    // The 16 notes, rendered until every voice ended (or a limit), counting the heap use of the
    // render when counting. The render may run on another thread than the one that made the
    // program.
    // betweenBlocks, when given, runs after every block, outside the counting (a message
    // thread's action amid the notes).
    VoicePlay play(bool counting, const std::function<void(std::uint64_t frame)>& betweenBlocks = {});
    // Sets the context a render of the program runs in: its rate, and offline for the texture
    // players (see play()).
    void setUpContext(zeq::RenderContext& context) const;
    // One block of the events, rendered as play() renders each (nothing counted or checked), then
    // the context's block ended. Audio thread.
    void renderBlock(zeq::RenderContext& context, zeq::EngineEventList& events);
    // Loads the type's files again (a no-op for types that read none). Message thread.
    void loadFiles();
    // Moves the program to a bus of another width, without preparing it again.
    void setChannels(unsigned count);
    // Whether the layer makes its voices' states ahead; the voices keep being watched when the
    // pool is made again.
    void setStatesMadeAhead(bool on);
    // The layer's voice memory measured again (after a change to the tree), its voices watched.
    void updateVoiceMemory();
    // Renders as a host renders offline from now on: streamed voices wait for their blocks.
    void setOffline(bool on) { offline = on; }
    // Every rendered block is appended to samples (channel after channel) while set; null stops.
    void recordInto(std::vector<float>* samples) { recording = samples; }

    zeq::Element& subject() const { return *element; }
    zeq::Layer& layer() const { return *layerElement; }
    std::string label() const;

private:
    struct Observer;

    VoiceBenchRow row;
    float rate;
    unsigned channels;
    unsigned blockFrames;
    std::unique_ptr<zeq::Program> program;
    zeq::Layer* layerElement = nullptr;
    zeq::Keygroup* keygroup = nullptr;
    zeq::Element* element = nullptr;
    std::vector<std::vector<float>> buffers;
    std::vector<float*> pointers;
    std::unique_ptr<zeq::Bus> out;
    std::unique_ptr<Observer> observer;
    std::vector<float>* recording = nullptr;
    bool offline = false;
};

// Registers the rows of registerEffects and makes the files; every suite of the bench calls it first.
void prepareVoiceBench();

} // namespace zeqtest
