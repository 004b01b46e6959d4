/*
 * Tabulates a diode clipper so that reading it needs no equation solving. buildDiodeClipperTable
 * turns each row into circuit coefficients, solves the diode voltage for every input column and
 * stores the output. diodeClipperRow then picks the row for a setting, and diodeClipperRead and
 * diodeClipperSlope work within that row. The taper and the row lookup mirror each other, as do
 * the column spacing and the readers' index formula, so each pair must change together.
 */
#include "engine/dsp/drive/DiodeClipperTable.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace zeq
{

DiodeClipperCircuit diodeClipperCircuit(double p)
{
    const double ra = (1.0 - p) * 100000.0;
    const double rb = p * 100000.0;
    const double pp = ra * rb * 100.0;
    const double q = ra * 12000.0;
    const double r = ra * 10000000.0;
    // For p from 0 to 1 no term is negative, and r and rb * 10000000 add up to 1e12, so the
    // division below is never by zero.
    const double d = (q + ra * rb) * 100000.0 + rb * 10000000.0 + r + 100.0 * q + pp;
    const double n = 1.0 / d;
    const double e = n * 10000000.0;
    DiodeClipperCircuit c;
    c.c0 = e * q + n * pp * 100000.0;
    c.c1 = n * (100.0 * q + pp + r) - 12000.0 * e;
    c.c2 = -444.5213379469435 - n * pp * 100000.0 - e * q;
    c.c3 = 0.05420991926182238 - n * (pp + 100.0 * q + r) + 12000.0 * e;
    return c;
}

// Rows 0 to 50 cover 0 to 0.85, and rows 50 to 100 only the last 0.15.
double diodeClipperTaper(int row)
{
    const double t = row * 0.01;
    return t < 0.5 ? 1.7 * t : 0.85 + 0.3 * (t - 0.5);
}

double solveDiodeVoltage(const DiodeClipperCircuit& circuit, double u)
{
    constexpr double is = DiodeClipperTable::kSaturation;
    constexpr double k = DiodeClipperTable::kExponent;
    // Is sinh(0.7 K), the diode term at either end of the bracket.
    constexpr double edge = 0.011891232713778524;
    // Rises with v, since c2 is negative for p from 0 to 1, so there is at most one zero for the
    // bisection to find.
    auto f = [&](double v) { return v - circuit.c3 * u - circuit.c2 * is * std::sinh(k * v); };

    const double low = -DiodeClipperTable::kBracket - circuit.c3 * u + circuit.c2 * edge;
    const double high = DiodeClipperTable::kBracket - circuit.c3 * u - circuit.c2 * edge;
    if (low == 0.0)
        return -DiodeClipperTable::kBracket;
    if (high == 0.0)
        return DiodeClipperTable::kBracket;

    double l = -DiodeClipperTable::kBracket;
    double h = DiodeClipperTable::kBracket;
    double fl = low;
    for (;;)
    {
        const double mid = 0.5 * (l + h);
        if (std::fabs(h - l) <= DiodeClipperTable::kTolerance)
            return mid;
        const double fm = f(mid);
        if (fm == 0.0)
            return mid;
        // The same sign as at the lower end puts the zero in the upper half.
        if ((fm < 0.0) == (fl < 0.0))
        {
            l = mid;
            fl = fm;
        }
        else
        {
            h = mid;
        }
    }
}

void buildDiodeClipperTable(double* values)
{
    constexpr double is = DiodeClipperTable::kSaturation;
    constexpr double k = DiodeClipperTable::kExponent;
    for (int r = 0; r < DiodeClipperTable::kRows; ++r)
    {
        const DiodeClipperCircuit circuit = diodeClipperCircuit(diodeClipperTaper(r));
        for (int i = 0; i < DiodeClipperTable::kColumns; ++i)
        {
            const double u = 0.4 * i - 20.0;
            const double v = solveDiodeVoltage(circuit, u);
            values[r * DiodeClipperTable::kColumns + i] = circuit.c0 * is * std::sinh(k * v) + circuit.c1 * u;
        }
    }
}

const DiodeClipperTable& diodeClipperTable()
{
    static const std::unique_ptr<const DiodeClipperTable> table = []
    {
        auto t = std::make_unique<DiodeClipperTable>();
        buildDiodeClipperTable(t->values);
        return t;
    }();
    return *table;
}

namespace
{
// Built while the module loads, so no effect ever pays for the 10201 solutions on the audio thread.
[[maybe_unused]] const DiodeClipperTable& builtAtLoad = diodeClipperTable();
} // namespace

int diodeClipperRow(float q)
{
    // A q of 1 gives p = 0.98, position 93.33 and row 93. The negated test below also sends NaN to
    // row 0.
    const double p = 0.98 * q;
    const double position = p < 0.85 ? 58.82352941176471 * p : 50.0 + 333.3333333333333 * (p - 0.85);
    if (!(position > 0.0))
        return 0;
    return std::min(static_cast<int>(position), DiodeClipperTable::kRows - 1);
}

double diodeClipperRead(const double* row, double u)
{
    const double x = (u + 20.0) * 2.5;
    double index = std::floor(x);
    // Outside the table the end segments go on.
    index = std::clamp(index, 0.0, static_cast<double>(DiodeClipperTable::kColumns - 2));
    // clamp lets NaN through, and casting NaN to int is undefined.
    if (!(index == index))
        return 0.0;
    const int i = static_cast<int>(index);
    // An input of 1 gives x = 52.5, halfway between columns 52 and 53.
    const double t = x - i;
    return row[i] + (row[i + 1] - row[i]) * t;
}

double diodeClipperSlope(const double* row, double u)
{
    double index = std::floor((u + 20.0) * 2.5);
    index = std::clamp(index, 0.0, static_cast<double>(DiodeClipperTable::kColumns - 2));
    if (!(index == index))
        return 0.0;
    const int i = static_cast<int>(index);
    // Columns lie 0.4 apart, hence the factor 2.5; the result is the gradient of the segment
    // diodeClipperRead uses for the same u.
    return 2.5 * (row[i + 1] - row[i]);
}

} // namespace zeq
