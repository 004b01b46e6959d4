// Value text of float and int parameters: how each unit shows a value and reads typed text.

#include "engine/parameters/ParameterDescription.h"
#include "engine/parameters/ParameterOwner.h"
#include "engine/parameters/TempoSync.h"
#include "utils/vector/DspMath.h"

#include <cmath>

namespace zeq
{

namespace
{

// A null element stays null, so custom formatters and parsers, as well as isSyncedToHost, can be
// handed null.
const ParameterOwner* mirrored(const ParameterOwner* element)
{
    return element != nullptr ? element->mirroredElement() : nullptr;
}

// `%1` in the pattern marks the place of the number, so "%1%" is a number followed by a literal
// percent sign.
String fixed(const char* pattern, float value, int decimals)
{
    return String(pattern).argFloat(value, decimals);
}

String whole(const char* pattern, int value)
{
    return String(pattern).argInt(value);
}

bool contains(const String& text, const char* needle, bool caseSensitive)
{
    return text.indexOf(needle, 0, caseSensitive).has_value();
}

String without(const String& text, const char* needle, bool caseSensitive)
{
    // The last argument of replace has the opposite sense of caseSensitive, hence the negation.
    return text.replace(String(needle), String(""), !caseSensitive);
}

// A float turned into an int by truncation towards zero, held inside the int range.
int truncated(float x)
{
    // NaN is the one value that differs from itself. It has to be caught before the cast, which is
    // undefined for values an int can't hold.
    if (!(x == x))
        return 0;
    // The limit is 2^31 because a float can't represent INT32_MAX exactly; the largest float below
    // it still fits an int.
    if (x >= 2147483648.0f)
        return INT32_MAX;
    if (x <= -2147483648.0f)
        return INT32_MIN;
    return static_cast<int>(x);
}

const char* const kNoteNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

// Key 60 is "C3".
String keyName(int key)
{
    // `%` keeps the sign of a negative key, so 12 is added to bring the note back into 0..11. Key
    // -1 gives note 11 and octave (-1 - 11) / 12 - 2 = -3, shown as "B-3".
    const int note = ((key % 12) + 12) % 12;
    // Subtracting the note first makes the division exact, so rounding towards zero can't shift
    // the octave of a negative key.
    const int octave = (key - note) / 12 - 2;
    return String("%1%2").arg(String(kNoteNames[note])).argInt(octave);
}

// "C3", "c#3", "Db-1" or a plain key number; C3 is 60 when octaveBase is 3.
bool parseKeyName(const String& text, int& key, int octaveBase)
{
    const std::string_view s = text.view();
    if (s.empty())
        return false;
    // A leading digit means a plain key number. `key` is left untouched when the number can't be
    // read.
    if (s[0] >= '0' && s[0] <= '9')
    {
        bool ok = false;
        const int v = text.toInt(&ok);
        if (ok)
            key = v;
        return ok;
    }
    // Only the letter is raised to upper case. The accidental must stay as typed, since a
    // lower-case 'b' in second place means flat: "bb" becomes "Bb", note 10.
    char first = s[0];
    if (first >= 'a' && first <= 'g')
        first = static_cast<char>(first - 'a' + 'A');
    if (first < 'A' || first > 'G')
        return false;
    std::string name(1, first);
    size_t rest = 1;
    if (s.size() > 1 && (s[1] == '#' || s[1] == 'b'))
    {
        name += s[1];
        rest = 2;
    }
    // Flats are accepted when typing although kNoteNames shows sharps, so "Db3" is read as 49 + 12
    // = 61 and shown again as "C#3". Spellings not in this list, such as "E#" or "Cb", are
    // refused.
    static const struct
    {
        const char* name;
        int note;
    } kNames[] = {{"C", 0},  {"C#", 1}, {"D", 2},  {"D#", 3}, {"E", 4},   {"F", 5},
                  {"F#", 6}, {"G", 7},  {"G#", 8}, {"A", 9},  {"A#", 10}, {"B", 11},
                  {"Db", 1}, {"Eb", 3}, {"Gb", 6}, {"Ab", 8}, {"Bb", 10}};
    int note = -1;
    for (const auto& entry : kNames)
        if (name == entry.name)
            note = entry.note;
    if (note < 0)
        return false;
    const std::string_view tail = s.substr(rest);
    if (tail.empty())
    {
        // A note without an octave lands in the octave starting at key 60, whatever octaveBase is:
        // "A" gives 69.
        key = note + 60;
        return true;
    }
    // A minus sign must be followed by a digit, so "C-" is refused.
    const size_t digit = tail[0] == '-' ? 1 : 0;
    if (tail.size() <= digit || tail[digit] < '0' || tail[digit] > '9')
        return false;
    bool ok = false;
    int octave = String(tail).toInt(&ok);
    if (!ok)
        octave = 0;
    // With octaveBase 3, "C3" gives 0 + 36 - 36 + 60 = 60 and "Db-1" gives 1 - 12 - 36 + 60 = 13.
    key = note + 12 * octave - 12 * octaveBase + 60;
    return true;
}

// Reads the whole text as a float; 0 and failure when it is not one.
bool readNumber(const String& text, float& value)
{
    bool ok = false;
    value = text.toFloat(&ok);
    return ok;
}

bool readInteger(const String& text, int& value)
{
    bool ok = false;
    value = text.toInt(&ok);
    return ok;
}

String secondsText(float x)
{
    // The size picks the unit and the number of decimals, while the signed x is what gets printed,
    // so negative times keep their sign.
    const float h = std::fabs(x);
    // Written as a negated comparison so that NaN also ends here and shows as "0 s".
    if (!(h > 0.0f))
        return String("0 s");
    // Decimals shrink as the number grows, which keeps about three significant digits: 0.0005
    // shows as "500 us", 0.005 as "5.00 ms" and 0.05 as "50.0 ms".
    if (h < 0.00001f)
        return fixed("%1 us", x * 1000000.0f, 2);
    if (h < 0.0001f)
        return fixed("%1 us", x * 1000000.0f, 1);
    if (h < 0.001f)
        return fixed("%1 us", x * 1000000.0f, 0);
    if (h < 0.01f)
        return fixed("%1 ms", x * 1000.0f, 2);
    if (h < 0.1f)
        return fixed("%1 ms", x * 1000.0f, 1);
    if (h < 1.0f)
        return fixed("%1 ms", x * 1000.0f, 0);
    return fixed("%1 s", x, 2);
}

String millisecondsText(float x)
{
    // Same scheme as secondsText with the input in milliseconds: 0.5 shows as "500 us" and 1500 as
    // "1.50 s".
    const float h = std::fabs(x);
    if (!(h > 0.0f))
        return String("0 ms");
    if (h < 0.01f)
        return fixed("%1 us", x * 1000.0f, 2);
    if (h < 0.1f)
        return fixed("%1 us", x * 1000.0f, 1);
    if (h < 1.0f)
        return fixed("%1 us", x * 1000.0f, 0);
    if (h < 10.0f)
        return fixed("%1 ms", x, 2);
    if (h < 100.0f)
        return fixed("%1 ms", x, 1);
    if (h < 1000.0f)
        return fixed("%1 ms", x, 0);
    return fixed("%1 s", x * 0.001f, 2);
}

String hertzText(float x)
{
    if (std::fabs(x) >= 1000.0f)
        return fixed("%1 kHz", x * 0.001f, 2);
    return fixed("%1 Hz", x, 2);
}

// A plain number typed for a seconds parameter is taken as milliseconds when it cannot be
// meant as seconds: below 1000 and either the range ends at 1 s or the number lies outside it.
bool looksLikeMilliseconds(float x, float minimum, float maximum)
{
    // The first test turns the guess off when there is no range (minimum above maximum). With a
    // range of 0 to 10, a typed 250 lies outside and is taken as 250 ms, while 5 stays 5 seconds.
    return minimum <= maximum && x < 1000.0f && (maximum <= 1.0f || x < minimum || x > maximum);
}

} // namespace

String ParameterDescription<float>::valueToText(const ParameterOwner* element, float x) const
{
    // The mirrored element replaces the given one before anything else, so the formatter and the
    // tempo check both see it.
    element = mirrored(element);
    // A custom formatter takes over completely; unit and tempo sync are not looked at.
    if (formatter)
        return formatter(element, x);

    int u = unit;
    if (isSyncableUnit(u))
    {
        // While synced, x is a length in beats and not a time or rate, so it shows as a note name:
        // 1.0 gives "1/4".
        if (isSyncedToHost(element))
            return tempoSyncValueName(beatsToSyncIndex(x));
        u -= 1; // 4, 6 and 8 show as 3, 5 and 7
    }
    const float h = std::fabs(x);
    switch (u)
    {
    case Seconds:
        return secondsText(x);
    case Milliseconds:
        return millisecondsText(x);
    case Hertz:
        return hertzText(x);
    case Percent:
        return fixed("%1%", x, 2);
    case NormalizedPercent:
        return fixed("%1%", x * 100.0f, 2);
    case Decibels:
        return fixed("%1 dB", x, 2);
    case Filter:
        // Zero is off, positive values are high-pass and negative ones low-pass. 0.5 gives
        // roundHalfUp(63.5) = 64, shown as "64 HPF".
        if (x == 0.0f)
            return String("Off");
        if (x > 0.0f)
            return whole("%1 HPF", roundHalfUp(x * 127.0f));
        // The low-pass scale runs upwards from -1, which shows as "0 LPF". For -0.5 the result is
        // roundHalfUp(-63.5) + 127 = -63 + 127, shown as "64 LPF".
        return whole("%1 LPF", roundHalfUp(x * 127.0f) + 127);
    case Gain:
        // A gain of zero or below has no decibel value, so it never reaches gainToDb.
        if (x > 0.0f)
            return fixed("%1 dB", gainToDb(x), 2);
        return String("-oo dB");
    case Pan:
        if (x > 0.0f)
            return fixed("Right %1", x * 100.0f, 0);
        if (x < 0.0f)
            return fixed("Left %1", x * -100.0f, 0);
        return String("Center");
    case Megabytes:
        return fixed("%1 MB", x, 2);
    case Semitones:
        // Intervals smaller than one semitone read better in cents: 0.5 shows as "50.00 Cents".
        if (h >= 1.0f)
            return fixed("%1 Semitones", x, 2);
        return fixed("%1 Cents", x * 100.0f, 2);
    case Cents:
        // Switches to semitones only if the range reaches past 100 cents in either direction. A
        // parameter limited to -100..100 therefore shows its end as "100.00 Cents", while 250 in a
        // wider range shows as "2.50 Semitones".
        if (h >= 100.0f && (maximum > 100.0f || minimum < -100.0f))
            return fixed("%1 Semitones", x * 0.01f, 2);
        return fixed("%1 Cents", x, 2);
    default:
        return fixed("%1", x, 2);
    }
}

bool ParameterDescription<float>::textToValue(const ParameterOwner* element, const String& text,
                                              float& value) const
{
    // Uses the same mirrored element as valueToText, so text is read in the same mode, synced or
    // free, in which it was shown.
    element = mirrored(element);
    if (parser)
        return parser(element, text, value);

    int u = unit;
    if (isSyncableUnit(u))
    {
        // In sync mode only the note names of the tempo table are accepted, and the value stored
        // is the length in beats: "1/4" gives 1.0. An unknown name leaves `value` untouched.
        if (isSyncedToHost(element))
        {
            int index = 0;
            if (!syncIndexFromName(text, index))
                return false;
            value = syncNoteMultiplier(index);
            return true;
        }
        u -= 1;
    }

    // From here on `value` is generally written even when the text can't be read, so callers must
    // go by the returned bool.
    float x = 0.0f;
    switch (u)
    {
    case Percent:
    {
        const bool ok = readNumber(without(text, "%", true), x);
        value = x;
        return ok;
    }
    case NormalizedPercent:
    {
        const bool ok = readNumber(without(text, "%", true), x);
        value = x * 0.01f;
        return ok;
    }
    case Seconds:
    {
        // "ms" has to be tested before "s", because any text containing "ms" also contains "s".
        if (contains(text, "ms", true))
        {
            const bool ok = readNumber(without(text, "ms", true), x);
            value = x * 0.001f;
            return ok;
        }
        if (contains(text, "s", true))
        {
            const bool ok = readNumber(without(text, "s", true), x);
            value = x;
            return ok;
        }
        const bool ok = readNumber(text, x);
        // The guess applies to bare numbers only; a typed "s" or "ms" is taken at its word.
        value = ok && looksLikeMilliseconds(x, minimum, maximum) ? x * 0.001f : x;
        return ok;
    }
    case Milliseconds:
    {
        if (contains(text, "ms", true))
        {
            const bool ok = readNumber(without(text, "ms", true), x);
            value = x;
            return ok;
        }
        if (contains(text, "s", true))
        {
            const bool ok = readNumber(without(text, "s", true), x);
            value = x * 1000.0f;
            return ok;
        }
        const bool ok = readNumber(text, x);
        value = x;
        return ok;
    }
    case Hertz:
    {
        // "kHz" has to be tested before "Hz", which it contains. Case is ignored, so "2khz" gives
        // 2000.
        if (contains(text, "kHz", false))
        {
            const bool ok = readNumber(without(text, "kHz", false), x);
            value = x * 1000.0f;
            return ok;
        }
        if (contains(text, "Hz", false))
        {
            const bool ok = readNumber(without(text, "Hz", false), x);
            value = x;
            return ok;
        }
        const bool ok = readNumber(text, x);
        value = x;
        // Without a range there is nothing to compare the number with, so it stands as hertz.
        if (!ok || maximum < minimum)
            return ok;
        // A number below the range is taken as kilohertz.
        if (x < minimum)
        {
            // With a range of 20 to 20000, a typed 2 becomes 2000. If the scaled number exceeds
            // the maximum the text is refused, although `value` has been written by then.
            value = x * 1000.0f;
            return value <= maximum;
        }
        return true;
    }
    case Decibels:
    case Gain:
    {
        const bool ok = readNumber(without(text, "dB", false), x);
        // Converts only after a successful read: a failed read leaves x at 0, and 0 dB would turn
        // into a gain of 1.
        value = ok && u == Gain ? dbToGain(x) : x;
        return ok;
    }
    case Filter:
    {
        if (text.toLowerCase() == "off")
        {
            value = 0.0f;
            return true;
        }
        bool ok = false;
        if (contains(text, "HPF", false))
        {
            ok = readNumber(without(text, "HPF", false), x);
            value = x / 127.0f;
        }
        else if (contains(text, "LPF", false))
        {
            ok = readNumber(without(text, "LPF", false), x);
            // Reverses the offset valueToText adds: "0 LPF" gives -1 and "64 LPF" gives -63 / 127,
            // about -0.496. Values come back rounded to steps of 1/127.
            value = (x - 127.0f) / 127.0f;
        }
        else
        {
            ok = readNumber(text, x);
            value = x >= 0.0f ? x / 127.0f : (x - 127.0f) / 127.0f;
        }
        // Needed because the low-pass formula turns the 0 of a failed read into -1.
        if (!ok)
            value = 0.0f;
        return ok;
    }
    case Pan:
    {
        bool ok = false;
        if (contains(text, "Left", false))
        {
            ok = readNumber(without(text, "Left", false), x);
            value = x * -0.01f;
        }
        else if (contains(text, "Right", false))
        {
            ok = readNumber(without(text, "Right", false), x);
            value = x * 0.01f;
        }
        else if (contains(text, "Center", false))
        {
            value = 0.0f;
            return true;
        }
        else
        {
            ok = readNumber(text, x);
            // A bare number of size 1 or more is a percentage, a smaller one is the pan value
            // itself: 30 gives 0.3, 0.3 stays 0.3, and 1 gives 0.01.
            value = std::fabs(x) >= 1.0f ? x * 0.01f : x;
        }
        if (!ok)
            value = 0.0f;
        return ok;
    }
    case Semitones:
    {
        bool ok = false;
        if (contains(text, "Semitones", false))
        {
            ok = readNumber(without(text, "Semitones", false), x);
            value = x;
        }
        else if (contains(text, "Cents", false))
        {
            ok = readNumber(without(text, "Cents", false), x);
            // The value is kept in semitones, so "50 Cents" is stored as 0.5.
            value = x * 0.01f;
        }
        else
        {
            ok = readNumber(text, x);
            value = x;
        }
        return ok;
    }
    default:
    {
        const bool ok = readNumber(text, x);
        value = x;
        return ok;
    }
    }
}

String ParameterDescription<int>::valueToText(const ParameterOwner* element, int v) const
{
    element = mirrored(element);
    if (formatter)
        return formatter(element, v);
    // Tempo sync plays no part for int parameters; the syncable units fall to the default and show
    // a bare number.
    switch (unit)
    {
    case Percent:
        return whole("%1%", v);
    case Seconds:
        return whole("%1 s", v);
    case Semitones:
        return whole("%1 Semitones", v);
    case Cents:
        return whole("%1 Cents", v);
    case Milliseconds:
        // From one second up the number is shown in seconds with two decimals, so 1500 reads "1.50
        // s".
        if (v >= 1000)
            return fixed("%1 s", static_cast<float>(v) * 0.001f, 2);
        return whole("%1 ms", v);
    case Hertz:
        if (v >= 1000)
            return fixed("%1 kHz", static_cast<float>(v) * 0.001f, 2);
        return whole("%1 Hz", v);
    case MidiKey:
        return keyName(v);
    default:
        return whole("%1", v);
    }
}

bool ParameterDescription<int>::textToValue(const ParameterOwner* element, const String& text,
                                            int& value) const
{
    element = mirrored(element);
    if (parser)
        return parser(element, text, value);

    float x = 0.0f;
    switch (unit)
    {
    case Percent:
        return readInteger(without(text, "%", true), value);
    case Seconds:
    {
        if (contains(text, "ms", true))
        {
            if (!readNumber(without(text, "ms", true), x))
                return false;
            // Fractions are cut off, not rounded: "2500 ms" is 2.5 seconds and gives 2.
            value = truncated(x * 0.001f);
            return true;
        }
        if (contains(text, "s", true))
            return readInteger(without(text, "s", true), value);
        // Read as a float so that a bare "2.5" is accepted (and gives 2), and so the millisecond
        // guess sees the number before it is cut.
        if (!readNumber(text, x))
            return false;
        value = truncated(x);
        if (looksLikeMilliseconds(x, static_cast<float>(minimum), static_cast<float>(maximum)))
        {
            value = truncated(x * 0.001f);
            return value <= maximum;
        }
        return true;
    }
    case Milliseconds:
    {
        if (contains(text, "ms", true))
            return readInteger(without(text, "ms", true), value);
        if (contains(text, "s", true))
        {
            if (!readNumber(without(text, "s", true), x))
                return false;
            // Scaling happens before truncation, so the fraction counts: "1.5 s" gives 1500.
            value = truncated(x * 1000.0f);
            return true;
        }
        return readInteger(text, value);
    }
    case Hertz:
    {
        if (contains(text, "kHz", false))
        {
            if (!readNumber(without(text, "kHz", false), x))
                return false;
            value = truncated(x * 1000.0f);
            return true;
        }
        if (contains(text, "Hz", false))
            return readInteger(without(text, "Hz", false), value);
        if (!readNumber(text, x))
            return false;
        value = truncated(x);
        if (maximum < minimum)
            return true;
        // As for float parameters, a number below the range is taken as kilohertz. The comparison
        // and the scaling use the float, so with a range of 20 to 20000 a typed 1.5 becomes 1500
        // and not 1000.
        if (x < static_cast<float>(minimum))
        {
            value = truncated(x * 1000.0f);
            return value <= maximum;
        }
        return true;
    }
    case MidiKey:
        // Base 3 matches keyName, where key 60 is "C3", so a key name that was shown reads back as
        // the same key.
        return parseKeyName(text, value, 3);
    default:
        return readInteger(text, value);
    }
}

} // namespace zeq
