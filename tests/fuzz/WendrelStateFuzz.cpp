// setStateInformation of the real Wendrel plug-in object, on its message thread, with whatever a
// host or a damaged project hands it; then the state is written and a block rendered with it.
// Another product's target builds the same source with ZEQ_FUZZ_PLUGIN (its plug-in class) and
// ZEQ_FUZZ_PLUGIN_HEADER (the header that declares it).
#include "host/plugin/StateChunk.h"
#ifdef ZEQ_FUZZ_PLUGIN
#include ZEQ_FUZZ_PLUGIN_HEADER
#else
#include "products/Wendrel/WendrelPlugin.h"
#define ZEQ_FUZZ_PLUGIN zeq::WendrelPlugin
#endif
#include "support/FuzzSeeds.h"
#include "support/StateChunkSeed.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace
{
// Made once and kept for the whole run (a plug-in per input would spend the runs on start-up).
juce::ScopedJuceInitialiser_GUI* library = nullptr;
ZEQ_FUZZ_PLUGIN* plugin = nullptr;
juce::AudioBuffer<float>* buffer = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    library = new juce::ScopedJuceInitialiser_GUI();
    plugin = new ZEQ_FUZZ_PLUGIN();
    plugin->setRateAndBufferSizeDetails(48000.0, 64);
    plugin->prepareToPlay(48000.0, 64);
    buffer = new juce::AudioBuffer<float>(2, 64);
    // Torn down before the library's own statics go, as a host unloading the module would.
    std::atexit(
        []
        {
            delete buffer;
            delete plugin;
            delete library;
        });
    juce::MemoryBlock saved;
    plugin->getStateInformation(saved);
    const std::string chunk(static_cast<const char*>(saved.getData()), saved.getSize());
    const std::string plain = zeq::StateChunk::read(saved.getData(), saved.getSize()).text;
    zeq::fuzz::writeSeeds(*argc, *argv,
                          {{"saved", chunk},
                           {"plain", plain},
                           {"empty-engine", zeq::fuzz::stateChunkOf("<ZEQ4><Engine/></ZEQ4>")}});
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
