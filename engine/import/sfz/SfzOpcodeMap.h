#pragma once

#include "utils/text/String.h"

#include <map>
#include <string>

namespace zeq
{

// The opcodes of one SFZ section as written: name to value text, names compared byte-wise (so
// case-sensitive). Storing a present name replaces its value. The readers never fail: a value
// that does not parse reads as 0.
class SfzOpcodeMap
{
public:
    void set(const String& name, const String& value) { values[std::string(name.view())] = value; }
    bool contains(const char* name) const { return values.find(name) != values.end(); }
    bool isEmpty() const noexcept { return values.empty(); }
    void clear() noexcept { values.clear(); }
    std::size_t size() const noexcept { return values.size(); }

    // The value text, or the null String when absent.
    String getString(const char* name) const;
    // A decimal number with '.' in every locale; 0 when absent or when the text is not a number.
    float getFloat(const char* name) const;
    // A base-10 integer with optional sign and surrounding blanks; fallback when absent, 0 when
    // the text is not a whole integer ("50.5" reads 0).
    int getInt(const char* name, int fallback) const;
    // An integer, or a note name with middle C at octave 4 ("c4" 60, "a-1" 9, "c#" 61); a known
    // name followed by text that does not start with a digit reads as its bare semitone; 0 for
    // anything else and when absent.
    int getNote(const char* name) const;

private:
    std::map<std::string, String, std::less<>> values;
};

// Clears the map and stores the default opcodes every region sees unless a section overrides them.
void resetSfzDefaults(SfzOpcodeMap& map);

} // namespace zeq
