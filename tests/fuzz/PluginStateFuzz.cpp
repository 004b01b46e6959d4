// setStateInformation of a product's real plug-in object, on its message thread, with whatever a
// host or a damaged project hands it; then the state is written and a block rendered with it.
// Each product's target builds this source with ZEQ_FUZZ_PLUGIN (its plug-in class),
// ZEQ_FUZZ_PLUGIN_HEADER (the header that declares it) and ZEQ_FUZZ_PRESETS (its factory preset
// folder): the states it saves with some of those presets loaded are seeds.
#include "host/plugin/StateChunk.h"
#include ZEQ_FUZZ_PLUGIN_HEADER
#include "products/tapeeditor/ModulePresetFile.h"
#include "support/FuzzSeeds.h"
#include "support/StateChunkSeed.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
// Made once and kept for the whole run (a plug-in per input would spend the runs on start-up).
juce::ScopedJuceInitialiser_GUI* library = nullptr;
ZEQ_FUZZ_PLUGIN* plugin = nullptr;
juce::AudioBuffer<float>* buffer = nullptr;
// Every restored state prepares the processor again, and the tape machines clear buffers of
// seconds of sound then: a low rate keeps that from being most of what an input costs.
constexpr double rate = 8000.0;

std::string savedState()
{
    juce::MemoryBlock saved;
    plugin->getStateInformation(saved);
    return std::string(static_cast<const char*>(saved.getData()), saved.getSize());
}

// A few of the factory presets, in a fixed order.
std::vector<std::filesystem::path> somePresets(std::size_t count)
{
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(ZEQ_FUZZ_PRESETS))
        if (entry.is_regular_file() && entry.path().extension() == ".fxps")
            found.push_back(entry.path());
    std::sort(found.begin(), found.end());
    // Spread over the folders rather than the first few of one.
    std::vector<std::filesystem::path> picked;
    for (std::size_t i = 0; i < count && !found.empty(); ++i)
        picked.push_back(found[i * found.size() / count]);
    picked.erase(std::unique(picked.begin(), picked.end()), picked.end());
    return picked;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    library = new juce::ScopedJuceInitialiser_GUI();
    plugin = new ZEQ_FUZZ_PLUGIN();
    plugin->setRateAndBufferSizeDetails(rate, 64);
    plugin->prepareToPlay(rate, 64);
    buffer = new juce::AudioBuffer<float>(2, 64);
    // Torn down before the library's own statics go, as a host unloading the module would.
    std::atexit(
        []
        {
            delete buffer;
            delete plugin;
            delete library;
        });
    const std::string chunk = savedState();
    std::vector<zeq::fuzz::Seed> seeds{{"saved", chunk},
                                       {"plain", zeq::StateChunk::read(chunk.data(), chunk.size()).text},
                                       {"empty-engine", zeq::fuzz::stateChunkOf("<ZEQ4><Engine/></ZEQ4>")},
                                       {"huge-claim", zeq::fuzz::claimingLongestText(chunk)}};
    zeq::Element* processor = plugin->findTapeProcessor();
    if (processor == nullptr)
        std::abort(); // a fresh plug-in always holds its processor
    for (const std::filesystem::path& preset : somePresets(4))
    {
        if (!zeq::loadPresetFile(*processor, zeq::Path(preset.string().c_str()), zeq::PresetScope::Module))
            std::abort(); // the factory presets all load
        seeds.push_back({"preset-" + preset.stem().string(), savedState()});
    }
    plugin->setStateInformation(chunk.data(), int(chunk.size()));
    zeq::fuzz::writeSeeds(*argc, *argv, seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    plugin->setStateInformation(data, int(size));
    juce::MemoryBlock written;
    plugin->getStateInformation(written);
    buffer->clear();
    buffer->setSample(0, 0, 1.0f);
    juce::MidiBuffer midi;
    plugin->processBlock(*buffer, midi);
    return 0;
}
