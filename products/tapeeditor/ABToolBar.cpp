#include "products/tapeeditor/ABToolBar.h"

#include "engine/elements/Element.h"
#include "engine/elements/ElementXml.h"

#include <tinyxml2.h>

namespace zeq
{

ABToolBar::ABToolBar(EngineProxy& proxy, const Path& elementPath, const char* product)
    : SimpleElementView(proxy), presetDisplay(ModulePresetDisplay::forProduct(proxy, elementPath, product))
{
    abButton.setName("A/B");
    abButton.setTooltip("Store Current State to Memory A");
    abButton.setImage(String("$Resource/resource/assets/b_ab-off.png"), juce::Colour(0xffffffff));
    abButton.addListener(this);
    addAndMakeVisible(*presetDisplay);
    addAndMakeVisible(abButton);
    presetDisplay->setBounds(249, 0, 602, 45);
    abButton.setBounds(851, 16, 47, 26);
    setPath(elementPath);
}

ABToolBar::~ABToolBar()
{
    unwatchAll();
}

void ABToolBar::buttonClicked(juce::Button* button)
{
    if (button == &abButton)
        abStep();
}

void ABToolBar::abStep()
{
    swapWithMemory();
    const String a("$Resource/resource/assets/b_ab-a-off.png");
    const String b("$Resource/resource/assets/b_ab-b-off.png");
    if (memoryState == editingB)
    {
        abButton.setToggleImages(b, a);
        abButton.setTooltip("Store Current State to Memory A and restore Memory B");
        memoryState = editingA;
    }
    else
    {
        abButton.setToggleImages(a, b);
        abButton.setTooltip("Store Current State to Memory B and restore Memory A");
        memoryState = editingB;
    }
}

String ABToolBar::writeStateText()
{
    if (element == nullptr)
        return String("");
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* root = document.NewElement("Preset");
    XmlSaveContext context;
    element->writeXml(*root, context);
    document.InsertEndChild(root);
    tinyxml2::XMLPrinter printer;
    document.Print(&printer);
    return String(printer.CStr());
}

void ABToolBar::swapWithMemory()
{
    if (element == nullptr)
        return;
    ScopedCriticalSection tree(element->getLock());
    const String current = writeStateText();
    const ElementProperty memory = element->getProperty(String(memoryProperty));
    if (memory.isSet && !memory.value.isEmpty())
    {
        tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
        if (document.Parse(memory.value.c_str(), memory.value.length()) == tinyxml2::XML_SUCCESS)
            if (tinyxml2::XMLElement* preset = document.FirstChildElement("Preset"))
                if (tinyxml2::XMLElement* node = preset->FirstChildElement())
                {
                    XmlLoadContext context;
                    context.baseFolder = Path("");
                    context.readConnections = false;
                    context.listener = nullptr;
                    element->loadFromXml(*node, context, 2147483647);
                }
    }
    element->setProperty(String(memoryProperty), ElementProperty(current, true, 0));
}

} // namespace zeq
