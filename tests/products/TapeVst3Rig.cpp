/*
 * Loads a built bundle through JUCE's VST3 host and gives tests the means to pump messages, reach
 * the state and render repeatable audio. The state functions form a chain: the host's saved block,
 * the chunk inside it, then the XML the chunk compresses, with one function putting a chunk back.
 * Nothing is kept between calls. The caller owns the loaded plug-in and has to prepare it before
 * rendering.
 */
#include "TapeVst3Rig.h"

#include "support/MessageLoop.h"

#include <algorithm>
#include <cstring>
#include <random>

namespace tapevst3
{

void pump()
{
    // Stops at the first empty queue; the cap of 1000 ends the loop even when handled messages
    // keep posting new ones.
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue(true); ++i)
    {
    }
}

bool waitFor(const std::function<bool()>& done, int maxMilliseconds)
{
    return zeqtest::pumpUntil(done, maxMilliseconds);
}

std::unique_ptr<juce::AudioPluginInstance> load(const Product& product, double rate, int block)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, product.bundle);
    if (types.isEmpty())
        return nullptr;
    juce::String error;
    auto plugin = format.createInstanceFromDescription(*types[0], rate, block, error);
    if (plugin == nullptr)
        return nullptr;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(juce::AudioChannelSet::stereo());
    layout.outputBuses.add(juce::AudioChannelSet::stereo());
    if (!plugin->setBusesLayout(layout))
        return nullptr;
    plugin->setRateAndBufferSizeDetails(rate, block);
    return plugin;
}

juce::MemoryBlock stateOf(juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock block;
    plugin.getStateInformation(block);
    return block;
}

juce::MemoryBlock chunkOf(const juce::MemoryBlock& hostState)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary(hostState.getData(), int(hostState.getSize()));
    juce::MemoryBlock chunk;
    // A state that does not parse, or has no such child, gives an empty chunk.
    if (xml != nullptr && xml->getChildByName("IComponent") != nullptr)
        chunk.fromBase64Encoding(xml->getChildByName("IComponent")->getAllSubText());
    return chunk;
}

juce::MemoryBlock withChunk(const juce::MemoryBlock& hostState, const juce::MemoryBlock& chunk)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary(hostState.getData(), int(hostState.getSize()));
    juce::MemoryBlock out;
    if (xml == nullptr || xml->getChildByName("IComponent") == nullptr)
        return out;
    // The old text has to go first: chunkOf joins all text below the element, so a leftover would
    // run into the new encoding.
    xml->getChildByName("IComponent")->deleteAllTextElements();
    xml->getChildByName("IComponent")->addTextElement(chunk.toBase64Encoding());
    juce::AudioProcessor::copyXmlToBinary(*xml, out);
    return out;
}

juce::String xmlOf(const juce::MemoryBlock& chunk)
{
    // The size is tested first so that memcmp never reads past a short chunk; a bare 12-byte
    // header also gives an empty string.
    if (chunk.getSize() <= 12 || std::memcmp(chunk.getData(), "ZEQ4", 4) != 0)
        return {};
    // Neither stream copies or owns its source, so the chunk must stay alive until the read below
    // ends.
    juce::MemoryInputStream compressed(static_cast<const char*>(chunk.getData()) + 12, chunk.getSize() - 12,
                                       false);
    juce::GZIPDecompressorInputStream inflater(&compressed, false, juce::GZIPDecompressorInputStream::zlibFormat);
    return inflater.readEntireStreamAsString();
}

juce::String savedXml(juce::AudioPluginInstance& plugin)
{
    return xmlOf(chunkOf(stateOf(plugin)));
}

juce::AudioProcessorParameter* findParameter(juce::AudioPluginInstance& plugin,
                                             std::initializer_list<const char*> names)
{
    // The plug-in's parameter order decides, not the order of the names: the first parameter
    // matching any name wins.
    for (auto* parameter : plugin.getParameters())
        for (const char* name : names)
            if (parameter->getName(100) == name)
                return parameter;
    return nullptr;
}

std::vector<float> noiseInput(int frames, unsigned seed)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> unit(-0.25f, 0.25f);
    std::vector<float> samples(size_t(2 * frames));
    for (float& s : samples)
        s = unit(generator);
    return samples;
}

std::vector<float> render(juce::AudioPluginInstance& plugin, const std::vector<float>& input, int frames,
                          int blockSize)
{
    std::vector<float> output(input.size());
    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    for (int at = 0; at < frames; at += blockSize)
    {
        // With 1000 frames in blocks of 512 the second pass renders 488; channel 1 starts at index
        // 1000 in both vectors.
        const int n = std::min(blockSize, frames - at);
        buffer.setSize(2, n, false, false, true);
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom(c, 0, input.data() + size_t(c * frames + at), n);
        midi.clear();
        plugin.processBlock(buffer, midi);
        for (int c = 0; c < 2; ++c)
            std::copy(buffer.getReadPointer(c), buffer.getReadPointer(c) + n,
                      output.begin() + std::ptrdiff_t(c * frames + at));
    }
    return output;
}

} // namespace tapevst3
