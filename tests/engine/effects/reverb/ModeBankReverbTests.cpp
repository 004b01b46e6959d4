#include "ModeBankReverbTestSupport.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

using namespace zeq;
using namespace zeqtest;
using namespace zeqtest::modebank;

namespace
{

// One mode-bank reverb: its key, the values of its longest decay with the most modes and that
// mode count, and values away from every default.
struct ModeBankCase
{
    std::string key;
    BenchValues longest;
    std::uint32_t modesAtLongest = 0;
    BenchValues awayFromDefaults;
};

void PrintTo(const ModeBankCase& c, std::ostream* out)
{
    *out << c.key;
}

const ModeBankCase modeBankCases[] = {
    {"ModalVerb",
     {{"Decay", 20}, {"DecayHigh", 10}, {"FreqMin", 10}},
     1024,
     {{"Decay", 7.5}, {"DecayHigh", 3}, {"FreqMin", 12000}, {"FreqMax", 45}, {"ModalDensity", 0.02}}},
    {"SpringReverb",
     {{"Decay", 20}, {"Delay", 200}, {"Cutoff", 5000}},
     512,
     {{"Decay", 7.5}, {"Delay", 120}, {"Cutoff", 1500}}},
};

class ModeBankReverbTest : public ::testing::TestWithParam<ModeBankCase>
{
protected:
    std::unique_ptr<BasicProcessingElement> reverb(const BenchValues& values = {}) const
    {
        return makeReverb(GetParam().key, values);
    }
};

TEST_P(ModeBankReverbTest, TailIsTwiceTheDecay)
{
    auto e = reverb();
    ASSERT_TRUE(e);
    {
        BenchRig rig(*e, 44100.0f, 2, 64);
        EXPECT_EQ(e->getTailLength(), 88200);
    }
    applyValues(*e, {{"Decay", 20}});
    BenchRig rig(*e, 48000.0f, 2, 64);
    EXPECT_EQ(e->getTailLength(), 2 * 20 * 48000);
    applyValues(*e, {{"Decay", 0.1}});
    EXPECT_EQ(e->getTailLength(), static_cast<std::int32_t>(0.1f * 2.0f * 48000.0f));
}

TEST_P(ModeBankReverbTest, ThirdChannelPassesUnchanged)
{
    auto e = reverb();
    ASSERT_TRUE(e);
    MersenneTwister g(5);
    const Channels input = fullScaleNoise(3, 2048, g);
    const Channels out = render(*e, 48000.0f, input);
    EXPECT_EQ(out[2], input[2]);
    EXPECT_NE(out[0], input[0]);
    EXPECT_NE(out[1], input[1]);
}

// Under the sanitizers the banks run some fifty times slower than in the release build, which
// renders the whole minute; there the same checks run over the first second.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZEQ_SLOW_BANKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZEQ_SLOW_BANKS 1
#endif
#endif
#ifdef ZEQ_SLOW_BANKS
constexpr int noiseSeconds = 1;
#else
constexpr int noiseSeconds = 60;
#endif

// A mode of gain g and radius r answers with g r^n cos(w n + phase): the sum of every mode's
// |g| / (1 - r) bounds the output of a full-scale input.
double outputBound(const ResonatorBank& bank)
{
    double bound = 0.0;
    for (std::uint32_t j = 0; j < bank.getCount(); ++j)
        bound +=
            std::fabs(static_cast<double>(bank.b0[j])) / (1.0 - std::sqrt(static_cast<double>(bank.a2[j])));
    return bound;
}

TEST_P(ModeBankReverbTest, SixtySecondsOfNoiseAtTheLongestDecayStayBounded)
{
    const ModeBankCase& c = GetParam();
    for (float rate : {44100.0f, 48000.0f, 96000.0f})
    {
        auto e = reverb(c.longest);
        ASSERT_TRUE(e);
        BenchRig rig(*e, rate, 2, 512);
        const auto second = static_cast<unsigned>(rate);
        MersenneTwister g(11);
        float loudest = 0.0f;
        double bound = 0.0;
        for (int s = 0; s < noiseSeconds; ++s)
        {
            const Channels out = rig.render(fullScaleNoise(2, second, g), {});
            float peak = 0.0f;
            ASSERT_TRUE(allFinite(out, peak)) << rate << " Hz, second " << s;
            const ModeBankReverbState& st = stateOf<ModeBankReverbState>(*e);
            for (unsigned ch = 0; ch < 2; ++ch)
            {
                const ResonatorBank& bank = st.banks.bank(ch);
                ASSERT_EQ(bank.getCount(), c.modesAtLongest);
                for (std::uint32_t j = 0; j < bank.getCount(); ++j)
                {
                    ASSERT_TRUE(std::isfinite(bank.state1[j]) && std::isfinite(bank.state2[j])) << j;
                    // The stability triangle of the stored single-precision poles: a pole just
                    // outside the unit circle would grow too slowly for the minute to show.
                    ASSERT_LT(bank.a2[j], 1.0f) << j;
                    ASSERT_LT(std::fabs(static_cast<double>(bank.a1[j])),
                              1.0 + static_cast<double>(bank.a2[j]))
                        << j;
                }
                bound = std::max(bound, outputBound(bank));
            }
            ASSERT_LE(peak, bound) << rate << " Hz, second " << s;
            loudest = std::max(loudest, peak);
        }
        std::printf("%s at %.0f Hz: loudest sample %.2f of a bound of %.0f over %d s\n", c.key.c_str(), rate,
                    loudest, bound, noiseSeconds);
    }
}

TEST_P(ModeBankReverbTest, XmlRoundTripAwayFromTheDefaults)
{
    const BenchValues& values = GetParam().awayFromDefaults;
    auto e = reverb(values);
    ASSERT_TRUE(e);
    tinyxml2::XMLDocument doc;
    tinyxml2::XMLElement* node = doc.NewElement(GetParam().key.c_str());
    int version = 0;
    e->writeAttributes(*node, version);
    auto read = reverb();
    ASSERT_TRUE(read);
    ASSERT_TRUE(read->readAttributes(*node, version));
    for (const BenchValue& v : values)
        EXPECT_FLOAT_EQ(static_cast<float>(readValue(*read, v.name).value_or(-1.0)),
                        static_cast<float>(v.value))
            << v.name;
    MersenneTwister g(2);
    const Channels input = fullScaleNoise(2, 2048, g);
    EXPECT_EQ(render(*e, 48000.0f, input), render(*read, 48000.0f, input));
}

INSTANTIATE_TEST_SUITE_P(ModeBankReverbs, ModeBankReverbTest, ::testing::ValuesIn(modeBankCases),
                         [](const ::testing::TestParamInfo<ModeBankCase>& info) { return info.param.key; });

} // namespace
