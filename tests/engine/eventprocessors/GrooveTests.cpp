/*
 * Checks the groove element, which holds a template, two depths and the path of its groove file.
 * Changes to a depth or the template are announced through grooveChanged, which the tests count
 * with a small listener, while setting the path parameter alone is silent. Loading works on real
 * files in a temporary folder, and saving puts the template inside the element's own node. The
 * last test replaces the template on one thread while another reads it under the tree's lock.
 */
#include "engine/elements/ElementRegistry.h"
#include "engine/elements/ElementXml.h"
#include "engine/eventprocessors/EventProcessorTypes.h"
#include "engine/eventprocessors/Groove.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/files/VFSHolder.h"
#include "utils/platform/CriticalSection.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <tinyxml2.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

using namespace zeq;

namespace
{

// Counts notifications. The signal is connected to the listener's address and the groove is
// declared before it, so the tests disconnect before the listener goes out of scope.
struct Listener
{
    void changed() { ++count; }
    int count = 0;
};

// A folder of groove files for one test, reached through the host volume.
struct Files
{
    Files()
    {
        // The paths handed out below are full host paths, which resolve through the mounted
        // drives, so mounting comes before any file is used.
        VFSHolder::instance()->mountDrives();
        folder = zeq::test::makeUniqueTempFolder("zeq-groove");
    }
    // Removes the files too. Tests declare Files before the groove, so the folder is still there
    // for as long as the groove exists.
    ~Files() { folder.deleteRecursively(); }
    Path write(const char* name, const std::string& text)
    {
        const juce::File f = folder.getChildFile(name);
        f.replaceWithData(text.data(), text.size());
        return Path(String::fromJuce(f.getFullPathName()));
    }
    // Names a file that no test writes, inside a folder that does exist, so loading fails on the
    // file itself.
    Path missing() const
    {
        return Path(String::fromJuce(folder.getChildFile("none.groove").getFullPathName()));
    }
    juce::File folder;
};

// Saves the groove below a new root and returns its node, or null if none was written. The node
// belongs to the document and is valid only as long as that lives.
tinyxml2::XMLElement* saved(Groove& groove, tinyxml2::XMLDocument& document)
{
    tinyxml2::XMLElement* root = document.NewElement("Root");
    document.InsertEndChild(root);
    XmlSaveContext save;
    groove.writeXml(*root, save);
    return root->FirstChildElement("Groove");
}

} // namespace

TEST(Groove, StartsWithSixteenZeroStepsFullDepthsAndNoPath)
{
    Groove groove;
    EXPECT_EQ(groove.getTemplate().getNumSteps(), 16);
    EXPECT_EQ(groove.getTemplate().getResolution(), 16.0);
    for (const GrooveStep& s : groove.getTemplate().getSteps())
        EXPECT_TRUE(s.timeShift == 0.0 && s.velocityShift == 0.0);
    EXPECT_EQ(groove.getFloatParameter(Groove::positionDepthId()), 1.0f);
    EXPECT_EQ(groove.getFloatParameter(Groove::velocityDepthId()), 1.0f);
    EXPECT_TRUE(groove.getStringParameter(Groove::groovePathId()).isEmpty());
    EXPECT_EQ(groove.getTypeName().toStdString(), "Groove");

    const ParameterRegistry& registry = ParameterRegistry::instance();
    // Both depths share one description: 0 to 1 with full depth as the default, set on the element
    // and closed to modulation.
    for (const unsigned id : {Groove::positionDepthId(), Groove::velocityDepthId()})
    {
        const ParameterDescription<float>& d = registry.findFloat(id);
        EXPECT_EQ(d.defaultValue, 1.0f);
        EXPECT_EQ(d.minimum, 0.0f);
        EXPECT_EQ(d.maximum, 1.0f);
        EXPECT_FALSE(d.isModulable());
        EXPECT_TRUE(d.isElementLevel());
    }
    EXPECT_EQ(registry.getName(Groove::positionDepthId()).toStdString(), "GroovePositionDepth");
    EXPECT_EQ(registry.getName(Groove::velocityDepthId()).toStdString(), "GrooveVelocityDepth");
    EXPECT_EQ(registry.getName(Groove::groovePathId()).toStdString(), "GroovePath");
}

TEST(Groove, RegisteredAsAHiddenOtherType)
{
    registerEventProcessorTypes();
    const auto info = ElementRegistry::instance().findTypeInfo(String("Groove"));
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->displayName.toStdString(), "Groove");
    EXPECT_EQ(info->category, CategoryOther);
    EXPECT_TRUE(info->hidden);
    // Hidden types still have to be creatable by name. The caller owns the new element, hence the
    // unique_ptr.
    std::unique_ptr<Element> created(ElementRegistry::instance().create(String("Groove")));
    EXPECT_NE(dynamic_cast<Groove*>(created.get()), nullptr);
}

TEST(Groove, DepthsTellTheSequencersAndThePathDoesNot)
{
    Groove groove;
    Listener listener;
    groove.grooveChanged.connect(&listener, &Listener::changed);
    groove.setFloatParameter(Groove::positionDepthId(), 0.25f);
    EXPECT_EQ(listener.count, 1);
    groove.setFloatParameter(Groove::velocityDepthId(), 0.5f);
    EXPECT_EQ(listener.count, 2);
    EXPECT_EQ(groove.getPositionDepth(), 0.25f);
    EXPECT_EQ(groove.getVelocityDepth(), 0.5f);
    // Clamped to the parameter's maximum of 1.0. This is a real change from 0.25 and so gives the
    // third notification.
    groove.setPositionDepth(7.0f);
    EXPECT_EQ(groove.getPositionDepth(), 1.0f);

    groove.setStringParameter(Groove::groovePathId(), String("Grooves\\Swing\\mpc.groove"));
    // Still 3, the last one coming from the clamped depth: the path was stored, with its
    // backslashes turned into slashes, but not announced.
    EXPECT_EQ(listener.count, 3);
    EXPECT_EQ(groove.getStringParameter(Groove::groovePathId()).toStdString(), "Grooves/Swing/mpc.groove");
    groove.grooveChanged.disconnect(&listener, &Listener::changed);
}

TEST(Groove, LoadingAFile)
{
    Files files;
    Groove groove;
    Listener listener;
    groove.grooveChanged.connect(&listener, &Listener::changed);

    const Path good = files.write("swing.groove", "VERSION=1\nMAX=4\nSTEP=2(0.5,0.1)\n");
    groove.loadGrooveFile(good);
    // A load changes both the template and the path, yet listeners hear of it once.
    EXPECT_EQ(listener.count, 1);
    ASSERT_EQ(groove.getTemplate().getNumSteps(), 4);
    EXPECT_EQ(groove.getTemplate().getSteps()[1].timeShift, 0.5);
    EXPECT_TRUE(Path(groove.getStringParameter(Groove::groovePathId())) == good);

    // A failed read keeps the steps; the path is recorded and the sequencers are told.
    for (const Path& bad : {files.missing(), files.write("bad.groove", "STEP=1(1,1)\n")})
    {
        // One path has no file behind it; the other file fails because its STEP comes before
        // VERSION and MAX.
        groove.loadGrooveFile(bad);
        ASSERT_EQ(groove.getTemplate().getNumSteps(), 4);
        EXPECT_EQ(groove.getTemplate().getSteps()[1].timeShift, 0.5);
        EXPECT_TRUE(Path(groove.getStringParameter(Groove::groovePathId())) == bad);
    }
    // One successful load plus two failed ones.
    EXPECT_EQ(listener.count, 3);

    // Restores the sixteen zero steps and clears the path, again with a single notification.
    groove.resetTemplate();
    EXPECT_EQ(listener.count, 4);
    EXPECT_TRUE(groove.getTemplate() == GrooveTemplate(16, 16.0));
    EXPECT_TRUE(groove.getStringParameter(Groove::groovePathId()).isEmpty());
    groove.grooveChanged.disconnect(&listener, &Listener::changed);
}

TEST(Groove, SavedWithItsTemplateInside)
{
    Groove source(String("Feel"));
    GrooveTemplate t(3, 8.0);
    t.setTimeShift(1, 0.3);
    t.setVelocityShift(2, -0.2);
    tinyxml2::XMLDocument templateDocument;
    tinyxml2::XMLElement* holder = templateDocument.NewElement("Holder");
    templateDocument.InsertEndChild(holder);
    t.writeXml(*holder);
    Listener listener;
    source.grooveChanged.connect(&listener, &Listener::changed);
    // Takes over the template found below the holder, the same route a saved groove uses, and
    // announces it once.
    source.readTemplateXml(*holder);
    EXPECT_EQ(listener.count, 1);
    source.grooveChanged.disconnect(&listener, &Listener::changed);
    ASSERT_TRUE(source.getTemplate() == t);
    source.setFloatParameter(Groove::positionDepthId(), 0.75f);
    source.setStringParameter(Groove::groovePathId(), String("/grooves/feel.groove"));

    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* node = saved(source, document);
    ASSERT_NE(node, nullptr);
    EXPECT_NE(node->FirstChildElement("GrooveTemplate"), nullptr);
    // The lists of child processors and signal sources are empty here and must not leave empty
    // nodes in the file.
    EXPECT_EQ(node->FirstChildElement("EventProcessors"), nullptr);
    EXPECT_EQ(node->FirstChildElement("ControlSignalSources"), nullptr);
    EXPECT_STREQ(node->Attribute("GroovePath"), "/grooves/feel.groove");
    EXPECT_NE(node->Attribute("GroovePositionDepth"), nullptr);

    Groove copy;
    XmlLoadContext load;
    ASSERT_TRUE(copy.readXml(*node, load, 0));
    EXPECT_TRUE(copy.getTemplate() == t);
    EXPECT_EQ(copy.getPositionDepth(), 0.75f);
    EXPECT_EQ(copy.getVelocityDepth(), 1.0f);
    EXPECT_EQ(copy.getName().toStdString(), "Feel");
    EXPECT_EQ(copy.getStringParameter(Groove::groovePathId()).toStdString(), "/grooves/feel.groove");

    // Without a template child the template stays.
    node->DeleteChild(node->FirstChildElement("GrooveTemplate"));
    // Reads into the copy that already has the template, so a reset to sixteen zero steps would
    // show.
    ASSERT_TRUE(copy.readXml(*node, load, 0));
    EXPECT_TRUE(copy.getTemplate() == t);
}

// A render reads the template under the tree's lock (trying it, as the render does); a new
// template from another thread is always seen whole, never part old and part new.
TEST(Groove, RenderSeesOnlyWholeTemplates)
{
    Files files;
    // Every step has the same nonzero shifts, so the first and last step are enough to recognise
    // the loaded state.
    const Path fourSteps = files.write("four.groove", "VERSION=1\nMAX=4\nSTEP=1(0.25,1)\nSTEP=2(0.25,1)\n"
                                                      "STEP=3(0.25,1)\nSTEP=4(0.25,1)\n");
    Groove groove;
    std::atomic<bool> done{false};
    std::atomic<int> looks{0};
    std::atomic<int> wrong{0};
    std::thread render(
        [&]
        {
            while (!done.load())
            {
                // Only tries the lock: if the other thread is swapping the template, this round is
                // skipped. The reference taken below may be used only while the lock is held.
                ScopedTryLock lock(groove.getLock());
                if (!lock.isEntered())
                    continue;
                const GrooveTemplate& t = groove.getTemplate();
                // The groove starts out in this state and returns to it after each reset. A
                // mixture, such as four steps with zero shifts, matches neither this nor the
                // loaded state and is counted as wrong.
                const bool reset = t.getNumSteps() == 16 && t.getSteps()[15].timeShift == 0.0 &&
                                   t.getSteps()[0].velocityShift == 0.0;
                const bool loaded = t.getNumSteps() == 4 && t.getSteps()[0].timeShift == 0.25 &&
                                    t.getSteps()[3].timeShift == 0.25 && t.getSteps()[3].velocityShift == 1.0;
                if (!reset && !loaded)
                    ++wrong;
                ++looks;
            }
        });
    for (int i = 0; i < 200; ++i)
    {
        groove.loadGrooveFile(fourSteps);
        groove.resetTemplate();
    }
    // Without this wait the loop above could finish before the reader ever got the lock, and zero
    // errors would mean nothing.
    while (looks.load() < 100)
        std::this_thread::yield();
    done = true;
    // The thread refers to locals of this test, so it has to end before they are destroyed and
    // before the final count is read.
    render.join();
    EXPECT_EQ(wrong.load(), 0);
}
