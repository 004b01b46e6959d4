// Preset text of any kind applied to a product's processor, whole and as a tape preset, and the
// same text as the A/B memory the tool bar swaps in (the element property a saved state can
// carry): a damaged or hostile text is refused or applied, never leaves a value that is not
// finite, and the plug-in renders afterwards. Each product's target builds this source with
// ZEQ_FUZZ_PLUGIN (its plug-in class), ZEQ_FUZZ_PLUGIN_HEADER, ZEQ_FUZZ_PRODUCT (its name, the
// processor's path) and ZEQ_FUZZ_PRESETS (its factory preset folder, whose files are seeds).
#include ZEQ_FUZZ_PLUGIN_HEADER
#include "engine/elements/Element.h"
#include "products/tapeeditor/ABToolBar.h"
#include "products/tapeeditor/ModulePresetFile.h"
#include "support/FuzzSeeds.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <tinyxml2.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
// Made once for the whole run: a plug-in and a tool bar per input would spend the runs on start-up.
juce::ScopedJuceInitialiser_GUI* library = nullptr;
ZEQ_FUZZ_PLUGIN* plugin = nullptr;
zeq::ABToolBar* bar = nullptr;
juce::AudioBuffer<float>* buffer = nullptr;

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "%s preset: %s\n", ZEQ_FUZZ_PRODUCT, what);
    std::abort();
}

// The first few factory presets in a fixed order, spread over their folders.
std::vector<zeq::fuzz::Seed> factoryPresets(std::size_t count)
{
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(ZEQ_FUZZ_PRESETS))
        if (entry.is_regular_file() && entry.path().extension() == zeq::presetFileExtension)
            found.push_back(entry.path());
    std::sort(found.begin(), found.end());
    std::vector<zeq::fuzz::Seed> seeds;
    for (std::size_t i = 0; i < count && !found.empty(); ++i)
    {
        const std::filesystem::path& file = found[i * found.size() / count];
        std::ifstream in(file, std::ios::binary);
        seeds.push_back({"factory-" + file.stem().string(),
                         std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())});
    }
    return seeds;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    library = new juce::ScopedJuceInitialiser_GUI();
    plugin = new ZEQ_FUZZ_PLUGIN();
    plugin->setRateAndBufferSizeDetails(48000.0, 64);
    plugin->prepareToPlay(48000.0, 64);
    buffer = new juce::AudioBuffer<float>(2, 64);
    bar = new zeq::ABToolBar(*plugin->engineProxy, zeq::Path("/" ZEQ_FUZZ_PRODUCT), ZEQ_FUZZ_PRODUCT);
    // Torn down before the library's own statics go, as a host unloading the module would.
    std::atexit(
        []
        {
            delete bar;
            delete buffer;
            delete plugin;
            delete library;
        });
    zeq::Element* processor = plugin->findTapeProcessor();
    if (processor == nullptr)
        fail("a fresh plug-in holds no processor");
    tinyxml2::XMLDocument doc;
    zeq::writePresetDocument(doc, *processor, zeq::Path());
    tinyxml2::XMLPrinter printer;
    doc.Print(&printer);
    const std::string type = processor->getTypeName().toStdString();
    std::vector<zeq::fuzz::Seed> seeds = factoryPresets(4);
    seeds.push_back({"saved", printer.CStr()});
    seeds.push_back({"memory", bar->writeStateText().toStdString()});
    seeds.push_back({"legacy", "<ModulePreset><" + type +
                                   " Hysteresis=\"0.5\" SyncToHost=\"1\" LFOFreq=\"99\" Mix=\"nan\" "
                                   "FlangeMode=\"9\" InputGain=\"1e39\"/></ModulePreset>"});
    seeds.push_back({"foreign", "<ModulePreset><Elsewhere Mix=\"0.5\"/></ModulePreset>"});
    // Huge claims in a small file: a version and values far past any the preset may hold.
    seeds.push_back({"huge-claims", "<ModulePreset Version=\"2147483647\"><" + type +
                                        " Version=\"4294967295\" Mix=\"1e308\" InputGain=\"-1e308\" "
                                        "LFOFreq=\"4294967295\" FlangeMode=\"2147483647\" SyncToHost=\"-2147483648\"/>"
                                        "</ModulePreset>"});
    zeq::fuzz::writeSeeds(*argc, *argv, seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zeq::Element* processor = plugin->findTapeProcessor();
    for (zeq::PresetScope scope : {zeq::PresetScope::Module, zeq::PresetScope::Tape})
    {
        zeq::PresetDocument preset;
        if (zeq::parsePresetText(reinterpret_cast<const char*>(data), size, processor->getTypeName(), preset))
            zeq::applyPresetNode(*processor, *preset.node, preset.version, zeq::Path("/fuzz.fxps"), scope);
    }
    // The text as the A/B memory, swapped in (a swap builds a whole processor: one per input).
    processor->setProperty(zeq::String(zeq::ABToolBar::memoryProperty),
                           zeq::ElementProperty(zeq::String(std::string(reinterpret_cast<const char*>(data), size)), true, 0));
    bar->swapWithMemory();
    for (unsigned i = 0; i < processor->getParameterCount(); ++i)
    {
        const zeq::ParameterSummary p = processor->describeParameterAt(i);
        if (p.kind == 0 && !std::isfinite(processor->getFloatParameter(p.id)))
            fail("a value that is not finite");
    }
    buffer->clear();
    buffer->setSample(0, 0, 1.0f);
    juce::MidiBuffer midi;
    plugin->processBlock(*buffer, midi);
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 64; ++k)
            if (!std::isfinite(buffer->getSample(c, k)))
                fail("a sample that is not finite");
    return 0;
}
