/*
 * Turns the plate's geometry, material and damping values into a list of decaying modes, and that
 * list into poles and gains for the modal bank. The free functions give mode shapes, grid sizes
 * and damping rates per frequency; computeModes combines them into a new list, which the worker
 * thread runs. updateDamping rewrites the decay rates of an existing list, and applyModes must
 * follow before the bank's gains and poles reflect it. modulateModes then wobbles the poles around
 * the stored frequencies. The band functions at the end use the same mappings as the model, so an
 * editor and the sound agree.
 */
#include "engine/effects/reverb/PlateModel.h"

#include "engine/effects/reverb/HermiteSpline.h"
#include "engine/effects/reverb/Plate.h"
#include "engine/oscillators/modal/IModalBank.h"
#include "engine/oscillators/modal/ModalBankMultiCore.h"
#include "utils/platform/Random.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zeq
{

namespace
{

// Natural logarithm of 1000. Divided by a time in seconds it gives the rate at which an amplitude
// falls by 60 dB in that time: 2 s gives about 3.45 per second.
constexpr double lnThousand = 6.907755278982138;
// One over two pi, from radians per second to hertz.
constexpr double toHertz = 0.15915494309189535;

// Row order matters: materials() picks its entries from here by index, so a row inserted in the
// middle would shift its choices.
const PlateMaterial (&knownMaterials())[PlateMaterial::knownCount]
{
    // The gold and silver viscous frequencies are 2000 / 3 Hz exactly.
    static const PlateMaterial table[PlateMaterial::knownCount] = {
        {String("Aluminium"), String("Al"), 7e10, 1e-5, 2700, 0.35, 0.009975, 0.000976, 30, 4500, 100000},
        {String("Copper"), String("Cu"), 1.2e11, 0.0005, 8960, 0.34, 0.005691, 0.001148, 1, 4500, 100000},
        {String("Gold"), String("Au"), 7.9e10, 1.8e-5, 19300, 0.4, 0.004727, 0.00127, 50, 666.6666666666666, 8000},
        {String("Iron"), String("Fe"), 2.11e11, 0.0005, 7874, 0.29, 0.004663, 0.0002151, 1, 4500, 100000},
        {String("Platinum"), String("Pt"), 1.68e11, 0.0005, 21450, 0.38, 0.003218, 0.0002513, 1, 4500, 100000},
        {String("Lead"), String("Pb"), 1.6e10, 0.0005, 11340, 0.44, 0.00679, 0.0002272, 30, 4500, 100000},
        {String("Silver"), String("Ag"), 8.3e10, 2.5e-5, 10490, 0.37, 0.008403, 0.001679, 30, 666.6666666666666, 8000},
        {String("Steel"), String(""), 2e11, 0.0005, 7850, 0.3, 0.0030448, 0.000267, 1, 4500, 100000},
        {String("Titanium"), String("Ti"), 1.16e11, 0.0005, 4506, 0.32, 0.002523, 8.97e-5, 1, 4500, 100000},
    };
    return table;
}

const PlateMaterial (&materials())[PlateMaterial::count]
{
    // Steel first: it is also the reference plate.
    const auto& known = knownMaterials();
    // The Material parameter indexes this table, and plateScale relies on entry 0 being the
    // reference.
    static const PlateMaterial table[PlateMaterial::count] = {known[7], known[2], known[6], known[8], known[0]};
    return table;
}

const PlateQuality (&qualities())[PlateQuality::count]
{
    static const PlateQuality table[PlateQuality::count] = {
        {String("Low"), 3000, 0},       {String("Medium"), 6000, 1},   {String("High"), 9000, 2},
        {String("Very High"), 12000, 3}, {String("Pristine"), 15000, 4}, {String("Insane"), 20000, 5},
    };
    return table;
}

// Built while the module loads: their Strings are never made on a render or worker thread.
[[maybe_unused]] const bool tablesAtLoad = (materials(), qualities(), true);

} // namespace

// Value of a mode's shape at a point, or its mean over a square of side A around that point when
// antiAliased. The mean is the closed integral of each sine, which fades modes whose wavelength
// nears A. U, P and A must not be 0 in that case; the mode loops start at 1 for this reason too.
float plateModeShape(float x, float y, float U, float P, float A, bool antiAliased) noexcept
{
    if (!antiAliased)
        return 4.0f * std::sin(U * x) * std::sin(P * y);
    const float half = A * 0.5f;
    // Each difference of cosines has the opposite sign to the integral it stands for; the two
    // signs cancel in the product, so both must keep the same order.
    const float sy = 2.0f * (std::cos((y + half) * P) - std::cos((y - half) * P)) / (P * A);
    const float sx = 2.0f * (std::cos((x + half) * U) - std::cos((x - half) * U)) / (U * A);
    return sy * sx;
}

PlateGrid plateGrid(const PlateMaterial& m, float area, float aspect) noexcept
{
    PlateGrid grid;
    // The scale is 1 for the reference plate. It cancels out of the counts below, which come to
    // about 100 per metre of side: area 2 with aspect 2 gives sides 2 and 1 and counts near 200
    // and 100.
    grid.scale = plateScale(plateStiffness(m));
    grid.step = 0.01 * grid.scale;
    grid.lx = std::sqrt(area * aspect);
    grid.ly = area / grid.lx;
    grid.u = grid.lx * grid.scale;
    grid.v = grid.ly * grid.scale;
    auto count = [](double value) -> int
    {
        // The negated test also sends NaN to 0, which leaves the mode loops empty. The cap is
        // applied before the cast because converting an oversized double to int is undefined.
        if (!(value > 0.0))
            return 0;
        return value >= 1000.0 ? 1000 : static_cast<int>(value);
    };
    grid.nx = count((1.0 / grid.step) * grid.u);
    grid.ny = count((1.0 / grid.step) * grid.v);
    return grid;
}

const PlateMaterial& PlateMaterial::at(int k)
{
    return materials()[std::clamp(k, 0, count - 1)];
}

const PlateMaterial& PlateMaterial::known(int k)
{
    return knownMaterials()[std::clamp(k, 0, knownCount - 1)];
}

const PlateQuality& PlateQuality::at(int k)
{
    return qualities()[std::clamp(k, 0, count - 1)];
}

// Octave position on the twelve bands, the inverse of Plate::bandFrequency: 1000 Hz gives 6, 2000
// Hz gives 7. Results stay within 0 to 11, and 0 Hz (a logarithm of minus infinity) or NaN gives
// 0.
float plateBandPosition(float f) noexcept
{
    const float b = std::log2(0.001f * f) + 6.0f;
    if (!(b >= 0.0f))
        return 0.0f;
    return b > 11.0f ? 11.0f : b;
}

double plateStiffness(const PlateMaterial& m) noexcept
{
    // Young's modulus times thickness squared over 12 (1 - nu^2) rho, that is bending rigidity per
    // mass of area. The steel row gives about 0.583.
    return (1.0 / 12.0) / ((1.0 - m.nu * m.nu) * m.rho) * m.h * (m.E * m.h);
}

double plateScale(double stiffness) noexcept
{
    const PlateMaterial& s = PlateMaterial::at(0);
    // Square root of the stiffness relative to that of material 0: steel gives 1, a plate four
    // times as stiff gives 2.
    return std::sqrt((1.0 - s.nu * s.nu) * 12.0 * s.rho * stiffness / (s.E * s.h * s.h));
}

double plateViscousDamping(double f, const PlateMaterial& m, double thermalFreqMult, double thermalDampMult) noexcept
{
    // The second term below climbs from 0 to a ceiling, reaching half of it where 2 pi f equals
    // ct. thermalFreqMult cancels out of that ceiling, so it moves the corner without changing the
    // final height; it must not be 0.
    const double ct = thermalFreqMult * m.Ct / (m.h * m.h);
    const double w2 = 39.47841760435743 * f * f;
    return thermalDampMult * (f / m.Fv) / (f / m.Fc + 1.0) +
           w2 / (ct * ct + w2) * (thermalDampMult * m.Rt / thermalFreqMult) * (ct / 2.0);
}

double plateDamperDamping(float f, const PlateMaterial& m, float porousFreq, float decay) noexcept
{
    const float x = f / porousFreq;
    const double mm = f / m.Fd;
    // The base rate for the decay time is shaped by two shelves: the first falls from 1 to 0.1
    // around porousFreq (0.55 exactly there), the second rises from 0.1 to 1 around the material's
    // Fd.
    return (lnThousand / decay) * (0.1 * x + 1.0) / (x + 1.0) * (mm + 0.1) / (mm + 1.0);
}

double plateRadiationDamping(float f, const PlateMaterial& m, float radiationFreqMult, float radiationMult, float lx,
                             float ly) noexcept
{
    const double k2 = plateStiffness(m);
    const double s = plateScale(k2);
    // J is the inverse of a critical frequency, so mu is 1 there. A larger radiationFreqMult
    // raises that frequency; for steel with a multiplier of 1 it lies near 31.5 kHz.
    const float J = static_cast<float>(1.0 / ((18398.311421423103 / k2) * radiationFreqMult));
    const double mu = static_cast<double>(J) * f;
    const double p = std::sqrt(mu);
    const double q = 1.0 - mu;
    const float lxs = static_cast<float>(s * lx);
    const float lys = static_cast<float>(s * ly);
    // At mu = 1 both the logarithm's divisor and the outer divisor would be 0; the small terms
    // keep the peak finite. The absolute value lets the power of 1.5 work above the critical
    // frequency as well. The sum of the sides over their product makes small plates radiate
    // faster.
    return (std::log((p + 1.0) / (std::fabs(1.0 - p) + 1e-10)) * q + 2.0 * p) / (std::pow(std::fabs(q), 1.5) + 1e-10) *
           (2.0 * (static_cast<double>(lxs) + lys) / (static_cast<double>(lxs) * lys)) * (136870.40625 / (m.rho * m.h)) *
           J * (radiationMult * 0.025330295910584444);
}

double plateBandDamping(float f, const HermiteSpline& bandDecay) noexcept
{
    // The spline stores a time T as T / (T + 1), which keeps long times within 0 to 1. The clamp
    // removes any overshoot between knots, and the next line inverts the mapping: 0.667 gives 2 s.
    const float v = std::clamp(bandDecay.evaluate(plateBandPosition(f)), 0.0f, 1.0f);
    double T = v / (1.0 - static_cast<double>(v));
    // Catches NaN; a time of 0 then yields an infinite rate, a mode that dies at once.
    if (!(T >= 0.0))
        T = 0.0;
    // A stored value of 1 divides by zero and gives infinity; the cap turns it into a very slow
    // decay instead.
    if (T > 10000.0)
        T = 10000.0;
    return lnThousand / T;
}

std::uint32_t plateSequenceSeed() noexcept
{
    const auto high = static_cast<std::uint32_t>(zeq::rand());
    const auto low = static_cast<std::uint32_t>(zeq::rand());
    return (high << 15) | low;
}

// ----- the mode model of the plate state -------------------------------------------------------------

float Plate::State::dampingRate(float f, float lx, float ly) const
{
    const PlateMaterial& m = PlateMaterial::at(Material.load());
    // A weight of 0 leaves its mechanism out entirely: an infinite rate (Decay or a band time of
    // 0) times a switched-off weight would otherwise make the whole rate NaN.
    auto weighted = [](double rate, float weight) -> float
    { return weight != 0.0f ? static_cast<float>(rate) * weight : 0.0f; };
    const float wv = EnableViscousDamp ? ViscousDamp.load() : 0.0f;
    const float wp = EnablePorousDamp ? PorousDamp.load() : 0.0f;
    const float wr = EnableRadiationDamp ? RadiationDamp.load() : 0.0f;
    const float wb = EnableBandDamp ? BandDamp.load() : 0.0f;
    const float sv = wv != 0.0f ? weighted(plateViscousDamping(f, m, ThermalFreqMult, ThermalDampMult), wv) : 0.0f;
    const float sp = wp != 0.0f ? weighted(plateDamperDamping(f, m, PorousFreq, Decay), wp) : 0.0f;
    const float sr = wr != 0.0f ? weighted(plateRadiationDamping(f, m, RadiationFreqMult, RadiationMult, lx, ly), wr) : 0.0f;
    const float sb = wb != 0.0f ? weighted(plateBandDamping(f, bandDecaySpline), wb) : 0.0f;
    // The rates add because the mechanisms multiply their exponential decays.
    return (sr + sp) + (sb + sv);
}

std::shared_ptr<PlateModeList> Plate::State::computeModes()
{
    // Filled before the mode loop because dampingRate reads this spline for the band damping of
    // each mode. A band time of 2 s is stored as 0.667.
    for (std::size_t k = 0; k < 12; ++k)
    {
        const float v = BandDecay[k];
        bandDecaySpline.setValue(k, v / (v + 1.0f));
    }
    bandDecaySpline.updateTangents();

    const PlateMaterial m = PlateMaterial::at(Material.load());
    const PlateMaterial& steel = PlateMaterial::at(0);
    const double K2 = plateStiffness(m);
    const PlateGrid grid = plateGrid(m, Area, AspectRatio);
    const double g = grid.step;
    const float lx = grid.lx;
    const float ly = grid.ly;
    const double u = grid.u;
    const double v = grid.v;
    const int nx = grid.nx;
    const int ny = grid.ny;

    // Keeps feeds and pickups 1% of the side away from the edges, where every mode shape is zero
    // and a position would neither excite nor hear anything.
    auto position = [](float X, double side) { return std::clamp(static_cast<double>(X) * side, 0.01 * side, 0.99 * side); };
    const double feedX[2] = {position(LeftInputX, u), position(RightInputX, u)};
    const double feedY[2] = {position(LeftInputY, v), position(RightInputY, v)};
    const double pickX[2] = {position(LeftMicrophoneX, u), position(RightMicrophoneX, u)};
    const double pickY[2] = {position(LeftMicrophoneY, v),
                             position(RightMicrophoneY, v)};

    const float fs = getSampleRate();
    const float half = 0.5f * fs;
    // The cutoff never exceeds 80% of half the sample rate: at 44.1 kHz that is 17640 Hz, below
    // the default of 18000, while at 48 kHz the default applies.
    const float fc = std::min(fs * 0.8f * 0.5f, ModesCutoff.load());
    const float thr = std::pow(10.0f, 0.05f * ModeTruncationThreshold.load());
    const float anisotropy = Anisotropy;
    const float tension = Tension;
    const bool antiAliased = EnableSpatialAA;
    const unsigned nIn = inputs;
    const unsigned nOut = outputs;
    const double pi = 3.141592653589793;
    const double pi2 = 9.869604401089358;

    Rand15 draws(plateSequenceSeed());
    auto list = std::make_shared<PlateModeList>();
    std::vector<double> energies;
    // Indices start at 1, since a sine of index 0 is zero over the whole plate.
    for (int i = 1; i < nx; ++i)
    {
        for (int j = 1; j < ny; ++j)
        {
            const double kx = (i / u) * pi;
            const double ky = j * pi * (1.0 / v);
            const double k2 = ky * ky + (i / u) * (i / u) * pi2;
            // For draws from 0 to 32767 this is a detuning within plus or minus 1%, times the
            // anisotropy: 0.2 gives at most 0.2%. The draw comes before the frequency test, so
            // skipped pairs use one up as well.
            const float d = (static_cast<float>(draws.next()) * 6.103701934989658e-07f - 0.01f) * anisotropy;
            // The root is 1 without tension. With tension it raises low modes most, because k2
            // stands in its divisor.
            const double omega = (1.0 + d) * std::sqrt(tension / (k2 * K2 * K2 * steel.h * steel.rho) + 1.0) * (k2 * K2);
            const double f = omega * toHertz;
            const double ratio = f / fc;
            const double r2 = ratio * ratio;
            const double r4 = r2 * r2;
            // A smooth roll-off of eighth order: 0.5 at the cutoff, about 0.004 an octave above.
            // It scales input and output gains alike, so a mode at the cutoff passes at 0.25
            // overall.
            const float w = static_cast<float>(1.0 / (1.0 + r4 * r4));
            // Modes at or above half the sample rate would alias; the negated form drops NaN too.
            if (!(f > 0.0 && f < half))
                continue;
            PlateMode mode;
            mode.sigma = dampingRate(static_cast<float>(f), lx, ly);
            mode.omega = omega;
            double eIn = 0.0;
            double eOut = 0.0;
            for (unsigned k = 0; k < nIn; ++k)
            {
                const float gain = plateModeShape(static_cast<float>(feedX[k]), static_cast<float>(feedY[k]), static_cast<float>(kx),
                                             static_cast<float>(ky), static_cast<float>(g), antiAliased) *
                                   w;
                mode.gIn[k] = gain;
                eIn += static_cast<double>(gain) * gain;
            }
            for (unsigned k = 0; k < nOut; ++k)
            {
                const float gain = plateModeShape(static_cast<float>(pickX[k]), static_cast<float>(pickY[k]), static_cast<float>(kx),
                                             static_cast<float>(ky), static_cast<float>(g), antiAliased) *
                                   w;
                mode.gOut[k] = gain;
                eOut += static_cast<double>(gain) * gain;
            }
            if (w > thr)
            {
                list->push_back(mode);
                // The product ranks a mode by both how strongly it is driven and how strongly it
                // is heard. Entries stay index for index with the list, which the selection below
                // depends on.
                energies.push_back(eIn * eOut);
            }
        }
    }

    const auto limit = static_cast<std::size_t>(PlateQuality::at(Quality.load()).maxModes);
    if (list->size() > limit)
    {
        std::vector<std::uint32_t> order(list->size());
        for (std::size_t k = 0; k < order.size(); ++k)
            order[k] = static_cast<std::uint32_t>(k);
        // Finds the strongest modes without a full sort. Indices are moved rather than modes, so
        // that energies still match the list; the order left among the kept ones does not matter,
        // as they are sorted by frequency next.
        std::nth_element(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(limit), order.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return energies[a] > energies[b]; });
        order.resize(limit);
        auto kept = std::make_shared<PlateModeList>();
        kept->reserve(limit);
        for (std::uint32_t k : order)
            kept->push_back((*list)[k]);
        list = std::move(kept);
    }
    std::sort(list->begin(), list->end(), [](const PlateMode& a, const PlateMode& b) { return a.omega < b.omega; });
    // Random start phases over a full turn keep the modes from wobbling in step.
    for (PlateMode& mode : *list)
        mode.phase = static_cast<float>(draws.next() * 0.00019175345033660654);
    return list;
}

// Recomputes just the decay rates from the stored frequencies, leaving gains and phases alone. The
// band spline is used as it stands, so new band times must be written to it beforehand.
void Plate::State::updateDamping()
{
    const std::span<PlateMode> list = modeList();
    if (list.empty())
        return;
    const float area = Area;
    const float lx = std::sqrt(area * AspectRatio.load());
    const float ly = area / lx;
    // A state without an arena works on the shared list, which clones copy from other threads; the
    // bracket marks that list as being written. A clone changes its own copy and needs no mark.
    const bool shared = arena == nullptr;
    if (shared)
        beginListWrite();
    for (PlateMode& mode : list)
        mode.sigma = dampingRate(static_cast<float>(mode.omega * toHertz), lx, ly);
    if (shared)
        endListWrite();
}

void Plate::State::applyModes()
{
    IModalBank* const bank = renderBank();
    if (bank == nullptr)
        return;
    const std::span<const PlateMode> list = modeList();
    bank->setNumModes(static_cast<std::uint32_t>(list.size()));
    const unsigned nIn = inputs;
    const unsigned nOut = outputs;
    // Starting above 0 keeps the gain divisions below finite when the list is empty or its gains
    // are all zero.
    float sumIn = 1e-10f;
    float sumOut = 1e-10f;
    for (const PlateMode& mode : list)
    {
        for (unsigned k = 0; k < nIn; ++k)
            sumIn += static_cast<float>(mode.gIn[k] * mode.gIn[k]);
        for (unsigned k = 0; k < nOut; ++k)
            sumOut += static_cast<float>(mode.gOut[k] * mode.gOut[k]);
    }
    // Root of the summed gain energy per channel. Dividing by it keeps the level from growing with
    // the number of modes.
    const float gI = nIn > 0 ? std::sqrt(sumIn / static_cast<float>(nIn)) : 1.0f;
    const float gO = nOut > 0 ? std::sqrt(sumOut / static_cast<float>(nOut)) : 1.0f;
    const double inverseRate = 1.0 / static_cast<double>(getSampleRate());
    const bool compensate = EnableDecayCompensation;
    const bool equalise = EnableEQ;
    for (std::size_t i = 0; i < list.size(); ++i)
    {
        const PlateMode& mode = list[i];
        const auto index = static_cast<std::uint32_t>(i);
        // Decay per sample: a rate of 3.45 at 48 kHz gives about 0.99993, and an infinite rate
        // gives 0.
        const double r = std::exp(-mode.sigma * inverseRate);
        const double theta = mode.omega * inverseRate;
        const double re = r * std::cos(theta);
        const double im = r * std::sin(theta);
        const double pole[2] = {re, im};
        bank->setModeCoefficients(index, pole);
        // The radius the pole was built from: the hypotenuse of its parts misses 1 by a rounding
        // error, which would leave an undamped plate fed instead of silent.
        const double radius = r;
        // The energy of a ringing mode grows as 1 / (1 - r^2), so its input is scaled by the root
        // of the inverse: the 2 s decay above gives about 0.85. The maximum keeps a radius above 1
        // from producing NaN.
        const double c = compensate ? 0.5 * std::sqrt(20000.0 * std::max(1.0 - radius * radius, 0.0)) : 1.0;
        for (unsigned k = 0; k < nIn; ++k)
            bank->setInputGain(index, k, c * mode.gIn[k] / gI);
        // The gain spline holds decibels, read at the mode's band position: 6 dB gives a factor of
        // about 2.
        const double e =
            equalise ? std::pow(10.0, 0.05 * bandGainSpline.evaluate(plateBandPosition(static_cast<float>(mode.omega * toHertz))))
                     : 1.0;
        for (unsigned k = 0; k < nOut; ++k)
            bank->setOutputGain(index, k, e * mode.gOut[k] / gO);
    }
}

void Plate::State::modulateModes(std::uint32_t elapsedFrames)
{
    IModalBank* const bank = renderBank();
    const std::span<PlateMode> list = modeList();
    if (list.empty() || bank == nullptr)
        return;
    // The phases move on: a shared list is written, a clone's bank leaves what it settled to.
    const bool shared = arena == nullptr;
    if (shared)
        beginListWrite();
    settledGeneration = 0;
    const double inverseRate = 1.0 / static_cast<double>(getSampleRate());
    const double elapsed = elapsedFrames * inverseRate;
    const float depth = Modulation;
    const float twoPi = 6.2831855f;
    for (std::size_t i = 0; i < list.size(); ++i)
    {
        PlateMode& mode = list[i];
        const float f = static_cast<float>(mode.omega * toHertz);
        // Wobble speed in hertz: about 5 on average at 1000 Hz, and below 20 however high the
        // mode. A new draw at each step makes it irregular.
        const float step = (f * 0.01f / (f * 0.001f + 1.0f)) * static_cast<float>(modulationDraws.next()) * 6.103701889514923e-05f;
        mode.phase = static_cast<float>(mode.phase + step * 6.283185307179586 * elapsed);
        // One subtraction suffices as long as a step stays under a full turn, which holds for
        // elapsed times up to 50 ms.
        if (mode.phase > twoPi)
            mode.phase -= twoPi;
        // A depth of 1 shifts the frequency by up to a thirtieth, about 3.3%, either way.
        const float factor = std::sin(mode.phase) * depth * 0.03333333507180214f + 1.0f;
        // The shifted frequency goes to the pole and is not stored, so deviations never accumulate
        // in the list.
        const double omega = factor * mode.omega;
        const double r = std::exp(-mode.sigma * inverseRate);
        const double pole[2] = {r * std::cos(omega * inverseRate), r * std::sin(omega * inverseRate)};
        bank->setModeCoefficients(static_cast<std::uint32_t>(i), pole);
    }
    if (shared)
        endListWrite();
}

// ----- editor helpers ----------------------------------------------------------------------------------

std::pair<float, float> Plate::plateSize(float area, float aspect)
{
    // The same split as in the model: area 2 and aspect 2 give 2 by 1. areaAndAspect reverses it
    // and needs a nonzero height.
    const float w = std::sqrt(area * aspect);
    return {w, area / w};
}

std::pair<float, float> Plate::areaAndAspect(float width, float height)
{
    return {width * height, width / height};
}

float Plate::bandFrequency(int k)
{
    // Octave spacing around band 6 at 1000 Hz: band 0 is 15.625 Hz, band 11 is 32 kHz.
    return std::exp2(static_cast<float>(k - 6)) * 1000.0f;
}

int Plate::bandIndex(float f)
{
    // The two end bands reach further than rounding alone would take them: 24 Hz gives 0 and 20
    // kHz gives 11, where the formula below would give 1 and 10.
    if (f < 25.0f)
        return 0;
    if (f > 17888.0f)
        return 11;
    // The extra half rounds to the nearest octave: 1400 Hz gives 6, 1500 Hz gives 7.
    return std::clamp(static_cast<int>(std::floor(std::log2(0.001f * f) + 6.5f)), 0, 11);
}

PlateMaterial Plate::material(int k)
{
    return PlateMaterial::at(k);
}

int Plate::qualityForModeCount(double n)
{
    // The nearest count of the table, a tie going to the larger; nothing usable gives Medium.
    if (!(n > 0.0) || !std::isfinite(n))
        return 1;
    int best = 0;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (int k = 0; k < PlateQuality::count; ++k)
    {
        const double distance = std::fabs(n - static_cast<double>(PlateQuality::at(k).maxModes));
        // The counts ascend, so accepting an equal distance moves to the larger one: 4500 lies
        // midway between 3000 and 6000 and gives 1.
        if (distance <= bestDistance)
        {
            best = k;
            bestDistance = distance;
        }
    }
    return best;
}

void Plate::setBandDecays(const float values[12], HermiteSpline& spline)
{
    // Must match the mapping in computeModes, which plateBandDamping inverts: 1 s is stored as
    // 0.5. Tangents are refreshed once, after the last value.
    for (std::size_t k = 0; k < 12 && k < spline.size(); ++k)
        spline.setValue(k, values[k] / (values[k] + 1.0f));
    spline.updateTangents();
}

float Plate::bandGainAt(float f, const HermiteSpline& spline)
{
    // The lookup applyModes uses for the equaliser, so the result is in decibels and frequencies
    // beyond the end bands take the end values.
    return spline.evaluate(plateBandPosition(f));
}

} // namespace zeq
