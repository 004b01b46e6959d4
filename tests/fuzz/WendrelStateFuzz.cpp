// setStateInformation of the real Wendrel plug-in object, on its message thread, with whatever a
// host or a damaged project hands it; then the state is written and a block rendered with it.
#include "host/plugin/StateChunk.h"
#include "products/Wendrel/WendrelPlugin.h"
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
