#pragma once

// Offline voice harness for oscillator tests: plays one note on one oscillator and returns the
// frames it made and the calls the oscillator base made for it.
//
//   zeq::MinBlepGenerator saw;                        // any zeq::Oscillator
//   zeqtest::VoiceScript script;
//   script.note = 69;                                 // 440 Hz with the default BaseNote 60
//   script.span = 64;                                 // frames per render call
//   script.releaseAt = 24000;                         // note-off at this frame (none by default)
//   script.maxFrames = 48000;                         // stops here at the latest
//   zeqtest::VoiceHarness harness(48000.0f);
//   zeqtest::VoiceRun run = harness.playDirect(saw, script);
//   run.channels[0];                                  // every frame rendered
//   run.count(zeqtest::VoiceCall::PitchSet);          // calls seen, in order, in run.calls
//   script.more.push_back({64, 90, 4800, 9600});       // playInProgram: a second note
//
// playDirect drives the oscillator alone: one voice context, startVoice, then the base's
// process per span (trigger, setPitch, render, gain), endVoice at releaseAt; it stops once the
// oscillator's state is finished (when stopWhenFinished) or at maxFrames.
//
// playInProgram puts the oscillator (owned from then on) into a Keygroup in a Layer in a Program
// and sends the note-on and note-off as events, rendering blocks of span frames; the frames are
// the program's stereo output and the run is finished once the layer has no voice left. The
// callback may change the tree (keygroup range, envelopes, connections) before it is prepared.
#include "engine/synth/Oscillator.h"
#include "engine/synth/VoiceContext.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace zeq
{
class Keygroup;
class Layer;
class Program;
} // namespace zeq

namespace zeqtest
{

struct VoiceScript
{
    static constexpr std::uint64_t never = ~std::uint64_t{0};

    int note = 60;
    int velocity = 100;
    unsigned span = 64;
    std::uint64_t releaseAt = never;
    std::uint64_t maxFrames = 48000;
    float tuningReference = 440.0f;
    bool stopWhenFinished = true;
    // The block size the oscillator is prepared for; 0 prepares it for the span.
    unsigned preparedBlock = 0;
    // playDirect only: the host renders faster than real time (streams wait for their blocks).
    bool offline = false;
    // Called before every span with the frame it starts at (edits, locks, pitch changes made
    // between render calls; threads that must start only once the tree is prepared).
    std::function<void(std::uint64_t)> beforeSpan;

    // playInProgram only: further notes, each sent as a note-on and a note-off at its frames.
    struct Note
    {
        int key = 60;
        int velocity = 100;
        std::uint64_t on = 0;
        std::uint64_t off = never;
    };
    std::vector<Note> more;
};

struct VoiceCall
{
    enum Kind
    {
        Triggered,
        PitchSet,
        Rendered,
        NoteReleased
    };

    Kind kind = Triggered;
    std::uint64_t frame = 0; // where the span (or block) that made the call starts
    float pitch = 0.0f;      // PitchSet: note + Pitch, semitones
    unsigned asked = 0;      // Rendered
    unsigned made = 0;       // Rendered
};

struct VoiceRun
{
    std::vector<std::vector<float>> channels;
    std::vector<VoiceCall> calls;
    std::uint64_t frames = 0;
    bool finished = false;
    std::uint64_t finishedAt = 0; // frames rendered when it finished

    std::size_t count(VoiceCall::Kind kind) const;
    const VoiceCall* first(VoiceCall::Kind kind) const;
    // Largest absolute sample of a channel from frame begin on.
    float peak(std::size_t channel, std::uint64_t begin = 0) const;
};

class VoiceHarness
{
public:
    explicit VoiceHarness(float sampleRate = 48000.0f);
    ~VoiceHarness();

    VoiceRun playDirect(zeq::Oscillator& oscillator, const VoiceScript& script);
    VoiceRun playInProgram(zeq::Oscillator* oscillator, const VoiceScript& script,
                           const std::function<void(zeq::Program&, zeq::Layer&, zeq::Keygroup&)>& setUp = {});

    // The tree of the last playInProgram (kept until the next run or the harness goes).
    zeq::Program* getProgram() const noexcept { return program.get(); }
    float getSampleRate() const noexcept { return rate; }

private:
    float rate;
    std::unique_ptr<zeq::Program> program;
};

} // namespace zeqtest
