/*
 * Turns control values into display text and typed text back into values. The parsers return false
 * for text they can't read and then leave the output as it was; they don't check the range of what
 * they read.
 */
#include "engine/effects/delay/MatrixDelayTexts.h"

#include <string>

namespace zeq
{

namespace
{

const char* const degreeSign = "\xC2\xB0";

bool readNumber(const std::string& text, float& out)
{
    bool ok = false;
    const float v = String(text).trimmed().toFloat(&ok);
    if (!ok)
        return false;
    out = v;
    return true;
}

} // namespace

String ratioText(float v)
{
    if (v == 0.0f)
        return String("Same");
    // The text shows the factor and not the stored value: 0.25 reads "R x 0.75", -0.25 reads "L x
    // 0.75".
    if (v > 0.0f)
        return String("R x %1").argFloat(1.0f - v, 2, 'f');
    return String("L x %1").argFloat(1.0f + v, 2, 'f');
}

bool parseRatio(const String& text, float& out)
{
    const std::string s = text.toStdString();
    float x = 0.0f;
    if (s.rfind("R x", 0) == 0)
    {
        if (!readNumber(s.substr(3), x))
            return false;
        out = 1.0f - x;
        return true;
    }
    if (s.rfind("L x", 0) == 0)
    {
        if (!readNumber(s.substr(3), x))
            return false;
        out = x - 1.0f;
        return true;
    }
    if (s == "Same")
    {
        out = 0.0f;
        return true;
    }
    if (!readNumber(s, x))
        return false;
    // Without a side letter the sign picks the side: 0.75 gives 0.25 and -0.75 gives -0.25.
    out = x >= 0.0f ? 1.0f - x : -x - 1.0f;
    return true;
}

String degreesText(float v)
{
    return String("%1").argFloat(v, 1, 'f') + String(degreeSign);
}

bool parseDegrees(const String& text, float& out)
{
    std::string s = text.toStdString();
    const std::size_t sign = s.find(degreeSign);
    if (sign != std::string::npos)
        s = s.substr(0, sign);
    return readNumber(s, out);
}

String rotationSideText(float v)
{
    if (v == 0.0f)
        return String("None");
    // 0.5 reads 22.5 with " R", -0.5 reads -22.5 with " L".
    return String("%1").argFloat(v * 45.0f, 1, 'f') + String(degreeSign) + String(v > 0.0f ? " R" : " L");
}

bool parseRotationSide(const String& text, float& out)
{
    const std::string s = text.toStdString();
    if (s == "None")
    {
        out = 0.0f;
        return true;
    }
    float x = 0.0f;
    std::size_t letter = s.find('R');
    if (letter == std::string::npos)
        letter = s.find('L');
    if (letter != std::string::npos)
    {
        const std::size_t sign = s.find(degreeSign);
        // The number ends at the degree sign, or at the side letter when there is no sign or the
        // text before it can't be read, so "22.5 R" gives 0.5 too.
        const bool read = (sign != std::string::npos && readNumber(s.substr(0, sign), x)) ||
                          readNumber(s.substr(0, letter), x);
        if (!read)
            return false;
    }
    else if (!readNumber(s, x))
        return false;
    out = x / 45.0f;
    return true;
}

String percentText(float v)
{
    return String("%1 %").argFloat(v * 100.0f, 1, 'f');
}

} // namespace zeq
