/*
 * Translates between MIDI numbers and readable text, for controllers and for notes. Controller
 * names come straight from a table indexed by number, with a numbered fallback. Note names are
 * computed from pitch class and octave, while parsing looks the letter and accidental up in a map
 * and then reads the rest as an octave. Formatting and parsing agree on octaves only when the
 * parser is given 3 as the octave of middle C.
 */
#include "engine/events/MidiNames.h"

#include <charconv>
#include <cstring>
#include <map>
#include <string>

namespace zeq
{

namespace
{

// The position in the list is the controller number and null means unnamed. A dropped line would
// still compile, but would shift every later name down by one.
const char* const namedControllers[128] = {
    "Bank Select MSB",
    "Modulation Wheel MSB",
    "Breath Controller MSB",
    nullptr,
    "Foot Pedal MSB",
    "Portamento Time MSB",
    "Data Entry MSB",
    "Volume MSB",
    "Balance MSB",
    nullptr,
    "Pan Position MSB",
    "Expression MSB",
    "Effect Control 1 MSB",
    "Effect Control 2 MSB",
    nullptr,
    nullptr,
    "General Purpose Slider 1",
    "General Purpose Slider 2",
    "General Purpose Slider 3",
    "General Purpose Slider 4",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr, // 20..31
    "Bank Select LSB",
    "Modulation Wheel LSB",
    "Breath Controller LSB",
    nullptr,
    "Foot Pedal LSB",
    "Portamento Time LSB",
    "Data Entry LSB",
    "Volume LSB",
    "Balance LSB",
    nullptr,
    "Pan Position LSB",
    "Expression LSB",
    "Effect Control 1 LSB",
    "Effect Control 2 LSB",
    nullptr,
    nullptr, // 46, 47
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr, // 48..55
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr, // 56..63
    "Hold Pedal",
    "Portamento",
    "Sustenuto Pedal",
    "Soft Pedal",
    "Legato Pedal",
    "Hold 2 Pedal",
    "Sound Variation",
    "Sound Timbre",
    "Sound Release Time",
    "Sound Attack Time",
    "Sound Brightness",
    "Sound Control 6",
    "Sound Control 7",
    "Sound Control 8",
    "Sound Control 9",
    "Sound Control 10",
    "General Purpose Button 1",
    "General Purpose Button 2",
    "General Purpose Button 3",
    "General Purpose Button 4",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr, // 84..90
    "Effects Level",
    "Tremolo Level",
    "Chorus Level",
    "Celeste Level",
    "Phaser Level",
    "Data Button Increment",
    "Data Button Decrement",
    "Non Registered Parameter LSB",
    "Non Registered Parameter MSB",
    "Registered Parameter LSB",
    "Registered Parameter MSB",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr, // 102..111
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr, // 112..119
    "All Sounds Off",
    "All Controllers Off",
    "Local Keyboard",
    "All Notes Off",
    "Omni Mode Off",
    "Omni Mode On",
    "Mono Operation",
    "Poly Operation",
};

const char* const pitchClassNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

// Built once, on first use.
const std::map<std::string, int>& parsingTable()
{
    // Keys are an upper-case letter with an optional '#' or 'b', the form parseMidiNoteName
    // builds. Spellings not listed, such as "Cb" or "E#", are therefore rejected.
    static const std::map<std::string, int> table = {
        {"C", 0},  {"C#", 1}, {"Db", 1}, {"D", 2},  {"D#", 3}, {"Eb", 3},  {"E", 4},   {"F", 5},  {"F#", 6},
        {"Gb", 6}, {"G", 7},  {"G#", 8}, {"Ab", 8}, {"A", 9},  {"A#", 10}, {"Bb", 10}, {"B", 11},
    };
    return table;
}

// The whole text as a decimal int.
bool readWholeInt(std::string_view text, int& out)
{
    if (text.empty())
        return false;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    int value = 0;
    const auto result = std::from_chars(first, last, value);
    // Stopping before the end counts as failure, so "12a" is refused. from_chars also refuses a
    // leading space or plus sign but accepts a minus, which allows negative octaves; out is left
    // unchanged on failure.
    if (result.ec != std::errc() || result.ptr != last)
        return false;
    out = value;
    return true;
}

} // namespace

String midiControllerName(unsigned n)
{
    // Only the low eight bits count: 263 reads as 7, "Volume MSB", while 200 lies past the table
    // and becomes "CC#200".
    n &= 255u;
    if (n < 128 && namedControllers[n] != nullptr)
        return String(namedControllers[n]);
    return String("CC#") + String::number(n);
}

std::uint8_t defaultControllerValue(unsigned n)
{
    n &= 255u;
    return (n == 11 || n == 43) ? 127 : 0;
}

String midiNoteName(int note, bool withOctave)
{
    // Floor division, so negative numbers still name a pitch class and octave.
    const int pitchClass = ((note % 12) + 12) % 12;
    // Taking the pitch class off first makes the division exact, so truncation cannot spoil
    // negative notes. Note 61 gives 60 / 12 - 2, "C#3"; note -1 has pitch class 11 and gives -12 /
    // 12 - 2, "B-3".
    const int octave = (note - pitchClass) / 12 - 2;
    const String name(pitchClassNames[pitchClass]);
    if (!withOctave)
        return name;
    return String("%1%2").arg(name).arg(octave);
}

// note holds a result only when true is returned.
bool parseMidiNoteName(const String& text, int middleCOctave, int& note)
{
    const std::string_view view = text.view();
    if (view.empty())
        return false;
    const char first = view[0];
    // A leading digit means the whole text must be a number, and its range is not checked: "200"
    // yields 200. A leading minus is neither digit nor letter, so "-1" is refused.
    if (first >= '0' && first <= '9')
        return readWholeInt(view, note);
    const char upper = (first >= 'a' && first <= 'z') ? static_cast<char>(first - 'a' + 'A') : first;
    if (upper < 'A' || upper > 'G')
        return false;
    std::string key(1, upper);
    std::size_t used = 1;
    // Only a lower-case 'b' in second place is a flat, so "bb" is B flat, while "BB" leaves a "B"
    // that fails as an octave.
    if (view.size() > 1 && (view[1] == 'b' || view[1] == '#'))
    {
        key += view[1];
        used = 2;
    }
    const auto& table = parsingTable();
    const auto it = table.find(key);
    if (it == table.end())
        return false;
    note = it->second;
    const std::string_view rest = view.substr(used);
    if (rest.empty())
    {
        note += 60;
        return true;
    }
    int octave = 0;
    if (!readWholeInt(rest, octave))
        return false;
    // With middleCOctave 3, "A#4" is 10 + 48 - 36 + 60 = 82 and "C-2" is 0.
    note += 12 * octave - 12 * middleCOctave + 60;
    return true;
}

} // namespace zeq
