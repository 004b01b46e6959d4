// The older text form of a multi envelope's steps over arbitrary bytes, with loop and release
// indices from the first bytes: reading never crashes, keeps at most 128 points with a loop and
// release inside them, and the envelope then renders without end-less loops, finite wherever
// every point is.
#include "engine/envelopes/EnvelopeTypes.h"
#include "engine/envelopes/MultiEnvelope.h"
#include "engine/elements/ElementXml.h"
#include "engine/processing/modulation/TriggerModes.h"
#include "support/FuzzSeeds.h"
#include "utils/render/RenderContext.h"

#include <tinyxml2.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

// Reads arbitrary step text into an envelope and renders it through a release. The first two bytes
// of an input become the decay and release indices and the rest the step text, all set as
// attributes of a node that the envelope reads. The point count and loop indices are checked
// first; then sixteen blocks are rendered, with the voice ended partway.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    zeq::fuzz::writeSeeds(*argc, *argv,
                          {{"two.steps", std::string("\x01\x02", 2) + "t0.1v1c0;t0.5v0.5c0;"},
                           {"amp.steps", std::string("\x00\xff", 2) + "t0v0;t0.01v1c-0.5;t0.2v0.3;t0.5v0c-0.97;"},
                           {"loop.steps", std::string("\x02\x03", 2) + "t0v0;t0v1;t0v0;t0v1;"}});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zeq::registerEnvelopeTypes();
    // The bytes are read as signed, so 0xFF gives -1 and the range is -128 to 127. A missing byte
    // also gives -1.
    const int decay = size > 0 ? static_cast<int>(static_cast<int8_t>(data[0])) : -1;
    const int release = size > 1 ? static_cast<int>(static_cast<int8_t>(data[1])) : -1;
    // Both guards serve inputs shorter than two bytes: the pointer stays within the data, and size
    // - 2 cannot wrap.
    const std::string text(reinterpret_cast<const char*>(data) + std::min<size_t>(size, 2),
                           size > 2 ? size - 2 : 0);

    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* node = document.NewElement("MultiEnvelope");
    document.InsertEndChild(node);
    // An odd index picks the amp envelope's name. That includes -1, so an empty input takes this
    // name too.
    node->SetAttribute("Name", (decay & 1) != 0 ? "Amp. Env" : "Env");
    node->SetAttribute("DecayIndex", decay);
    node->SetAttribute("ReleaseIndex", release);
    // The attribute ends at the first zero byte of the text; whatever follows it is not read.
    node->SetAttribute("Steps", text.c_str());

    zeq::MultiEnvelope envelope(zeq::String("Env"));
    zeq::XmlLoadContext context;
    envelope.readXml(*node, context, -1);
    const std::uint32_t count = envelope.getPointCount();
    if (count > 128)
        std::abort();
    // A negative index kept as unsigned shows up as a huge value: -1 would be 0xFFFFFFFF.
    if (envelope.isLooping() && count > 0 &&
        (envelope.getLoopStart().value > 0x7fffffffu || envelope.getLoopEnd().value > 0x7fffffffu))
        std::abort();
    // One point that is not finite, or a level of 1e6 or more, turns off the output check below,
    // though the blocks are still rendered.
    bool finite = true;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const zeq::EnvelopePoint p = envelope.getPoint(i);
        finite = finite && std::isfinite(p.time) && std::isfinite(p.level) && std::isfinite(p.curve) &&
                 std::fabs(p.level) < 1e6f;
    }

    envelope.setTriggerMode(zeq::NoRetrigger);
    envelope.prepareTree(44100.0f, 512);
    zeq::RenderContext render;
    render.setSampleRate(44100.0f);
    auto& state = static_cast<zeq::ControlSignalSourceState&>(*envelope.getSharedState());
    std::vector<float> slots(64, 0.0f);
    for (int b = 0; b < 16; ++b)
    {
        state.buffer = slots.data();
        state.renderOffset = 0;
        envelope.renderControl(render, state, 512, b % 2 == 0);
        // A constant block is judged by its first value alone, any other by 512 / 32 + 1 = 17
        // values, well within the 64 slots.
        const int values = state.constant != 0 ? 1 : 512 / 32 + 1;
        for (int i = 0; i < values; ++i)
            if (finite && !std::isfinite(slots[static_cast<std::size_t>(i)]))
                std::abort();
        // Ending the voice after the ninth block leaves seven blocks for what follows the release.
        if (b == 8)
        {
            zeq::EngineEvent off;
            envelope.endVoice(render, off);
        }
        render.endBlock(512);
    }
    return 0;
}
