#pragma once

#include "utils/files/Path.h"
#include "utils/text/String.h"

#include <tinyxml2.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace zeq
{

class Element;
class SamplePrompt;
class Volume;
class XmlLoadContext;

// Given by the caller of a load: may refuse elements, and sees each parsed element file.
class ElementLoadListener
{
public:
    virtual ~ElementLoadListener() = default;
    // Asked at the start of every readXml; false makes that element skip reading.
    virtual bool acceptElement(Element& element, XmlLoadContext& context, int version) = 0;
    // Called once per element file, after parsing and before any element is read.
    virtual void documentParsed(tinyxml2::XMLDocument& document) = 0;
    // Told of every element an importer builds outside element XML (its result is not asked for).
    virtual void onElement(Element& element) { (void)element; }

    // Reports the parsed document to the listener and lets the walk go on.
    class Visitor : public tinyxml2::XMLVisitor
    {
    public:
        explicit Visitor(ElementLoadListener& target) : listener(target) {}
        bool VisitEnter(const tinyxml2::XMLDocument& document) override;

    private:
        ElementLoadListener& listener;
    };
};

// One volume that a saved document depends on: the volume itself, or only the path of its
// container file.
struct NeededVolume
{
    Volume* volume = nullptr;
    Path storedPath;
};

// What every writeXml receives.
class XmlSaveContext
{
public:
    bool exportForm = false; // the other sampler's program form, root "TollicProgram"
    std::map<String, NeededVolume> neededVolumes;

    // Referenced files (samples, scripts, impulse files).
    bool processReferencedFiles = false;
    bool copyTest = false; // copy files of volumes whose last capability byte is clear
    Path targetFolder;
    bool storeRelative = false;
    Path relativeBase;

    // Sample oscillators write their playback options even while they follow the sample's.
    bool forcePlaybackOptions = false;

    // Asks the user about files while saving (unsaved sample edits, temporary samples); null for
    // saves that must not ask (a host's state save, tests, headless runs), which decline.
    SamplePrompt* prompt = nullptr;

    // When not empty, connections are saved only when their source's path contains it.
    String elementPathFilter;

    // Copies made during this save, by source path, so one file referenced twice is copied once,
    // and the destinations whose copy failed, so each is reported once.
    std::map<String, Path> copiedFiles;
    std::set<String> failedCopies;
};

// What every readXml receives.
class XmlLoadContext
{
public:
    Path baseFolder;             // relative references resolve against it
    bool readConnections = true; // read modulation connections
    ElementLoadListener* listener = nullptr;

    // The document's streaming choice for sample oscillators outside a program, when it has one.
    bool hasStreaming = false;
    bool streaming = false;
    // Documents of older versions play their "Standard" interpolation as "Best".
    bool upgradeInterpolation = false;

    // The "NeededFS" search for a moved container file stops after this many folders visited.
    int neededVolumeSearchLimit = 2000;
};

// Locale-independent number texts of the element XML: "%.8g" for floats, "%d" for ints, and
// readers with the prefix rules of "%f" and "%d".
String formatXmlFloat(float value);
String formatXmlInt(int value);
std::optional<float> parseXmlFloat(const char* text);
std::optional<int> parseXmlInt(const char* text);
// Doubles the same way, with "%.17g" (what the XML library's own setter writes, but always with
// '.'), and "%lf"'s prefix rules.
String formatXmlDouble(double value);
std::optional<double> parseXmlDouble(const char* text);

} // namespace zeq
