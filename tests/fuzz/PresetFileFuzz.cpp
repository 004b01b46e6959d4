// Preset text of any kind applied to a Wendrel processor, whole and as a tape preset: a damaged
// or hostile file is refused or applied, never leaves a value that is not finite, and the
// processor renders afterwards.
#include "engine/wendrel/WendrelProcessor.h"
#include "products/Wendrel/WendrelProduct.h"
#include "products/tapeeditor/ModulePresetFile.h"
#include "support/FuzzSeeds.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <tinyxml2.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace
{
juce::ScopedJuceInitialiser_GUI* library = nullptr;
zeq::WendrelPlugin* plugin = nullptr;
juce::AudioBuffer<float>* buffer = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    library = new juce::ScopedJuceInitialiser_GUI();
    plugin = new zeq::WendrelPlugin();
    plugin->setRateAndBufferSizeDetails(48000.0, 64);
    plugin->prepareToPlay(48000.0, 64);
    buffer = new juce::AudioBuffer<float>(2, 64);
    std::atexit(
        []
        {
            delete buffer;
            delete plugin;
            delete library;
        });
    tinyxml2::XMLDocument doc;
    zeq::writePresetDocument(doc, *plugin->findProcessor(), zeq::Path());
    tinyxml2::XMLPrinter printer;
    doc.Print(&printer);
    const std::string saved = printer.CStr();
    zeq::fuzz::writeSeeds(
        *argc, *argv,
        {{"saved", saved},
         {"legacy", "<ModulePreset><Wendrel Hysteresis=\"0.5\" SyncToHost=\"1\" LFOFreq=\"99\" "
                    "Mix=\"nan\" FlangeMode=\"9\"/></ModulePreset>"},
         {"foreign", "<ModulePreset><Omblix Mix=\"0.5\"/></ModulePreset>"}});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zeq::WendrelProcessor* wendrel = plugin->findProcessor();
    for (zeq::PresetScope scope : {zeq::PresetScope::Module, zeq::PresetScope::Tape})
    {
        zeq::PresetDocument preset;
        if (zeq::parsePresetText(reinterpret_cast<const char*>(data), size, wendrel->getTypeName(), preset))
            zeq::applyPresetNode(*wendrel, *preset.node, preset.version, zeq::Path("/fuzz.fxps"), scope);
    }
    for (unsigned i = 0; i < wendrel->getParameterCount(); ++i)
    {
        const zeq::ParameterSummary p = wendrel->describeParameterAt(i);
        if (p.kind == 0 && !std::isfinite(wendrel->getFloatParameter(p.id)))
            std::abort();
    }
    buffer->clear();
    buffer->setSample(0, 0, 1.0f);
    juce::MidiBuffer midi;
    plugin->processBlock(*buffer, midi);
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 64; ++k)
            if (!std::isfinite(buffer->getSample(c, k)))
                std::abort();
    return 0;
}
