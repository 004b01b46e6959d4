#pragma once

#include "engine/savrin/SavrinKernel.h"
#include "engine/savrin/SavrinParameters.h"
#include "engine/savrin/SavrinState.h"
#include "engine/tapeprocessor/TapeProductProcessor.h"

#include <cstddef>

namespace zeq
{

// The tape colour: every channel runs through a short tape (saturation, hiss, transport wobble,
// dropouts, noise reduction, playback losses); a looped texture sample is mixed in before or
// after it and a speaker response applied after it; the dry signal is delayed by the tape's
// latency (the latency the product reports). "Amount" scales the whole colouring.
class SavrinProcessor
    : public TapeProductProcessor<SavrinProcessor, SavrinKernelFields, SavrinStateData, savrinParameters>
{
public:
    // Render state: one tape channel per input channel, the texture's and the speaker's state
    // and the mix values.
    class State : public TapeProductProcessor::State
    {
    public:
        explicit State(Element* owner) : TapeProductProcessor::State(owner) {}
        // With an arena (a render clone's) the copy's records, tapes and lines are laid there.
        State(const State& other, ScratchArena* arena = nullptr)
            : TapeProductProcessor::State(other, arena)
        {
        }

        // Channels and dry lines for the bus, the speaker response loaded from the element's
        // path and the texture filter prepared for its texture.
        void prepare(float sampleRate, int blockSize) override;
        void reset() override;
        ElementState* clone(ScratchArena& arena) const override;
        // A voice's state (one that holds its tape) restarts in place.
        bool restartable() const override;
    };

    ZEQ_TAPE_PRODUCT_PROCESSOR(SavrinProcessor, String());

    // Reads the element, then loads its texture and speaker, a relative path taken from the
    // folder of the file being read.
    bool readXml(tinyxml2::XMLElement& node, XmlLoadContext& context, int version) override;

    // Message thread. Sets "SamplePath" and loads the file as a looped texture. The file is read
    // before the texture lock is taken and swapped in under it; a path that names nothing
    // readable (or a file without frames) leaves no texture. Never throws.
    void loadTexture(const String& path);
    // Message thread. Sets "SpeakerPath" and, when prepared, loads the response, normalised to
    // unit energy (the same rule as a load at preparation, so a restored session sounds as it was
    // chosen). A file that does not load leaves no response. Never throws.
    void loadSpeaker(const String& path);
    void setSamplePath(const String& path) { loadTexture(path); }
    void setSpeakerPath(const String& path) { loadSpeaker(path); }

    // Message thread.
    const Path& getSamplePath() const noexcept { return samplePath; }
    const Path& getSpeakerPath() const noexcept { return speakerPath; }
    const MemorySample* getTexture() const noexcept { return texture.get(); }
    bool hasSpeakerResponse() const noexcept;

private:
    // A path parameter bound to the element's own path, written under the lock that guards it.
    template <Path SavrinKernelFields::*Stored, CriticalSection SavrinKernelFields::*Guard>
    void addPathParameter(unsigned id);
};

} // namespace zeq
