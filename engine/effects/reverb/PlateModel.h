#pragma once

#include "utils/render/Relaxed.h"
#include "utils/text/String.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace zeq
{

class HermiteSpline;

// A plate material: the physical constants of the mode frequencies and of the friction,
// damper and radiation damping.
struct PlateMaterial
{
    String name;
    String symbol;
    double E = 0.0;   // Young's modulus, Pa
    double h = 0.0;   // thickness, m
    double rho = 0.0; // density, kg/m^3
    double nu = 0.0;  // Poisson's ratio
    double Rt = 0.0;  // thermoelastic amount
    double Ct = 0.0;  // thermal coefficient
    double Fd = 0.0;  // damper reference frequency, Hz
    double Fv = 0.0;  // viscous frequency, Hz
    double Fc = 0.0;  // viscous corner, Hz

    static constexpr int count = 5;
    // Entry k of the plate's list (0 Steel, the reference plate); k is limited to the list.
    static const PlateMaterial& at(int k);

    // Every material the model has constants for; the plate's list holds copies of five.
    static constexpr int knownCount = 9;
    // Entry k of that table (0 Aluminium ... 8 Titanium); k is limited to the table.
    static const PlateMaterial& known(int k);
};

// A simulation quality: the largest number of modes the plate keeps.
struct PlateQuality
{
    String name;
    std::int64_t maxModes = 0;
    std::int32_t index = 0;

    static constexpr int count = 6;
    static const PlateQuality& at(int k);
};

// One mode of the plate: a decaying complex resonator with its feed and pick-up gains.
struct PlateMode
{
    double sigma = 0.0; // decay rate, 1/s
    double omega = 0.0; // angular frequency, rad/s
    double gIn[2] = {0.0, 0.0};
    double gOut[2] = {0.0, 0.0};
    float phase = 0.0f; // modulation phase, radians
};

using PlateModeList = std::vector<PlateMode>;

// The band position of a frequency over the twelve octave bands (band k centred at
// 2^(k - 6) kHz), limited to 0..11.
float plateBandPosition(float f) noexcept;

// The stiffness term E h^2 / (12 (1 - nu^2) rho) and the scale against the Steel plate.
double plateStiffness(const PlateMaterial& m) noexcept;
double plateScale(double stiffness) noexcept;

// The plate's size and its grid of candidate modes (i from 1 to nx - 1, j from 1 to ny - 1).
struct PlateGrid
{
    float lx = 0.0f, ly = 0.0f; // width and height, m
    double scale = 1.0;          // against the Steel plate
    double step = 0.01;          // grid step of the scaled plate
    double u = 0.0, v = 0.0;     // scaled width and height
    int nx = 0, ny = 0;
};
PlateGrid plateGrid(const PlateMaterial& m, float area, float aspect) noexcept;

// The mode (wavenumbers U, P) at a position of the scaled plate: 4 sin(U x) sin(P y), or, with
// spatial anti-aliasing, four times its mean over the grid cell (step A) centred there.
float plateModeShape(float x, float y, float U, float P, float A, bool antiAliased) noexcept;

// The four damping mechanisms, each a decay rate in 1/s at frequency f.
double plateViscousDamping(double f, const PlateMaterial& m, double thermalFreqMult, double thermalDampMult) noexcept;
double plateDamperDamping(float f, const PlateMaterial& m, float porousFreq, float decay) noexcept;
double plateRadiationDamping(float f, const PlateMaterial& m, float radiationFreqMult, float radiationMult, float lx,
                             float ly) noexcept;
double plateBandDamping(float f, const HermiteSpline& bandDecay) noexcept;

// A seed for a sequence of 15-bit draws of its own, taken from the process-wide source: each
// mode computation and each state's modulation draw from their own sequence, so the worker and
// the audio thread never share a generator, and a seeded source gives the same plate again.
std::uint32_t plateSequenceSeed() noexcept;

} // namespace zeq
