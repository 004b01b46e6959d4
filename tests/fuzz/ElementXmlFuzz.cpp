// The element XML read path: any document, read the way a restore reads it into a fresh engine
// (or straight into a flanger), then written back.
#include "engine/elements/ElementRegistry.h"
#include "engine/elements/ElementXml.h"
#include "engine/processing/Engine.h"
#include "engine/wendrel/WendrelProcessor.h"
#include "support/FuzzSeeds.h"

#include <tinyxml2.h>

#include <cstdint>
#include <string>

namespace
{
// Restores elements from arbitrary XML and saves them again. This function makes one seed by
// saving an engine that holds a flanger, and the set-up adds a hand-written legacy document. Each
// input picks one node: an Engine node goes to a new engine, and anything else goes straight to a
// flanger. Only a load that succeeds is written back.
std::string savedFlanger()
{
    zeq::Engine engine(zeq::String("Engine"));
    auto* wendrel = new zeq::WendrelProcessor(zeq::String("Wendrel"));
    engine.addElement(wendrel);
    wendrel->setFloatParameter(zeq::wendrelParameterId(zeq::WendrelParam::Mix), 0.25f);
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* root = document.NewElement("ZEQ4");
    document.InsertEndChild(root);
    zeq::XmlSaveContext save;
    engine.writeXml(*root, save);
    tinyxml2::XMLPrinter printer;
    document.Print(&printer);
    return printer.CStr();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // The type is added only when the registry lacks it, with a factory that ignores the name it
    // is given.
    zeq::ElementRegistry& registry = zeq::ElementRegistry::instance();
    if (!registry.contains(zeq::String("Wendrel")))
        registry.addType(zeq::ElementTypeInfo(
            zeq::String("Wendrel"), zeq::String("Wendrel"),
            [](const zeq::String&) -> zeq::Element* { return new zeq::WendrelProcessor(); }, zeq::CategoryFX,
            2, false, true));
    const std::string saved = savedFlanger();
    // Without a version the legacy reading applies (and the "Hysteresis" conversion).
    const std::string legacy =
        "<ZEQ4><Engine Name=\"Engine\"><Wendrel Name=\"W\" Hysteresis=\"0.5\" Mix=\"nan\""
        " LFOFreq=\"1e40\" FlangeMode=\"7\"><Properties A=\"b\"/></Wendrel></Engine></ZEQ4>";
    // The legacy seed also carries values that are hard to take: a Mix of nan, and an LFOFreq of
    // 1e40, which is beyond the largest float.
    zeq::fuzz::writeSeeds(*argc, *argv, {{"saved", saved}, {"legacy", legacy}});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tinyxml2::XMLDocument document;
    if (document.Parse(reinterpret_cast<const char*>(data), size) != tinyxml2::XML_SUCCESS)
        return 0;
    tinyxml2::XMLElement* root = document.FirstChildElement();
    if (root == nullptr)
        return 0;
    // The node is the root's first child, or the root when it has none: a ZEQ4 root around an
    // Engine gives the Engine, and so does a lone Engine element, but an Engine root with a
    // Wendrel inside gives the Wendrel.
    tinyxml2::XMLElement* node = root->FirstChildElement();
    if (node == nullptr)
        node = root;
    zeq::XmlLoadContext load;
    load.readConnections = true;
    tinyxml2::XMLDocument out;
    tinyxml2::XMLElement* outRoot = out.NewElement("ZEQ4");
    out.InsertEndChild(outRoot);
    zeq::XmlSaveContext save;
    if (std::string(node->Name()) == "Engine")
    {
        zeq::Engine engine(zeq::String("Engine"));
        if (engine.loadFromXml(*node, load, 0x7fffffff))
            engine.writeXml(*outRoot, save);
    }
    else
    {
        // The tag is not checked here, so the flanger also has to cope with nodes of other names.
        zeq::WendrelProcessor wendrel;
        if (wendrel.loadFromXml(*node, load, 0))
            wendrel.writeXml(*outRoot, save);
    }
    return 0;
}
