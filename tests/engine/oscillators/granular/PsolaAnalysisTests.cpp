/*
 * Tests the pitch-mark analysis and its text format without an oscillator around it. Synthetic
 * signals with known periods go through analyse(), which fills arrays for time, frequency,
 * confidence, voicing and energy; the later tests write such results to a marker file or feed
 * marker text straight to the parser. A refused text must leave no marks behind, so that a caller
 * can fall back to a new analysis. Signals are made at 44.1 kHz, where 441 Hz has a period of
 * exactly 100 frames.
 */
#include "engine/oscillators/granular/PsolaAnalysis.h"
#include "support/CommaLocale.h"
#include "support/TempFolder.h"
#include "utils/files/Path.h"
#include "utils/text/String.h"
#include "utils/xml/Streams.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{

using zeq::PsolaAnalysis;

constexpr double rate = 44100.0;

std::vector<float> sine(double frequency, int frames, float level = 0.5f)
{
    std::vector<float> v(frames);
    for (int i = 0; i < frames; ++i)
        v[i] = level * static_cast<float>(std::sin(2.0 * M_PI * frequency * i / rate));
    return v;
}

// Reads marker text through the engine's stream.
PsolaAnalysis readText(const std::string& text, bool* usable = nullptr)
{
    PsolaAnalysis a;
    zeq::DefaultInputStream in(new juce::MemoryInputStream(text.data(), text.size(), true), true);
    const bool ok = a.readMarkers(in);
    if (usable != nullptr)
        *usable = ok;
    return a;
}

TEST(PsolaAnalysis, SineAt441HzGivesMarksOnePeriodApart)
{
    const std::vector<float> x = sine(441.0, 44100);
    PsolaAnalysis a;
    ASSERT_TRUE(a.analyse(x.data(), 1, static_cast<std::int64_t>(x.size()), rate, 40.0, 0.7, nullptr));
    ASSERT_GT(a.times.size(), 400u);
    // The arrays run in parallel: entry i of each belongs to the mark at times[i].
    EXPECT_EQ(a.f0.size(), a.times.size());
    EXPECT_EQ(a.voiced.size(), a.times.size());
    EXPECT_EQ(a.energy.size(), a.times.size());
    EXPECT_EQ(a.times[0], 0.0);
    for (std::size_t i = 1; i < a.times.size(); ++i)
    {
        EXPECT_NEAR((a.times[i] - a.times[i - 1]) * rate, 100.0, 0.2) << i;
        EXPECT_NEAR(a.f0[i], 441.0, 1.0) << i;
        EXPECT_GT(a.confidence[i], 0.95) << i;
        EXPECT_TRUE(a.voiced[i]) << i;
    }
    EXPECT_DOUBLE_EQ(a.voicedRatio(), 1.0);
    // Energy: r[0] / len, the sine's mean square 0.125 over a frame of 4096 in 8192 points.
    EXPECT_NEAR(a.energy[a.energy.size() / 2], 0.125 / 8192.0, 0.01 / 8192.0);
    // The single estimate for the whole sample is a separate call with its own result and found
    // flag; it must agree with the marks.
    PsolaAnalysis::PitchEstimate estimate;
    a.estimatePitch(estimate, x.data(), 1, static_cast<std::int64_t>(x.size()), rate, 40.0, 0.7);
    EXPECT_TRUE(estimate.found);
    EXPECT_NEAR(estimate.f0, 441.0, 1.0);
}

TEST(PsolaAnalysis, SilenceIsUnvoicedAndMarkedAtTheLongestPeriod)
{
    const std::vector<float> x(20000, 0.0f);
    PsolaAnalysis a;
    ASSERT_TRUE(a.analyse(x.data(), 1, 20000, rate, 40.0, 0.7, nullptr));
    // minPeriod 11, maxPeriod 1103, len 4096.
    ASSERT_EQ(a.times.size(), static_cast<std::size_t>(std::ceil(20000.0 / 1103.0)));
    for (std::size_t i = 0; i < a.times.size(); ++i)
    {
        EXPECT_NEAR(a.times[i] * rate, 1103.0 * i, 1e-6);
        EXPECT_FALSE(a.voiced[i]);
        // An unvoiced mark still gets a finite frequency, here 44100 / 4096 or about 10.8 Hz, so
        // f0 alone does not tell whether a pitch was found.
        EXPECT_DOUBLE_EQ(a.f0[i], rate / 4096.0);
    }
    EXPECT_EQ(a.voicedRatio(), 0.0);
    PsolaAnalysis::PitchEstimate estimate;
    a.estimatePitch(estimate, x.data(), 1, 20000, rate, 40.0, 0.7);
    EXPECT_FALSE(estimate.found);
}

TEST(PsolaAnalysis, NoiseAfterAVoicedSectionKeepsTheLastPeriod)
{
    std::vector<float> x = sine(441.0, 22050);
    std::uint32_t s = 12345;
    for (int i = 0; i < 22050; ++i)
    {
        // A small generator with a fixed seed, relying on unsigned wrap-around, so the noise is
        // the same in each run. The cast to a signed value and the scaling bring it into the range
        // -0.5 to 0.5, the level of the sine.
        s = s * 1664525u + 1013904223u;
        x.push_back(static_cast<float>(static_cast<std::int32_t>(s)) / 2147483648.0f * 0.5f);
    }
    PsolaAnalysis a;
    ASSERT_TRUE(a.analyse(x.data(), 1, static_cast<std::int64_t>(x.size()), rate, 40.0, 0.7, nullptr));
    int unvoicedInNoise = 0;
    double spacing = 0.0;
    for (std::size_t i = 1; i < a.times.size(); ++i)
        if (a.times[i] * rate > 22050.0 + 4096.0 && !a.voiced[i])
        {
            ++unvoicedInNoise;
            const double step = (a.times[i] - a.times[i - 1]) * rate;
            // The period of the last voiced frame, near the sine's, for every unvoiced frame.
            if (spacing == 0.0)
                spacing = step;
            EXPECT_NEAR(step, spacing, 1e-6) << i;
            EXPECT_NEAR(step, 100.0, 2.0) << i;
        }
    // Guards the loop above, which would pass without checking anything if no mark were unvoiced.
    // About 180 marks fit in the range it covers.
    EXPECT_GT(unvoicedInNoise, 100);
    EXPECT_GT(a.voicedRatio(), 0.1);
    EXPECT_LT(a.voicedRatio(), 0.9);
}

// Equal channels v and v mix to 2v / sqrt(2), which is 1.41v. Energy therefore doubles, while the
// marks stay where they were.
TEST(PsolaAnalysis, StereoIsMixedDownByTheSquareRootOfTwo)
{
    const std::vector<float> mono = sine(441.0, 8820);
    std::vector<float> stereo;
    for (float v : mono)
    {
        stereo.push_back(v);
        stereo.push_back(v);
    }
    PsolaAnalysis one, two;
    one.analyse(mono.data(), 1, 8820, rate, 40.0, 0.7, nullptr);
    // The data is interleaved and the length counts frames, so it stays 8820 although the vector
    // holds 17640 values.
    two.analyse(stereo.data(), 2, 8820, rate, 40.0, 0.7, nullptr);
    ASSERT_EQ(one.times.size(), two.times.size());
    for (std::size_t i = 0; i < one.times.size(); ++i)
    {
        EXPECT_NEAR(two.times[i], one.times[i], 1e-6);
        EXPECT_NEAR(two.energy[i], 2.0 * one.energy[i], 1e-4 * one.energy[i] + 1e-9);
    }
}

// Input without usable data, rate or lowest frequency is not an error: the call returns true with
// no marks. False is what the test below gets when a listener stops the work.
TEST(PsolaAnalysis, NothingToAnalyseGivesNoMarks)
{
    const std::vector<float> x = sine(441.0, 1000);
    struct Case
    {
        const float* data;
        std::int64_t frames;
        double sampleRate;
        double minFrequency;
    };
    for (const Case& c : {Case{x.data(), 1000, 0.0, 40.0}, Case{x.data(), 1000, -44100.0, 40.0},
                          Case{x.data(), 0, rate, 40.0}, Case{nullptr, 1000, rate, 40.0},
                          Case{x.data(), 1000, rate, 0.0}, Case{x.data(), 1000, std::nan(""), 40.0}})
    {
        PsolaAnalysis a;
        // A leftover mark shows that the call clears old results even when it has nothing to do.
        a.times.push_back(1.0);
        EXPECT_TRUE(a.analyse(c.data, 1, c.frames, c.sampleRate, c.minFrequency, 0.7, nullptr));
        EXPECT_TRUE(a.times.empty());
    }
}

TEST(PsolaAnalysis, ListenerCanStopTheAnalysis)
{
    struct StopHalfway : PsolaAnalysis::ProgressListener
    {
        bool analysisProgress(double fraction) override
        {
            last = fraction;
            ++calls;
            // Returning false asks the analysis to stop, and the first fraction at or above 0.5
            // does so.
            return fraction < 0.5;
        }
        double last = 0.0;
        int calls = 0;
    } listener;
    const std::vector<float> x = sine(441.0, 44100);
    PsolaAnalysis a;
    EXPECT_FALSE(a.analyse(x.data(), 1, 44100, rate, 40.0, 0.7, &listener));
    EXPECT_GE(listener.last, 0.5);
    // The last reported fraction must lie just past one half, so the work ends promptly and
    // progress comes in steps below one percent. If the answer were ignored, the fraction would
    // run on towards 1.
    EXPECT_LT(listener.last, 0.51);
    EXPECT_GT(listener.calls, 200);
}

TEST(PsolaAnalysis, MarkerFileReadsBackTheSameUnderACommaLocale)
{
    const juce::File folder = zeq::test::makeUniqueTempFolder("zeq-psola");
    ASSERT_TRUE(folder.isDirectory());
    const std::vector<float> x = sine(441.0, 8820);
    PsolaAnalysis written;
    written.analyse(x.data(), 1, 8820, rate, 40.0, 0.7, nullptr);
    ASSERT_GE(written.times.size(), 3u);
    const zeq::Path path(zeq::String(folder.getChildFile("voice.wav.psola").getFullPathName().toRawUTF8()));
    // From here to the end of the test numbers may be formatted with a decimal comma, which both
    // writing and reading must ignore. The analysis was made before the switch.
    zeqtest::CommaLocale comma;
    if (!comma.active)
        std::printf("no comma locale here: the round trip runs in the C locale\n");
    ASSERT_TRUE(written.writeMarkerFile(path));
    const juce::String text = folder.getChildFile("voice.wav.psola").loadFileAsString();
    EXPECT_FALSE(text.containsChar(','));
    EXPECT_TRUE(text.startsWith("0.000000\t"));
    PsolaAnalysis read;
    ASSERT_TRUE(read.readMarkerFile(path));
    ASSERT_EQ(read.times.size(), written.times.size());
    ASSERT_EQ(read.energy.size(), written.times.size());
    for (std::size_t i = 0; i < read.times.size(); ++i)
    {
        // The file keeps six decimals, so half a unit of the last one, 5e-7, is the largest
        // rounding error.
        EXPECT_NEAR(read.times[i], written.times[i], 5e-7);
        EXPECT_NEAR(read.f0[i], written.f0[i], 5e-7);
        EXPECT_NEAR(read.confidence[i], written.confidence[i], 5e-7);
        EXPECT_EQ(read.voiced[i], written.voiced[i]);
    }
    // The sample lasts 0.2 s. A parser that stopped at the decimal point would give times of 0
    // here.
    EXPECT_GT(read.times.back(), 0.1);
    std::vector<double> marks;
    std::vector<float> voicing;
    read.copyMarks(marks);
    read.copyVoicing(voicing);
    EXPECT_EQ(marks.size(), read.times.size());
    EXPECT_EQ(voicing.size(), read.times.size());
    EXPECT_EQ(voicing[1], 1.0f);
    folder.deleteRecursively();
}

// A line of three fields is skipped, as is an empty one; four fields make a mark without energy.
// Of the five lines three marks remain, at 0, 0.02 and 0.03.
TEST(PsolaAnalysis, MarkerLinesOfThreeFourAndFiveFields)
{
    bool usable = false;
    const PsolaAnalysis a = readText("0.000000\t441.0\t0.99\t1\t0.25\n"
                                     "0.010000\t441.0\t0.98\n"
                                     "0.020000\t440.0\t0.97\t0\n"
                                     "\n"
                                     "0.030000\t439.0\t0.96\t1\t0.5\n",
                                     &usable);
    EXPECT_TRUE(usable);
    ASSERT_EQ(a.times.size(), 3u);
    EXPECT_EQ(a.times[1], 0.02);
    EXPECT_EQ(a.f0[1], 440.0);
    EXPECT_FALSE(a.voiced[1]);
    EXPECT_TRUE(a.voiced[2]);
    // The energy array can be shorter than the others: the second mark came without one, so
    // energy[1] belongs to times[2]. Do not index it by mark without comparing the sizes first.
    EXPECT_EQ(a.energy, (std::vector<double>{0.25, 0.5}));
}

// One bad line refuses the whole text; no part of the marks is kept. At least three marks are
// needed, and times must rise strictly from 0 or later.
TEST(PsolaAnalysis, DamagedMarkerTextIsRefused)
{
    const char* damaged[] = {
        "",                                                        // no marks
        "0.0\t1\t1\t1\n0.1\t1\t1\t1\n",                            // two marks
        "0.0\t1\t1\t1\n0.2\t1\t1\t1\n0.1\t1\t1\t1\n",              // times not rising
        "0.0\t1\t1\t1\n0.1\t1\t1\t1\n0.1\t1\t1\t1\n",              // a repeated time
        "0.0\t1\t1\t1\n0.1\tnan\t1\t1\n0.2\t1\t1\t1\n",            // not finite
        "0.0\t1\t1\t1\n0,1\t1\t1\t1\n0.2\t1\t1\t1\n",              // a comma
        "0.0\t1\t1\t1\n0.1\t1\t1\t1\n0.2\t1\t1\tyes\n",            // not a flag
        "0.0\t1\t1\t1\tinf\n0.1\t1\t1\t1\n0.2\t1\t1\t1\n",         // energy not finite
        "-0.1\t1\t1\t1\n0.1\t1\t1\t1\n0.2\t1\t1\t1\n",             // before the sample
    };
    for (const char* text : damaged)
    {
        // Starts as true so that the check fails if the reader's answer is not passed on.
        bool usable = true;
        const PsolaAnalysis a = readText(text, &usable);
        EXPECT_FALSE(usable) << text;
        EXPECT_TRUE(a.times.empty()) << text;
        EXPECT_FALSE(a.isUsable());
    }
    bool usable = false;
    // The counterpart to the damaged texts: the same form without a fault is accepted, so the
    // refusals above are not due to the form itself.
    readText("0.0\t1\t1\t1\n0.1\t1\t1\t1\n0.2\t1\t1\t1\n", &usable);
    EXPECT_TRUE(usable);
}

TEST(PsolaAnalysis, MissingFileIsNotRead)
{
    const juce::File folder = zeq::test::makeUniqueTempFolder("zeq-psola");
    ASSERT_TRUE(folder.isDirectory());
    // An ordinary file named "plain" stands where the second path needs a folder, which makes
    // creating the marker file impossible on any platform.
    const juce::File plain = folder.getChildFile("plain");
    ASSERT_TRUE(plain.replaceWithText("x"));
    PsolaAnalysis a;
    a.times = {0.0, 0.1, 0.2};
    a.f0 = {1, 1, 1};
    a.confidence = {1, 1, 1};
    a.voiced = {true, true, true};
    const auto at = [&](const char* name)
    { return zeq::Path(zeq::String(folder.getChildFile(name).getFullPathName().toRawUTF8())); };
    EXPECT_FALSE(a.readMarkerFile(at("voice.wav.psola")));
    // A file where the folder should be: nothing can be created.
    EXPECT_FALSE(a.writeMarkerFile(at("plain/voice.wav.psola")));
    EXPECT_FALSE(folder.getChildFile("voice.wav.psola").exists());
    folder.deleteRecursively();
    // The suffix is added to the full name and the extension stays, so samples that differ only in
    // extension get marker files of their own.
    EXPECT_EQ(PsolaAnalysis::markerPathFor(zeq::String("/a/voice.wav")), zeq::String("/a/voice.wav.psola"));
}

} // namespace
