#pragma once

// A Wendrel plug-in (its engine, processor, proxy, resource volume and the host file system) and
// a private folder for preset files, for the tests of the preset files, bars and A/B memories.

#include "products/Wendrel/WendrelProduct.h"

#include "engine/processing/Engine.h"
#include "engine/proxy/EngineProxy.h"
#include "engine/wendrel/WendrelProcessor.h"
#include "products/tapeeditor/ModulePresetFile.h"

#include "support/MessageLoop.h"
#include "support/TempFolder.h"
#include "support/WindowManagerAtoms.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <string>

namespace zeqtest
{

class TapePresetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = zeq::test::makeUniqueTempFolder("zeq-presets");
        ASSERT_TRUE(folder.isDirectory());
        ASSERT_NE(wendrel(), nullptr);
    }
    void TearDown() override { folder.deleteRecursively(); }

    zeq::WendrelProcessor* wendrel() const { return plugin.findProcessor(); }
    static unsigned id(zeq::WendrelParam p) { return zeq::WendrelProcessor::parameterId(p); }
    float value(zeq::WendrelParam p) const { return wendrel()->getFloatParameter(id(p)); }
    int intValue(zeq::WendrelParam p) const { return wendrel()->getIntParameter(id(p)); }
    bool boolValue(zeq::WendrelParam p) const { return wendrel()->getBoolParameter(id(p)); }
    unsigned syncId() const { return wendrel()->getParameterIdByName("SyncToHost"); }

    // An engine path of a file in the private folder.
    zeq::Path path(const std::string& relative = "") const
    {
        juce::String p = folder.getFullPathName();
        if (!relative.empty())
            p << "/" << juce::String(relative);
        return zeq::Path(zeq::String::fromJuce(p));
    }
    juce::File file(const std::string& relative) const { return folder.getChildFile(juce::String(relative)); }

    void writeText(const std::string& relative, const std::string& text) const
    {
        const juce::File f = file(relative);
        ASSERT_TRUE(f.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE(f.replaceWithText(juce::String(text), false, false, nullptr));
    }

    // A preset file of the element as it stands, with some attributes replaced (an empty text
    // removes the attribute).
    void writePreset(const std::string& relative, const std::map<std::string, std::string>& changes = {},
                     const char* tag = nullptr) const
    {
        tinyxml2::XMLDocument doc;
        zeq::writePresetDocument(doc, *wendrel(), zeq::Path());
        tinyxml2::XMLElement* node = doc.RootElement()->FirstChildElement();
        for (const auto& [name, text] : changes)
        {
            if (text.empty())
                node->DeleteAttribute(name.c_str());
            else
                node->SetAttribute(name.c_str(), text.c_str());
        }
        if (tag != nullptr)
            node->SetName(tag);
        tinyxml2::XMLPrinter printer;
        doc.Print(&printer);
        writeText(relative, printer.CStr());
    }

    // The element's saved XML with its properties, to tell whether anything changed.
    std::string snapshot() const
    {
        tinyxml2::XMLDocument doc;
        zeq::writePresetDocument(doc, *wendrel(), zeq::Path());
        tinyxml2::XMLPrinter printer;
        doc.Print(&printer);
        std::string text = printer.CStr();
        wendrel()->forEachProperty(
            [&](const zeq::String& name, const zeq::ElementProperty& property)
            { text += "\n" + name.toStdString() + "=" + property.value.toStdString(); });
        return text;
    }

    bool locked(const char* name, bool on) const
    {
        return wendrel()->setProperty(zeq::String(name).append(zeq::String("Locked")),
                                      zeq::ElementProperty(zeq::String(on ? "1" : "0")));
    }

    struct Atoms
    {
        Atoms() { makeWindowManagerAtoms(); }
    } atoms;
    juce::ScopedJuceInitialiser_GUI gui;
    zeq::WendrelPlugin plugin;
    juce::File folder;
};

} // namespace zeqtest
