// A plain host that times plug-ins side by side: each loaded at its defaults (VST3 bundles by
// path, LV2 plug-ins by URI), stereo at 48 kHz in 512-frame blocks, fed the same reproducible
// noise, in rounds that take every plug-in in turn. Per plug-in it prints the median over the
// rounds of seconds of audio per CPU second of this thread, the same as ns per stereo frame, and
// the ratio to the last plug-in named.
//
//   zeq_plugin_timer [--seconds S] [--rounds R] PLUGIN... REFERENCE

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace
{

constexpr double rate = 48000.0;
constexpr int block = 512;

double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

struct Loaded
{
    juce::String name;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    std::vector<double> speeds; // seconds of audio per CPU second, one per round
};

std::unique_ptr<juce::AudioPluginInstance> load(juce::AudioPluginFormatManager& formats, const juce::String& what,
                                                juce::String& name)
{
    for (int f = 0; f < formats.getNumFormats(); ++f)
    {
        juce::AudioPluginFormat* format = formats.getFormat(f);
        juce::OwnedArray<juce::PluginDescription> types;
        if (format->fileMightContainThisPluginType(what))
            format->findAllTypesForFile(types, what);
        if (types.isEmpty())
            continue;
        juce::String error;
        auto instance = formats.createPluginInstance(*types[0], rate, block, error);
        if (instance == nullptr)
        {
            std::fprintf(stderr, "%s: %s\n", what.toRawUTF8(), error.toRawUTF8());
            return nullptr;
        }
        name = types[0]->name + " (" + format->getName() + ")";
        return instance;
    }
    std::fprintf(stderr, "%s: no plug-in found\n", what.toRawUTF8());
    return nullptr;
}

bool prepare(juce::AudioPluginInstance& p)
{
    juce::AudioProcessor::BusesLayout stereo;
    stereo.inputBuses.add(juce::AudioChannelSet::stereo());
    stereo.outputBuses.add(juce::AudioChannelSet::stereo());
    if (!p.setBusesLayout(stereo))
    {
        // Keep the plug-in's own layout when it insists on more buses; the main ones must be stereo.
        p.enableAllBuses();
    }
    p.setRateAndBufferSizeDetails(rate, block);
    p.prepareToPlay(rate, block);
    return p.getMainBusNumInputChannels() == 2 && p.getMainBusNumOutputChannels() == 2;
}

} // namespace

int main(int argc, char** argv)
{
    double seconds = 10.0;
    int rounds = 7;
    std::vector<juce::String> names;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        if (a == "--seconds" && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else if (a == "--rounds" && i + 1 < argc)
            rounds = std::atoi(argv[++i]);
        else
            names.emplace_back(argv[i]);
    }
    if (names.empty() || seconds <= 0.0 || rounds <= 0)
    {
        std::fprintf(stderr, "usage: zeq_plugin_timer [--seconds S] [--rounds R] PLUGIN... REFERENCE\n");
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();

    std::vector<Loaded> plugins;
    for (const juce::String& what : names)
    {
        Loaded l;
        l.instance = load(formats, what, l.name);
        if (l.instance == nullptr || !prepare(*l.instance))
        {
            std::fprintf(stderr, "%s: cannot run in stereo\n", what.toRawUTF8());
            return 1;
        }
        l.buffer.setSize(std::max(2, l.instance->getTotalNumInputChannels() > l.instance->getTotalNumOutputChannels()
                                         ? l.instance->getTotalNumInputChannels()
                                         : l.instance->getTotalNumOutputChannels()),
                         block);
        plugins.push_back(std::move(l));
    }

    // Ten seconds of stereo noise at about -10 dBFS, reproducible, looped.
    const int noiseFrames = static_cast<int>(rate) * 10;
    juce::AudioBuffer<float> noise(2, noiseFrames);
    std::uint32_t state = 12345;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < noiseFrames; ++i)
        {
            state = state * 1664525u + 1013904223u;
            noise.setSample(c, i, 0.6f * (static_cast<float>(state >> 8) / 16777216.0f - 0.5f));
        }

    const auto blocks = static_cast<int>(seconds * rate / block);
    const double audioSeconds = static_cast<double>(blocks) * block / rate;
    int at = 0;
    // Round 0 warms every plug-in up and is not counted.
    for (int round = 0; round <= rounds; ++round)
        for (Loaded& l : plugins)
        {
            const double start = threadSeconds();
            for (int b = 0; b < blocks; ++b)
            {
                l.buffer.clear();
                for (int c = 0; c < 2; ++c)
                    l.buffer.copyFrom(c, 0, noise, c, at, block);
                at = at + 2 * block > noiseFrames ? 0 : at + block;
                l.midi.clear();
                l.instance->processBlock(l.buffer, l.midi);
            }
            const double cpu = threadSeconds() - start;
            if (round > 0 && cpu > 0.0)
                l.speeds.push_back(audioSeconds / cpu);
        }

    const auto median = [](std::vector<double> v)
    {
        std::sort(v.begin(), v.end());
        return v.size() % 2 == 1 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
    };
    const double reference = median(plugins.back().speeds);
    std::printf("%-40s %14s %12s %10s %s\n", "plug-in", "audio s/CPU s", "ns/frame", "ratio", "(range over rounds)");
    for (const Loaded& l : plugins)
    {
        const double m = median(l.speeds);
        const auto [lo, hi] = std::minmax_element(l.speeds.begin(), l.speeds.end());
        std::printf("%-40s %14.1f %12.1f %10.2f (%.1f-%.1f)\n", l.name.toRawUTF8(), m, 1e9 / (m * rate),
                    m / reference, *lo, *hi);
    }
    for (Loaded& l : plugins)
        l.instance->releaseResources();
    return 0;
}
