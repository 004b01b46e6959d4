#pragma once

// The built bundle of a tape product in JUCE's own VST3 host, as a DAW holds it: loading, the
// host's state with the plug-in's own chunk inside it, blocks rendered from a known input, and
// the message loop the host pumps.

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

namespace tapevst3
{

// One built product.
struct Product
{
    const char* name;
    const char* bundle;
    int latencyAt48k; // what it reports at 48 kHz with its defaults
};

// Runs what the message loop holds now.
void pump();
// Pumps until done() holds; false when it still does not after maxMilliseconds (a bound against
// a hang, not a measure of speed).
bool waitFor(const std::function<bool()>& done, int maxMilliseconds = 30000);

// The product's bundle loaded at rate and block size, stereo in and out, not prepared yet.
std::unique_ptr<juce::AudioPluginInstance> load(const Product& product, double rate = 48000.0, int block = 512);

// The host's whole state of the plug-in.
juce::MemoryBlock stateOf(juce::AudioPluginInstance& plugin);
// The plug-in's own chunk inside a host state.
juce::MemoryBlock chunkOf(const juce::MemoryBlock& hostState);
// The host state with the plug-in's chunk replaced.
juce::MemoryBlock withChunk(const juce::MemoryBlock& hostState, const juce::MemoryBlock& chunk);
// The XML text the plug-in's chunk holds ("ZEQ4", version, length, then the zlib stream).
juce::String xmlOf(const juce::MemoryBlock& chunk);
juce::String savedXml(juce::AudioPluginInstance& plugin);

// The host parameter of one of these names, or null.
juce::AudioProcessorParameter* findParameter(juce::AudioPluginInstance& plugin,
                                             std::initializer_list<const char*> names);

// Stereo input the same on every run: white noise of the given seed at amplitude 0.25.
std::vector<float> noiseInput(int frames, unsigned seed);

// Renders input (two channels of frames each, one after the other) in blocks of blockSize and
// returns the output in the same layout.
std::vector<float> render(juce::AudioPluginInstance& plugin, const std::vector<float>& input, int frames,
                          int blockSize);

} // namespace tapevst3
