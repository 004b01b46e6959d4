/*
 * Turns the echo's row list into its parameter table and finds a head's four parameters by number,
 * beside the value texts and their readings. The lookups are plain arithmetic on the enum, so they
 * hold only while each head's four rows stay together and in order.
 */
#include "engine/omblix/OmblixParameters.h"

#include "engine/omblix/OmblixProcessor.h"
#include "engine/parameters/TempoSync.h"
#include "engine/tapeprocessor/TapeValueTexts.h"

namespace zeq
{

namespace
{

// The rows of one head follow each other: delay, sync multiple, level, pan.
constexpr OmblixParam headRow(std::size_t head, int offset) noexcept
{
    // A head past the last counts as head 3 instead of running into the rows that follow. Head 2
    // with offset 1 gives Delay1 + 9, which is DelaySync3.
    const std::size_t h = head < omblixHeadCount ? head : omblixHeadCount - 1;
    return static_cast<OmblixParam>(static_cast<int>(OmblixParam::Delay1) + 4 * static_cast<int>(h) + offset);
}
static_assert(headRow(3, 3) == OmblixParam::Pan4);

} // namespace

ZEQ_TAPE_PARAMETER_SET(omblix, OmblixProcessor, ZEQ_OMBLIX_PARAMETERS);
ZEQ_PARAMETER_TABLE(OmblixProcessor, &registerTapeParameterSet<omblixParameters>);

OmblixParam omblixDelayParam(std::size_t head) noexcept
{
    return headRow(head, 0);
}

OmblixParam omblixDelaySyncParam(std::size_t head) noexcept
{
    return headRow(head, 1);
}

OmblixParam omblixLevelParam(std::size_t head) noexcept
{
    return headRow(head, 2);
}

OmblixParam omblixPanParam(std::size_t head) noexcept
{
    return headRow(head, 3);
}

String omblixFeedbackHeadText(int value)
{
    return tapeChoiceText(value, {"Head 1", "Head 2", "Head 3", "Head 4", "Last"});
}

String omblixSyncNoteText(int value)
{
    return tempoSyncValueName(value);
}

bool omblixSyncNoteFromText(const String& text, int& value)
{
    bool found = false;
    const int index = tempoSyncIndexFromName(text, &found);
    if (found)
        value = index;
    return found;
}

String omblixMultiplierText(const ParameterOwner*, float value)
{
    return String("x ") + String::numberFloat(value, 2);
}

bool omblixMultiplierFromText(const String& text, float& value)
{
    // The prefix is optional: "x 2.50" and "2.50" both read as 2.5. The range is not checked here.
    const String number = text.startsWith(String("x ")) ? text.mid(2) : text;
    bool ok = false;
    const float v = number.toFloat(&ok);
    if (ok)
        value = v;
    return ok;
}

} // namespace zeq
