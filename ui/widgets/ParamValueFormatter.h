#pragma once

#include "utils/text/String.h"

namespace zeq
{

class Element;

// Turns parameter values of the four kinds into text and back, in place of the description's
// own conversions. The base writes plain numbers ("%1" with six decimals for floats), "true" or
// "false", and Strings unchanged; it reads whole numbers only (a bool is an unsigned number, not
// 0 meaning true, so "true" does not read). Parsing reports whether the text was read; on
// failure the value is 0 (false, empty).
class ParamValueFormatter
{
public:
    virtual ~ParamValueFormatter() = default;

    virtual String formatFloat(const Element* element, float value);
    virtual String formatInt(const Element* element, int value);
    virtual String formatBool(const Element* element, bool value);
    virtual String formatString(const Element* element, const String& value);
    virtual bool parseFloat(const Element* element, const String& text, float& value);
    virtual bool parseInt(const Element* element, const String& text, int& value);
    virtual bool parseBool(const Element* element, const String& text, bool& value);
    virtual bool parseString(const Element* element, const String& text, String& value);
};

// Names of modulation sources: "@MIDI CC 74" reads as "MIDI CC 74"; other names are shown as
// they are.
class SourceParamFormatter : public ParamValueFormatter
{
public:
    String formatString(const Element* element, const String& value) override;
};

// Adjusts values a slider is about to take, by kind; the base leaves them alone.
class ParamValueValidator
{
public:
    virtual ~ParamValueValidator() = default;

    virtual void validateFloat(const Element* element, float& value);
    virtual void validateInt(const Element* element, int& value);
    virtual void validateBool(const Element* element, bool& value);
};

} // namespace zeq
