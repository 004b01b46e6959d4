// The resynthesis oscillator: loading partials files (and keeping the sound on a failed load),
// its parameters, playback through the frames at Speed and the played pitch, the XML of its
// SoundPath, and a sound replaced while voices play.
#include "../OscillatorTestSupport.h"

#include "engine/elements/ElementXml.h"
#include "engine/oscillators/additive/Resynth.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/errors/Error.h"
#include "utils/render/RenderContext.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <filesystem>
#include <unistd.h>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace
{

using namespace zeq;
namespace fs = std::filesystem;

constexpr float kRate = 48000.0f;

// A temporary folder that lasts as long as the object. The process id separates test processes
// running at once and the serial number separates folders within one process. Paths returned by
// file() are of use only while the Folder lives.
class Folder
{
public:
    Folder()
    {
        static std::atomic<int> serial{0};
        path = fs::temp_directory_path() /
               ("zeq-resynth-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
        fs::create_directories(path);
    }
    ~Folder()
    {
        std::error_code ignored;
        // The overload with an error code reports a failed removal without throwing, as an
        // exception leaving a destructor would end the program.
        fs::remove_all(path, ignored);
    }
    // The name may contain subfolders, which are created first. The stream is a temporary, so it
    // is closed at the end of its statement and the file is complete before its path is returned.
    // Binary mode keeps the line ends as given.
    std::string file(const std::string& name, const std::string& text) const
    {
        const fs::path p = path / name;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
    fs::path path;
};

// The frame count is passed apart from the lines, so a test can state a count of its own choice,
// such as the 0 that makes a file refused.
std::string keyword(int frames, const std::string& lines)
{
    return "par-text-frame-format\npoint-type index frequency amplitude\npartials-count 4\nframe-count " +
           std::to_string(frames) + "\nframe-data\n" + lines;
}

// Partial 0 at 480 Hz and amplitude 1 at 0 s, gone at 1 s (partial 1, silent, keeps a track).
const std::string kFading = keyword(2, "0 1 0 480 1\n1 1 1 960 0\n");

// The voice comes from a fresh harness each time, while the loaded sound and Speed stay with the
// element. Note 60 plays the file's frequencies as written.
zeqtest::VoiceRun play(Resynth& resynth, int note, std::uint64_t frames)
{
    zeqtest::VoiceHarness harness(kRate);
    zeqtest::VoiceScript script;
    script.note = note;
    script.maxFrames = frames;
    script.span = 128;
    script.stopWhenFinished = false;
    return harness.playDirect(resynth, script);
}

// The window is cut at the end of the recording, and a window wholly beyond it gives 0. A check
// for silence therefore needs a recording long enough to cover its window.
double peakIn(const std::vector<float>& x, std::size_t begin, std::size_t n)
{
    double p = 0.0;
    for (std::size_t i = begin; i < begin + n && i < x.size(); ++i)
        p = std::max(p, static_cast<double>(std::fabs(x[i])));
    return p;
}

// Joins title and message as "title|message", oldest first as stored. An element without an
// extension has no stored errors and gives an empty list.
std::vector<std::string> errorTitles(Resynth& r)
{
    std::vector<std::string> titles;
    if (ElementExtension* e = r.findExtension())
        for (const auto& error : e->storedErrors)
            titles.push_back(std::string(error->getTitle().c_str()) + "|" + error->getMessage().c_str());
    return titles;
}

// The type is looked up and created as "Resynth"; only the display name carries the "[Internal]"
// suffix.
TEST(Resynth, IsAnInternalTypeOfTheEffectsRegistration)
{
    registerOscillatorTypes();
    ElementRegistry& registry = ElementRegistry::instance();
    registry.registerEffects();
    ASSERT_TRUE(registry.contains(String("Resynth")));
    const ElementTypeInfo info = registry.getTypeInfo(String("Resynth"));
    EXPECT_EQ(info.displayName, String("Resynth [Internal]"));
    EXPECT_EQ(info.category, 3);
    EXPECT_EQ(info.subCategory, 1);
    std::unique_ptr<Element> made(registry.create(String("Resynth")));
    ASSERT_NE(dynamic_cast<Resynth*>(made.get()), nullptr);
}

// Generic ids 0 and 1 map to the path and the speed, and id 2, past the end, comes back unchanged.
// The middle of the Speed control is sqrt(0.11 * 10.1) - 0.1, about 0.954, close to the default of
// 1.
TEST(Resynth, ParametersAndTheirGenericIds)
{
    Resynth r;
    ParameterRegistry& registry = ParameterRegistry::instance();
    EXPECT_EQ(registry.getName(Resynth::soundPathId()), String("SoundPath"));
    EXPECT_EQ(registry.getName(Resynth::speedId()), String("Speed"));
    EXPECT_EQ(r.toParameterId(Element::genericParameterId(0)), Resynth::soundPathId());
    EXPECT_EQ(r.toParameterId(Element::genericParameterId(1)), Resynth::speedId());
    EXPECT_EQ(r.toParameterId(Element::genericParameterId(2)), Element::genericParameterId(2));
    EXPECT_EQ(r.getSoundPath(), String("?????"));
    EXPECT_EQ(r.getNumChannels(), 1u);
    const auto& speed = registry.findFloat(Resynth::speedId());
    EXPECT_EQ(speed.defaultValue, 1.0f);
    float v = 0.5f;
    speed.mapNormalized(&r, v);
    EXPECT_NEAR(v, std::exp(0.5 * (std::log(0.11) + std::log(10.1))) - 0.1, 1e-4);
    // Setting the path stores the text only.
    r.setStringParameter(Resynth::soundPathId(), String("/nowhere/at/all.txt"));
    EXPECT_EQ(r.getSoundPath(), String("/nowhere/at/all.txt"));
    EXPECT_EQ(r.getTracks(), nullptr);
    EXPECT_TRUE(errorTitles(r).empty());
}

// A failed load still changes the path and announces it, but leaves the tracks in place: the same
// object is expected after each of the three failures, not merely an equal one. Each failure also
// adds one error to the list.
TEST(Resynth, AFailedLoadKeepsTheSoundReportsAndAnnounces)
{
    Folder folder;
    const std::string good = folder.file("good.txt", kFading);
    const std::string noFrames = folder.file("zero.txt", keyword(0, ""));
    const std::string wrongWords = folder.file("words.txt", keyword(1, "0 3 0 1 1 1 1 1 2 1\n"));
    const std::string missing = (folder.path / "missing.txt").string();
    Resynth r;
    int announced = 0;
    struct Counter
    {
        int* count;
        void changed(const Element&, unsigned id)
        {
            if (id == Resynth::soundPathId())
                ++*count;
        }
    } counter{&announced};
    r.getSignals().parameterChanged.connect(&counter, &Counter::changed);

    EXPECT_TRUE(r.loadSound(String(good.c_str())));
    EXPECT_EQ(announced, 1);
    const auto loaded = r.getTracks();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->frames.size(), 2u);
    int expectedErrors = 0;
    for (const std::string& bad : {noFrames, wrongWords, missing})
    {
        EXPECT_FALSE(r.loadSound(String(bad.c_str()))) << bad;
        EXPECT_EQ(r.getTracks(), loaded) << bad;
        EXPECT_EQ(r.getSoundPath(), String(bad.c_str()));
        // Counts the good load and the failures so far including this one. The expectation relies
        // on expectedErrors being raised only in the assertion further down, so the two cannot
        // change places.
        EXPECT_EQ(announced, 2 + expectedErrors);
        const auto titles = errorTitles(r);
        ASSERT_EQ(titles.size(), static_cast<std::size_t>(++expectedErrors)) << bad;
        EXPECT_EQ(titles.back(), "Sample Not Found|Couldn't load the file '" + bad + "'");
    }
    // The counter was declared after the element and is destroyed before it, so it is disconnected
    // while it still exists.
    r.getSignals().parameterChanged.disconnect(&counter, &Counter::changed);
}

TEST(Resynth, APartialFadesOutOverTheIntervalWithItsFrequencyHeld)
{
    Folder folder;
    Resynth r;
    ASSERT_TRUE(r.loadSound(String(folder.file("fade.txt", kFading).c_str())));
    const std::vector<float> x = osctest::mono(play(r, 60, 60000));
    for (double t : {0.2, 0.4, 0.6, 0.8})
    {
        // The amplitude falls linearly from 1 to 0 over the second, so 0.2 s expects 0.8. The
        // window spans 100 frames, one period of 480 Hz, on each side; the fade moves by only
        // 0.002 in that time, well within the tolerance.
        const auto at = static_cast<std::size_t>(t * kRate);
        // A window of 2 periods around t: the level the fade has reached there.
        EXPECT_NEAR(peakIn(x, at - 100, 200), 1.0 - t, 0.01) << t;
    }
    // Measured from 0.8 s to about 0.96 s, late in the fade. The second frame has no partial 0 to
    // glide to, so a voice that headed for a missing value of 0 Hz would be far off 480 by then.
    const double f = osctest::measureFrequency(std::vector<float>(x.begin() + 38400, x.begin() + 46000), kRate);
    EXPECT_NEAR(f, 480.0, 0.5);
    // After the last frame the voice holds its partials: silence here.
    EXPECT_LT(peakIn(x, 49000, 10000), 1e-3);
}

// The position in the file advances by Speed times the elapsed time. At speed 1 the level would
// still be 0.75 after 12000 frames and about 0.48 after 25000, so these numbers cannot pass with
// Speed ignored.
TEST(Resynth, SpeedTwoCrossesASecondInHalfOne)
{
    Folder folder;
    Resynth r;
    ASSERT_TRUE(r.loadSound(String(folder.file("fade.txt", kFading).c_str())));
    r.setFloatParameter(Resynth::speedId(), 2.0f);
    const std::vector<float> x = osctest::mono(play(r, 60, 36000));
    EXPECT_NEAR(peakIn(x, 12000 - 100, 200), 0.5, 0.01);  // 0.25 s: half way
    EXPECT_NEAR(peakIn(x, 19200 - 100, 200), 0.2, 0.01);  // 0.4 s: 0.8 of the interval
    EXPECT_LT(peakIn(x, 25000, 10000), 1e-3);              // past 0.5 s: the end
}

// Both frames are equal and 10 s apart, so the 0.4 s played here stays at a constant level.
TEST(Resynth, AnOctaveUpDoublesEveryFrequencyAndSilencesWhatPassesHalfTheRate)
{
    Folder folder;
    Resynth r;
    ASSERT_TRUE(r.loadSound(
        String(folder.file("steady.txt", keyword(2, "0 2 0 480 0.5 1 15000 0.5\n10 2 0 480 0.5 1 15000 0.5\n")).c_str())));
    // At BaseNote both partials sound; one octave up 30 kHz lies beyond 24 kHz and falls silent.
    for (int note : {60, 72})
    {
        const std::vector<float> x = osctest::mono(play(r, note, 19200));
        const double low = note == 60 ? 480.0 : 960.0;
        double lowLevel = 0.0, highLevel = 0.0;
        {
            // The 9600 frames are 0.2 s, which holds whole periods of 480, 960 and 15000 Hz, so
            // each sum sees its own partial only.
            std::complex<double> a = 0.0, b = 0.0;
            for (std::size_t i = 9600; i < 19200; ++i)
            {
                a += static_cast<double>(x[i]) * std::polar(1.0, -2.0 * 3.141592653589793 * low * i / kRate);
                b += static_cast<double>(x[i]) * std::polar(1.0, -2.0 * 3.141592653589793 * 15000.0 * i / kRate);
            }
            lowLevel = 2.0 * std::abs(a) / 9600.0;
            highLevel = 2.0 * std::abs(b) / 9600.0;
        }
        EXPECT_NEAR(lowLevel, 0.5, 5e-3) << note;
        if (note == 60)
            EXPECT_NEAR(highLevel, 0.5, 5e-3);
        else
            EXPECT_NEAR(peakIn(x, 9600, 9600), 0.5, 5e-3) << "only the low partial is left";
    }
}

TEST(Resynth, PlaysATabSeparatedFile)
{
    Folder folder;
    Resynth r;
    // Two frames, 0 and 1 s, each with 600 Hz at 0.5 and 1200 Hz at 0.25 (index = line in frame).
    ASSERT_TRUE(r.loadSound(
        String(folder.file("tabs.txt", "0\t2\n600\t0.5\t0\n1200\t0.25\t0\n\n1\t2\n600\t0.5\t0\n1200\t0.25\t0\n").c_str())));
    // The third column is 0 on each line. Had the track number come from it, both partials would
    // share a single track; two tracks show that it comes from the line's position.
    ASSERT_EQ(r.getTracks()->trackCount, 2u);
    const std::vector<float> x = osctest::mono(play(r, 60, 24000));
    for (const auto [hz, level] : {std::pair{600.0, 0.5}, std::pair{1200.0, 0.25}})
    {
        std::complex<double> sum = 0.0;
        for (std::size_t i = 9600; i < 19200; ++i)
            sum += static_cast<double>(x[i]) * std::polar(1.0, -2.0 * 3.141592653589793 * hz * i / kRate);
        EXPECT_NEAR(2.0 * std::abs(sum) / 9600.0, level, 2e-3) << hz;
    }
}

// Two different states end in the same silence: an element that loaded nothing, and one whose
// empty file loaded successfully into tracks without frames. The second has to be handled by the
// playing voice as well.
TEST(Resynth, SilentWithoutASoundOrWithoutFrames)
{
    Folder folder;
    Resynth none;
    EXPECT_EQ(peakIn(osctest::mono(play(none, 60, 4096)), 0, 4096), 0.0);
    Resynth empty;
    ASSERT_TRUE(empty.loadSound(String(folder.file("empty.txt", "").c_str())));
    ASSERT_NE(empty.getTracks(), nullptr);
    EXPECT_TRUE(empty.getTracks()->frames.empty());
    EXPECT_EQ(peakIn(osctest::mono(play(empty, 60, 4096)), 0, 4096), 0.0);
}

// A replaced sound is freed at once if nobody reads it, and otherwise retired until a later load
// finds it unread. The test holds weak pointers, since a shared pointer from getTracks() would
// itself keep the sound alive.
TEST(Resynth, ReplacedSoundsWaitForTheirReaders)
{
    Folder folder;
    const std::string a = folder.file("a.txt", kFading);
    Resynth r;
    ASSERT_TRUE(r.loadSound(String(a.c_str())));
    std::weak_ptr<const AdditiveSoundTracks> first = r.getTracks();
    ASSERT_TRUE(r.loadSound(String(a.c_str())));
    EXPECT_TRUE(first.expired());
    EXPECT_EQ(r.getRetiredCount(), 0u);

    std::weak_ptr<const AdditiveSoundTracks> read;
    {
        // A voice's update in flight: what it reads outlives a load.
        const Resynth::TracksReader reader(r);
        read = r.getTracks();
        ASSERT_EQ(reader.get(), read.lock().get());
        ASSERT_TRUE(r.loadSound(String(a.c_str())));
        // The reader still holds the old sound, so the load sets it aside instead of freeing it.
        // The reader keeps seeing its two frames while getTracks() already returns the new sound.
        EXPECT_EQ(r.getRetiredCount(), 1u);
        EXPECT_FALSE(read.expired());
        EXPECT_EQ(reader.get()->frames.size(), 2u);
        EXPECT_NE(r.getTracks().get(), reader.get());
    }
    EXPECT_FALSE(read.expired()); // the reader let go, but frees nothing itself
    // This load frees two sounds: the one retired earlier, now without a reader, and the one it
    // replaces, which had none. Hence the retired count is back at 0.
    ASSERT_TRUE(r.loadSound(String(a.c_str())));
    EXPECT_TRUE(read.expired());
    EXPECT_EQ(r.getRetiredCount(), 0u);
}

// The element is written into the caller's document, which must outlive any node read from it
// later. The result is a copy of the SoundPath attribute, or empty if there is no child or no such
// attribute. Writing can change the element too, as the collecting case shows.
std::string write(Resynth& r, XmlSaveContext& context, tinyxml2::XMLDocument& document)
{
    tinyxml2::XMLElement* root = document.NewElement("ZEQ4");
    document.InsertEndChild(root);
    r.writeXml(*root, context);
    const char* path = root->FirstChildElement() != nullptr ? root->FirstChildElement()->Attribute("SoundPath") : nullptr;
    return path != nullptr ? path : "";
}

TEST(Resynth, SoundPathXmlStoresRelativePathsAndCopiesOnRequest)
{
    Folder folder;
    const std::string sound = folder.file("sounds/voice.txt", kFading);
    Resynth r;
    ASSERT_TRUE(r.loadSound(String(sound.c_str())));

    {
        // With a default context the path is stored just as it was loaded.
        XmlSaveContext plain;
        tinyxml2::XMLDocument document;
        EXPECT_EQ(write(r, plain, document), sound);
    }
    {
        XmlSaveContext relative;
        relative.storeRelative = true;
        relative.relativeBase = Path(folder.path.string().c_str());
        tinyxml2::XMLDocument document;
        EXPECT_EQ(write(r, relative, document), "./sounds/voice.txt");
        // Read back against the same base folder: the sound loads from the joined path.
        tinyxml2::XMLElement* node = document.RootElement()->FirstChildElement();
        ASSERT_NE(node, nullptr);
        Resynth back;
        XmlLoadContext load;
        load.baseFolder = Path(folder.path.string().c_str());
        back.readXml(*node, load, 0);
        // The leading "./" disappears in the join, so the path equals the one first loaded.
        EXPECT_EQ(back.getSoundPath(), String(sound.c_str()));
        ASSERT_NE(back.getTracks(), nullptr);
        EXPECT_EQ(back.getTracks()->frames.size(), 2u);
    }
    {
        // Collecting copies the file straight into the target folder, without its "sounds"
        // subfolder, and points the element at the copy. This case comes last for r because its
        // path is different afterwards.
        XmlSaveContext collect;
        collect.processReferencedFiles = true;
        const fs::path target = folder.path / "collected";
        fs::create_directories(target);
        collect.targetFolder = Path(target.string().c_str());
        tinyxml2::XMLDocument document;
        const std::string stored = write(r, collect, document);
        EXPECT_EQ(stored, (target / "voice.txt").string());
        EXPECT_TRUE(fs::exists(target / "voice.txt"));
        EXPECT_EQ(r.getSoundPath(), String(stored.c_str()));
    }
    // An element that never had a sound reads back without reporting one missing.
    Resynth blank;
    XmlSaveContext plain;
    tinyxml2::XMLDocument document;
    EXPECT_EQ(write(blank, plain, document), "?????");
    // The placeholder path is written like any other, so reading has to recognise it as "no sound"
    // and not try to load it.
    Resynth again;
    XmlLoadContext load;
    again.readXml(*document.RootElement()->FirstChildElement(), load, 0);
    EXPECT_TRUE(errorTitles(again).empty());
}

// Loads one sound after another on a second thread while voices play on this one: each voice
// takes the current tracks for one update at a time, and no replaced sound is freed under it.
TEST(ResynthConcurrent, ASoundReplacedWhileVoicesPlay)
{
    Folder folder;
    const std::string a = folder.file("a.txt", kFading);
    std::string many;
    for (int f = 0; f < 40; ++f)
    {
        // 40 frames of 8 partials, 10 ms apart, on track numbers 0, 3, up to 21. That makes 22
        // tracks against the 2 of the other file, so a swap changes both the frame count and the
        // track count under a playing voice.
        many += std::to_string(f * 0.01) + " 8";
        for (int k = 0; k < 8; ++k)
            many += " " + std::to_string(k * 3) + " " + std::to_string(200 + 150 * k + f) + " 0.1";
        many += "\n";
    }
    const std::string b = folder.file("b.txt", keyword(40, many));
    Resynth r;
    ASSERT_TRUE(r.loadSound(String(a.c_str())));
    std::atomic<bool> done{false};
    std::atomic<int> loads{0};
    // The thread refers to locals of this test, so it is joined before they go. Until then nothing
    // here may return early: destroying a thread that is still joinable ends the program. The
    // results are therefore gathered in variables and checked after the join.
    std::thread loader(
        [&]
        {
            while (!done.load())
            {
                // The parity of the counter alternates the two files, beginning with b, so each
                // load replaces the sound with a different one.
                r.loadSound(String((loads.load() % 2 == 0 ? b : a).c_str()));
                ++loads;
            }
        });
    zeqtest::VoiceHarness harness(kRate);
    float peak = 0.0f;
    bool finite = true;
    int spans = 0;
    for (int note : {55, 60, 67})
    {
        zeqtest::VoiceScript script;
        script.note = note;
        script.span = 64;
        script.maxFrames = 24000;
        script.stopWhenFinished = false;
        // Every fourth span waits for one more load, so the loads fall among the updates at any
        // speed of either thread.
        script.beforeSpan = [&](std::uint64_t)
        {
            if (++spans % 4 != 0)
                return;
            const int seen = loads.load();
            // This ends because the loader keeps loading until done is set, which happens only
            // after the last note.
            while (loads.load() == seen)
                std::this_thread::yield();
        };
        const zeqtest::VoiceRun run = harness.playDirect(r, script);
        finite = finite && osctest::allFinite(run);
        peak = std::max(peak, run.peak(0));
    }
    done.store(true);
    loader.join();
    std::printf("%d sounds loaded while playing\n", loads.load());
    EXPECT_TRUE(finite);
    // Each wait above saw at least one new load, and there was one wait per four spans.
    EXPECT_GE(loads.load(), spans / 4);
    EXPECT_GT(peak, 0.0f);
    // One sound may be left over: if the last load met a reader, it retired the sound in use, and
    // no later load came to free it.
    EXPECT_LE(r.getRetiredCount(), 1u);
}

} // namespace
