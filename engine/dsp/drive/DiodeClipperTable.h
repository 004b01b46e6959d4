#pragma once

namespace zeq
{

// Output of an antiparallel diode pair in a potentiometer-adjusted resistor network, solved once
// for a grid of potentiometer steps (rows) and input voltages (columns) and read by linear
// interpolation. Row r is step r of 100 along a two-slope taper; column i is the input voltage
// u = 0.4 i - 20 V.
struct DiodeClipperTable
{
    static constexpr int kRows = 101;
    static constexpr int kColumns = 101;
    static constexpr double kSaturation = 5.04e-9;        // Is
    static constexpr double kExponent = 21.952932911837024; // K, per volt
    static constexpr double kBracket = 0.7;                 // solutions lie in [-0.7, 0.7] V
    static constexpr double kTolerance = 1e-6;

    double values[kRows * kColumns];

    const double* row(int r) const { return values + r * kColumns; }
    double at(int r, int column) const { return values[r * kColumns + column]; }
};

// The network's coefficients for a potentiometer position p in [0, 1].
struct DiodeClipperCircuit
{
    double c0, c1, c2, c3;
};
DiodeClipperCircuit diodeClipperCircuit(double p);

// Potentiometer position of row r: 1.7 t below t = 0.5, else 0.85 + 0.3 (t - 0.5), t = r / 100.
double diodeClipperTaper(int row);

// Diode voltage v with v - c3 u - c2 Is sinh(K v) = 0, by bisection over [-0.7, 0.7].
double solveDiodeVoltage(const DiodeClipperCircuit& circuit, double u);

// Fills values[0 .. 101 x 101) row by row.
void buildDiodeClipperTable(double* values);

// The process-wide table, built while the module loads; read-only afterwards.
const DiodeClipperTable& diodeClipperTable();

// Row for a resonance value q: the inverse of the taper at p = 0.98 q.
int diodeClipperRow(float q);

// The row read by linear interpolation at u volts (2.5 columns per volt), extrapolated from the end
// segments outside -20 .. 20 V.
double diodeClipperRead(const double* row, double u);
// The slope of that read at u (per volt), from the same segment.
double diodeClipperSlope(const double* row, double u);

} // namespace zeq
