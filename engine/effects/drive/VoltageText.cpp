/*
 * Converts an input level between volts and its text. useVoltageText installs two lambdas that
 * capture nothing and forward to the free functions, so a description depends on no shared state.
 */
#include "engine/effects/drive/VoltageText.h"

namespace zeq
{

String formatVoltage(float value)
{
    if (value >= 1.0f)
        return String("%1 V").arg(String::numberFloat(value, 2, 'f'));
    // The cast cuts toward zero instead of rounding: 0.2996 V becomes 299.6 and reads "299 mV".
    return String("%1 mV").arg(static_cast<int>(value * 1000.0f));
}

bool parseVoltage(const String& text, float& value)
{
    value = 0.0f;
    bool ok = false;
    float number = 0.0f;
    if (text.indexOf("mv", 0, false))
    {
        number = text.replace(String("mV"), String(""), true).trimmed().toFloat(&ok);
        number *= 0.001f;
    }
    else if (text.indexOf("v", 0, false))
        number = text.replace(String("V"), String(""), true).trimmed().toFloat(&ok);
    else
    {
        number = text.trimmed().toFloat(&ok);
        if (number > 2.0f)
            number *= 0.001f;
    }
    if (!ok)
        return false;
    // Written only after a successful conversion, so a failed one leaves the 0 stored at the
    // start.
    value = number;
    return true;
}

void useVoltageText(ParameterDescription<float>& description)
{
    description.formatter = [](const ParameterOwner*, float v) { return formatVoltage(v); };
    description.parser = [](const ParameterOwner*, const String& text, float& v) { return parseVoltage(text, v); };
}

} // namespace zeq
