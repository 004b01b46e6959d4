// Impulse responses and textures from arbitrary sound files: each input is written as a file (its
// extension taken from its first bytes, so the seeds' formats reach their readers) and prepared
// by every loader of responses: the shared convolver (normalised and as it is, at zero latency
// and at a delay), the convolution reverb's and the sampled reverb's impulse, and Savrin's
// texture and speaker; the convolver and an engine holding the three elements then render a
// block. Their output is not checked: a float file may hold values that are not finite, and the
// loaders take a response's samples as they are. Each input gets a file name of its own, so no
// sample the pool still holds stands in for it.
#include "engine/convolver/ImpulseResponseConvolver.h"
#include "engine/effects/reverb/Convolver.h"
#include "engine/effects/reverb/SampledReverb.h"
#include "engine/processing/Engine.h"
#include "engine/savrin/SavrinProcessor.h"
#include "support/FuzzScratch.h"
#include "utils/errors/Error.h"
#include "utils/files/VFSHolder.h"
#include "utils/platform/Random.h"
#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace
{

// A low rate: every response is resampled to it, and the resampling is most of an input's cost.
constexpr float rate = 8000.0f;
constexpr unsigned block = 64;

juce::ScopedJuceInitialiser_GUI* library = nullptr;

struct Rig
{
    Rig() : samples(2, std::vector<float>(block)), pointers(2), bus(2, block, nullptr)
    {
        for (std::size_t c = 0; c < 2; ++c)
            pointers[c] = samples[c].data();
        bus.setChannelPointers(pointers.data());
        convolver = new zeq::Convolver(zeq::String("Convolver"));
        reverb = new zeq::SampledReverb(zeq::String("Sampled"));
        savrin = new zeq::SavrinProcessor(zeq::String("Savrin"));
        for (zeq::ProcessingElement* e : {static_cast<zeq::ProcessingElement*>(convolver),
                                          static_cast<zeq::ProcessingElement*>(reverb),
                                          static_cast<zeq::ProcessingElement*>(savrin)})
            engine.addElement(e);
        context.setSampleRate(rate);
        engine.setBus(0, &bus);
        engine.prepareTree(rate, static_cast<int>(block));
    }

    void render()
    {
        for (auto& channel : samples)
            std::fill(channel.begin(), channel.end(), 0.0f);
        samples[0][0] = 1.0f;
        bus.setNumFrames(block);
        bus.setChannelPointers(pointers.data());
        engine.render(context, block);
        context.endBlock(block);
    }

    std::vector<std::vector<float>> samples;
    std::vector<float*> pointers;
    zeq::Bus bus;
    zeq::RenderContext context;
    zeq::Engine engine{zeq::String("Engine")};
    zeq::Convolver* convolver = nullptr;
    zeq::SampledReverb* reverb = nullptr;
    zeq::SavrinProcessor* savrin = nullptr;
};

Rig* rig = nullptr;
unsigned long inputCount = 0;

const char* extensionOf(const uint8_t* data, size_t size)
{
    const auto starts = [&](const char* magic) { return size >= 4 && std::memcmp(data, magic, 4) == 0; };
    if (starts("FORM"))
        return ".aif";
    if (starts("fLaC"))
        return ".flac";
    if (starts("caff"))
        return ".caf";
    if (starts("OggS"))
        return ".ogg";
    return ".wav";
}

void checkShared(const zeq::Path& path, bool normalise, std::uint32_t latency)
{
    zeq::ImpulseResponseConvolver shared;
    shared.setFormat(rate, 2);
    shared.setLatency(latency);
    shared.load(path, normalise);
    std::vector<float> left(block, 0.0f), right(block, 0.0f);
    left[0] = 1.0f;
    float* outputs[] = {left.data(), right.data()};
    const float* inputs[] = {left.data(), right.data()};
    shared.process(outputs, inputs, block);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    library = new juce::ScopedJuceInitialiser_GUI();
    VFSHolder::instance()->mountDrives();
    zeq::fuzz::scratchFolder("ImpulseResponse");
    zeq::srand(4321);
    rig = new Rig();
    std::atexit(
        []
        {
            delete rig;
            delete library;
        });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string file = zeq::fuzz::scratchFile("ir" + std::to_string(inputCount++) + extensionOf(data, size));
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out)
            return 0;
    }
    const zeq::Path path(file.c_str());
    checkShared(path, true, 0);
    checkShared(path, false, 256);
    rig->convolver->setSamplePath(zeq::String(file.c_str()));
    rig->reverb->loadImpulse(zeq::String(file.c_str()));
    rig->savrin->loadTexture(zeq::String(file.c_str()));
    rig->savrin->loadSpeaker(zeq::String(file.c_str()));
    rig->render();
    // Loads that fail are reported each time: the reports go, so the run does not pile them up.
    if (zeq::ElementExtension* extension = rig->engine.findExtension())
        extension->storedErrors.clear();
    std::remove(file.c_str());
    return 0;
}
