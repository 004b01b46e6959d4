/*
 * Synthesises short spoken words by sending a pulse and noise source through five resonators in
 * series. Each trigger resets the voice and moves the element to its next word, and render then
 * walks that word's phoneme rows, blending gain, formant frequency and bandwidth from one row to
 * the next. Render turns the voice's parameters into settings for each chunk, and the source takes
 * up most of them only when a new glottal period starts. The word position belongs to the element
 * and is shared by its voices, while phoneme position, phases and filter memory belong to each
 * voice.
 */
#include "engine/oscillators/voice/KlattOscillator.h"

#include "engine/elements/ParameterTables.h"
#include "engine/oscillators/OscillatorParameters.h"
#include "engine/elements/StateRestart.h"
#include "engine/oscillators/VoicePitch.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/parameters/StateBindings.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <typeinfo>

namespace zeq
{

// One row per phoneme. The first two numbers of each formant triple are its frequency and
// bandwidth in Hz, as render uses them. The row number is both the value that phonemeText turns
// into a name and the byte stored in the word sequences, so the table must stay within 256 rows.
const std::array<KlattPhoneme, KlattOscillator::phonemeCount> KlattOscillator::kPhonemes = {{
    {"AA", 0.139, 1, 0, {{587, 36.4, 0}, {1059, 67.5, 0}, {1978.7, 227.9, 0}, {3438, 112.2, 0}, {3696.7, 1163.9, 0}}},
    {"AE", 0.239, 1, 0, {{658.8, 31, 0}, {1371.3, 159.1, 0}, {1963.7, 245.8, 0}, {3243.8, 639.5, 0}, {3654.5, 348.7, 0}}},
    {"AH", 0.21, 1, 0, {{530.4, 72.7, 0}, {1101.7, 107.4, 0}, {2135.2, 487.9, 0}, {2700.1, 162.3, 0}, {3779.1, 434.8, 0}}},
    {"AO", 0.163, 1, 0, {{528.1, 29.9, 0}, {1116.1, 101.9, 0}, {2153.7, 276.5, 0}, {3859.9, 333.1, 0}, {4372.6, 1851, 0}}},
    {"AX", 0.1, 1, 0, {{561.3, 28.5, 0}, {937.8, 46.1, 0}, {2528.2, 234.7, 0}, {3517, 198.6, 0}, {5000, 1188.6, 0}}},
    {"AXR", 0.089, 1, 0, {{468.1, 37.6, 0}, {957.9, 77.9, 0}, {1556, 243.3, 0}, {3076.7, 353.9, 0}, {4151.6, 325.7, 0}}},
    {"AY", 0.19, 1, 0, {{647.9, 55.5, 0}, {1372, 188.4, 0}, {2066.5, 228.9, 0}, {3846.3, 218.6, 0}, {5000, 2782.9, 0}}},
    {"B", 0.66, 1, 0, {{525.7, 216.1, 0}, {1711.4, 253.4, 0}, {2546.4, 207.4, 0}, {3797.5, 216.1, 0}, {5000, 293.1, 0}}},
    {"BCL", 0.704, 1, 0, {{374.3, 325.5, 0}, {1141, 377.7, 0}, {2354.5, 743, 0}, {3494.2, 364.1, 0}, {4214.6, 303.3, 0}}},
    {"CH", 0.576, 1, 0, {{560.3, 176.4, 0}, {2071.2, 447.4, 0}, {2446.2, 152.4, 0}, {3242, 98.4, 0}, {4263.4, 195.5, 0}}},
    {"D", 0.751, 0, 0, {{577.5, 272, 0}, {1903.6, 224.4, 0}, {2896, 251.5, 0}, {4120.5, 261.7, 0}, {5000, 891.9, 0}}},
    {"DCL", 0.441, 1, 0, {{273, 125.4, 0}, {1626.6, 260.1, 0}, {2377.5, 329.2, 0}, {3578.4, 213.4, 0}, {3662.8, 796.4, 0}}},
    {"DH", 0.24, 1, 0, {{359.3, 38.4, 0}, {1389.8, 183.4, 0}, {2836.3, 692.4, 0}, {3894.9, 509.8, 0}, {5000, 1558.4, 0}}},
    {"DX", 0.15, 1, 0, {{479.3, 50.4, 0}, {1283.5, 70.3, 0}, {2029.2, 409.8, 0}, {3515.8, 671.5, 0}, {5000, 902.4, 0}}},
    {"EH", 0.259, 1, 0, {{540.5, 39.6, 0}, {1729, 133.5, 0}, {2402.1, 330.5, 0}, {3628.4, 125.4, 0}, {5000, 1540.1, 0}}},
    {"EL", 0.126, 1, 0, {{400.6, 34.8, 0}, {927.1, 81.1, 0}, {2156.8, 646.2, 0}, {3341.3, 521.3, 0}, {3852.2, 252.6, 0}}},
    {"EN", 0.356, 1, 0, {{320.3, 106, 0}, {1061.5, 199.1, 0}, {2310, 66.9, 0}, {3326.1, 471.1, 0}, {3866.7, 270.8, 0}}},
    {"EPI", 0.695, 1, 0, {{251.1, 280.3, 0}, {1172.9, 371.4, 0}, {2662.1, 334, 0}, {3432.2, 673.9, 0}, {4152.6, 347.7, 0}}},
    {"ER", 0.081, 1, 0, {{470.2, 23.2, 0}, {1039.3, 46.2, 0}, {1573.7, 119.2, 0}, {2908.7, 309.6, 0}, {4127.8, 365.1, 0}}},
    {"EY", 0.321, 1, 0, {{438.3, 26.4, 0}, {1566.3, 660.6, 0}, {1912.8, 126.4, 0}, {3587.1, 521.4, 0}, {3730.8, 247.1, 0}}},
    {"F", 0.926, 1, 0, {{595, 471.2, 0}, {1487.7, 298.1, 0}, {2527.9, 493.9, 0}, {3438.1, 517.6, 0}, {4126.6, 426.9, 0}}},
    {"G", 0.34, 1, 0, {{314.6, 69.1, 0}, {1121.6, 182.2, 0}, {2213.4, 261.8, 0}, {3114.9, 175.4, 0}, {4129.5, 190.3, 0}}},
    {"GCL", 0.468, 1, 0, {{322.2, 100.4, 0}, {1100.5, 499.8, 0}, {2333.3, 293.7, 0}, {3511.1, 158.6, 0}, {4022, 137.7, 0}}},
    {"H#", 0.851, 1, 0, {{376.7, 365.5, 0}, {1183.3, 1229.8, 0}, {2484.9, 421.2, 0}, {3395.1, 478.9, 0}, {4056.6, 356.1, 0}}},
    {"HH", 0.874, 0, 0, {{789, 282.8, 0}, {2446, 241.2, 0}, {2900.6, 788.8, 0}, {4137.9, 242.9, 0}, {5000, 1849.4, 0}}},
    {"HV", 0.632, 1, 0, {{437.1, 139.9, 0}, {2265.4, 155.3, 0}, {3128.2, 344.1, 0}, {4163.5, 167.9, 0}, {0, 0, 0}}},
    {"IH", 0.228, 1, 0, {{428.4, 17.4, 0}, {1443.9, 628.2, 0}, {1883.5, 115.6, 0}, {3252.8, 437.9, 0}, {4049.4, 353.7, 0}}},
    {"IX", 0.11, 1, 0, {{472.5, 34.4, 0}, {1089.7, 52.8, 0}, {2056.4, 177.7, 0}, {3198.6, 291.4, 0}, {5000, 3275, 0}}},
    {"IY", 0.42, 1, 0, {{345.1, 21.2, 0}, {2146.7, 244.4, 0}, {2175.7, 782.4, 0}, {3092.4, 370.9, 0}, {3757.6, 120.8, 0}}},
    {"K", 0.753, 1, 0, {{283.2, 192.7, 0}, {1404.3, 144, 0}, {2437.2, 144.2, 0}, {3431.5, 470.4, 0}, {4104.5, 200.3, 0}}},
    {"KCL", 0.553, 1, 0, {{438.1, 103.3, 0}, {1395.3, 525.5, 0}, {2094.3, 148.1, 0}, {3220.8, 482.8, 0}, {4179.6, 146.8, 0}}},
    {"L", 0.281, 1, 0, {{440.2, 36.2, 0}, {1170.9, 384.4, 0}, {1919.9, 217.8, 0}, {3550.8, 295.4, 0}, {4111.4, 196.7, 0}}},
    {"M", 0.315, 1, 0, {{441.3, 165.7, 0}, {1115.1, 211, 0}, {2290.2, 713.4, 0}, {2820, 416.2, 0}, {3852.9, 438.3, 0}}},
    {"N", 0.235, 1, 0, {{361.7, 75.2, 0}, {1431.2, 239.1, 0}, {1636.8, 1132.2, 0}, {2541.8, 111.9, 0}, {4114, 311.9, 0}}},
    {"NG", 0.316, 1, 0, {{405, 80.1, 0}, {1037.8, 121.3, 0}, {2244.1, 265.1, 0}, {3575.9, 511.9, 0}, {3715.2, 144.4, 0}}},
    {"NX", 0.238, 1, 0, {{330.8, 89.3, 0}, {1309.4, 244.7, 0}, {1819.1, 1481, 0}, {2615.4, 184.6, 0}, {4150.5, 279, 0}}},
    {"OW", 0.147, 1, 0, {{552.6, 52.1, 0}, {1217.3, 129.6, 0}, {1652.7, 640.7, 0}, {2883.6, 285.8, 0}, {3693.9, 519.4, 0}}},
    {"OY", 0.204, 1, 0, {{533.4, 39.4, 0}, {1113.7, 100.6, 0}, {2104.6, 322.5, 0}, {3345.3, 497.4, 0}, {3702.3, 424.7, 0}}},
    {"P", 0.152, 1, 0, {{848.6, 182, 0}, {1891.1, 461, 0}, {3135.6, 379.2, 0}, {4286.2, 315.2, 0}, {0, 0, 0}}},
    {"PCL", 0.382, 1, 0, {{362.2, 356.2, 0}, {1145, 303.7, 0}, {1994.9, 286.6, 0}, {3959.1, 307.7, 0}, {5000, 987.1, 0}}},
    {"Q", 0.539, 1, 0, {{441.3, 27.4, 0}, {1305.2, 90.9, 0}, {2437, 77.1, 0}, {3574.1, 124.9, 0}, {4203.5, 66.1, 0}}},
    {"R", 0.13, 1, 0, {{476.6, 21.5, 0}, {1127.1, 111.6, 0}, {1685.2, 240.9, 0}, {3197.4, 149.6, 0}, {3868.3, 416.6, 0}}},
    {"S", 0.738, 1, 0, {{499.2, 420.3, 0}, {1715.2, 343, 0}, {2748.6, 627.3, 0}, {3531, 240.2, 0}, {4150.2, 259.1, 0}}},
    {"SH", 0.667, 1, 0, {{385.3, 184.6, 0}, {1898, 174.6, 0}, {2478.1, 184.8, 0}, {3256.4, 107.1, 0}, {4243.9, 194.3, 0}}},
    {"T", 0.659, 0, 0, {{573.2, 64.5, 0}, {1370.2, 668.4, 0}, {2412.5, 919.7, 0}, {2990.3, 774.6, 0}, {4251.7, 274.2, 0}}},
    {"TCL", 0.409, 1, 0, {{324.5, 245.2, 0}, {933.9, 191.6, 0}, {2152.2, 191, 0}, {3183.5, 277.8, 0}, {4420.8, 265.3, 0}}},
    {"TH", 0.761, 1, 0, {{187.1, 251.4, 0}, {1284.3, 251, 0}, {2365.4, 259.8, 0}, {3330.3, 242.9, 0}, {4325.4, 216.2, 0}}},
    {"UH", 0.145, 1, 0, {{429.9, 21.3, 0}, {1101, 153.5, 0}, {1706.5, 278.1, 0}, {3315.9, 147.2, 0}, {3903.3, 229.5, 0}}},
    {"UW", 0.127, 1, 0, {{372.1, 19.1, 0}, {959.8, 31.7, 0}, {2251, 218.4, 0}, {3304.7, 226.7, 0}, {3722.1, 399.7, 0}}},
    {"UX", 0.343, 1, 0, {{322.8, 27.3, 0}, {1823.6, 338.2, 0}, {1982.1, 97.7, 0}, {3217.3, 235, 0}, {3854.9, 241.3, 0}}},
    {"V", 0.165, 1, 0, {{392.1, 81.7, 0}, {1001.4, 82.9, 0}, {1872.4, 330.9, 0}, {3054, 478.9, 0}, {4023.3, 297.9, 0}}},
    {"W", 0.116, 1, 0, {{361.9, 57.3, 0}, {798.6, 84.7, 0}, {2072.4, 400.7, 0}, {3172.4, 381.8, 0}, {4084.6, 222.8, 0}}},
    {"Y", 0.325, 1, 0, {{335.6, 25.7, 0}, {2067, 144.7, 0}, {2106.3, 775.1, 0}, {3297.7, 351.8, 0}, {3551.1, 837.5, 0}}},
    {"Z", 0.706, 0, 0, {{359.6, 42.8, 0}, {1657.2, 170.3, 0}, {2450.1, 451.7, 0}, {3654.4, 328.7, 0}, {4416.5, 143.4, 0}}},
}};

// Each name has to match a table row exactly, because unknown names are dropped without a message.
// Render needs at least one word here and at least one known phoneme in each, as it takes the list
// size as a divisor and subtracts 1 from the word length.
const std::vector<KlattOscillator::Word> KlattOscillator::kWords = {
    {"W", "AH", "N"},
    {"M", "AO", "R"},
    {"T", "AY", "M"},
};

namespace
{

constexpr double twoPi = 6.283185307179586;
// Phases are unsigned 32-bit numbers in which one full cycle is 2^32, so wrapping round needs no
// extra code.
constexpr double twoTo32 = 4294967296.0;

// Built during static initialisation, after the word list above (same file, later definition):
// the audio thread only reads it.
const std::vector<std::vector<std::uint8_t>> sequences = KlattOscillator::buildPhonemeSequences(KlattOscillator::kWords);

// Holds the parameter ids given out by the registry; they mean nothing until registerKlattTable
// has filled them in.
struct KlattTable
{
    unsigned breathiness = 0;
    unsigned voicing = 0;
    unsigned openness = 0;
    unsigned growl = 0;
    unsigned asymmetry = 0;
    unsigned vibratoRate = 0;
    unsigned vibratoDepth = 0;
    unsigned phonem = 0;
    // Param0 .. Param7: Phonem, Openness, Asymmetry, Breathiness, Voicing, Growl, VibratoRate,
    // VibratoDepth.
    unsigned generic[8] = {};
};

// Initialised at compile time, so no later static initialiser can overwrite ids that were
// registered during start-up.
constinit KlattTable klattParameters;

// Asks for registration before handing out the table, so callers get filled ids whatever the
// start-up order. It runs on each lookup, so registration has to tolerate repeated calls.
const KlattTable& klattTable()
{
    registerParameterTables();
    return klattParameters;
}

ParameterDescription<float> share(const char* name, float defaultValue, float hi)
{
    return ParameterDescription<float>(String(name), defaultValue, ParameterRange<float>{0.0f, hi}, NormalizedPercent);
}

void registerKlattTable()
{
    ParameterRegistry& registry = ParameterRegistry::instance();
    KlattTable& t = klattParameters;
    t.breathiness = registry.registerFloat(share("Breathiness", 0.05f, 1.0f));
    t.voicing = registry.registerFloat(share("Voicing", 0.95f, 1.0f));
    // The upper limit of 0.95 leaves at least a twentieth of the period closed, apart from very
    // short periods where the minimum pulse length takes over.
    t.openness = registry.registerFloat(share("Openness", 0.3f, 0.95f));
    t.growl = registry.registerFloat(share("Growl", 0.0f, 1.0f));
    t.asymmetry = registry.registerFloat(share("Asymmetry", 0.85f, 0.95f));
    // One range object serves both the description and the mapper, so their limits cannot drift
    // apart.
    const ParameterRange<float> rates{4.0f, 15.0f};
    t.vibratoRate = registry.registerFloat(ParameterDescription<float>(
        String("VibratoRate"), 6.0f, rates, Hertz, 0, boost::shared_ptr<ParameterMapper>(new LogMapper(rates, 0.0))));
    t.vibratoDepth = registry.registerFloat(
        ParameterDescription<float>(String("VibratoDepth"), 50.0f, ParameterRange<float>{0.0f, 100.0f}, Cents));
    ParameterDescription<int> phonem(String("Phonem"), 0, ParameterRange<int>{0, KlattOscillator::phonemeCount - 1});
    phonem.formatter = [](const ParameterOwner*, int v)
    {
        return KlattOscillator::phonemeText(v);
    };
    t.phonem = registry.registerInt(phonem);
    // The position in this list is the generic parameter number, so reordering it changes what
    // existing generic ids address. The copy below has no bounds check, so the list must not
    // outgrow the 8 entries of generic.
    const unsigned order[] = {t.phonem, t.openness,    t.asymmetry,   t.breathiness,
                              t.voicing, t.growl,      t.vibratoRate, t.vibratoDepth};
    std::copy(std::begin(order), std::end(order), t.generic);
}

// The low 32 bits of floor(x + 0.5).
inline std::uint32_t toPhase(double x) noexcept
{
    // Goes through a 64-bit integer because converting a double outside the 32-bit range directly
    // is undefined. This way 4294967301 wraps to 5 and -1 to 4294967295.
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(std::floor(x + 0.5)));
}

} // namespace

ZEQ_PARAMETER_TABLE(KlattOscillator, &registerKlattTable);

// Turns names into row numbers once, so that the audio thread compares no strings. The word W, AH,
// N becomes 51, 2, 33. The first matching row wins.
std::vector<std::vector<std::uint8_t>> KlattOscillator::buildPhonemeSequences(const std::vector<Word>& words)
{
    std::vector<std::vector<std::uint8_t>> out;
    out.reserve(words.size());
    for (const Word& word : words)
    {
        std::vector<std::uint8_t> rows;
        for (const char* name : word)
            for (std::size_t r = 0; r < kPhonemes.size(); ++r)
                if (std::strcmp(kPhonemes[r].name, name) == 0)
                {
                    rows.push_back(static_cast<std::uint8_t>(r));
                    break;
                }
        out.push_back(std::move(rows));
    }
    return out;
}

const std::vector<std::vector<std::uint8_t>>& KlattOscillator::phonemeSequences()
{
    return sequences;
}

String KlattOscillator::phonemeText(int index)
{
    // The range is tested on the signed index before the cast, so a negative value gives an empty
    // text instead of a huge array index.
    return String(index >= 0 && index < phonemeCount ? kPhonemes[static_cast<std::size_t>(index)].name : "");
}

// Compares the text exactly, including case, and returns 0 for a name that is not in the list.
unsigned KlattOscillator::idOf(const char* name)
{
    const KlattTable& t = klattTable();
    const struct
    {
        const char* name;
        unsigned id;
    } ids[] = {{"Breathiness", t.breathiness}, {"Voicing", t.voicing},         {"Openness", t.openness},
               {"Growl", t.growl},             {"Asymmetry", t.asymmetry},     {"VibratoRate", t.vibratoRate},
               {"VibratoDepth", t.vibratoDepth}, {"Phonem", t.phonem}};
    for (const auto& entry : ids)
        if (std::strcmp(entry.name, name) == 0)
            return entry.id;
    return 0;
}

// ----- the source and the resonators -------------------------------------------------------------

double GlottalSource::next(const GlottalSettings& s, Rand15& random) noexcept
{
    // Pitch, pulse shape and amplitudes are taken over only at the start of a period. Changing
    // them in mid-pulse would make the waveform jump, so new settings wait until the running
    // period ends.
    if (newPeriod != 0)
    {
        // The phase is scaled to radians: a quarter cycle, 2^30, gives the sine its peak of 1. The
        // value is held for the whole period.
        const double v = std::sin(static_cast<double>(vibratoPhase) * twoPi / twoTo32);
        // Depth is in cents and is applied as a linear factor. At 100 cents the increment swings
        // by about 5.8 percent either way, close to a semitone.
        periodIncrement =
            toPhase((v * 0.0005776226504666211 * s.vibratoDepth + 1.0) * static_cast<double>(s.pitchIncrement));
        // A zero increment would be an endless period of infinite length.
        periodLength = twoTo32 / static_cast<double>(std::max<std::uint32_t>(periodIncrement, 1u));
        // Lengths are in samples. At 100 Hz and 48000 Hz a period is 480 samples; openness 0.3
        // opens 144 of them, and an asymmetry factor of 0.925 splits those into a rise of 133.2
        // and a fall of 10.8.
        open = periodLength * s.openness;
        rise = open * s.asymmetryFactor;
        fall = open - rise;
        // Each flank lasts at least 2 samples, which keeps the divisions by rise and fall below
        // defined even when openness is 0.
        rise = rise > 2.0 ? rise : 2.0;
        fall = fall > 2.0 ? fall : 2.0;
        // Summed again because the minimum may have lengthened a flank. With openness 0 the pulse
        // becomes 4 samples long.
        open = rise + fall;
        periodOffset = 0.0;
        pulseAmplitude = s.voicingAmplitude;
        // Every second period is made quieter. A growl of 0.4 alternates amplitudes of 1 and 0.6
        // times the voicing, so the waveform repeats only every two periods, an octave lower.
        if (growlAlternation == 1)
            pulseAmplitude *= 1.0 - s.growl;
        growlAlternation ^= 1u;
        aspirationAmplitude = s.aspirationAmplitude;
        breathiness = s.breathiness;
    }
    // The current sample is shaped from the phase before the step, so the sample on which the
    // phase wraps still belongs to the old period.
    const std::uint32_t old = periodPhase;
    periodPhase = old + periodIncrement;
    // An unsigned sum smaller than its start has wrapped, which ends the period; the next call
    // then sets up a new one. The remainder stays in the phase, so the pitch does not drift by
    // rounding to whole samples.
    newPeriod = periodPhase < old ? 1 : 0;

    const double t = static_cast<double>(old) / twoTo32 * periodLength - periodOffset;
    double c = 0.0;
    // The pulse rises from 0 to 1 along half a cosine and falls back along another. Both give 1 at
    // t equal to rise, so there is no step between them, and after open the output of the pulse
    // stays 0.
    if (t >= 0.0 && t < rise)
        c = (1.0 - std::cos(3.141592653589793 * t / rise)) * 0.5;
    else if (t >= rise && t < open)
        c = (1.0 + std::cos(3.141592653589793 * (t - rise) / fall)) * 0.5;

    // A one-pole low-pass that darkens the noise. A steady input of 1 would settle at 4, which the
    // factor 0.1 on the next line brings down to 0.4.
    noise = 0.75 * noise + static_cast<double>(random.next()) / 32767.0;
    const double e = 0.1 * noise;
    // Advances on every sample although the sine is read only at period starts, so the vibrato
    // rate does not depend on the pitch.
    vibratoPhase += s.vibratoIncrement;
    // Breathiness noise is multiplied by the pulse and is heard only while it is open. Aspiration
    // noise is added throughout the period, closed part included.
    return (c + c * breathiness * e) * pulseAmplitude + e * aspirationAmplitude;
}

void FormantCascade::clear() noexcept
{
    // Only the filter memory is cleared; the gain and poles stay until render sets them for the
    // next chunk.
    for (int k = 0; k < 5; ++k)
        re[k] = im[k] = 0.0;
}

// Each stage is a complex one-pole filter that multiplies its memory by the pole and adds the
// input. The real part feeds the next stage, and the last real part is the output. The row's gain
// is applied once, at the input.
double FormantCascade::process(double x) noexcept
{
    double in = gain * x;
    for (int k = 0; k < 5; ++k)
    {
        // Both old values are copied because re[k] is overwritten before im[k] is worked out from
        // them.
        const double r = re[k], i = im[k];
        re[k] = r * poleRe[k] - i * poleIm[k] + in;
        im[k] = r * poleIm[k] + i * poleRe[k];
        in = re[k];
    }
    return re[4];
}

// ----- the voice state ---------------------------------------------------------------------------

ElementState* KlattOscillatorState::clone(ScratchArena& arena) const
{
    // Constructed in the arena, which owns the memory, so the copy must not be deleted.
    return new (arena) KlattOscillatorState(*this);
}

bool KlattOscillatorState::restartable() const
{
    // True for exactly this type. A derived state would have only the fields of this class
    // restored, so it is not offered for restarting.
    return typeid(*this) == typeid(KlattOscillatorState);
}

bool KlattOscillatorState::restartFrom(const ElementState& prototype)
{
    // The cast is unchecked, so the prototype must be a KlattOscillatorState.
    return restartAsCopy(*this, static_cast<const KlattOscillatorState&>(prototype));
}

void KlattOscillatorState::prepare(float sampleRate, int blockSize)
{
    OscillatorState::prepare(sampleRate, blockSize);
    source = GlottalSource{};
    resonators.clear();
}

void KlattOscillatorState::trigger(RenderContext&)
{
    // Without this reset a reused voice would start in the middle of a pulse, with the previous
    // note still ringing in the resonators.
    source = GlottalSource{};
    resonators.clear();
    // Voices cloned from one prototype would otherwise breathe alike.
    random.seed((static_cast<std::uint32_t>(zeq::rand()) << 15) ^ static_cast<std::uint32_t>(zeq::rand()));
    phonemePosition = 0;
    framesIntoPhoneme = 0;
    const float rate = getSampleRate() > 0.0f ? getSampleRate() : 44100.0f;
    // A phoneme lasts a tenth of a second, 4410 frames at 44100 Hz. The minimum of 1 protects the
    // division in render and the loop that subtracts this length.
    framesPerPhoneme = std::max<std::uint32_t>(static_cast<std::uint32_t>(rate * 0.1f), 1u);
    // The prototypes are built with a null element, and the cast gives null for that or for
    // another element type; the word then stays where it is.
    if (auto* owner = dynamic_cast<KlattOscillator*>(element))
        owner->advanceWord();
}

// ----- the element -------------------------------------------------------------------------------

KlattOscillator::KlattOscillator()
    : Oscillator(String("KlattOscillator"), String(""), new KlattOscillatorState(nullptr),
                 new KlattOscillatorState(nullptr))
{
    using S = KlattOscillatorState;
    // Fetched through the accessor so that the ids are registered before the bindings below use
    // them.
    const KlattTable& t = klattTable();
    std::vector<ParameterInfo<float>*> floats{
        bindStateField<float, &S::breathiness>(*this, t.breathiness),
        bindStateField<float, &S::voicing>(*this, t.voicing),
        bindStateField<float, &S::openness>(*this, t.openness),
        bindStateField<float, &S::growl>(*this, t.growl),
        bindStateField<float, &S::asymmetry>(*this, t.asymmetry),
        bindStateField<float, &S::vibratoRate>(*this, t.vibratoRate),
        bindStateField<float, &S::vibratoDepth>(*this, t.vibratoDepth)};
    // Each binding ties a parameter id to a field of the voice state, so the field types here have
    // to match the types the parameters were registered with.
    std::vector<ParameterInfo<int>*> ints{bindStateField<int, &S::phonem>(*this, t.phonem)};
    registerParameters(String("KlattOscillator"), &floats, nullptr, &ints, nullptr);
    setDisplayType(String("Klatt"));
}

KlattOscillator::~KlattOscillator()
{
    // Sent from this destructor, while the members of this class still exist.
    emitDestroyed();
}

void KlattOscillator::advanceWord() noexcept
{
    // Wraps after the last word, so with three words index 2 is followed by 0.
    wordIndex = (wordIndex + 1) % static_cast<std::uint32_t>(sequences.size());
}

unsigned KlattOscillator::toParameterId(unsigned id) const
{
    return mapGenericParameter(id, klattTable().generic);
}

unsigned KlattOscillator::getNumChannels()
{
    // Render writes only outputs[0], so this has to stay 1.
    return 1;
}

void KlattOscillator::setPitch(OscillatorState& base, RenderContext& context, float pitch)
{
    auto& state = static_cast<KlattOscillatorState&>(base);
    // Stored in Hz and turned into a phase step by render. A pitch change is therefore heard from
    // the next chunk, at the start of the next glottal period.
    state.frequency = static_cast<double>(tuningFactor(context) * keyFrequency(voiceKey(*this, state, pitch)));
}

unsigned KlattOscillator::render(RenderContext&, OscillatorState& base, unsigned frames, float** outputs)
{
    auto& state = static_cast<KlattOscillatorState&>(base);
    float* out = outputs[0];
    // Falls back on the element's prepared rate when the state has none, because every step and
    // pole below is divided by it.
    const double fs = static_cast<double>(state.getSampleRate() > 0.0f ? state.getSampleRate()
                                                                        : preparedSampleRate(*this));
    // Works in chunks of at most chunkFrames. Poles and settings are computed once per chunk,
    // which spares the exponentials and cosines on each sample and moves the formants in small
    // steps.
    for (unsigned done = 0; done < frames;)
    {
        const unsigned n = std::min(frames - done, chunkFrames);
        // Read from the element for each chunk, so a trigger of another voice also switches the
        // voices that are already sounding to the new word.
        const std::vector<std::uint8_t>& word = sequences[wordIndex % sequences.size()];
        const std::size_t last = word.size() - 1;
        // The new word may be shorter than the one this position was counted in, so it is held to
        // the last phoneme.
        const std::size_t position = std::min<std::size_t>(state.phonemePosition, last);
        const KlattPhoneme& b = kPhonemes[word[position]];
        // On the last phoneme the target is that phoneme itself, so the blend stands still and the
        // sound holds until the voice ends.
        const KlattPhoneme& f = kPhonemes[word[std::min(position + 1, last)]];
        // Runs from 0 to 1 across the phoneme. A quarter of the way from W to AH the first formant
        // is 0.75 x 361.9 + 0.25 x 530.4, about 404 Hz.
        const double g = static_cast<double>(state.framesIntoPhoneme) / static_cast<double>(state.framesPerPhoneme);

        FormantCascade& cascade = state.resonators;
        cascade.gain = (1.0 - g) * b.gain + g * f.gain;
        for (int k = 0; k < 5; ++k)
        {
            const double frequency = (1.0 - g) * b.formant[k][0] + g * f.formant[k][0];
            const double bandwidth = (1.0 - g) * b.formant[k][1] + g * f.formant[k][1];
            // The bandwidth sets the pole's radius and the frequency its angle. At 48000 Hz a
            // bandwidth of 72.7 Hz gives a radius of about 0.9905; any positive bandwidth keeps it
            // below 1, so the ringing dies away.
            const double r = std::exp(-twoPi * bandwidth / fs);
            const double angle = twoPi * frequency / fs;
            cascade.poleRe[k] = r * std::cos(angle);
            cascade.poleIm[k] = r * std::sin(angle);
        }

        GlottalSettings settings;
        // The cycle fraction per sample scaled to the 32-bit phase: 6 Hz at 48000 Hz becomes
        // 536871.
        settings.vibratoIncrement = toPhase(state.vibratoRate / fs * twoTo32);
        settings.vibratoDepth = state.vibratoDepth;
        settings.pitchIncrement = toPhase(state.frequency / fs * twoTo32);
        settings.breathiness = state.breathiness;
        // Taken from the current phoneme without blending, so voicing switches at the phoneme
        // boundary. With voiced 1 and voicing 0.95 the pulse gets 0.95 and the aspiration noise
        // 0.05; a row with voiced 0 is noise alone.
        settings.voicingAmplitude = b.voiced * state.voicing;
        settings.aspirationAmplitude = 1.0 - settings.voicingAmplitude;
        settings.openness = state.openness;
        // Maps an asymmetry of 0 to 0.95 onto 0.5 to 0.975, so the rise takes at least half of the
        // open time before the minimum lengths apply.
        settings.asymmetryFactor = (state.asymmetry + 1.0) * 0.5;
        settings.growl = state.growl;

        for (unsigned i = 0; i < n; ++i)
            out[done + i] = static_cast<float>(cascade.process(state.source.next(settings, state.random)));

        state.framesIntoPhoneme += n;
        // A loop and not a single test, since a chunk can be longer than a phoneme at low sample
        // rates. The surplus frames carry over into the next phoneme. On the last phoneme the
        // counter keeps cycling without effect, because both ends of the blend are the same row.
        while (state.framesIntoPhoneme > state.framesPerPhoneme)
        {
            if (state.phonemePosition + 1 < word.size())
                ++state.phonemePosition;
            state.framesIntoPhoneme -= state.framesPerPhoneme;
        }
        done += n;
    }
    return frames;
}

} // namespace zeq
