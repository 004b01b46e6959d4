/*
 * Registers the three filter parameters and converts cutoff frequencies to and from text.
 * Registration runs once and stores the identifier of each parameter in a shared array, which
 * filterParameterIds hands out. The frequency parameter carries formatter and parser hooks that
 * forward to formatFrequency and parseFrequency, and both lean on the MIDI note names so that a
 * pitch can be shown or typed.
 */
#include "engine/filterparams/FilterParameters.h"
#include "engine/elements/ParameterTables.h"

#include "engine/events/MidiNames.h"
#include "engine/parameters/ParameterDescription.h"
#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/ParameterRegistry.h"

#include <boost/make_shared.hpp>

#include <cmath>
#include <mutex>

namespace zeq
{

namespace
{

// Indexed by FilterFreq, FilterQ and FilterKeyTracking; the entries are zero until registration
// has filled them.
std::array<std::uint32_t, 3> ids{};


// Removes every occurrence of what, ignoring case; true when there was one.
bool removeAll(String& text, const char* what)
{
    if (!text.indexOf(what, 0, false))
        return false;
    text = text.replace(String(what), String(""), true);
    return true;
}

} // namespace

void registerFilterParameters()
{
    static std::once_flag once;
    // Later calls do nothing, and a thread arriving during the first call waits until the
    // identifiers are stored.
    std::call_once(once,
                   []
                   {
                       ParameterRegistry& registry = ParameterRegistry::instance();

                       ParameterDescription<float> freq(String("Freq"), 1000.0f, {20.0f, 20000.0f}, Hertz, 7,
                                                        boost::make_shared<LogMapper>(
                                                            ParameterRange<float>{20.0f, 20000.0f}, 0.0),
                                                        false, false, 32);
                       freq.formatter = [](const ParameterOwner* element, float hz)
                       { return formatFrequency(element, hz); };
                       freq.parser = [](const ParameterOwner* element, const String& text, float& hz)
                       { return parseFrequency(element, text, hz); };
                       ids[FilterFreq] = registry.registerFloat(freq);

                       ParameterDescription<float> q(String("Q"), 0.0f, {0.0f, 1.0f}, NormalizedPercent, 0, {},
                                                     false, false, 32);
                       q.displayName = String("Resonance");
                       ids[FilterQ] = registry.registerFloat(q);

                       ParameterDescription<float> tracking(String("KeyTracking"), 0.0f, {0.0f, 1.0f},
                                                            NormalizedPercent, 0, {}, false, false, 32);
                       tracking.displayName = String("Key Tracking");
                       tracking.descriptionText = String(
                           "Filter key tracking relative to C3. if C4 is played with KeyTracking at 100%, the "
                           "filter freq will be one octave higher than the parameters value. Tune the filter "
                           "freq to C3 for the filter freq to follow the note's frequency");
                       ids[FilterKeyTracking] = registry.registerFloat(tracking);
                   });
}

const std::array<std::uint32_t, 3>& filterParameterIds()
{
    // This comes before the return because callers get a reference to the shared array and may
    // read it at once.
    registerParameterTables();
    return ids;
}

String formatFrequency(const ParameterOwner*, float hz)
{
    String text = hz >= 1000.0f ? String("%1 kHz").argFloat(hz * 0.001f, 2) : String("%1 Hz").argFloat(hz, 1);
    const float semitones = 12.0f * std::log2(hz / 440.0f);
    const float fromNoteZero = semitones + 69.0f;
    // Truncated toward zero, as the range test reads it.
    if (std::isfinite(fromNoteZero) && std::trunc(fromNoteZero) >= 0.0f && std::trunc(fromNoteZero) <= 127.0f)
    {
        // Adding a half before floor rounds to the nearest note: 440 Hz gives 69, "A3", and 1000
        // Hz gives 83.71, so 83, "B4".
        const int note = static_cast<int>(std::floor(semitones + 69.5f));
        text += String(" (%1)").arg(midiNoteName(note, true));
    }
    return text;
}

bool parseFrequency(const ParameterOwner*, const String& text, float& hz)
{
    String rest = text;
    bool ok = false;
    // The longest unit goes first, since "kHz" also contains "Hz" and "k"; testing "Hz" first
    // would leave a stray "k" in front of the conversion. "1.5 kHz" becomes 1500.
    if (removeAll(rest, "kHz"))
    {
        hz = rest.toFloat(&ok) * 1000.0f;
        return ok;
    }
    if (removeAll(rest, "Hz"))
    {
        hz = rest.toFloat(&ok);
        return ok;
    }
    if (removeAll(rest, "k"))
    {
        hz = rest.toFloat(&ok) * 1000.0f;
        return ok;
    }
    // A bare number is tried before a note name, so "60" means 60 Hz and not note 60.
    hz = rest.toFloat(&ok);
    if (ok)
        return true;
    int note = 0;
    if (parseMidiNoteName(text.trimmed(), 3, note))
    {
        // Equal temperament from note 69 at 440 Hz: "C3" is note 60, nine semitones lower, about
        // 261.6 Hz. Nothing is clamped to the parameter's range here, so "C-2" gives about 8.2 Hz.
        hz = static_cast<float>(440.0 * std::pow(2.0, (note - 69) / 12.0));
        return true;
    }
    return false;
}

ZEQ_PARAMETER_TABLE(SvfCore, &registerFilterParameters);

} // namespace zeq
