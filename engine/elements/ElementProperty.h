/*
 * Holds an element property as text plus a flag telling whether it was set; the typed readers
 * convert the text on each call and return the caller's fallback while the flag is off.
 */
#pragma once

#include "utils/text/String.h"

#include <cstdint>

namespace zeq
{

// The value of one named element property. Persistent properties are written into the
// element's XML.
struct ElementProperty
{
    ElementProperty() = default;
    explicit ElementProperty(const String& text, bool set = true, uint8_t persist = 0)
        : value(text), isSet(set), persistent(persist)
    {
    }

    String valueOr(const String& fallback) const { return isSet ? value : fallback; }
    bool asBool(bool fallback) const { return isSet ? value.toInt() > 0 : fallback; }
    int asInt(int fallback) const { return isSet ? value.toInt() : fallback; }
    float asFloat(float fallback) const { return isSet ? value.toFloat() : fallback; }
    double asDouble(double fallback) const { return isSet ? value.toDouble() : fallback; }
    // Leaves persistent untouched, so a cleared property keeps that setting for its next value.
    void clear()
    {
        value = String();
        isSet = false;
    }

    String value;
    bool isSet = false;
    uint8_t persistent = 0;
};

} // namespace zeq
