/*
 * Supplies the default conversions between parameter values and text, one pair per value kind,
 * plus a variant for MIDI source names and validators that change nothing. The element argument is
 * ignored throughout; it is there for overrides whose text depends on the element.
 */
#include "ui/widgets/ParamValueFormatter.h"

namespace zeq
{

String ParamValueFormatter::formatFloat(const Element*, float value)
{
    return String("%1").argFloat(value);
}

String ParamValueFormatter::formatInt(const Element*, int value)
{
    return String("%1").argInt(value);
}

String ParamValueFormatter::formatBool(const Element*, bool value)
{
    return String(value ? "true" : "false");
}

String ParamValueFormatter::formatString(const Element*, const String& value)
{
    return value;
}

bool ParamValueFormatter::parseFloat(const Element*, const String& text, float& value)
{
    bool ok = false;
    // The output is written even when reading fails, so callers must check the result before using
    // it.
    value = text.toFloat(&ok);
    return ok;
}

bool ParamValueFormatter::parseInt(const Element*, const String& text, int& value)
{
    bool ok = false;
    value = text.toInt(&ok);
    return ok;
}

bool ParamValueFormatter::parseBool(const Element*, const String& text, bool& value)
{
    bool ok = false;
    // "0" gives false and "2" gives true.
    value = text.toUInt(&ok) != 0;
    return ok;
}

bool ParamValueFormatter::parseString(const Element*, const String& text, String& value)
{
    value = text;
    return true;
}

String SourceParamFormatter::formatString(const Element*, const String& value)
{
    static const String prefix("@MIDI CC ");
    if (!value.startsWith(prefix))
        return value;
    return String("MIDI CC %1").argUInt(value.mid(prefix.length()).toUInt());
}

// Values come by reference, so an override corrects them in place.
void ParamValueValidator::validateFloat(const Element*, float&) {}
void ParamValueValidator::validateInt(const Element*, int&) {}
void ParamValueValidator::validateBool(const Element*, bool&) {}

} // namespace zeq
