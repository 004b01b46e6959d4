/*
 * Saves and restores the playback range, loop and crossfade of a handle as nested XML elements.
 * Presence carries meaning: no "PlaybackOptions" means the handle follows its sample, and a
 * missing "Loop" or "CrossFade" means that part is not in use. The writer stops at the first
 * absent level and the reader mirrors it.
 */
#include "engine/synth/HandleSamplePlaybackOptions.h"

#include "engine/elements/ElementXml.h"

#include <tinyxml2.h>

#include <charconv>
#include <string>

namespace zeq
{

namespace
{

std::string unsignedText(std::uint32_t v)
{
    return std::to_string(v);
}

std::string signedText(std::int32_t v)
{
    return std::to_string(v);
}

// "%.17g" without the process locale.
std::string exactFloat(float v)
{
    // to_chars writes no terminating zero, so the string is cut at r.ptr. Seventeen digits bring
    // the float back exactly: 0.1f becomes 0.10000000149011612.
    char text[64];
    const auto r =
        std::to_chars(text, text + sizeof text, static_cast<double>(v), std::chars_format::general, 17);
    return std::string(text, r.ptr);
}

// Negative text wraps round, so "-1" reads as 4294967295; missing or unreadable text gives 0.
std::uint32_t readUnsigned(const tinyxml2::XMLElement& node, const char* name)
{
    const std::optional<int> v = parseXmlInt(node.Attribute(name));
    if (!v)
        return 0;
    return static_cast<std::uint32_t>(*v);
}

} // namespace

void HandleSamplePlaybackOptions::disableStreaming() {}

void HandleSamplePlaybackOptions::writePlaybackOptions(tinyxml2::XMLElement& node, bool force) const
{
    // A forced write stores the options even while the sample is followed, and reading them back
    // makes them the handle's own.
    if (followsSample && !force)
        return;
    const SamplePlaybackOptions& o = playbackOptions;
    tinyxml2::XMLElement* options = node.GetDocument()->NewElement("PlaybackOptions");
    node.InsertEndChild(options);
    options->SetAttribute("Start", unsignedText(o.start).c_str());
    // Written as signed, so an end of 4294967295 is stored as -1, and the cast in
    // readPlaybackOptions() restores it.
    options->SetAttribute("Stop", signedText(static_cast<std::int32_t>(o.end)).c_str());
    options->SetAttribute("PlayDirection", signedText(static_cast<std::int32_t>(o.playDirection)).c_str());
    // The release mode is stored only along with a loop, and is read back under the same
    // condition.
    if (!o.hasLoop)
        return;
    options->SetAttribute("PlayRelease", signedText(static_cast<std::int32_t>(o.playRelease)).c_str());
    tinyxml2::XMLElement* loop = node.GetDocument()->NewElement("Loop");
    options->InsertEndChild(loop);
    loop->SetAttribute("Start", unsignedText(o.loop.start).c_str());
    loop->SetAttribute("End", unsignedText(o.loop.end).c_str());
    loop->SetAttribute("Type", signedText(static_cast<std::int32_t>(o.loop.mode)).c_str());
    if (!o.loop.crossFade)
        return;
    tinyxml2::XMLElement* fade = node.GetDocument()->NewElement("CrossFade");
    loop->InsertEndChild(fade);
    fade->SetAttribute("X", exactFloat(o.loop.crossFadeX).c_str());
    fade->SetAttribute("Y", exactFloat(o.loop.crossFadeY).c_str());
    fade->SetAttribute("Length", unsignedText(o.loop.effectiveCrossFadeLength()).c_str());
}

void HandleSamplePlaybackOptions::readPlaybackOptions(const tinyxml2::XMLElement& node)
{
    // Set before the early return, which leaves the stored options as they were.
    followsSample = true;
    const tinyxml2::XMLElement* options = node.FirstChildElement("PlaybackOptions");
    if (options == nullptr)
        return;
    followsSample = false;
    // Resets everything first, so loop or crossfade values from an earlier read do not linger when
    // their elements are absent.
    playbackOptions = SamplePlaybackOptions();
    playbackOptions.start = readUnsigned(*options, "Start");
    playbackOptions.end = static_cast<std::uint32_t>(parseXmlInt(options->Attribute("Stop")).value_or(0));
    playbackOptions.playDirection = readUnsigned(*options, "PlayDirection");
    const tinyxml2::XMLElement* loop = options->FirstChildElement("Loop");
    if (loop == nullptr)
        return;
    playbackOptions.playRelease = readUnsigned(*options, "PlayRelease");
    SampleLoop& l = playbackOptions.loop;
    l.start = readUnsigned(*loop, "Start");
    l.end = readUnsigned(*loop, "End");
    l.mode = readUnsigned(*loop, "Type");
    if (const tinyxml2::XMLElement* fade = loop->FirstChildElement("CrossFade"))
    {
        l.crossFade = true;
        l.setCrossFadeX(parseXmlFloat(fade->Attribute("X")).value_or(0.5f), false);
        l.setCrossFadeY(parseXmlFloat(fade->Attribute("Y")).value_or(SampleLoop::defaultCrossFadeY()), false);
        l.setCrossFadeLength(readUnsigned(*fade, "Length"), true);
    }
    playbackOptions.hasLoop = true;
}

} // namespace zeq
