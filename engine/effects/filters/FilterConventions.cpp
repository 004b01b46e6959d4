/*
 * Gives filter effects one set of shared parameter ids, a key-tracked cutoff and both directions
 * of legacy XML handling. The read helpers act only on version -1 and write straight to the
 * element, while the write helper acts only in the export form. Both tag helpers scan the caller's
 * table and stop at the first match, so row order decides between duplicates.
 */
#include "engine/effects/filters/FilterConventions.h"

#include "engine/elements/ElementXml.h"
#include "engine/filterparams/FilterParameters.h"

#include <tinyxml2.h>

#include <cmath>
#include <cstring>

namespace zeq
{

unsigned filterFreqId()
{
    return filterParameterIds()[FilterFreq];
}

unsigned filterQId()
{
    return filterParameterIds()[FilterQ];
}

unsigned filterKeyTrackingId()
{
    return filterParameterIds()[FilterKeyTracking];
}

float keyTrackedFrequency(float freq, float note, float keyTracking) noexcept
{
    // At full tracking, freq 1000 and note 72 give an exponent of 12 x 0.083333336, about 1, so
    // the result is about 2000.
    return freq * std::exp2((note - 60.0f) * keyTracking * 0.083333336f);
}

unsigned filterParameterIdByName(unsigned own, const char* name)
{
    // A nonzero own id wins over the shared names; the null test must come before strcmp, which
    // needs a real string.
    if (own != 0 || name == nullptr)
        return own;
    if (std::strcmp(name, "Q") == 0)
        return filterQId();
    if (std::strcmp(name, "Freq") == 0)
        return filterFreqId();
    return 0;
}

void applyLegacyFrequency(Element& element, const tinyxml2::XMLElement& node, int version)
{
    if (version != -1)
        return;
    if (!parseXmlFloat(node.Attribute("Freq")))
        element.setFloatParameter(filterFreqId(), legacyFilterFrequency);
}

void applyLegacyModeTag(Element& element, const tinyxml2::XMLElement& node, int version, unsigned modeId,
                        std::span<const LegacyModeTag> tags)
{
    if (version != -1)
        return;
    for (const LegacyModeTag& t : tags)
        if (std::strcmp(node.Name(), t.tag) == 0)
        {
            element.setIntParameter(modeId, t.mode);
            return;
        }
}

void writeLegacyModeTag(tinyxml2::XMLElement& parent, const XmlSaveContext& context, int mode,
                        std::span<const LegacyModeTag> tags)
{
    if (!context.exportForm)
        return;
    // This finds the right element only while nothing else has been appended to parent since it
    // was written.
    tinyxml2::XMLElement* node = parent.LastChildElement();
    if (node == nullptr)
        return;
    for (const LegacyModeTag& t : tags)
        if (t.mode == mode)
        {
            node->SetName(t.tag);
            return;
        }
}

} // namespace zeq
