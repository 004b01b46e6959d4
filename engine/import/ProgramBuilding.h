#pragma once

#include "utils/text/String.h"

#include <cstdint>

namespace zeq
{

class Element;
class ElementLoadListener;
class ProcessingElement;

// Helpers shared by the program importers: parameters set by their registered names on a tree that
// is being built (detached, immediate setters), connections with the importers' fixed options, and
// elements created by type key. Each setter does nothing when the element lacks the parameter.

unsigned parameterIdOf(const Element& element, const char* name);
bool setFloatByName(Element& element, const char* name, float value);
bool setIntByName(Element& element, const char* name, int value);
// For a value that may lie outside the parameter's range, or outside int's (a sum of fields read
// unchecked from a file): clamped into the parameter's range first.
bool setIntInRangeByName(Element& element, const char* name, std::int64_t value);
bool setBoolByName(Element& element, const char* name, bool value);
bool setStringByName(Element& element, const char* name, const String& value);

// A modulation connection (fixed, mode 0, no mapper, not inverted) on the named parameter; an
// empty connection name lets the element number it. Nothing when the parameter is not modulatable.
void connectByName(Element& element, const String& connectionName, const char* parameter,
                   const String& source, float ratio);
void connectById(Element& element, const String& connectionName, unsigned parameterId,
                 const String& source, float ratio);

// A new element of a registered type key (null when the type is not registered), told to the
// listener when one is given.
Element* createByKey(const String& key, ElementLoadListener* listener);
// Tells the listener about an element the builder made.
void notifyCreated(ElementLoadListener* listener, Element& element);

} // namespace zeq
