#pragma once

#include "engine/processing/ProcessingElement.h"
#include "utils/render/EngineEvent.h"

#include <span>

namespace tinyxml2
{
class XMLElement;
}

namespace zeq
{

class XmlSaveContext;

// What the filter effects share beyond every effect: the shared "Freq", "Q" and "KeyTracking"
// ids, key tracking, the name fallback, the legacy cutoff and the legacy mode tags.

unsigned filterFreqId();
unsigned filterQId();
unsigned filterKeyTrackingId();

// The lowest "Freq" of the filters, given to legacy XML without a usable cutoff.
inline constexpr float legacyFilterFrequency = 20.0f;

// The cutoff moved by the note: freq x 2^((note - 60) x keyTracking / 12), in single precision
// (note 60 leaves it, one octave per 12 notes at full tracking). Each filter limits it after.
float keyTrackedFrequency(float freq, float note, float keyTracking) noexcept;

// The voice's note into the state the element renders with in this context, which then
// recomputes its coefficients. State has the float `note` and the bool `dirty`.
template <class State>
void takeVoiceNote(ProcessingElement& element, RenderContext& context, const EngineEvent& event)
{
    if (ProcessingElementState* state = element.renderStateFor(context))
    {
        State& s = static_cast<State&>(*state);
        s.note = static_cast<float>(event.data1);
        s.dirty = true;
    }
}

// After the element's own lookup gave `own`: 0 stays 0 unless the name is exactly "Q" or
// "Freq", which give the shared ids.
unsigned filterParameterIdByName(unsigned own, const char* name);

// Legacy XML (version -1) without a "Freq" that reads as a number gets the legacy cutoff, set
// at once.
void applyLegacyFrequency(Element& element, const tinyxml2::XMLElement& node, int version);

// A mode that older files stored as a type key of its own.
struct LegacyModeTag
{
    const char* tag;
    int mode;
};

// Legacy XML (version -1) stored under one of the tags takes that tag's mode, set at once on the
// int parameter modeId; other tags leave the mode as read.
void applyLegacyModeTag(Element& element, const tinyxml2::XMLElement& node, int version, unsigned modeId,
                        std::span<const LegacyModeTag> tags);

// In the export form the element just written (the last child of parent) is renamed to the tag
// of its mode; a mode without a tag keeps the type key. The normal save is left alone.
void writeLegacyModeTag(tinyxml2::XMLElement& parent, const XmlSaveContext& context, int mode,
                        std::span<const LegacyModeTag> tags);

} // namespace zeq
