// Program trees from a file: whatever they hold (layers in keygroups, ranges upside down, rule
// trees naming nothing, oscillators with odd values, legacy children), reading, preparing,
// playing notes and writing back must not crash or read outside the buses.
#include "engine/containers/ContainerTypes.h"
#include "engine/elements/ElementRegistry.h"
#include "engine/elements/ElementXml.h"
#include "engine/events/EngineEventList.h"
#include "engine/events/EventTypes.h"
#include "engine/processing/ProcessingElement.h"
#include "engine/synth/SynthTypes.h"
#include "support/FuzzSeeds.h"
#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"

#include <tinyxml2.h>

#include <cstdint>
#include <memory>
#include <string>

namespace
{

// Frames in each rendered block; the channel buffers, the bus and the prepared tree share this
// size. An input is parsed as XML, its root tag picks the element to create, and that element
// reads the tree, is prepared on a stereo bus and renders three blocks with events. It is then
// written back to XML. The test has no checks of its own on the sound or the written text: a
// crash, or an error a sanitizer reports, is what fails it.
constexpr unsigned frames = 64;

// Root tags that are tried at all; a document with another root ends before an element is created.
bool isSynthTag(const std::string& tag)
{
    return tag == "Synth" || tag == "PartsGroup" || tag == "Part" || tag == "Program" || tag == "Metronome" ||
           tag == "SamplePlayback" || tag == "Layer" || tag == "Keygroup";
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // The seeds cover nested layers with a rule tree, parts inside a group, keygroups placed
    // directly under a layer, and a keygroup whose low velocity (120) lies above its high one (3).
    zeq::fuzz::writeSeeds(
        *argc, *argv,
        {{"program",
          R"(<Program Name="P" Polyphony="3" TransposeOctaves="1"><Layers><Layer Name="L" PlayMode="3">)"
          R"(<Keygroups><Keygroup Name="K" LowKey="30" HighKey="90" TriggerMode="1"><Oscillators>)"
          R"(<MinBlepGenerator Name="O" Waveform="6" FineTune="-40"/></Oscillators></Keygroup>)"
          R"(<Keygroup Name="J"><Oscillators><MinBlepGenerator Name="S"/></Oscillators></Keygroup>)"
          R"(</Keygroups><AuxEffects><AuxEffect Name="Aux0" PreInsert="0"/></AuxEffects>)"
          R"(<BusRouters><BusRouter Name="R" Gain="1" Destination="../Main Out"/></BusRouters>)"
          R"(</Layer></Layers><EventProcessors><Dimension Name="Layer Rules"><Node Type="2">)"
          R"(<Node DimKey0="24"><Target Name="L"/></Node></Node></Dimension></EventProcessors></Program>)"},
         {"synth", R"(<Synth><Parts><Part Name="Part 0" MidiChannel="0" RestrictKeyRange="1" LowKey="40">)"
                   R"(<Program><Layers><Layer><Keygroups><Keygroup/></Keygroups></Layer></Layers></Program>)"
                   R"(</Part><PartsGroup><Parts><Part/></Parts></PartsGroup></Parts></Synth>)"},
         {"legacy",
          R"(<Program Name="P"><Layer Name="L"><Keygroup Name="K"><MinBlepGenerator Name="O" Tune="3.5"/>)"
          R"(</Keygroup><AuxEffect Name="Aux0"/></Layer></Program>)"},
         {"keygroup", R"(<Keygroup LowVelocity="120" HighVelocity="3" Volume="-2"><Inserts><EmptyInsert/>)"
                      R"(<EffectRack/></Inserts><Oscillators><Keygroup/></Oscillators></Keygroup>)"}});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Registration comes before the registry is asked to create anything, and it runs again for
    // every input.
    zeq::registerContainerTypes();
    zeq::registerSynthTypes();
    tinyxml2::XMLDocument document;
    if (document.Parse(reinterpret_cast<const char*>(data), size) != tinyxml2::XML_SUCCESS)
        return 0;
    tinyxml2::XMLElement* node = document.RootElement();
    if (node == nullptr || !isSynthTag(node->Name()))
        return 0;
    std::unique_ptr<zeq::Element> element(zeq::ElementRegistry::instance().create(zeq::String(node->Name())));
    auto* processor = dynamic_cast<zeq::ProcessingElement*>(element.get());
    if (processor == nullptr)
        return 0;
    zeq::XmlLoadContext load;
    // The last argument follows the input's length, 0 for even and -1 for odd, so both values get
    // used while a given input still behaves the same on each run.
    processor->readXml(*node, load, size % 2 == 0 ? 0 : -1);
    processor->initialize();

    float left[frames] = {}, right[frames] = {};
    float* pointers[2] = {left, right};
    zeq::Bus out(zeq::Bus::mainOut, 2, frames, pointers);
    zeq::RenderContext context;
    processor->setBus(0, &out);
    processor->prepareTree(48000.0f, frames);
    for (int block = 0; block < 3; ++block)
    {
        zeq::EngineEventList events(context.getBlockArena());
        // The key comes from the input's length and moves by 7 per block: 100 bytes give keys 100,
        // 107 and 114. The remainder keeps it within 0..127.
        const int key = static_cast<int>((size + static_cast<std::size_t>(block) * 7) % 128);
        events.push_back(
            zeq::fromMidi(static_cast<std::uint64_t>(block), zeq::NoteOnEvent, -1, -1, key, 100));
        events.push_back(zeq::fromMidi(3, zeq::ControllerEvent, -1, -1, 1, static_cast<int>(size % 128)));
        // The note-off names a key 64 away from the one just started (36 for key 100), so it
        // releases none of the keys played here and notes pile up across the blocks. The events
        // are added in time order, at 0 to 2, 3 and 40, all inside the 64 frames.
        events.push_back(zeq::fromMidi(40, zeq::NoteOffEvent, -1, -1, (key + 64) % 128, 0));
        processor->handleEventBlock(context, events, frames);
        // The bus is pointed at the local buffers and prepared again for each block, before the
        // render that uses it.
        out.setChannelPointers(pointers);
        out.prepare(nullptr, frames);
        processor->render(context, frames);
        context.endBlock(frames);
    }

    tinyxml2::XMLDocument written;
    tinyxml2::XMLElement* root = written.NewElement("ZEQ4");
    written.InsertEndChild(root);
    zeq::XmlSaveContext save;
    processor->writeXml(*root, save);
    // The bus is declared after the element and so is destroyed first; without this the element
    // would be torn down still holding a pointer to a dead bus.
    processor->setBus(0, nullptr);
    return 0;
}
