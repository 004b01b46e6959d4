// Parameter locks: element properties named after the parameter, never saved.

#include "products/tapeeditor/ParameterLocks.h"

#include "engine/elements/ElementXml.h"
#include "engine/wendrel/WendrelProcessor.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <tinyxml2.h>

#include <string>
#include <vector>

using namespace zeq;

namespace
{

// Checks parameter locks on a bare WendrelProcessor, where a lock is a property named after the
// parameter with "Locked" appended and holding a number as text. Some tests lock through the
// helper functions and inspect the stored property, others store the property and ask the helpers,
// so both directions of the format are pinned. The log records the names of changed properties in
// the order the signals arrive.
struct PropertyLog : Trackable
{
    void changed(const String& name, const ElementProperty&) { names.emplace_back(name.c_str()); }
    std::vector<std::string> names;
};

unsigned idOf(const Element& e, const char* name)
{
    // 0 stands for an unknown name. The check is non-fatal, so the test goes on with an id whose
    // lock is neither read nor written.
    const unsigned id = e.getParameterIdByName(name);
    EXPECT_NE(id, 0u) << name;
    return id;
}

// The processor's signals run on JUCE's message thread, as in the plug-in.
class ParameterLocks : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
};

} // namespace

TEST_F(ParameterLocks, LockIsAnUnsavedPropertyNamedAfterTheParameter)
{
    WendrelProcessor p;
    const unsigned mix = idOf(p, "Mix");
    EXPECT_FALSE(isParameterLocked(p, mix));
    EXPECT_EQ(parameterLockPropertyName(mix), String("MixLocked"));

    PropertyLog log;
    // Connected before the first write, so the log holds both changes. Unlocking stores "0"
    // instead of removing the property, which is why it signals too.
    p.getSignals().propertyChanged.connect(&log, &PropertyLog::changed);

    setParameterLocked(p, mix, true);
    EXPECT_TRUE(isParameterLocked(p, mix));
    ElementProperty stored = p.getProperty(String("MixLocked"));
    EXPECT_TRUE(stored.isSet);
    EXPECT_EQ(stored.value, String("1"));
    EXPECT_EQ(stored.persistent, 0);

    setParameterLocked(p, mix, false);
    EXPECT_FALSE(isParameterLocked(p, mix));
    EXPECT_EQ(p.getProperty(String("MixLocked")).value, String("0"));
    EXPECT_EQ(log.names, (std::vector<std::string>{"MixLocked", "MixLocked"}));

    // Not written with the element.
    setParameterLocked(p, mix, true);
    // The lock is on while saving; otherwise its absence from the XML would prove nothing.
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* root = document.NewElement("ZEQ4");
    document.InsertEndChild(root);
    XmlSaveContext save;
    p.writeXml(*root, save);
    tinyxml2::XMLPrinter printer;
    document.Print(&printer);
    EXPECT_EQ(std::string(printer.CStr()).find("Locked"), std::string::npos) << printer.CStr();
}

TEST_F(ParameterLocks, ValuesReadAsDecimalIntegersAboveZero)
{
    WendrelProcessor p;
    const unsigned drive = idOf(p, "Drive");
    const struct
    {
        const char* value;
        bool set;
        bool locked;
    } cases[] = {{"1", true, true},  {"2", true, true}, {"0", true, false}, {"-1", true, false},
                 {"x", true, false}, {"", true, false}, {"1", false, false}};
    for (const auto& c : cases)
    {
        // Bypasses setParameterLocked to store texts it would not write itself. The last case
        // shows that "1" does not lock when the property is marked as not set.
        p.setProperty(String("DriveLocked"), ElementProperty(String(c.value), c.set, 0));
        EXPECT_EQ(isParameterLocked(p, drive), c.locked) << c.value << " " << c.set;
    }
    // Unknown ids neither read nor write a lock.
    EXPECT_FALSE(isParameterLocked(p, 0));
    // Without a parameter name, a write that slipped through would create a property called just
    // "Locked".
    setParameterLocked(p, 0, true);
    EXPECT_FALSE(p.hasProperty(String("Locked")));
}

TEST_F(ParameterLocks, UnlockAllReleasesTheFiveLockableParametersOnly)
{
    WendrelProcessor p;
    const char* lockable[] = {"Mix", "InputGain", "OutputGain", "Drive", "ApplyLowLatency"};
    // Fatal, so the loop below cannot index past a shorter list.
    ASSERT_EQ(lockableParameterNames().size(), 5u);
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_STREQ(lockableParameterNames()[i], lockable[i]);

    for (const char* name : lockable)
        setParameterLocked(p, idOf(p, name), true);
    // Feedback is not among the five, so its lock has to survive the release.
    const unsigned feedback = idOf(p, "Feedback");
    setParameterLocked(p, feedback, true);

    unlockAllParameters(p);
    for (const char* name : lockable)
        EXPECT_FALSE(isParameterLocked(p, idOf(p, name))) << name;
    EXPECT_TRUE(isParameterLocked(p, feedback));
}
