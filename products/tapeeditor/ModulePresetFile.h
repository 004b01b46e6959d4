#pragma once

#include "utils/files/Path.h"
#include "utils/text/String.h"

#include <tinyxml2.h>

#include <cstddef>
#include <cstdint>

#include <vector>

namespace zeq
{

class Element;
template <typename T> class ParameterDescription;

inline constexpr const char* presetRootTag = "ModulePreset";
inline constexpr const char* presetFileExtension = ".fxps";
inline constexpr const char* presetPathProperty = "PresetPath";
inline constexpr const char* tapePresetPathProperty = "TapePresetPath";

// What a preset sets: every saved parameter of the element, or only its tape machine.
enum class PresetScope
{
    Module,
    Tape
};

// The version that asks for no legacy conversion (the defaults, and states of this build).
inline constexpr int currentPresetVersion = 2147483647;

// The parameters a tape preset sets, by name, in their order.
const std::vector<String>& tapePresetParameterNames();

// The value a preset attribute gives a parameter; absent, unreadable (and for floats not finite)
// texts give the description's default. Ints and floats are clamped into a range that is not
// inverted; floats are not when keepSyncedValue holds (a tempo-syncable unit while the element
// follows the host tempo). "Hysteresis" read from a file older than version 1 is converted from
// its legacy scale first.
bool presetBoolValue(const ParameterDescription<bool>& description, const char* text);
int presetIntValue(const ParameterDescription<int>& description, const char* text);
float presetFloatValue(const ParameterDescription<float>& description, const char* text, int version,
                       bool keepSyncedValue);

// A fresh document with the root "ModulePreset" holding the element's XML, files the element
// references written relative to relativeBase (none when empty).
void writePresetDocument(tinyxml2::XMLDocument& document, Element& element, const Path& relativeBase);

// Writes the element into the file (paths relative to the file's folder). Nothing else changes.
bool savePresetFile(Element& element, const Path& file);

// A preset file read and checked: the element node it holds and its version attribute.
struct PresetDocument
{
    PresetDocument();

    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* node = nullptr;
    int version = 0;
};

// Reads the file into out and finds its element node; the version comes from the attribute
// "<typeKey>Version" (0 when absent or not an integer). False, with the reason in error, for a
// missing or unreadable file, text that is not XML, another root or a root without an element.
bool readPresetFile(const Path& file, const String& typeKey, PresetDocument& out, String* error = nullptr);

// The same for preset text in memory.
bool parsePresetText(const char* text, std::size_t size, const String& typeKey, PresetDocument& out,
                     String* error = nullptr);

// The checks after parsing: out.document holds the parsed text; source names it in messages.
bool findPresetNode(PresetDocument& out, const String& typeKey, const String& source,
                    String* error = nullptr);

// Applies one element node. Module scope: every saved, visible, unlocked parameter, the bools
// first (the node's own "SyncToHost" then decides which syncable values stay unclamped), never
// "Bypass"; "PresetPath" becomes path, "TapePresetPath" goes and the modified flag is cleared.
// Tape scope: only the tape parameters (tapeNames: a product's own set), without the sync
// exception; "TapePresetPath" becomes path. The element tree's lock is held throughout, so a render never
// sees half a preset. False, and nothing changed, when the node is of another element type.
bool applyPresetNode(Element& element, tinyxml2::XMLElement& node, int version, const Path& path,
                     PresetScope scope, String* error = nullptr,
                     const std::vector<String>& tapeNames = tapePresetParameterNames());

// Reads and applies a preset file; on failure the element keeps everything.
bool loadPresetFile(Element& element, const Path& file, PresetScope scope, String* error = nullptr);

// The XML of a fresh element of the type under a root "Module" in document: the defaults as a
// preset node. Null for a type the element registry does not know.
tinyxml2::XMLElement* writeDefaultsNode(tinyxml2::XMLDocument& document, const String& typeKey);

// Resets what the scope handles to the element type's defaults (locked parameters kept) and
// sets the scope's path property to an empty value.
bool applyPresetDefaults(Element& element, PresetScope scope);

} // namespace zeq
