// Sequences and grooves saved while the process runs under a locale with a decimal comma (as a
// host may) read back as they were: every number is written and read with '.'.

#include "engine/elements/ElementXml.h"
#include "engine/eventprocessors/Groove.h"
#include "engine/eventprocessors/Sequence.h"

#include "tests/support/ByteStream.h"
#include "tests/support/CommaLocale.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <string>

using namespace zeq;

namespace
{

// Returns a copy of the text, because CStr points into the printer, which is gone when the
// function returns.
std::string printed(const tinyxml2::XMLDocument& document)
{
    tinyxml2::XMLPrinter printer;
    document.Print(&printer);
    return printer.CStr();
}

} // namespace

TEST(CommaLocale, SequenceReadsBackEqual)
{
    // Declared before anything is written or read, so both directions run under the comma locale.
    // If none can be made the test is skipped, since it would prove nothing.
    zeqtest::CommaLocale locale;
    if (!locale.active)
        GTEST_SKIP() << "no locale with a decimal comma could be made";
    Sequence s;
    s.setLength(6.5);
    s.addEvent(SequenceEvent(60, 0.25, 1.0 / 3.0, 0.7));
    SequenceEvent cc;
    cc.setControlChange(11, 1.125, 0.55);
    s.addEvent(cc);
    s.addEvent(SequenceEvent(2.75, -0.3));

    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* root = document.NewElement("Track");
    document.InsertEndChild(root);
    s.writeXml(*root);
    const std::string text = printed(document);
    // No name or value in this document needs a comma, so one found anywhere means a number was
    // written with the locale's separator.
    EXPECT_EQ(text.find(','), std::string::npos) << text;

    // Parsing the printed text again, rather than reusing the first document, puts the reading of
    // numbers to the test too.
    tinyxml2::XMLDocument reread;
    ASSERT_EQ(reread.Parse(text.c_str()), tinyxml2::XML_SUCCESS);
    Sequence copy;
    copy.readXml(*reread.RootElement()->FirstChildElement("Sequence"));
    // Exact comparison catches a reader that stops at the point: under a comma locale "6.5" would
    // then come back as 6.
    EXPECT_EQ(copy.getLength(), 6.5);
    ASSERT_EQ(copy.getEventCount(), 3u);
    EXPECT_TRUE(copy.getEvent(0)->isSameNote(*s.getEvent(0)));
    EXPECT_EQ(copy.getEvent(1)->value, 0.55);
    EXPECT_EQ(copy.getEvent(1)->position, 1.125);
    EXPECT_EQ(copy.getEvent(2)->bend, -0.3);
}

TEST(CommaLocale, GrooveReadsBackEqual)
{
    zeqtest::CommaLocale locale;
    if (!locale.active)
        GTEST_SKIP() << "no locale with a decimal comma could be made";
    Groove source(String("Swing"));
    GrooveTemplate t(4, 12.5);
    t.setTimeShift(1, 0.333);
    t.setVelocityShift(3, -0.125);
    tinyxml2::XMLDocument holderDocument;
    tinyxml2::XMLElement* holder = holderDocument.NewElement("Holder");
    holderDocument.InsertEndChild(holder);
    // The template reaches the groove by way of XML, so its shifts are written and read once here
    // and once more in the save below.
    t.writeXml(*holder);
    source.readTemplateXml(*holder);
    // 0.375 is exact in binary, so the depth can be compared for equality after the round trip.
    source.setFloatParameter(Groove::velocityDepthId(), 0.375f);

    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* root = document.NewElement("Root");
    document.InsertEndChild(root);
    XmlSaveContext save;
    source.writeXml(*root, save);
    const std::string text = printed(document);
    EXPECT_EQ(text.find(','), std::string::npos) << text;

    tinyxml2::XMLDocument reread;
    ASSERT_EQ(reread.Parse(text.c_str()), tinyxml2::XML_SUCCESS);
    Groove copy;
    XmlLoadContext load;
    ASSERT_TRUE(copy.readXml(*reread.RootElement()->FirstChildElement("Groove"), load, 0));
    EXPECT_TRUE(copy.getTemplate() == source.getTemplate());
    EXPECT_EQ(copy.getTemplate().getResolution(), 12.5);
    EXPECT_EQ(copy.getVelocityDepth(), 0.375f);

    // Groove text files too.
    GrooveTemplate fromText;
    // In this format the comma separates the two shifts and the point marks decimals, so a reader
    // following the locale would misread the pair. Step numbers count from 1: STEP=2 fills index
    // 1.
    zeq::test::ByteStream stream("VERSION=1\nMAX=2\nSTEP=2(0.5,0.25)\n");
    ASSERT_TRUE(fromText.readText(stream));
    EXPECT_EQ(fromText.getSteps()[1].timeShift, 0.5);
    EXPECT_EQ(fromText.getSteps()[1].velocityShift, 0.25);
}
