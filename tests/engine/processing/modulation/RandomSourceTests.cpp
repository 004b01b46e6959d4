// The random walk and the smooth random source: their generators give fixed sequences for fixed
// seeds, the walk's steps, bias and bounce, the smooth noise's stages, limiter and random start,
// their ranges over long renders, their trigger modes and parameter ids.

#include "engine/processing/modulation/Drunk.h"
#include "engine/processing/modulation/StdRandom.h"

#include "SourceRig.h"

#include "engine/elements/ElementRegistry.h"
#include "engine/processing/modulation/ModulationSupport.h"
#include "engine/parameters/ParameterRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace zeq::test
{
namespace
{

struct RandomSources : ::testing::Test
{
    // Runs before each test body, ahead of the rigs and the registry lookups the tests make.
    RandomSources() { modulation::installModulation(); }
};

// Gives the state itself and not a copy, so tests can fix the generator's word or request a
// restart before rendering, and read the walk between blocks.
Drunk::State& walkOf(SourceRig<Drunk>& rig)
{
    return static_cast<Drunk::State&>(rig.shared());
}

StdRandom::State& noiseOf(SourceRig<StdRandom>& rig)
{
    return static_cast<StdRandom::State&>(rig.shared());
}

// ----- the walk ------------------------------------------------------------------------------------------

// The walk as it is defined, block by block of whole segments of 32 frames.
struct ReferenceWalk
{
    std::uint32_t word;
    float walk, direction = 1.0f, output;
    float step, rate, bias, sampleRate, low;

    float segment()
    {
        // The value from before the update is returned, so the first segment gives the initial
        // value itself.
        const float out = output;
        const auto glide = static_cast<std::int32_t>(sampleRate / rate);
        float s = 32.0f * step / sampleRate;
        // The multiplication wraps at 32 bits by the rules of unsigned arithmetic, and this wrap
        // is the generator's modulus.
        word = word * 1664525u + 1013904223u;
        // The word becomes a number u from 0 to 1, and the step turns round while 2u + bias is
        // below 1. Bias 0.2 turns it for u below 0.4, so 60 % of the steps follow the direction;
        // bias 1 leaves them all as they are.
        if (2.0f * static_cast<float>(static_cast<double>(word) / 4294967296.0) + bias < 1.0f)
            s = -s;
        float g = walk + s * direction;
        // Each reflection also flips the direction, so a biased walk heads back from the end it
        // hit. A loop is needed because a step longer than the range can leave it on the other
        // side too.
        while (g < low || g > 1.0f)
        {
            direction = -direction;
            g = g < low ? std::fabs(g - low) + low : 1.0f - std::fabs(g - 1.0f);
        }
        walk = g;
        // The glide covers 32 / length of the remaining distance per segment: rate 30 at 48000 Hz
        // gives 1600 frames and so 0.02. The lower bound of 32 keeps that share at 1 or less, so
        // the output cannot overshoot the walk.
        const std::int32_t length = std::max<std::int32_t>(32, glide);
        output = 32.0f / static_cast<float>(length) * (g - output) + output;
        return out;
    }
};

TEST_F(RandomSources, AWalkWithAFixedWordIsAFixedSequence)
{
    for (bool bipolar : {true, false})
    {
        SourceRig<Drunk> rig(48000.0f);
        rig.source->setBoolParameter(Drunk::bipolarId(), bipolar);
        rig.source->setFloatParameter(Drunk::stepId(), 40.0f);
        rig.source->setFloatParameter(Drunk::rateId(), 30.0f);
        rig.source->setFloatParameter(Drunk::biasId(), 0.2f);
        rig.source->setFloatParameter(Drunk::initialValueId(), 0.25f);
        // The reference starts from the same word, so the restart has to take the initial value
        // and leave the word as it was set.
        walkOf(rig).word = 20240607u;
        walkOf(rig).restartRequest = 1;
        const std::vector<float> v = rig.series(50, 256);
        ReferenceWalk ref{
            20240607u, 0.25f, 1.0f, 0.25f, 40.0f, 30.0f, 0.2f, 48000.0f, bipolar ? -1.0f : 0.0f};
        for (std::size_t k = 0; k < v.size(); ++k)
            ASSERT_NEAR(v[k], ref.segment(), 1e-6) << bipolar << " " << k;
    }
}

TEST_F(RandomSources, TheWalkStepsAndFollowsAsItsParametersSay)
{
    SourceRig<Drunk> rig(48000.0f); // step 4, rate 100: 480 frames of glide
    walkOf(rig).word = 99u;
    walkOf(rig).restartRequest = 1;
    // This block uses up the restart, so that the loop measures ordinary steps only.
    rig.block(32);
    for (int i = 0; i < 50; ++i)
    {
        const float walk = walkOf(rig).walk;
        const float before = walkOf(rig).smoother.current();
        const std::vector<float> v = rig.block(32);
        EXPECT_FLOAT_EQ(v[0], before);
        // A step is 0.00267 long. The 51 steps take the walk at most 0.136 from its start at 0, so
        // it meets no end and no bounce shortens the difference.
        EXPECT_NEAR(std::fabs(walkOf(rig).walk - walk), 32.0f * 4.0f / 48000.0f, 1e-7) << i;
        const float after = walkOf(rig).smoother.current();
        // One segment covers 32 / 480, a fifteenth of the way to the walk's new value.
        EXPECT_NEAR(after - before, (walkOf(rig).walk - before) * 32.0f / 480.0f, 1e-6) << i;
        EXPECT_NEAR(v[1], after, 1e-6);
    }
}

TEST_F(RandomSources, AFullBiasWalksATriangleBetweenTheEnds)
{
    for (float bias : {1.0f, -1.0f})
    {
        SourceRig<Drunk> rig(48000.0f);
        rig.source->setFloatParameter(Drunk::stepId(), 1000.0f); // 2/3 per segment
        rig.source->setFloatParameter(Drunk::biasId(), bias);
        // No word is fixed here, because at full bias the draw does not decide the sign of the
        // step.
        walkOf(rig).restartRequest = 1;
        std::vector<float> walk;
        for (int i = 0; i < 12; ++i)
        {
            rig.block(32);
            walk.push_back(walkOf(rig).walk);
        }
        const float third = 2.0f / 3.0f;
        // Bias 1 follows the direction (up first); bias -1 goes against it (down first).
        const float sign = bias > 0.0f ? 1.0f : -1.0f;
        // From 2/3 the next step reaches 4/3 and is reflected to 2/3, which is why the value comes
        // twice at each turn. Then the walk passes 0 and does the same at the other end.
        const float expected[] = {third, third, 0.0f, -third, -third, 0.0f, third, third, 0.0f};
        for (std::size_t i = 0; i < 9; ++i)
            EXPECT_NEAR(walk[i], sign * expected[i], 1e-5) << bias << " " << i;
    }
}

TEST_F(RandomSources, TheWalkBouncesOffTheEnds)
{
    // The calls share this variable, so each expected direction depends on the calls before it. It
    // flips with each single reflection and stays when the value is already inside.
    float direction = 1.0f;
    EXPECT_NEAR(Drunk::bounce(1.002f, -1.0f, direction), 0.998f, 1e-6); // 0.999 stepping up by 0.003
    EXPECT_EQ(direction, -1.0f);
    EXPECT_NEAR(Drunk::bounce(-1.25f, -1.0f, direction), -0.75f, 1e-6);
    EXPECT_EQ(direction, 1.0f);
    EXPECT_NEAR(Drunk::bounce(-0.2f, 0.0f, direction), 0.2f, 1e-6);
    EXPECT_EQ(direction, -1.0f);
    EXPECT_FLOAT_EQ(Drunk::bounce(0.5f, 0.0f, direction), 0.5f);
    EXPECT_EQ(direction, -1.0f);
    // Far outside: reflected into the range all the same.
    const float far = Drunk::bounce(1e30f, -1.0f, direction);
    EXPECT_GE(far, -1.0f);
    EXPECT_LE(far, 1.0f);

    // A unipolar walk restarts at its initial value held at 0.
    SourceRig<Drunk> rig;
    rig.source->setBoolParameter(Drunk::bipolarId(), false);
    rig.source->setFloatParameter(Drunk::initialValueId(), -0.5f);
    walkOf(rig).restartRequest = 1;
    EXPECT_EQ(rig.block(32)[0], 0.0f);
    // The same initial value gives -0.5 once the walk is bipolar again, so the hold at 0 applies
    // at the restart and does not change the stored parameter.
    rig.source->setBoolParameter(Drunk::bipolarId(), true);
    walkOf(rig).restartRequest = 1;
    EXPECT_EQ(rig.block(32)[0], -0.5f);
}

TEST_F(RandomSources, WalksStayInTheirRangeOverALongRender)
{
    // The fixed seed makes each run draw the same parameters again.
    std::mt19937 random(3);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int run = 0; run < 40; ++run)
    {
        const bool bipolar = run % 2 == 0;
        SourceRig<Drunk> rig(run % 3 == 0 ? 22050.0f : 48000.0f);
        rig.source->setBoolParameter(Drunk::bipolarId(), bipolar);
        // Spreads the step evenly by ratio from 0.1 to 1000. At 22050 Hz a step of 1000 moves the
        // walk by 1.45 per segment, more than the whole unipolar range, so several reflections in
        // a row occur.
        rig.source->setFloatParameter(Drunk::stepId(), 0.1f * std::pow(10000.0f, unit(random)));
        rig.source->setFloatParameter(Drunk::rateId(), 0.1f * std::pow(10000.0f, unit(random)));
        rig.source->setFloatParameter(Drunk::biasId(), unit(random) * 2.0f - 1.0f);
        rig.source->setFloatParameter(Drunk::initialValueId(), unit(random) * 2.0f - 1.0f);
        walkOf(rig).restartRequest = 1;
        for (int b = 0; b < 400; ++b)
        {
            // Lengths from 1 to about 300 frames are mostly no multiple of 32, so segments are cut
            // by the ends of blocks.
            const int frames = 1 + static_cast<int>(unit(random) * 300.0f);
            for (float x : rig.block(frames, b % 2 == 0))
            {
                ASSERT_TRUE(std::isfinite(x));
                ASSERT_GE(x, bipolar ? -1.0f : 0.0f) << run;
                ASSERT_LE(x, 1.0f) << run;
            }
        }
    }
}

// ----- the smooth noise ----------------------------------------------------------------------------------

// The smooth noise as it is defined, in double precision, over whole segments of 32 frames.
struct ReferenceNoise
{
    std::minstd_rand uniform;
    double mean = 0.0, deviation;
    bool hasSpare = false;
    double spare = 0.0;
    double first = 0.0, second = 0.0;

    // Polar method: a point drawn in the unit disc gives two independent deviates. The first is
    // returned at once and the second kept for the next call, so the order of use is part of the
    // sequence.
    double standard()
    {
        if (hasSpare)
        {
            hasSpare = false;
            return spare;
        }
        for (;;)
        {
            // The generator gives 1 to 2147483646, so taking 1 away makes the lowest value 0. The
            // cast to float rounds large values before the division; without it the sequence would
            // drift from the one compared against.
            const double a =
                static_cast<double>(static_cast<float>(uniform() - 1u) / 2147483648.0f) * 2.0 - 1.0;
            const double b =
                static_cast<double>(static_cast<float>(uniform() - 1u) / 2147483648.0f) * 2.0 - 1.0;
            const double s = a * a + b * b;
            // A point outside the disc, or with a zero coordinate, is thrown away with both of its
            // draws. This also keeps the logarithm and the division away from s = 0.
            if (s >= 1.0 || a == 0.0 || b == 0.0)
                continue;
            const double m = std::sqrt(-2.0 * std::log(s) / s);
            spare = b * m;
            hasSpare = true;
            return a * m;
        }
    }
    double step(double rate, double sampleRate, double depth)
    {
        const double x = mean + deviation * standard();
        // The share of the old value that survives one segment: rate 20 at 44100 Hz gives about
        // 0.913. At rate 0 it is 1, the input factors become 0 and the stages stand still.
        const double a = std::exp(-2.0 * 3.141592653589793 * rate * 32.0 / sampleRate);
        // The two input factors are chosen so that each stage keeps the variance of x. The rate
        // therefore changes how fast the noise moves, not how wide it swings.
        first = std::sqrt(1.0 - a * a) * x + a * first;
        second = (1.0 - a * a) / std::sqrt(1.0 + a * a) * first + a * second;
        // The limiter leaves small values nearly as they are, turns 1 into 0.917 and approaches 1
        // for large ones. The depth comes after it, so it bounds the result.
        return depth * second / std::pow(1.0 + std::pow(second, 8.0), 0.125);
    }
};

TEST_F(RandomSources, TheMinimalStandardGeneratorAndItsDeviates)
{
    MinStdRandom mine;
    std::minstd_rand standard(1);
    for (int i = 0; i < 10000; ++i)
        ASSERT_EQ(mine.next(), standard()) << i;
    // fold brings any number into the generator's modulus 2147483647 and replaces 0 by 1, because
    // a multiplicative generator started at 0 would stay there.
    EXPECT_EQ(MinStdRandom::fold(0), 1u);
    EXPECT_EQ(MinStdRandom::fold(2147483647u), 1u);
    EXPECT_EQ(MinStdRandom::fold(2147483648ull + 5u), 6u);

    // The polar deviates: mean 0, variance 1, the spare used second.
    MinStdRandom uniform;
    // With a fixed word the sums below are the same in each run, so the tolerances cannot fail by
    // chance. For 200000 deviates the mean's standard error is about 0.002.
    uniform.word = 12345u;
    PolarNormal normal;
    double sum = 0.0, squares = 0.0;
    const int n = 200000;
    for (int i = 0; i < n; ++i)
    {
        const double z = normal.standard(uniform);
        sum += z;
        squares += z * z;
    }
    EXPECT_NEAR(sum / n, 0.0, 0.01);
    EXPECT_NEAR(squares / n, 1.0, 0.01);
    // Scaled by a mean and a deviation.
    normal.reset(2.0f, 1.0f / 3.0f);
    // A spare kept over a reset would become the first deviate of the new sequence.
    EXPECT_FALSE(normal.hasSpare);
    double scaled = 0.0;
    for (int i = 0; i < 30000; ++i)
        scaled += normal.next(uniform);
    EXPECT_NEAR(scaled / 30000.0, 2.0, 0.01);
}

TEST_F(RandomSources, TheMersenneTwisterIsTheStandardOne)
{
    Mt19937 mine;
    std::mt19937 standard;
    for (int i = 0; i < 9999; ++i)
        ASSERT_EQ(mine.next(), standard()) << i;
    EXPECT_EQ(mine.next(), 4123659995u); // the 10000th output of the default seed
    Mt19937 seeded(31337u);
    std::mt19937 standardSeeded(31337u);
    std::uniform_real_distribution<double> range(-1.0, 1.0);
    // A double takes two 32-bit outputs, so exact equality also covers the order in which they are
    // joined.
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(seeded.uniform(-1.0, 1.0), range(standardSeeded)) << i;
}

TEST_F(RandomSources, SmoothNoiseWithoutARestartIsAFixedSequence)
{
    SourceRig<StdRandom> rig(44100.0f);
    rig.source->setIntParameter(StdRandom::triggerModeId(), NoRetrigger);
    rig.source->setFloatParameter(StdRandom::rateId(), 20.0f);
    const std::vector<float> v = rig.series(40, 256);
    // Without a restart the source is expected to run from word 1 with deviation 1, unlike the
    // restarted noise below, whose deviation is 1/3.
    ReferenceNoise ref{std::minstd_rand(1), 0.0, 1.0};
    for (std::size_t k = 0; k < v.size(); ++k)
        ASSERT_NEAR(v[k], ref.step(20.0, 44100.0, 1.0), 1e-4) << k;
}

TEST_F(RandomSources, ARestartSeedsFromTheClockAndTheSerial)
{
    for (bool randomStart : {false, true})
    {
        SourceRig<StdRandom> rig(44100.0f);
        // The plus turns the lambda into a plain function pointer. The clock has to be in place
        // before the first block, since that is where the restart reads it.
        rig.source->setClock(+[]() -> std::uint64_t { return 0x1234567890ull; });
        rig.source->setBoolParameter(StdRandom::randomStartId(), randomStart);
        rig.source->setFloatParameter(StdRandom::rateId(), 5.0f);
        rig.source->setFloatParameter(StdRandom::depthId(), 0.8f);
        StdRandom::State& s = noiseOf(rig);
        s.restartRequest = 1;
        const std::vector<float> v = rig.series(30, 256);
        // Only the low 32 bits of the clock count, here 0x34567890. With the serial added, two
        // sources restarted at the same tick get different words if their serials differ.
        const std::uint32_t word = MinStdRandom::fold((0x1234567890ull & 0xffffffffu) + s.serial);
        ReferenceNoise ref{std::minstd_rand(word), 0.0, 1.0 / 3.0};
        if (randomStart)
        {
            // A random start spends one deviate and puts it into both stages, so they agree from
            // the beginning. The first step then uses the spare of that pair.
            ref.first = ref.mean + ref.deviation * ref.standard();
            ref.second = ref.first;
        }
        for (std::size_t k = 0; k < v.size(); ++k)
            ASSERT_NEAR(v[k], ref.step(5.0, 44100.0, 0.8), 1e-4) << randomStart << " " << k;
    }
}

TEST_F(RandomSources, RandomStartDecidesWhereARestartBegins)
{
    int farFromZero = 0;
    for (std::uint64_t tick = 1; tick <= 40; ++tick)
        for (bool randomStart : {false, true})
        {
            // The variable is static because a lambda converted to a function pointer cannot
            // capture. Each tick gives another seed.
            static std::uint64_t now = 0;
            now = tick * 7919u;
            SourceRig<StdRandom> rig(44100.0f);
            rig.source->setClock(+[]() -> std::uint64_t { return now; });
            rig.source->setBoolParameter(StdRandom::randomStartId(), randomStart);
            noiseOf(rig).restartRequest = 1;
            const float first = rig.block(32)[0];
            if (!randomStart)
            {
                // From stages at 0 a single step lets in very little of the first deviate, so the
                // noise starts close to 0.
                EXPECT_LT(std::fabs(first), 0.01f) << tick;
            }
            else if (std::fabs(first) > 0.05f)
                ++farFromZero;
        }
    // With a deviation of 1/3 about 88 % of the starts lie further than 0.05 from 0, or some 35 of
    // 40, so 20 leaves a wide margin.
    EXPECT_GT(farFromZero, 20);
}

TEST_F(RandomSources, SmoothNoiseStaysWithinItsDepthAndAUnipolarOneAboveZero)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int run = 0; run < 40; ++run)
    {
        const bool bipolar = run % 2 == 0;
        SourceRig<StdRandom> rig(44100.0f);
        const float depth = unit(random);
        rig.source->setBoolParameter(StdRandom::bipolarId(), bipolar);
        rig.source->setBoolParameter(StdRandom::randomStartId(), run % 3 == 0);
        rig.source->setFloatParameter(StdRandom::depthId(), depth);
        // Run 0 takes rate 0, the case in which the noise stands still.
        rig.source->setFloatParameter(StdRandom::rateId(), run == 0 ? 0.0f : 1000.0f * unit(random));
        noiseOf(rig).restartRequest = 1;
        bool moved = false;
        for (int b = 0; b < 400; ++b)
        {
            const int frames = 1 + static_cast<int>(unit(random) * 300.0f);
            for (float x : rig.block(frames, b % 2 == 0))
            {
                ASSERT_TRUE(std::isfinite(x));
                // No tolerance is given: the limiter stays within 1 and the depth scales it, so
                // rounding must not carry a value past the depth either.
                ASSERT_LE(std::fabs(x), depth) << run;
                if (!bipolar)
                {
                    ASSERT_GE(x, 0.0f) << run;
                }
                moved = moved || x != 0.0f;
            }
        }
        // At rate 0 or depth 0 the noise need not leave 0, so movement is asked for in the other
        // runs only.
        if (run != 0 && depth > 0.0f)
        {
            EXPECT_TRUE(moved) << run;
        }
    }
    EXPECT_LT(std::fabs(StdRandom::limit(1e30f)), 1.0f + 1e-6f);
    // The eighth power of 1e30 is 1e240, beyond float but within double. If it became infinite,
    // the quotient would be 0 and not 1.
    EXPECT_NEAR(StdRandom::limit(1e30f), 1.0f, 1e-6f);
    EXPECT_NEAR(StdRandom::limit(-0.5f), -0.5 / std::pow(1.0 + std::pow(0.5, 8.0), 0.125), 1e-7);
}

// ----- trigger modes and names ---------------------------------------------------------------------------

template <typename Source> void checkModes(unsigned modeId)
{
    Source source;
    RenderContext context;
    EXPECT_TRUE(source.isPerVoice());
    EXPECT_EQ(source.getIntParameter(modeId), Retrigger);
    const struct
    {
        int mode;
        bool perVoice, voices;
    } cases[] = {{NoRetrigger, false, false}, {Retrigger, true, true}, {Legato, false, true}};
    for (const auto& c : cases)
    {
        source.setIntParameter(modeId, c.mode);
        EXPECT_EQ(source.isPerVoice(), c.perVoice) << c.mode;
        EXPECT_EQ(source.wantsVoiceStart(context), c.voices) << c.mode;
        EXPECT_EQ(source.wantsVoiceEnd(context), c.voices) << c.mode;
    }
    source.setIntParameter(modeId, 3); // there is no "Song" here
    // The loop ends on Legato, so this holds whether 3 is held at the highest mode or not taken at
    // all.
    EXPECT_EQ(source.getIntParameter(modeId), Legato);
    const auto& mode = ParameterRegistry::instance().findInt(modeId);
    EXPECT_EQ(mode.valueToText(&source, 0), String("No Retrigger"));
    EXPECT_EQ(mode.valueToText(&source, 2), String("Legato"));
    // A value without a name is shown as its number.
    EXPECT_EQ(mode.valueToText(&source, 3), String("3"));
    EXPECT_EQ(mode.displayName, String("Trigger Mode"));
}

TEST_F(RandomSources, TriggerModesAndTheirTexts)
{
    checkModes<Drunk>(Drunk::triggerModeId());
    checkModes<StdRandom>(StdRandom::triggerModeId());
}

TEST_F(RandomSources, NamesLabelsAndParameterIds)
{
    Drunk drunk;
    // Entry k is what generic id k must map to, so the order matters here. The first index past
    // the list has to come back unchanged.
    const unsigned walkIds[] = {Drunk::initialValueId(), Drunk::stepId(),    Drunk::rateId(),
                                Drunk::biasId(),         Drunk::bipolarId(), Drunk::triggerModeId()};
    for (unsigned k = 0; k < 6; ++k)
        EXPECT_EQ(drunk.toParameterId(Element::genericParameterId(k)), walkIds[k]) << k;
    EXPECT_EQ(drunk.toParameterId(Element::genericParameterId(6)), Element::genericParameterId(6));
    StdRandom noise;
    const unsigned noiseIds[] = {StdRandom::rateId(), StdRandom::depthId(), StdRandom::randomStartId(),
                                 StdRandom::bipolarId(), StdRandom::triggerModeId()};
    for (unsigned k = 0; k < 5; ++k)
        EXPECT_EQ(noise.toParameterId(Element::genericParameterId(k)), noiseIds[k]) << k;
    EXPECT_EQ(noise.toParameterId(Element::genericParameterId(5)), Element::genericParameterId(5));

    const ParameterRegistry& registry = ParameterRegistry::instance();
    // The shown names differ from the names in code: the step is "Bandwidth" and the rate is
    // "Smooth".
    EXPECT_EQ(registry.findFloat(Drunk::stepId()).displayName, String("Bandwidth"));
    EXPECT_EQ(registry.findFloat(Drunk::rateId()).displayName, String("Smooth"));
    EXPECT_EQ(registry.findFloat(Drunk::initialValueId()).displayName, String("Initial Value"));
    EXPECT_EQ(drunk.getDisplayType(), String("Drunk"));
    EXPECT_EQ(noise.getDisplayType(), String("Smooth Random"));
    EXPECT_EQ(ElementRegistry::instance().getTypeInfo(String("Drunk")).displayName, String("Drunk"));
    // The registry is searched by the type name "StdRandom", while the text shown to the user is
    // "Smooth Random".
    EXPECT_EQ(ElementRegistry::instance().getTypeInfo(String("StdRandom")).displayName,
              String("Smooth Random"));
    EXPECT_EQ(ElementRegistry::instance().getTypeInfo(String("StdRandom")).category, CategoryModulation);
}

} // namespace
} // namespace zeq::test
