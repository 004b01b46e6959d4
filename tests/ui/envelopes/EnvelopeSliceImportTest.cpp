// Sound files dropped on the envelope editor: the method keys, the "Extract Audio Envelope"
// dialog and its answers, loop slices as a gate ("Transients"), and the tempo an analysis block
// stores for a file without one.

#include "EnvelopeEditorTestSupport.h"

#include "engine/processing/ProcessingElement.h"
#include "engine/samples/SampleInfo.h"
#include "engine/samples/SampleWriter.h"
#include "engine/samples/ZozuDozData.h"
#include "ui/envelopes/EnvelopeAnalysis.h"
#include "ui/envelopes/EnvelopeSliceImport.h"
#include "ui/envelopes/ExtractAudioEnvelopeDialog.h"
#include "ui/widgets/AlertRunner.h"
#include "utils/files/VFSHolder.h"

#include "support/ImageSnapshots.h"
#include "support/TempFolder.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace zeq::envtest
{
namespace
{

constexpr std::uint32_t loopFrames = 88200; // one 4/4 bar at 120 BPM, 44.1 kHz

// Collects alerts instead of showing them, for as long as the object lives. The scope is declared
// last, so the list exists before the scope is given this runner and is destroyed after it.
struct Recorded : AlertRunner
{
    Recorded() : scope(*this) {}
    void show(const AlertRequest& request) override { shown.push_back(request); }
    std::vector<AlertRequest> shown;
    ScopedAlertRunner scope;
};

// Holds the keys of the given text at the moment of a drop.
const char* heldKeys = "";
bool heldKeyDown(int key)
{
    // Key 0 has to be ruled out first, because strchr also finds the terminating null and would
    // report it as held. The match is case-sensitive, and an empty text holds no key.
    return key > 0 && key < 128 && std::strchr(heldKeys, key) != nullptr;
}

// Gives each test its own folder for sound files and replaces the keyboard query by heldKeyDown,
// so a test chooses the held keys by setting heldKeys before it drops a file.
class SoundDropTest : public EditorTest
{
protected:
    SoundDropTest()
    {
        VFSHolder::instance()->mountDrives();
        folder = zeq::test::makeUniqueTempFolder("zeq-envelope-sound-drop");
        // Installing returns the function used until now, which the destructor puts back. heldKeys
        // is a global, so it is emptied here lest a key from an earlier test stay held.
        previousKeys = MultiEnvelopeViewContent::installKeyDownTest(&heldKeyDown);
        heldKeys = "";
    }
    ~SoundDropTest() override
    {
        MultiEnvelopeViewContent::installKeyDownTest(previousKeys);
        // Dialogs left over from a failed test are closed while the envelopes and the folder still
        // exist.
        closeDialogs();
        folder.deleteRecursively();
    }

    // Only builds the path; the file need not exist, which the test with a missing file uses.
    Path pathOf(const char* name) const { return Path(String::fromJuce(folder.getChildFile(name).getFullPathName())); }

    // A bar of clicks, every quarter note, at the given levels.
    static std::vector<float> clicks(const std::vector<float>& levels)
    {
        std::vector<float> out(loopFrames, 0.0f);
        // Four levels put the clicks at frames 0, 22050, 44100 and 66150. Each lasts 300 frames,
        // changes its sign every 4 frames and decays to exp(-5), below 1 % of its level. The last
        // click must still fit into the bar, which limits the list to 294 levels.
        for (std::size_t n = 0; n < levels.size(); ++n)
            for (std::uint32_t i = 0; i < 300; ++i)
                out[n * loopFrames / levels.size() + i] =
                    levels[n] * static_cast<float>(std::exp(-static_cast<double>(i) / 60.0)) * ((i / 4) % 2 ? 1.0f : -1.0f);
        return out;
    }

    Path write(const char* name, const std::vector<float>& signal, SampleInfo info)
    {
        const float* channels[] = {signal.data()};
        const Path path = pathOf(name);
        // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns
        // a value.
        EXPECT_TRUE(SampleWriter::writeRenderedFile(info, channels, path));
        return path;
    }

    // A bar whose stored slicing has cuts at every quarter note with these strengths.
    Path writeSlicedLoop(const char* name, const std::vector<float>& strengths)
    {
        ZozuDozData data;
        data.useFileMarkers = data.useDetectedMarkers = data.useOtherMarkers = true;
        data.regionStart = 0;
        data.regionEnd = loopFrames;
        for (std::size_t n = 0; n < strengths.size(); ++n)
        {
            ZozuDozData::Marker m;
            m.kind = ZozuDozData::fileMarker;
            // Integer division places the markers on the same frames as the clicks: with four
            // strengths, marker 1 is at 88200 / 4 = 22050.
            m.position = m.detectedPosition = static_cast<std::uint32_t>(n * loopFrames / strengths.size());
            m.forced = true;
            m.strength = strengths[n];
            data.markers.push_back(m);
        }
        VarizoZedavor::LoopTiming timing;
        timing.bars = 1;
        timing.beatsPerBar = 4;
        timing.beatUnit = 4;
        timing.tempo = 120.0f;
        std::vector<std::uint8_t> blob;
        // Serialises the markers together with the timing. The blob then travels inside the sample
        // info, so the slices are stored in the sound file itself.
        data.write(timing, VarizoZedavor::LoopRenderSettings{}, blob);
        SampleInfo info(0, 1, loopFrames, 16, 44100.0f);
        info.setZozuDozData(blob);
        // The audio has the same level of 0.5 at every click, whatever the strengths. Gate levels
        // that differ can therefore only come from the stored markers.
        return write(name, clicks(std::vector<float>(strengths.size(), 0.5f)), info);
    }

    // Looks through JUCE's modal components for an alert window and gives null when there is none.
    // The window is not owned by the caller and may be gone after the next pumping of messages.
    static juce::AlertWindow* openDialog()
    {
        for (int i = 0; i < juce::ModalComponentManager::getInstance()->getNumModalComponents(); ++i)
            if (auto* w = dynamic_cast<juce::AlertWindow*>(juce::ModalComponentManager::getInstance()->getModalComponent(i)))
                return w;
        return nullptr;
    }

    static void closeDialogs()
    {
        while (juce::AlertWindow* w = openDialog())
        {
            w->exitModalState(0);
            // Leaving the modal state takes effect only when messages run. Without the wait, the
            // loop would find the same window again.
            zeqtest::pumpUntil([w] { return openDialog() != w; }, 2000);
        }
    }

    // Answers the open dialog with the method of index and the button's result.
    static void answer(int methodIndex, int result)
    {
        // The dialog opens some time after the drop, so it has to be waited for. A failed
        // assertion leaves only this helper, not the test that called it.
        ASSERT_TRUE(zeqtest::pumpUntil([] { return openDialog() != nullptr; }));
        juce::AlertWindow* w = openDialog();
        juce::ComboBox* method = w->getComboBoxComponent("Method");
        ASSERT_NE(method, nullptr);
        // The method is chosen before the dialog is ended, since ending it is what hands over the
        // answer.
        method->setSelectedItemIndex(methodIndex);
        w->exitModalState(result);
        // Waits for the window to go and then settles, so that the caller sees the envelope after
        // the answer has been handled.
        ASSERT_TRUE(zeqtest::pumpUntil([] { return openDialog() == nullptr; }));
        settle();
    }

    // The gate of four quarter notes at these levels: a start point, then a jump and a fall per note.
    void expectQuarterGates(const MultiPointEnvelope& env, const std::vector<float>& levels)
    {
        // Four notes make 1 + 2 * 4 = 9 points. Note 1, for example, has its jump at point 3 and
        // its fall at point 4.
        ASSERT_EQ(env.getPointCount(), 1 + 2 * levels.size());
        EXPECT_EQ(env.getPoint(0).time, 0.0f);
        EXPECT_EQ(env.getPoint(0).level, 0.0f);
        for (std::size_t n = 0; n < levels.size(); ++n)
        {
            const EnvelopePoint jump = env.getPoint(static_cast<std::uint32_t>(1 + 2 * n));
            const EnvelopePoint fall = env.getPoint(static_cast<std::uint32_t>(2 + 2 * n));
            // Times are steps: the jump comes at the same moment as the point before it, and the
            // fall ends one beat later, where the next note starts.
            EXPECT_EQ(jump.time, 0.0f) << n;
            EXPECT_NEAR(jump.level, levels[n], 1e-6f) << n;
            EXPECT_NEAR(fall.time, 1.0f, 1e-4f) << n;
            EXPECT_EQ(fall.level, 0.0f) << n;
            EXPECT_NEAR(fall.curve, -0.97f, 1e-6f) << n;
        }
        EXPECT_TRUE(env.getBoolParameter(ProcessingElement::syncToHostId()));
        EXPECT_TRUE(env.isLooping());
        EXPECT_EQ(env.getLoopStart().value, 0u);
        // The loop covers the whole gate, from the first to the last point, and no release step
        // may remain.
        EXPECT_EQ(env.getLoopEnd().value, env.getPointCount() - 1);
        EXPECT_FALSE(env.getReleaseStep().valid);
    }

    static std::vector<EnvelopePoint> pointsOf(const MultiPointEnvelope& env)
    {
        std::vector<EnvelopePoint> out;
        for (std::uint32_t i = 0; i < env.getPointCount(); ++i)
            out.push_back(env.getPoint(i));
        return out;
    }

    // Compares exactly, without a tolerance, because it serves to show that an envelope was not
    // touched at all.
    static bool samePoints(const std::vector<EnvelopePoint>& a, const std::vector<EnvelopePoint>& b)
    {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (a[i].time != b[i].time || a[i].level != b[i].level || a[i].curve != b[i].curve)
                return false;
        return true;
    }

    juce::File folder;
    MultiEnvelopeViewContent::KeyDownTest previousKeys = nullptr;
};

TEST_F(SoundDropTest, StoredSlicesBecomeALoopingGateAtTheirLevelsRelativeToTheLoudest)
{
    const Path loop = writeSlicedLoop("four.wav", {2.0f, 1.0f, 2.0f, 1.0f});
    ASSERT_TRUE(importSlicesAsEnvelope(loop, {rig.env, rig.env2}));
    // The strengths are divided by the largest one: 2, 1, 2, 1 become 1, 0.5, 1, 0.5. Both
    // envelopes of the one call must get the same gate.
    expectQuarterGates(*rig.env, {1.0f, 0.5f, 1.0f, 0.5f});
    expectQuarterGates(*rig.env2, {1.0f, 0.5f, 1.0f, 0.5f});
}

TEST_F(SoundDropTest, ALoopWithoutStoredSlicesIsCutWhereItsOnsetsAre)
{
    SampleInfo info(0, 1, loopFrames, 16, 44100.0f);
    // Gives the file a meter but no markers, so the cuts have to be found in the audio.
    info.setMeter(1, 0, 4, 4);
    const Path loop = write("clicks.wav", clicks({1.0f, 1.0f, 1.0f, 1.0f}), info);
    ASSERT_TRUE(importSlicesAsEnvelope(loop, {rig.env}));
    // One jump per click, a quarter note (one beat) apart.
    std::vector<float> jumps;
    float time = 0.0f;
    for (const EnvelopePoint& p : pointsOf(*rig.env))
    {
        // Adds up the steps to get positions in beats. Points above zero are the jumps, as each
        // fall ends at level 0.
        time += p.time;
        if (p.level > 0.0f)
            jumps.push_back(time);
    }
    ASSERT_EQ(jumps.size(), 4u);
    for (std::size_t n = 0; n < jumps.size(); ++n)
        EXPECT_NEAR(jumps[n], static_cast<float>(n), 0.02f) << n;
    EXPECT_NEAR(time, 4.0f, 1e-3f);
    EXPECT_TRUE(rig.env->isLooping());
}

TEST_F(SoundDropTest, SlicesThatCannotBeReadLeaveTheEnvelopeAndSaySo)
{
    // An uneven shape, so that a partial or default result could not pass for the old one.
    EnvelopeRig::setPoints(*rig.env, {{0.0f, 0.0f, 0.0f}, {0.5f, 1.0f, 0.0f}, {0.5f, 0.2f, 0.0f}});
    const std::vector<EnvelopePoint> before = pointsOf(*rig.env);
    // A stored slicing that does not parse (wrong magic).
    SampleInfo info(0, 1, loopFrames, 16, 44100.0f);
    info.zozuDozData = std::vector<std::uint8_t>(64, 0x5a);
    const Path damaged = write("damaged.wav", clicks({1.0f}), info);
    EXPECT_FALSE(importSlicesAsEnvelope(damaged, {rig.env}));
    EXPECT_FALSE(importSlicesAsEnvelope(pathOf("missing.wav"), {rig.env}));
    EXPECT_TRUE(samePoints(pointsOf(*rig.env), before));

    auto view = open();
    Recorded alerts;
    // Goes through the editor this time, where the failure has to reach the user as exactly one
    // alert.
    runEnvelopeExtraction(view->getContent(), damaged, EnvelopeExtractionMethod::transients);
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].title, juce::String("Loop import"));
    EXPECT_EQ(alerts.shown[0].message,
              juce::String("couldn't import loop named ") + damaged.toJuce() + juce::String(". No Slice detected"));
    EXPECT_EQ(alerts.shown[0].icon, juce::MessageBoxIconType::WarningIcon);
    EXPECT_TRUE(samePoints(pointsOf(*rig.env), before));
}

TEST_F(SoundDropTest, SoundFilesAreAcceptedAndOtherFilesAreNot)
{
    auto view = open();
    MultiEnvelopeViewContent& content = view->getContent();
    const Path loop = writeSlicedLoop("accepted.wav", {1.0f, 1.0f});
    EXPECT_TRUE(content.isInterestedInPathDrag({loop}));
    // The text file really exists, so it is refused for its kind and not because it is missing.
    ASSERT_TRUE(folder.getChildFile("notes.txt").replaceWithText("not a sound"));
    EXPECT_FALSE(content.isInterestedInPathDrag({pathOf("notes.txt")}));
    // Fixed shapes take no drops of any kind.
    auto fixed = open("/Dahdsr");
    // The same file was accepted above; only the bound envelope differs.
    EXPECT_FALSE(fixed->getContent().isInterestedInPathDrag({loop}));
}

TEST_F(SoundDropTest, TheTKeyImportsTheSlicesWithoutTheDialog)
{
    auto view = open();
    const Path loop = writeSlicedLoop("held.wav", {1.0f, 0.5f, 1.0f, 0.5f});
    // Must be set before the drop, because the keys are queried while the drop is handled.
    heldKeys = "T";
    view->getContent().pathsDropped({loop}, 10, 10);
    // Checked without pumping any messages: with the key held, the import is finished when
    // pathsDropped returns.
    expectQuarterGates(*rig.env, {1.0f, 0.5f, 1.0f, 0.5f});
    // Gives a dialog the time to appear. Without this the check for no dialog would pass even if
    // one were about to open.
    zeqtest::pumpFor(20);
    EXPECT_EQ(openDialog(), nullptr);
}

TEST_F(SoundDropTest, TheRKeyRunsTheLevelAnalysis)
{
    auto view = open();
    const Path loop = writeSlicedLoop("level.wav", {1.0f, 1.0f, 1.0f, 1.0f});
    heldKeys = "R";
    view->getContent().pathsDropped({loop}, 10, 10);
    // A level envelope: not a gate of four, its loudest point at 1.
    const std::vector<EnvelopePoint> points = pointsOf(*rig.env);
    ASSERT_GE(points.size(), 2u);
    float loudest = 0.0f;
    for (const EnvelopePoint& p : points)
        loudest = std::max(loudest, p.level);
    // The clicks were written at level 0.5, so a peak of 1 shows that the result is scaled to its
    // loudest point.
    EXPECT_NEAR(loudest, 1.0f, 1e-5f);
    EXPECT_FALSE(rig.env->getBipolar());
    zeqtest::pumpFor(20);
    EXPECT_EQ(openDialog(), nullptr);
}

TEST_F(SoundDropTest, WithoutAKeyTheDialogAsksAndOkRunsTheChosenMethod)
{
    auto view = open();
    const Path loop = writeSlicedLoop("ask.wav", {1.0f, 0.5f, 1.0f, 0.5f});
    view->getContent().pathsDropped({loop}, 10, 10);
    ASSERT_TRUE(zeqtest::pumpUntil([] { return openDialog() != nullptr; }));
    juce::AlertWindow* w = openDialog();
    EXPECT_EQ(w->getName(), juce::String("Extract Audio Envelope"));
    juce::ComboBox* method = w->getComboBoxComponent("Method");
    ASSERT_NE(method, nullptr);
    ASSERT_EQ(method->getNumItems(), 5);
    const char* names[] = {"RMS", "Peak", "Brightness", "Transients", "PitchMod"};
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(method->getItemText(i), juce::String(names[i]));
        // Item ids start at 1 because JUCE keeps 0 for "nothing selected".
        EXPECT_EQ(method->getItemId(i), i + 1);
    }
    EXPECT_EQ(method->getSelectedItemIndex(), 0);
    EXPECT_EQ(w->getNumButtons(), 2);
    w->setLookAndFeel(&look);
    ASSERT_TRUE(zeqtest::writeSnapshot(zeqtest::renderComponent(*w),
                                       juce::File(ZEQ_SNAPSHOT_DIR).getChildFile("envelopes"), "extract-dialog.png"));
    // Taken off again after the picture, so the dialog keeps no pointer to the fixture's look and
    // feel.
    w->setLookAndFeel(nullptr);
    // Index 3 is "Transients" and result 1 is the Ok button, so the outcome must equal that of the
    // T key.
    answer(3, 1);
    expectQuarterGates(*rig.env, {1.0f, 0.5f, 1.0f, 0.5f});
}

TEST_F(SoundDropTest, CancelAndAClosedEditorLeaveTheEnvelopeAsItWas)
{
    EnvelopeRig::setPoints(*rig.env, {{0.0f, 0.0f, 0.0f}, {0.5f, 1.0f, 0.0f}, {0.5f, 0.2f, 0.0f}});
    const std::vector<EnvelopePoint> before = pointsOf(*rig.env);
    const Path loop = writeSlicedLoop("cancel.wav", {1.0f, 0.5f, 1.0f, 0.5f});
    auto view = open();
    view->getContent().pathsDropped({loop}, 10, 10);
    // Picks a method that would change the envelope, then cancels with result 0.
    answer(3, 0);
    EXPECT_TRUE(samePoints(pointsOf(*rig.env), before));

    // The editor goes while its dialog is open: "Ok" then has nothing to write to.
    view->getContent().pathsDropped({loop}, 10, 10);
    // Makes sure the dialog is up before the editor goes; otherwise this would test the same case
    // as the last part.
    ASSERT_TRUE(zeqtest::pumpUntil([] { return openDialog() != nullptr; }));
    view.reset();
    answer(3, 1);
    EXPECT_TRUE(samePoints(pointsOf(*rig.env), before));

    // Dropped and closed before the dialog could open: none opens.
    view = open();
    view->getContent().pathsDropped({loop}, 10, 10);
    // No messages run between the drop and this line, so the opening of the dialog is still
    // pending when the editor is destroyed.
    view.reset();
    zeqtest::pumpFor(30);
    EXPECT_EQ(openDialog(), nullptr);
}

TEST_F(SoundDropTest, AFileWithoutATempoTakesTheOneItsAnalysisBlockStores)
{
    // The analysis block's header: magic, version, solo, window, sensitivity, tempo.
    std::vector<std::uint8_t> block(64, 0);
    // Writes a 32-bit value with its lowest byte first: 1000, which is 0x3E8, becomes E8 03 00 00.
    const auto put = [&](std::size_t at, std::uint32_t v) {
        for (int b = 0; b < 4; ++b)
            block[at + b] = static_cast<std::uint8_t>(v >> (8 * b));
    };
    const auto putFloat = [&](std::size_t at, float f) {
        std::uint32_t bits;
        // Copies the bits of the float unchanged, so that put can store them like an integer.
        std::memcpy(&bits, &f, 4);
        put(at, bits);
    };
    put(0, 8741022);
    put(4, 1000);
    putFloat(12, 37.1f);
    putFloat(16, 1.0f);
    // The tempo sits at offset 20. The solo field at offset 8 is left at zero.
    putFloat(20, 120.0f);
    SampleInfo info(0, 1, loopFrames, 16, 44100.0f);
    info.omegaData = block;
    const Path path = write("analysed.wav", clicks({1.0f, 1.0f, 1.0f, 1.0f}), info);
    ASSERT_TRUE(extractAudioEnvelope(path, String("Peak"), {rig.env}));
    EXPECT_TRUE(rig.env->getBoolParameter(ProcessingElement::syncToHostId()));
    float total = 0.0f;
    for (const EnvelopePoint& p : pointsOf(*rig.env))
        total += p.time;
    EXPECT_NEAR(total, 4.0f, 0.05f); // 2 s at 120 BPM
    EXPECT_FALSE(rig.env->isLooping()); // a tempo without a meter: no whole bars to loop

    // A block of another kind gives no tempo: seconds.
    put(0, 1234);
    // The info holds its own copy of the block, so the change has to be assigned again. The tempo
    // of 120 is still in there; only the magic differs.
    info.omegaData = block;
    const Path other = write("other.wav", clicks({1.0f, 1.0f, 1.0f, 1.0f}), info);
    ASSERT_TRUE(extractAudioEnvelope(other, String("Peak"), {rig.env}));
    // The first extraction had turned syncing on, so this also shows that an import without a
    // tempo turns it off again.
    EXPECT_FALSE(rig.env->getBoolParameter(ProcessingElement::syncToHostId()));
    total = 0.0f;
    for (const EnvelopePoint& p : pointsOf(*rig.env))
        total += p.time;
    // 88200 frames at 44.1 kHz are 2 seconds, against the 4 beats measured above.
    EXPECT_NEAR(total, 2.0f, 0.05f);
}

} // namespace
} // namespace zeq::envtest
