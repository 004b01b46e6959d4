// Container XML from a file: whatever it holds, reading, preparing, rendering and writing back
// must not crash or read outside the buses (links to nothing, bus numbers out of range, cycles,
// nested containers, odd attribute values).
#include "engine/containers/ContainerTypes.h"
#include "engine/elements/ElementRegistry.h"
#include "engine/elements/ElementXml.h"
#include "engine/events/EngineEventList.h"
#include "engine/processing/ProcessingElement.h"
#include "support/FuzzSeeds.h"
#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"

#include <tinyxml2.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace
{

// Loads a container element from arbitrary XML and drives it through the life a host gives it.
// Each input is parsed, its root tag is checked against four container names, and the registry
// creates the matching element. The element reads the node, is prepared, gets its buses, is
// initialised, renders two blocks and is written to a new document. No output value is checked: a
// run fails only by crashing or by a sanitizer's report.
constexpr unsigned frames = 64;

// Owns the samples, the channel pointers and the bus that uses them. The pointer table has one
// entry more than there are channels, and the loop leaves it null: two channels give 128 samples
// and the pointers data, data + 64, null.
struct Buffers
{
    explicit Buffers(std::uint32_t layout)
        : data(zeq::Bus::channelCountForLayout(layout) * frames, 0.25f),
          pointers(zeq::Bus::channelCountForLayout(layout) + 1), bus(layout, frames, nullptr)
    {
        for (std::size_t c = 0; c + 1 < pointers.size(); ++c)
            pointers[c] = data.data() + c * frames;
        bus.setChannelPointers(pointers.data());
    }
    std::vector<float> data;
    std::vector<float*> pointers;
    zeq::Bus bus;
};

// An exact, case-sensitive match that keeps other element types out of this test, even where the
// registry could create them.
bool isContainer(const std::string& tag)
{
    return tag == "AuxEffect" || tag == "EffectRack" || tag == "EffectGraph" || tag == "BusRouter";
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // The graph seed holds a link to a name that does not exist, a target bus of -1 and a link
    // from R to itself; the rack and aux seeds nest containers.
    zeq::fuzz::writeSeeds(
        *argc, *argv,
        {{"graph", R"(<EffectGraph Name="G"><Effects><AuxEffect Name="A"/><EffectRack Name="R"/></Effects>)"
                   R"(<Links><Link source="in" sourceBus="0" target="R" targetBus="0"/>)"
                   R"(<Link source="R" sourceBus="0" target="out" targetBus="0"/>)"
                   R"(<Link source="A" sourceBus="3" target="Nobody" targetBus="-1"/>)"
                   R"(<Link source="R" sourceBus="0" target="R" targetBus="0"/></Links></EffectGraph>)"},
         {"rack", R"(<EffectRack Name="R"><Chains><AuxEffect Name="Chain1" Gain="0.5" Pan="-1">)"
                  R"(<Inserts><EffectGraph Name="G"/><EmptyInsert/></Inserts></AuxEffect>)"
                  R"(<AuxEffect Name="Chain2"/></Chains><Properties BackgroundImagePath="x.png"/></EffectRack>)"},
         {"aux", R"(<AuxEffect Name="Aux0" Volume="2" PreInsert="0"><EffectRack Name="R"/></AuxEffect>)"},
         {"router", R"(<BusRouter Name="B" DstBus="Main Out" Gain="1" BusRouterVersion="1"/>)"}});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zeq::registerContainerTypes();
    tinyxml2::XMLDocument document;
    if (document.Parse(reinterpret_cast<const char*>(data), size) != tinyxml2::XML_SUCCESS)
        return 0;
    tinyxml2::XMLElement* node = document.RootElement();
    if (node == nullptr || !isContainer(node->Name()))
        return 0;
    // The buses outlive the element, as a host's buses outlive its engine: an element lets go of
    // its first bus when it is destroyed.
    Buffers main(size % 3 == 0 ? 1 : 2);
    Buffers second(2);
    // The router seed gives this name as its DstBus.
    main.bus.name = zeq::String("Main Out");
    std::unique_ptr<zeq::Element> element(zeq::ElementRegistry::instance().create(zeq::String(node->Name())));
    // The cast also covers a null result from create(): it yields null, and the input is dropped.
    auto* processor = dynamic_cast<zeq::ProcessingElement*>(element.get());
    if (processor == nullptr)
        return 0;
    zeq::XmlLoadContext load;
    // The parity of the size picks the last argument, so inputs reach the reading with 0 and with
    // -1.
    processor->readXml(*node, load, size % 2 == 0 ? 0 : -1);

    zeq::RenderContext context;
    processor->prepareTree(48000.0f, frames);
    processor->setBus(0, &main.bus);
    // The aux adds into bus 1; a router may name it as its destination.
    const std::string tag = node->Name();
    if (tag == "AuxEffect" || tag == "BusRouter")
        processor->setBus(1, &second.bus);
    processor->initialize();
    // The second block starts from the state the first one left. The samples of main are not
    // refilled in between, so it also starts from whatever the first block left there.
    for (int block = 0; block < 2; ++block)
    {
        main.bus.setChannelPointers(main.pointers.data());
        second.bus.prepare(nullptr, frames);
        processor->render(context, frames);
        context.endBlock(frames);
    }

    tinyxml2::XMLDocument out;
    tinyxml2::XMLElement* root = out.NewElement("ZEQ4");
    out.InsertEndChild(root);
    zeq::XmlSaveContext save;
    // The written document is thrown away; the point is that an element built from odd input can
    // still be saved.
    processor->writeXml(*root, save);
    return 0;
}
