#pragma once

#include "engine/synth/BasicSynthElement.h"

#include <cstdint>

namespace zeq
{

class Program;

// A program on one MIDI input of a synth. It passes on only the events of its input ("MidiInput",
// the port, and "MidiChannel"; -1 takes any) and, when "RestrictKeyRange" or
// "RestrictVelocityRange" is on, notes inside "LowKey".."HighKey" and note-ons inside
// "LowVelocity".."HighVelocity". "Mute" keeps the voices running and skips the mix; "Streaming"
// goes on to the program's layers. "OutputName" is kept and saved; the part mixes into its bus 0.
class Part : public BasicSynthElement
{
public:
    static constexpr std::uint32_t postedEventCapacity = 256;

    // port and channel: -1 for any; allChannels takes every channel whatever channel says.
    Part(int port, int channel, bool allChannels);
    ~Part() override;

    // The part's program (replacing and destroying the one it had); null removes it.
    void setProgram(Program* program);
    Program* getProgram() const noexcept { return program; }

    int getMidiPort() const noexcept { return midiPort; }
    int getMidiChannel() const noexcept { return midiChannel; }
    bool isMuted() const noexcept { return hasSynthFlag(MuteFlag); }
    bool isStreaming() const noexcept { return streaming; }
    const String& getOutputName() const noexcept { return outputName; }

    static unsigned midiInputId();
    static unsigned midiChannelId();
    static unsigned streamingId();
    static unsigned outputNameId();
    static unsigned muteId();
    static unsigned restrictKeyRangeId();
    static unsigned restrictVelocityRangeId();
    static unsigned lowKeyId();
    static unsigned highKeyId();
    static unsigned lowVelocityId();
    static unsigned highVelocityId();

    // ----- overrides ----------------------------------------------------------------------------
    bool acceptsEvent(const EngineEvent& event) override;
    void eventFilterChanged() override;
    void prepare() override;
    ControlSignalSource* findControlSignalSource(const String& name, bool lock) override;
    void collectControlSignalSourceNames(std::vector<String>& out) override;
    void handleEvents(RenderContext& context, const EngineEventList& events, unsigned frames) override;
    void renderBlock(RenderContext& context, unsigned frames, ProcessingElementState& state) override;

protected:
    void signalBusChanged() override;
    void writeChildren(tinyxml2::XMLElement& node, XmlSaveContext& context) override;
    bool readChildren(tinyxml2::XMLElement& node, XmlLoadContext& context, int version) override;

private:
    friend struct PartAccess;

    void setStreaming(bool on);

    Program* program = nullptr;
    String outputName;
    int midiPort;
    int midiChannel;
    int lowKey = 0;
    int highKey = 127;
    int lowVelocity = 0;
    int highVelocity = 127;
    bool restrictKeys = false;
    bool restrictVelocities = false;
    bool streaming = false;
};

} // namespace zeq
