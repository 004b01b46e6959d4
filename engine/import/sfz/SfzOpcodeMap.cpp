/*
 * Parses the text of stored opcodes on demand and supplies the default set. Each numeric reader
 * looks up the name and turns bad text into a plain number, so one broken value does not stop an
 * import. Notes are tried as an integer first, then as a note name, then as a bare letter.
 * Defaults are stored as text too and take the same path.
 */
#include "engine/import/sfz/SfzOpcodeMap.h"

#include "engine/events/MidiNames.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace zeq
{

namespace
{

std::string_view trimmedView(std::string_view v)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
    while (!v.empty() && blank(v.front()))
        v.remove_prefix(1);
    while (!v.empty() && blank(v.back()))
        v.remove_suffix(1);
    return v;
}

// Succeeds only when the whole trimmed text is one int. from_chars stops at the '.' of "50.5",
// which the end check refuses, and reports a number too large for int as an error. It accepts no
// leading '+', so that is removed first. out is untouched on failure.
bool wholeInt(std::string_view v, int& out)
{
    v = trimmedView(v);
    if (!v.empty() && v.front() == '+')
        v.remove_prefix(1);
    if (v.empty())
        return false;
    int value = 0;
    const auto [end, error] = std::from_chars(v.data(), v.data() + v.size(), value, 10);
    if (error != std::errc() || end != v.data() + v.size())
        return false;
    out = value;
    return true;
}

} // namespace

String SfzOpcodeMap::getString(const char* name) const
{
    const auto it = values.find(name);
    return it == values.end() ? String() : it->second;
}

float SfzOpcodeMap::getFloat(const char* name) const
{
    const auto it = values.find(name);
    if (it == values.end())
        return 0.0f;
    bool ok = false;
    const float value = String(trimmedView(it->second.view())).toFloatC(&ok);
    // The finite check turns "inf" and "nan" into 0, so neither reaches a parameter.
    return ok && std::isfinite(value) ? value : 0.0f;
}

int SfzOpcodeMap::getInt(const char* name, int fallback) const
{
    const auto it = values.find(name);
    if (it == values.end())
        return fallback;
    int value = 0;
    return wholeInt(it->second.view(), value) ? value : 0;
}

int SfzOpcodeMap::getNote(const char* name) const
{
    const auto it = values.find(name);
    if (it == values.end())
        return 0;
    const std::string_view text = it->second.view();
    int note = 0;
    if (wholeInt(text, note))
        return note;
    if (parseMidiNoteName(it->second, 4, note))
        return note;
    // A name with a tail that is no octave: the letter (and accidental) alone, as a semitone.
    if (text.empty() || !((text[0] >= 'A' && text[0] <= 'G') || (text[0] >= 'a' && text[0] <= 'g')))
        return 0;
    std::size_t used = 1;
    if (text.size() > 1 && (text[1] == '#' || text[1] == 'b'))
        used = 2;
    int bare = 0;
    if (!parseMidiNoteName(String(text.substr(0, used)), 4, bare))
    {
        // "Eb"-like prefixes that are no name may still start with a plain letter name.
        if (used == 2 && parseMidiNoteName(String(text.substr(0, 1)), 4, bare))
            used = 1;
        else
            return 0;
    }
    // A digit here belongs to an octave the full parse has already refused, so the text reads as
    // 0.
    const std::string_view rest = text.substr(used);
    if (!rest.empty() && rest.front() >= '0' && rest.front() <= '9')
        return 0;
    // For "c#x" the name "c#" parses as 61 and the result is 61 - 60 = 1.
    return bare - 60;
}

// key, pitch_keycenter and rt_decay are not in the table: buildSfzKeygroup tests them with
// contains(), so a default would take those branches without the file asking. pitch_keytrack needs
// its 100, since a missing one reads as 0 there.
void resetSfzDefaults(SfzOpcodeMap& map)
{
    static constexpr const char* defaults[][2] = {
        {"lokey", "0"},          {"hikey", "127"},          {"lovel", "1"},
        {"hivel", "127"},        {"pitch_keytrack", "100"}, {"bend_up", "200"},
        {"fillfo_delay", "0"},   {"fillfo_fade", "0"},      {"fillfo_freq", "0"},
        {"pitchlfo_delay", "0"}, {"pitchlfo_fade", "0"},    {"pitchlfo_freq", "0"},
        {"trigger", "attack"},   {"loop_mode", "no_loop"},  {"ampeg_delay", "0"},
        {"ampeg_start", "0"},    {"ampeg_attack", "0"},     {"ampeg_hold", "0"},
        {"ampeg_decay", "0"},    {"ampeg_sustain", "100"},  {"ampeg_release", "0.05"},
        {"pitcheg_delay", "0"},  {"pitcheg_start", "0"},    {"pitcheg_attack", "0"},
        {"pitcheg_hold", "0"},   {"pitcheg_decay", "0"},    {"pitcheg_sustain", "100"},
        {"pitcheg_release", "0"}, {"pitcheg_depth", "0"},   {"fileg_delay", "0"},
        {"fileg_start", "0"},    {"fileg_attack", "0"},     {"fileg_hold", "0"},
        {"fileg_decay", "0"},    {"fileg_sustain", "100"},  {"fileg_release", "0"},
        {"fileg_depth", "0"},    {"volume", "0"},           {"pan", "0"},
    };
    map.clear();
    for (const auto& pair : defaults)
        map.set(String(pair[0]), String(pair[1]));
}

} // namespace zeq
