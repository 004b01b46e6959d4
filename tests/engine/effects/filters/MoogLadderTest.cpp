/*
 * Checks the MoogLadder filter against closed formulas, exact factor tables and a cloned copy of
 * itself. The audio tests build a FilterUnderTest from name and value pairs, feed it a small
 * signal and compare a magnitude or a settled constant with the theory, mostly looping over the
 * three Algorithm values. Inputs stay near 0.001 there, because the formulas are linear and the
 * solvers match them just for small signals. Other tests go around the audio: they write fields of
 * the state directly, read texts from the parameter registry, or render through a clone that lives
 * in a scratch arena.
 */
#include "engine/effects/filters/MoogLadder.h"

#include "FilterTestSupport.h"

#include "engine/effects/filters/FilterConventions.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/render/ScratchArena.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>

using namespace zeq;
using namespace zeqtest;

namespace
{

// The cast is unchecked, so the element has to be a MoogLadder. The reference is to the live
// state: writing note through it changes what the element renders next.
MoogLadderState& stateOf(BasicProcessingElement& e)
{
    return static_cast<MoogLadderState&>(*e.getProcessingSharedState());
}

std::string text(const String& s)
{
    // A String may hand back a null pointer, and building a std::string from null is undefined, so
    // null becomes an empty text.
    return std::string(s.c_str() != nullptr ? s.c_str() : "");
}

// Four equal analog one-poles at fc.
double ladderMagnitude(double f, double fc)
{
    // One pole has magnitude 1 / sqrt(1 + r^2), so four in series give 1 / (1 + r^2)^2. At the
    // cutoff that is 0.25, and at three times the cutoff 1 / 100 = 0.01.
    const double r = f / fc;
    return 1.0 / ((1.0 + r * r) * (1.0 + r * r));
}

} // namespace

// At zero resonance and small levels every solver is four one-pole stages in series.
TEST(MoogLadder, SolversCoincideForSmallSignalsAtZeroResonance)
{
    const double freqs[] = {100.0, 1000.0, 3000.0};
    for (double f : freqs)
    {
        std::complex<double> responses[3];
        for (int algorithm = 0; algorithm < 3; ++algorithm)
        {
            // Freq and Q are left at their defaults, and the expectation below holds for a cutoff
            // of 1000 Hz without resonance. A changed default would fail here first.
            FilterUnderTest t("MoogLadder", {{"Algorithm", algorithm}, {"Oversampling", 4}}, 48000.0f, 1);
            responses[algorithm] = t.quietResponse(f, 0.001f);
            EXPECT_NEAR(std::abs(responses[algorithm]), ladderMagnitude(f, 1000.0), 0.04 * ladderMagnitude(f, 1000.0))
                << "algorithm " << algorithm << " at " << f;
        }
        // The explicit schemes lag the implicit one by a fraction of an oversampled step.
        for (int algorithm = 0; algorithm < 2; ++algorithm)
        {
            // This needs its own loop, since the reference, algorithm 2, is the last response to
            // be filled in.
            EXPECT_NEAR(std::abs(responses[algorithm]), std::abs(responses[2]), 0.02 * std::abs(responses[2])) << f;
            // Comparing complex values also catches phase: a lag of a radians alone gives a
            // relative difference of 2 sin(a / 2), which grows with frequency. Hence 0.3 is
            // allowed at 3000 Hz and 0.1 at the two lower tones.
            EXPECT_LT(std::abs(responses[algorithm] - responses[2]), (f < 2000.0 ? 0.1 : 0.3) * std::abs(responses[2])) << f;
        }
    }
}

TEST(MoogLadder, FeedbackAndGainCompensationAtDc)
{
    struct Row
    {
        BenchValues values;
        double gain; // A / (1 + k) for a small constant
    };
    // The gains fit k = 4Q(1 + ResonanceTrim) and A = 1 + 4Q * GainCompensation. In the fourth row
    // k = 2 * 1.5 = 3 and A = 3, so 3 / 4 = 0.75; in the last k = 1.25 and A = 1.5, so 1.5 / 2.25.
    const Row rows[] = {
        {{{"Q", 0}}, 1.0},
        {{{"Q", 0.5}}, 1.0 / 3.0},
        {{{"Q", 0.5}, {"GainCompensation", 1}}, 1.0},
        {{{"Q", 0.5}, {"GainCompensation", 1}, {"ResonanceTrim", 0.5}}, 0.75},
        {{{"Q", 0.25}, {"GainCompensation", 0.5}, {"ResonanceTrim", 0.25}}, 1.5 / 2.25},
    };
    for (const Row& r : rows)
        for (int algorithm = 0; algorithm < 3; ++algorithm)
        {
            // The row is copied because it serves three algorithms, and each run adds its own
            // Algorithm entry.
            BenchValues v = r.values;
            v.push_back({"Algorithm", algorithm});
            FilterUnderTest t("MoogLadder", v, 48000.0f, 1);
            EXPECT_NEAR(t.settle(0.001f, 48000) / 0.001f, r.gain, 0.01 * r.gain) << "algorithm " << algorithm;
        }
}

TEST(MoogLadder, OversamplingFactors)
{
    struct Row
    {
        int oversampling, type, factor, stages;
    };
    // A requested factor of 3 stays 3 with type 0 but becomes 4 with type 1. A factor of 2 takes
    // one stage, 3 and 4 take two.
    const Row rows[] = {{2, 0, 2, 1}, {3, 0, 3, 2}, {4, 0, 4, 2}, {2, 1, 2, 1}, {3, 1, 4, 2}, {4, 1, 4, 2}};
    for (const Row& r : rows)
    {
        // factor() and stagesUsed() have to work from these two fields alone, on a state that has
        // no element and was not prepared.
        MoogLadderState s(nullptr);
        s.oversampling = r.oversampling;
        s.oversamplingType = r.type;
        EXPECT_EQ(s.factor(), r.factor) << r.oversampling << " type " << r.type;
        EXPECT_EQ(s.stagesUsed(), r.stages);
    }
    // Each factor and type passes a small low tone at unit gain.
    for (const Row& r : rows)
    {
        FilterUnderTest t("MoogLadder", {{"Oversampling", r.oversampling}, {"OversamplingType", r.type}, {"Freq", 5000}},
                          44100.0f, 2);
        // The tone is 1/25 of the cutoff, where four poles still give 1 / 1.0016^2 = 0.997. The
        // 0.01 tolerance therefore leaves little room for loss in the resampling.
        EXPECT_NEAR(std::abs(t.quietResponse(200.0, 0.001f, 1)), 1.0, 0.01) << r.oversampling << " type " << r.type;
    }
}

TEST(MoogLadder, KeyTrackingMovesTheLocalSolversOnly)
{
    for (int algorithm = 0; algorithm < 3; ++algorithm)
    {
        FilterUnderTest tracked("MoogLadder", {{"Algorithm", algorithm}, {"KeyTracking", 1}, {"Oversampling", 4}},
                                48000.0f, 1);
        // Note 72 is 12 semitones above 60, so full tracking doubles 1000 Hz to 2000 Hz. The field
        // is set by hand, without starting a voice.
        stateOf(*tracked.element).note = 72.0f;
        // Algorithm 0 is compared with an untracked 1000 Hz filter, the other two with 2000 Hz. At
        // the 2000 Hz tone these cutoffs give about 0.04 and 0.25, so a 1% tolerance tells them
        // apart.
        FilterUnderTest reference("MoogLadder", {{"Algorithm", algorithm}, {"Oversampling", 4},
                                                 {"Freq", algorithm == 0 ? 1000.0 : 2000.0}},
                                  48000.0f, 1);
        const double a = std::abs(tracked.quietResponse(2000.0, 0.001f));
        const double b = std::abs(reference.quietResponse(2000.0, 0.001f));
        EXPECT_NEAR(a, b, 0.01 * b) << "algorithm " << algorithm;
    }
}

TEST(MoogLadder, VoltageTextsAndParsing)
{
    const ParameterDescription<float>& d = ParameterRegistry::instance().findFloat(MoogLadder::voltageRefId());
    // Below 1 V the text is in whole millivolts, from 1 V up in volts with two decimals; 0.999
    // sits just under the switch.
    const struct
    {
        float value;
        const char* text;
    } shown[] = {{0.0125f, "12 mV"}, {0.25f, "250 mV"}, {1.0f, "1.00 V"}, {0.01f, "10 mV"}, {0.999f, "999 mV"}};
    for (const auto& s : shown)
        EXPECT_EQ(text(d.valueToText(nullptr, s.value)), s.text) << s.value;

    // A bare number is read by its size: 250 means millivolts, while 0.3 and 5 mean volts. A
    // written unit decides otherwise, in upper or lower case.
    const struct
    {
        const char* text;
        bool ok;
        float value;
    } read[] = {{"250", true, 0.25f},  {"250 mV", true, 0.25f}, {"250MV", true, 0.25f}, {"0.5 V", true, 0.5f},
                {"0.3", true, 0.3f},   {"5", true, 5.0f},       {"12 mv", true, 0.012f}, {"volts", false, 0.0f},
                {"", false, 0.0f}};
    for (const auto& r : read)
    {
        float v = -1.0f;
        EXPECT_EQ(d.textToValue(nullptr, String(r.text), v), r.ok) << r.text;
        if (r.ok)
        {
            EXPECT_NEAR(v, r.value, 1e-6f) << r.text;
        }
    }

    const ParameterDescription<int>& algorithm = ParameterRegistry::instance().findInt(MoogLadder::algorithmId());
    EXPECT_EQ(text(algorithm.valueToText(nullptr, 0)), "Exp-FE-Zero");
    EXPECT_EQ(text(algorithm.valueToText(nullptr, 1)), "Exp-FE-Local");
    EXPECT_EQ(text(algorithm.valueToText(nullptr, 2)), "Linear Implicit");
    const ParameterDescription<int>& type = ParameterRegistry::instance().findInt(MoogLadder::oversamplingTypeId());
    EXPECT_EQ(text(type.valueToText(nullptr, 0)), "Simple");
    EXPECT_EQ(text(type.valueToText(nullptr, 1)), "Precise");
}

TEST(MoogLadder, CloneKeepsEveryParameter)
{
    // The six float values all differ, so a clone that mixes up two of these fields fails below.
    FilterUnderTest t("MoogLadder",
                      {{"Freq", 2500}, {"Q", 0.7}, {"KeyTracking", 0.5}, {"VoltageRef", 0.4}, {"ResonanceTrim", 0.3},
                       {"GainCompensation", 0.8}, {"Algorithm", 1}, {"Oversampling", 3}, {"OversamplingType", 1}},
                      44100.0f, 2);
    MoogLadderState& s = stateOf(*t.element);
    s.note = 67.0f;
    ScratchArena arena(1 << 16);
    auto* clone = static_cast<MoogLadderState*>(s.clone(arena));
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->frequency, 2500.0f);
    EXPECT_FLOAT_EQ(clone->resonance, 0.7f);
    EXPECT_FLOAT_EQ(clone->keyTracking, 0.5f);
    EXPECT_FLOAT_EQ(clone->referenceVoltage, 0.4f);
    EXPECT_FLOAT_EQ(clone->resonanceTrim, 0.3f);
    EXPECT_FLOAT_EQ(clone->gainCompensation, 0.8f);
    EXPECT_EQ(clone->algorithm, 1);
    EXPECT_EQ(clone->oversampling, 3);
    EXPECT_EQ(clone->oversamplingType, 1);
    EXPECT_EQ(clone->note, 67.0f);
    // The clone carries parameters and the note but no stages, and is marked dirty. It has to be
    // prepared, here at the element's own rate, before it can render.
    EXPECT_TRUE(clone->dirty);
    EXPECT_EQ(clone->stages.size(), 0u);

    // Prepared and rendered, the clone sounds like the element.
    clone->prepare(44100.0f, 512);
    const Channels in = benchNoise(2, 512, 9);
    const Channels own = t.rig.render(in, {});
    t.element->reset();
    t.rig.useState(clone);
    const Channels cloned = t.rig.render(in, {});
    t.rig.useState(nullptr);
    // Equality is exact: both states run the same code on the same input from a cleared start, so
    // any difference means a value was lost.
    EXPECT_EQ(own, cloned);
    // The memory belongs to the arena, so the destructor is called by hand instead of delete. The
    // rig was detached with useState(nullptr) first and no longer holds the pointer.
    clone->~MoogLadderState();
}
