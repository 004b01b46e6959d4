/*
 * Checks how an element is turned into XML and read back, from single numbers up to files on disk.
 * The helpers writeNode and readNode run the writer and the reader on one node held in memory, and
 * the tests then compare text or look at the states of a TestElement. Later tests use the
 * file-level calls, which put a root around the node. Parameter ids come from testIds, which
 * registers them once for the whole program. The setter log is static as well, so a test that
 * reads it has to clear it first.
 */
#include "TestElements.h"

#include "engine/elements/ElementXml.h"
#include "utils/files/VFSHolder.h"

#include "support/CommaLocale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace zeq;
using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;
using zeq::test::PlainElement;
using zeq::test::TestElement;
using zeq::test::testIds;

namespace
{

// The element's node as text, under a throw-away root.
std::string writeNode(Element& e, XmlSaveContext& context)
{
    XMLDocument doc;
    XMLElement* root = doc.NewElement("Root");
    doc.InsertEndChild(root);
    e.writeXml(*root, context);
    // With no file the printer collects its text in memory, and compact mode leaves out line
    // breaks and indents, so tests can compare whole nodes as one string.
    tinyxml2::XMLPrinter printer(nullptr, true);
    root->FirstChildElement()->Accept(&printer);
    return printer.CStr();
}

// For tests that need no special save settings; the context lives only for this call.
std::string writeNode(Element& e)
{
    XmlSaveContext context;
    return writeNode(e, context);
}

// The default version is the largest int, which lets the version stored in the node through; -1
// stands for the legacy form. The result is that of readXml, so callers wrap the call in
// ASSERT_TRUE.
bool readNode(Element& e, const char* text, int version = 2147483647, bool connections = true)
{
    XMLDocument doc;
    // EXPECT and not ASSERT, because ASSERT returns without a value and can't be used in a
    // function that returns bool.
    EXPECT_EQ(doc.Parse(text), tinyxml2::XML_SUCCESS);
    XmlLoadContext context;
    context.readConnections = connections;
    return e.readXml(*doc.FirstChildElement(), context, version);
}

// Walks the linked list of attributes of the first element, so the names come back in document
// order and a test can check the order itself.
std::vector<std::string> attributeNames(const std::string& text)
{
    XMLDocument doc;
    doc.Parse(text.c_str());
    std::vector<std::string> out;
    for (const auto* a = doc.FirstChildElement()->FirstAttribute(); a != nullptr; a = a->Next())
        out.push_back(a->Name());
    return out;
}

using zeqtest::CommaLocale;

} // namespace

TEST(ElementXml, NumberTexts)
{
    EXPECT_EQ(formatXmlFloat(0.5f).toStdString(), "0.5");
    // Eight digits are enough here to read the same float back, while 0.1f has to stay 0.1 and not
    // show its binary error as 0.100000001.
    EXPECT_EQ(formatXmlFloat(1.0f / 3.0f).toStdString(), "0.33333334");
    EXPECT_EQ(formatXmlFloat(0.1f).toStdString(), "0.1");
    EXPECT_EQ(formatXmlFloat(1e20f).toStdString(), "1e+20");
    EXPECT_EQ(formatXmlFloat(-2.0f).toStdString(), "-2");
    EXPECT_EQ(formatXmlInt(-5).toStdString(), "-5");

    struct FloatCase
    {
        const char* text;
        bool parses;
        float value;
    };
    // Leading spaces and one sign are accepted and parsing stops at the first character that
    // doesn't fit, so "7.0abc" gives 7. Text with no number at its start, such as "abc", "" or
    // "--1", gives no value.
    const FloatCase floats[] = {{"0.5", true, 0.5f},    {"  -1.25", true, -1.25f}, {"+3", true, 3.0f},
                                {"7.0abc", true, 7.0f}, {"abc", false, 0.0f},      {"", false, 0.0f},
                                {"1e3", true, 1000.0f}, {"--1", false, 0.0f},      {".5", true, 0.5f}};
    for (const auto& c : floats)
    {
        auto v = parseXmlFloat(c.text);
        EXPECT_EQ(v.has_value(), c.parses) << c.text;
        // A failed EXPECT doesn't end the test, so this check keeps an empty result from being
        // dereferenced.
        if (v && c.parses)
        {
            EXPECT_FLOAT_EQ(*v, c.value) << c.text;
        }
    }
    EXPECT_FALSE(parseXmlFloat(nullptr).has_value());
    // Too large for a float but still a number: the result has a value, and that value is
    // infinity.
    EXPECT_TRUE(std::isinf(*parseXmlFloat("1e60")));

    struct IntCase
    {
        const char* text;
        bool parses;
        int value;
    };
    // "3.9" gives 3 because reading stops at the point. One above the largest int fails instead of
    // wrapping, while the smallest int still parses. It is written as -2147483647 - 1 since
    // 2147483648 alone doesn't fit an int.
    const IntCase ints[] = {{"12", true, 12},         {" -7", true, -7},
                            {"+4", true, 4},          {"3.9", true, 3},
                            {"x1", false, 0},         {"true", false, 0},
                            {"2147483648", false, 0}, {"-2147483648", true, -2147483647 - 1}};
    for (const auto& c : ints)
    {
        auto v = parseXmlInt(c.text);
        EXPECT_EQ(v.has_value(), c.parses) << c.text;
        if (v && c.parses)
        {
            EXPECT_EQ(*v, c.value) << c.text;
        }
    }
}

TEST(ElementXml, WriterOrderAndVersion)
{
    TestElement e(String("Wendrel"));
    e.version = 1;
    e.setFloatParameter(testIds().gain, 1.0f / 3.0f);
    const std::string text = writeNode(e);
    // "Name" first, every parameter with the saved flag in id order (a computed one too, which the
    // reader skips), the version last.
    EXPECT_EQ(attributeNames(text),
              (std::vector<std::string>{"Name", "SyncToHost", "Gain", "Mode", "On", "Label", "Time", "Free",
                                        "Computed", "TestElementVersion"}));
    // Bools are written as 0 and 1. Only Gain was changed, so the other values are the defaults,
    // and Computed shows the 7 its getter returns.
    EXPECT_EQ(text, "<TestElement Name=\"Wendrel\" SyncToHost=\"0\" Gain=\"0.33333334\" Mode=\"2\" On=\"0\" "
                    "Label=\"none\" Time=\"1\" Free=\"3\" Computed=\"7\" TestElementVersion=\"1\"/>");
    // Base parameters without the saved flag never appear.
    EXPECT_EQ(text.find("DisplayType"), std::string::npos);
    // Version 0 means no version attribute at all, which the reader later takes as 0 again.
    e.version = 0;
    EXPECT_EQ(writeNode(e).find("Version"), std::string::npos);
}

TEST(ElementXml, PendingValuesAreWritten)
{
    TestElement e;
    // The change stays pending: the prototype state still holds 2, yet the writer must output the
    // 4 that was asked for.
    e.changeIntParameter(testIds().mode, 4, true);
    EXPECT_NE(writeNode(e).find("Mode=\"4\""), std::string::npos);
    EXPECT_EQ(e.proto().mode, 2); // writing changes nothing
}

TEST(ElementXml, PropertiesWrittenOnlyWhenPersistent)
{
    TestElement e;
    // The last argument is the persistent flag. With 0 on the only property, the whole Properties
    // node is left out and not written empty.
    e.setProperty(String("Transient"), ElementProperty(String("t"), true, 0));
    EXPECT_EQ(writeNode(e).find("Properties"), std::string::npos);
    e.setProperty(String("PresetPath"), ElementProperty(String("$Resource/a.xml"), true, 1));
    // Persistent but not set: the name is written with an empty value, and the old text "gone"
    // must not appear.
    e.setProperty(String("Cleared"), ElementProperty(String("gone"), false, 1));
    const std::string text = writeNode(e);
    // Cleared was added after PresetPath but comes first, so the output follows the names and not
    // the order of the calls.
    EXPECT_NE(text.find("<Properties Cleared=\"\" PresetPath=\"$Resource/a.xml\"/>"), std::string::npos);
    EXPECT_EQ(text.find("Transient"), std::string::npos);
}

TEST(ElementXml, ReadClampsDefaultsAndReadsBoolsFirst)
{
    TestElement e;
    // Cleared after the element is built, since the constructor's own writes of the defaults would
    // otherwise be found in the log too.
    TestElement::setterLog().clear();
    ASSERT_TRUE(
        readNode(e, "<TestElement Name=\"Loaded\" Gain=\"7.0\" Mode=\"-3\" On=\"2\" Label=\"hi &amp; you\" "
                    "Time=\"9\" Free=\"-40\"/>"));
    EXPECT_EQ(e.getName().toStdString(), "Loaded");
    // Gain was registered with the range 0 to 1, so the stored 7 becomes 1. Mode has 0 to 5, so -3
    // becomes 0 further down.
    EXPECT_FLOAT_EQ(e.proto().gain, 1.0f);
    // Loading has to reach both states, not just the prototype.
    EXPECT_FLOAT_EQ(e.shared().gain, 1.0f);
    EXPECT_EQ(e.proto().mode, 0);
    EXPECT_TRUE(e.proto().on);
    EXPECT_EQ(e.proto().label.toStdString(), "hi & you");
    EXPECT_FLOAT_EQ(e.proto().time, 2.0f);   // ranged and not synced: clamped
    EXPECT_FLOAT_EQ(e.proto().free, -40.0f); // no range: taken as it is
    EXPECT_FALSE(e.proto().sync);            // absent: the default
    // The bool "On" was set before the float "Gain" although its id is larger.
    auto& log = TestElement::setterLog();
    // std::find returns the first entry for each id, so comparing the two iterators compares when
    // each setter first ran. The ASSERTs come before that, as an end iterator would make the
    // comparison meaningless.
    auto on = std::find(log.begin(), log.end(), testIds().on);
    auto gain = std::find(log.begin(), log.end(), testIds().gain);
    ASSERT_NE(on, log.end());
    ASSERT_NE(gain, log.end());
    EXPECT_LT(on, gain);

    // Absent or unparsable attributes reset to the defaults; text bools give the default.
    ASSERT_TRUE(readNode(e, "<TestElement Gain=\"abc\" On=\"true\" Mode=\"\"/>"));
    // The same element is read a second time, so these checks also prove that nothing of the first
    // load survives: the name goes from "Loaded" to empty.
    EXPECT_EQ(e.getName().toStdString(), "");
    EXPECT_FLOAT_EQ(e.proto().gain, 0.5f);
    EXPECT_FALSE(e.proto().on);
    EXPECT_EQ(e.proto().mode, 2);
    EXPECT_EQ(e.proto().label.toStdString(), "none");
    EXPECT_FLOAT_EQ(e.proto().free, 3.0f);

    struct BoolCase
    {
        const char* text;
        bool value;
    };
    // Any number above zero is true, so 2 counts as true and -1 as false.
    for (const BoolCase& c :
         {BoolCase{"0", false}, BoolCase{"-1", false}, BoolCase{"1", true}, BoolCase{"2", true}})
    {
        std::string node = std::string("<TestElement On=\"") + c.text + "\"/>";
        ASSERT_TRUE(readNode(e, node.c_str()));
        EXPECT_EQ(e.proto().on, c.value) << c.text;
    }
    ASSERT_TRUE(readNode(e, "<TestElement Gain=\"nan\"/>"));
    EXPECT_FLOAT_EQ(e.proto().gain, 0.0f); // not a number: the minimum
}

TEST(ElementXml, SyncedValuesAreNotClamped)
{
    TestElement e;
    // Time ranges from 0 to 2 and Gain from 0 to 1, so both values are too high. Time keeps its 7
    // because it was registered with SyncSeconds and SyncToHost is on. That works only because
    // bools are read before floats.
    ASSERT_TRUE(readNode(e, "<TestElement SyncToHost=\"1\" Time=\"7.0\" Gain=\"7\"/>"));
    EXPECT_TRUE(e.proto().sync);
    EXPECT_FLOAT_EQ(e.proto().time, 7.0f); // syncable unit while synced
    EXPECT_FLOAT_EQ(e.proto().gain, 1.0f); // not syncable: clamped
}

TEST(ElementXml, VersionsPassedToReadAttributes)
{
    TestElement e;
    // The four cases: no attribute gives 0, a stored 3 is passed on, unreadable text gives 0, and
    // a caller's -1 wins over the stored 3.
    ASSERT_TRUE(readNode(e, "<TestElement/>", 2147483647));
    EXPECT_EQ(e.lastReadVersion, 0);
    ASSERT_TRUE(readNode(e, "<TestElement TestElementVersion=\"3\"/>", 2147483647));
    EXPECT_EQ(e.lastReadVersion, 3);
    ASSERT_TRUE(readNode(e, "<TestElement TestElementVersion=\"x\"/>", 5));
    EXPECT_EQ(e.lastReadVersion, 0);
    ASSERT_TRUE(readNode(e, "<TestElement TestElementVersion=\"3\"/>", -1));
    EXPECT_EQ(e.lastReadVersion, -1);
}

TEST(ElementXml, ReadingReplacesPersistentProperties)
{
    TestElement e;
    e.setProperty(String("Old"), ElementProperty(String("1"), true, 1));
    e.setProperty(String("Kept"), ElementProperty(String("2"), true, 0));
    ASSERT_TRUE(readNode(e, "<TestElement><Properties PresetPath=\"p.xml\" Other=\"\"/></TestElement>"));
    // Old was persistent and is missing from the node, so it goes. Kept is not persistent, and
    // loading leaves it alone.
    EXPECT_FALSE(e.hasProperty(String("Old")));
    EXPECT_TRUE(e.hasProperty(String("Kept")));
    ElementProperty preset = e.getProperty(String("PresetPath"));
    EXPECT_TRUE(preset.isSet);
    EXPECT_EQ(preset.persistent, 1);
    EXPECT_EQ(preset.value.toStdString(), "p.xml");
    // An empty value still reads as set. A cleared property, which is written as an empty one,
    // therefore comes back as set.
    EXPECT_TRUE(e.getProperty(String("Other")).isSet);
    // A node without a Properties child also counts as an empty list and removes the persistent
    // ones.
    ASSERT_TRUE(readNode(e, "<TestElement/>"));
    EXPECT_FALSE(e.hasProperty(String("PresetPath")));
    EXPECT_TRUE(e.hasProperty(String("Kept")));
}

TEST(ElementXml, RoundTripCurrentAndLegacyForms)
{
    TestElement source(String("Source"));
    source.setFloatParameter(testIds().gain, 0.1f);
    source.setIntParameter(testIds().mode, 5);
    source.setBoolParameter(testIds().on, true);
    // Quotes and angle brackets have to be escaped in an attribute; the values 0.1 and -123.456
    // have no exact binary form and test the number text in the same way.
    source.setStringParameter(testIds().label, String("a \"quoted\" <text>"));
    source.setFloatParameter(testIds().free, -123.456f);
    source.setProperty(String("PresetPath"), ElementProperty(String("x/y.fxps"), true, 1));
    const std::string text = writeNode(source);

    for (int version : {2147483647, -1})
    {
        TestElement copy(String("other"));
        ASSERT_TRUE(readNode(copy, text.c_str(), version));
        EXPECT_EQ(copy.getName().toStdString(), "Source");
        EXPECT_FLOAT_EQ(copy.proto().gain, 0.1f);
        EXPECT_EQ(copy.proto().mode, 5);
        EXPECT_TRUE(copy.proto().on);
        EXPECT_EQ(copy.proto().label.toStdString(), "a \"quoted\" <text>");
        EXPECT_FLOAT_EQ(copy.proto().free, -123.456f);
        EXPECT_EQ(copy.getProperty(String("PresetPath")).value.toStdString(), "x/y.fxps");
        // Writing the copy again must give the same text, which also catches differences in fields
        // not checked one by one above.
        EXPECT_EQ(writeNode(copy), text) << version;
    }
}

TEST(ElementXml, RoundTripUnderCommaLocale)
{
    // Held for the whole test, so that both writing and reading run while the comma locale is in
    // force.
    CommaLocale locale;
    if (!locale.active)
        GTEST_SKIP()
            << "no locale with a ',' decimal separator is available (the locales package provides one)";
    TestElement source;
    source.setFloatParameter(testIds().gain, 0.25f);
    source.setFloatParameter(testIds().free, 1.5f);
    const std::string text = writeNode(source);
    EXPECT_NE(text.find("Gain=\"0.25\""), std::string::npos);
    EXPECT_NE(text.find("Free=\"1.5\""), std::string::npos);
    TestElement copy;
    ASSERT_TRUE(readNode(copy, text.c_str()));
    EXPECT_FLOAT_EQ(copy.proto().gain, 0.25f);
    EXPECT_FLOAT_EQ(copy.proto().free, 1.5f);
    // A comma in a stored number is not a decimal point.
    ASSERT_TRUE(readNode(copy, "<TestElement Free=\"2,5\"/>"));
    // Parsing stops at the comma, so "2,5" gives 2, just as "7.0abc" gives 7.
    EXPECT_FLOAT_EQ(copy.proto().free, 2.0f);
}

TEST(ElementXml, ExportFormHasNoWrappers)
{
    TestElement e;
    XmlSaveContext context;
    context.exportForm = true;
    e.setProperty(String("P"), ElementProperty(String("v"), true, 1));
    const std::string text = writeNode(e, context);
    EXPECT_EQ(text.find("Connections"), std::string::npos);
    EXPECT_EQ(text.find("Mappers"), std::string::npos);
    EXPECT_NE(text.find("<Properties P=\"v\"/>"), std::string::npos);
}

TEST(ElementXml, ListenerCanRefuseAnElement)
{
    // Refuses every element and counts the calls. It is declared before the context that points to
    // it, so it outlives that context.
    struct Refuser : ElementLoadListener
    {
        int asked = 0;
        int parsed = 0;
        bool acceptElement(Element&, XmlLoadContext&, int) override
        {
            ++asked;
            return false;
        }
        void documentParsed(XMLDocument&) override { ++parsed; }
    } refuser;
    TestElement e(String("keep"));
    XMLDocument doc;
    doc.Parse("<TestElement Name=\"changed\"/>");
    XmlLoadContext context;
    context.listener = &refuser;
    EXPECT_FALSE(e.loadFromXml(*doc.FirstChildElement(), context, 2147483647));
    EXPECT_EQ(refuser.asked, 1);
    // The listener is asked before any attribute is read, so a refused element keeps its old name.
    EXPECT_EQ(e.getName().toStdString(), "keep");

    std::vector<char> fileText;
    XmlSaveContext save;
    e.toXmlText(fileText, save);
    EXPECT_FALSE(Element::loadFromXmlText(e, fileText, context));
    // The document is reported once even though the element in it is then refused. The earlier
    // load started from a ready node and adds nothing to this count.
    EXPECT_EQ(refuser.parsed, 1);
}

TEST(ElementXml, ElementFileTextAndReading)
{
    TestElement source(String("Src"));
    source.setIntParameter(testIds().mode, 3);
    std::vector<char> text;
    XmlSaveContext save;
    source.toXmlText(text, save);
    const std::string s(text.begin(), text.end());
    // rfind with position 0 can match only at the start, so this checks that the text begins with
    // the root tag.
    EXPECT_EQ(s.rfind("<ZEQ4>", 0), 0u);
    EXPECT_EQ(s.find('\0'), std::string::npos);
    EXPECT_EQ(s.find("<?xml"), std::string::npos);

    TestElement copy;
    XmlLoadContext load;
    ASSERT_TRUE(Element::loadFromXmlText(copy, text, load));
    EXPECT_EQ(copy.proto().mode, 3);
    EXPECT_EQ(copy.getName().toStdString(), "Src");

    // A first child of another tag, a root without children and text that is not XML all fail.
    PlainElement other(String("o"));
    // The text holds a TestElement node while other has the type Plain, so the tags differ and
    // loading fails.
    EXPECT_FALSE(Element::loadFromXmlText(other, text, load));
    for (const char* bad : {"<ZEQ4/>", "not xml at all", ""})
    {
        std::vector<char> badText(bad, bad + std::strlen(bad));
        EXPECT_FALSE(Element::loadFromXmlText(copy, badText, load)) << bad;
    }

    // The export form and a legacy root.
    save.exportForm = true;
    // The same buffer is used again. The root must be found at position 0, so toXmlText has to
    // replace the old text and not append to it.
    source.toXmlText(text, save);
    EXPECT_EQ(std::string(text.begin(), text.end()).rfind("<TollicProgram>", 0), 0u);
    TestElement legacy;
    ASSERT_TRUE(Element::loadFromXmlText(legacy, text, load));
    // The legacy root alone selects version -1; the caller passes no version here.
    EXPECT_EQ(legacy.lastReadVersion, -1);
}

TEST(ElementXml, FilesOnTheHostFileSystem)
{
    const std::string dir = testing::TempDir();
    const Path path((dir + "zeq_element_file.xml").c_str());
    TestElement source(String("OnDisk"));
    source.setFloatParameter(testIds().gain, 0.75f);
    XmlSaveContext save;
    // The drives have to be mounted before the first file call, since saving and loading find the
    // path through the virtual file system.
    VFSHolder::instance()->mountDrives();
    ASSERT_TRUE(source.saveToFile(path, save));
    TestElement copy;
    XmlLoadContext load;
    ASSERT_TRUE(Element::loadFromFile(copy, path, load));
    EXPECT_FLOAT_EQ(copy.proto().gain, 0.75f);
    EXPECT_FALSE(Element::loadFromFile(copy, Path((dir + "missing_zeq.xml").c_str()), load));
}
