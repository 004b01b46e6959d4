/*
 * Pins down the behaviour that the filters with key tracking share, by running the same tables
 * over a list of effect keys. It covers the cutoff formula, the voice events that retune a filter,
 * the shared parameter ids and descriptions, the lookup of parameters by name, and the reading and
 * writing of legacy XML. Effects are made by key and then compared with a second instance, with
 * the parameter registry or with a literal value. The XML tests depend on whether a document
 * counts as legacy, since that alone changes the default cutoff and the meaning of a tag.
 */
#include "engine/effects/filters/FilterConventions.h"

#include "engine/effects/filters/BiquadFilter.h"
#include "engine/effects/filters/CombFilter.h"
#include "engine/elements/ElementXml.h"
#include "engine/events/EventTypes.h"
#include "engine/filterparams/FilterParameters.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterRegistry.h"
#include "support/effectbench/EffectBench.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <limits>
#include <string>

using namespace zeq;
using namespace zeqtest;

namespace
{

// Several tests below loop over this list, so a key added here must satisfy them all: tracking,
// shared ids and the legacy cutoff. A filter without Q or without the 20 Hz rule also needs its
// exception there.
const char* const keyTrackingFilters[] = {"BiquadFilter", "OnePole", "IIRLFOFilter", "MoogFilter", "CombFilter",
                                          "Rez",          "SVF",     "Retro",        "SKF",        "XpanderFilter",
                                          "ARP4023",      "MS20"};

// The key-tracking filters that read no legacy cutoff.
bool readsLegacyCutoff(const std::string& key)
{
    // These six give false; any other string gives true, even a key that is not in the list above.
    for (const char* k : {"OnePole", "SVF", "SKF", "XpanderFilter", "ARP4023", "MS20"})
        if (key == k)
            return false;
    return true;
}

EngineEvent noteEvent(std::int32_t type, int note)
{
    EngineEvent e = makeEvent(type, 0);
    e.data1 = note;
    e.data2 = 100;
    return e;
}

// Copies the characters, so the result stays valid after a temporary String is gone and the test
// framework can compare and print it.
std::string text(const String& s)
{
    return std::string(s.c_str());
}

// Returns the tag of the first element inside the root, or an empty string if the text does not
// parse, has no root or has an empty root. The root name is written only after a successful parse,
// so on failure the caller's string keeps its old value.
std::string firstTag(const std::vector<char>& xml, std::string* root = nullptr)
{
    tinyxml2::XMLDocument document;
    if (document.Parse(xml.data(), xml.size()) != tinyxml2::XML_SUCCESS || document.FirstChildElement() == nullptr)
        return "";
    if (root != nullptr)
        *root = document.FirstChildElement()->Name();
    const tinyxml2::XMLElement* child = document.FirstChildElement()->FirstChildElement();
    return child != nullptr ? child->Name() : "";
}

} // namespace

TEST(FilterConventions, KeyTrackingMovesTheCutoffByTwelfthsOfAnOctavePerNote)
{
    struct Row
    {
        float freq, note, tracking, expected;
    };
    // The cutoff is freq * 2^((note - 60) * tracking / 12). Note 84 at half tracking counts as 12
    // semitones and doubles 1000 to 2000; note 81 is 21 semitones up, so 440 becomes 1479.98. The
    // last two rows show that the result is not limited to the parameter's range: 20 Hz at note 0
    // gives 0.625.
    const Row rows[] = {
        {1000.0f, 72.0f, 1.0f, 2000.0f}, {1000.0f, 48.0f, 1.0f, 500.0f},  {1000.0f, 84.0f, 0.5f, 2000.0f},
        {1000.0f, 60.0f, 1.0f, 1000.0f}, {1000.0f, 0.0f, 0.0f, 1000.0f},  {440.0f, 81.0f, 1.0f, 1479.977f},
        {20.0f, 0.0f, 1.0f, 0.625f},     {20000.0f, 127.0f, 1.0f, 958916.5f},
    };
    for (const Row& r : rows)
        EXPECT_NEAR(keyTrackedFrequency(r.freq, r.note, r.tracking), r.expected, r.expected * 2e-6f)
            << r.freq << " " << r.note << " " << r.tracking;
}

TEST(FilterConventions, TheLastVoiceStartOrReleaseRetunesTheFilter)
{
    struct Event
    {
        bool release;
        int note;
    };
    struct Row
    {
        float tracking;
        std::vector<Event> events;
        float sameAs; // the cutoff without tracking that renders the same
    };
    // Only the latest event counts, and a release counts as much as a start: starting 72 and then
    // releasing 48 leaves the cutoff at 500, not 2000.
    const Row rows[] = {
        {1.0f, {}, 1000.0f}, // note 60 at construction
        {1.0f, {{false, 72}}, 2000.0f},
        {1.0f, {{false, 48}}, 500.0f},
        {0.5f, {{false, 84}}, 2000.0f},
        {1.0f, {{false, 72}, {true, 48}}, 500.0f},
        {1.0f, {{false, 48}, {false, 72}}, 2000.0f},
        {0.0f, {{false, 100}}, 1000.0f},
    };
    for (const char* key : keyTrackingFilters)
        for (unsigned width : {1u, 2u, 3u})
            for (const Row& r : rows)
            {
                std::unique_ptr<BasicProcessingElement> tracked = createEffect(key);
                std::unique_ptr<BasicProcessingElement> plain = createEffect(key);
                ASSERT_NE(tracked, nullptr);
                ASSERT_NE(plain, nullptr);
                applyValues(*tracked, {{"Freq", 1000.0}, {"KeyTracking", r.tracking}});
                applyValues(*plain, {{"Freq", r.sameAs}});
                // Each element gets a rig of its own, with the same rate and width, so the two
                // differ only in how they arrive at their cutoff.
                BenchRig a(*tracked, 44100.0f, width, 512);
                BenchRig b(*plain, 44100.0f, width, 512);
                for (const Event& e : r.events)
                {
                    if (e.release)
                        tracked->releaseVoice(a.context, noteEvent(NoteOffEvent, e.note));
                    else
                        tracked->startVoice(a.context, noteEvent(NoteOnEvent, e.note));
                }
                const Channels in = benchNoise(width, 2000, 2);
                // The comparison is exact. Both sides must reach the same cutoff to the last bit,
                // which works because the rows move by whole octaves or not at all.
                EXPECT_EQ(a.render(in, {}), b.render(in, {}))
                    << key << " on " << width << " channels, tracking " << r.tracking << ", like " << r.sameAs;
            }
}

TEST(FilterConventions, TheFiltersBindTheSharedDescriptions)
{
    const auto& shared = filterParameterIds();
    for (const char* key : keyTrackingFilters)
    {
        std::unique_ptr<BasicProcessingElement> e = createEffect(key);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->getParameterIdByName("Freq"), shared[FilterFreq]) << key;
        EXPECT_EQ(e->getParameterIdByName("KeyTracking"), shared[FilterKeyTracking]) << key;
        // One Pole has no resonance, so its lookup must give 0 and not the shared id.
        const bool hasQ = std::string(key) != "OnePole";
        EXPECT_EQ(e->getParameterIdByName("Q"), hasQ ? shared[FilterQ] : 0u) << key;
        ParameterInfo<float>* freq = e->getFloatParameterInfo(shared[FilterFreq]);
        ASSERT_NE(freq, nullptr) << key;
        // Compares addresses: the element must refer to the registry's own description, and an
        // equal copy would fail.
        EXPECT_EQ(&freq->getDescription(), &ParameterRegistry::instance().findFloat(shared[FilterFreq])) << key;
        // 13000 Hz lies 58.6 semitones above 440 Hz, so the nearest note is 128. That is G#8 when
        // note 60 is called C3.
        EXPECT_EQ(text(freq->getDescription().valueToText(e.get(), 13000.0f)), "13.00 kHz (G#8)") << key;
    }
    // Each mode list is its element's own.
    EXPECT_NE(BiquadFilter::modeId(), CombFilter::modeId());
    EXPECT_EQ(text(ParameterRegistry::instance().getName(BiquadFilter::modeId())), "Mode");
}

TEST(FilterConventions, NameFallbackTakesOnlyTheExactSharedNames)
{
    struct Row
    {
        unsigned own;
        const char* name;
        unsigned expected;
    };
    // An id the element found itself wins over the name, as 77 shows. Otherwise only "Q" and
    // "Freq" match, with exact case; "KeyTracking" is not part of the fallback, and a null name
    // must give 0.
    const Row rows[] = {
        {0, "Q", filterQId()}, {0, "Freq", filterFreqId()}, {0, "freq", 0}, {0, "q", 0},        {0, "FREQ", 0},
        {0, "Cutoff", 0},      {0, "KeyTracking", 0},       {0, "", 0},     {0, nullptr, 0},     {77, "Q", 77},
    };
    for (const Row& r : rows)
        EXPECT_EQ(filterParameterIdByName(r.own, r.name), r.expected) << (r.name != nullptr ? r.name : "null");

    for (const char* key : {"BiquadFilter", "CombFilter"})
    {
        std::unique_ptr<BasicProcessingElement> e = createEffect(key);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->getParameterIdByName("Freq"), filterFreqId()) << key;
        EXPECT_EQ(e->getParameterIdByName("Q"), filterQId()) << key;
        EXPECT_NE(e->getParameterIdByName("Mode"), 0u) << key;
        for (const char* other : {"freq", "Cutoff", "q", "mode", "Resonance"})
            EXPECT_EQ(e->getParameterIdByName(other), 0u) << key << " " << other;
    }
}

TEST(FilterConventions, LegacyXmlWithoutAUsableFreqGetsTwentyHertz)
{
    struct Row
    {
        bool legacy; // a document other than "ZEQ4" is read as legacy XML
        const char* attributes;
        bool versioned;
        float freq;        // the filters with the legacy rule
        float onePoleFreq; // One Pole and SVF have none
    };
    // With no attributes, a legacy document gives 20 to the biquad and 1000 to One Pole. In a
    // current document both get 1000, with or without a version attribute.
    const Row rows[] = {
        {true, "", false, 20.0f, 1000.0f},
        {true, "Freq=\"abc\"", false, 20.0f, 1000.0f},
        {true, "Freq=\"440\"", false, 440.0f, 440.0f},
        {true, "Freq=\"5\"", false, 20.0f, 20.0f}, // read, then limited to the range
        {true, "", true, 20.0f, 1000.0f},           // a legacy document is legacy throughout
        {false, "", false, 1000.0f, 1000.0f},
        {false, "", true, 1000.0f, 1000.0f},
        {false, "Freq=\"abc\"", true, 1000.0f, 1000.0f},
        {false, "Freq=\"440\"", true, 440.0f, 440.0f},
    };
    for (const char* key : keyTrackingFilters)
        for (const Row& r : rows)
        {
            const std::string k(key);
            // The version attribute is named after the element, for example
            // BiquadFilterVersion="1".
            const std::string version = r.versioned ? " " + k + "Version=\"1\"" : "";
            const std::string xml = std::string(r.legacy ? "<TollicProgram>" : "<ZEQ4>") + "<" + k + " Q=\"0.5\" " +
                                    r.attributes + version + "/>" + (r.legacy ? "</TollicProgram>" : "</ZEQ4>");
            std::unique_ptr<BasicProcessingElement> e = createEffect(key);
            ASSERT_NE(e, nullptr);
            // A value that is neither 20 nor 1000 shows that loading really sets the cutoff and
            // does not just leave the old one.
            applyValues(*e, {{"Freq", 3000.0}});
            XmlLoadContext load;
            ASSERT_TRUE(Element::loadFromXmlText(*e, std::vector<char>(xml.begin(), xml.end()), load)) << xml;
            EXPECT_EQ(*readValue(*e, "Freq"), readsLegacyCutoff(k) ? r.freq : r.onePoleFreq) << xml;
        }
}

TEST(FilterConventions, LegacyTagsPickTheModeAndComeBackOnlyInTheExportForm)
{
    struct Row
    {
        const char* tag;
        const char* key;
        const char* storedMode; // what the attribute says; the tag wins
        int mode;
        const char* exported;
    };
    // In each row the stored mode disagrees with the tag, so the result tells which of the two was
    // used.
    const Row rows[] = {
        {"HPFBiQuad", "BiquadFilter", "2", 0, "HPFBiQuad"},
        {"LPFBiQuad", "BiquadFilter", "0", 1, "LPFBiQuad"},
        {"BandBiQuad", "BiquadFilter", "3", 2, "BandBiQuad"},
        {"NotchBiQuad", "BiquadFilter", "0", 3, "BiquadFilter"}, // a notch keeps its own key
        {"PlusCombFilter", "CombFilter", "1", 0, "PlusCombFilter"},
        {"MinusCombFilter", "CombFilter", "0", 1, "MinusCombFilter"},
    };
    for (const Row& r : rows)
    {
        const std::string xml = std::string("<") + r.tag + " Mode=\"" + r.storedMode + "\" Freq=\"700\"/>";
        tinyxml2::XMLDocument document;
        ASSERT_EQ(document.Parse(xml.c_str()), tinyxml2::XML_SUCCESS);
        // The node belongs to the document, which must stay alive for all the reads below.
        tinyxml2::XMLElement* node = document.FirstChildElement();

        // Read as current XML the tag picks nothing.
        std::unique_ptr<BasicProcessingElement> current = createEffect(r.key);
        XmlLoadContext load;
        // The highest possible version makes the reader treat the node as current XML; the -1
        // further down makes it legacy. The same node therefore gives two different modes.
        ASSERT_TRUE(current->readXml(*node, load, std::numeric_limits<int>::max()));
        EXPECT_EQ(*readValue(*current, "Mode"), std::stoi(r.storedMode)) << r.tag;

        std::unique_ptr<BasicProcessingElement> e = createEffect(r.key);
        ASSERT_TRUE(e->readXml(*node, load, -1)) << r.tag;
        EXPECT_EQ(*readValue(*e, "Mode"), r.mode) << r.tag;
        EXPECT_EQ(*readValue(*e, "Freq"), 700.0) << r.tag;

        XmlSaveContext normal;
        std::vector<char> saved;
        e->toXmlText(saved, normal);
        std::string root;
        // A normal save uses the current key, so HPFBiQuad comes back as BiquadFilter and the mode
        // has to travel in the attribute.
        EXPECT_EQ(firstTag(saved, &root), r.key) << r.tag;
        EXPECT_EQ(root, "ZEQ4");

        XmlSaveContext exporting;
        // Only this flag brings back the legacy root and, where the export has one for the mode,
        // the legacy tag.
        exporting.exportForm = true;
        std::vector<char> exported;
        e->toXmlText(exported, exporting);
        EXPECT_EQ(firstTag(exported, &root), r.exported) << r.tag;
        EXPECT_EQ(root, "TollicProgram");

        // The export read back as legacy XML keeps the mode.
        tinyxml2::XMLDocument again;
        ASSERT_EQ(again.Parse(exported.data(), exported.size()), tinyxml2::XML_SUCCESS);
        tinyxml2::XMLElement* child = again.FirstChildElement()->FirstChildElement();
        // The exported tag serves directly as a key, so the legacy names must be accepted by
        // createEffect too.
        std::unique_ptr<BasicProcessingElement> reread = createEffect(child->Name());
        ASSERT_NE(reread, nullptr) << r.tag;
        ASSERT_TRUE(reread->readXml(*child, load, -1));
        EXPECT_EQ(*readValue(*reread, "Mode"), r.mode) << r.tag;
        EXPECT_EQ(*readValue(*reread, "Freq"), 700.0) << r.tag;
    }
}
