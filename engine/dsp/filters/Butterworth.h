#pragma once

#include "engine/dsp/filters/Biquad.h"
#include "engine/dsp/filters/Cookbook.h"
#include "engine/dsp/filters/SmoothedBiquad.h"
#include "engine/dsp/filters/StateVariableSection.h"

#include <boost/container/small_vector.hpp>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace zeq
{

// A Butterworth low- or high-pass as a series of SmoothedBiquad sections.
class BiquadCascade
{
public:
    // Up to order 16 the sections live inside the cascade, so copying one (a render clone)
    // takes no heap memory.
    static constexpr std::size_t inlineSections = 8;

    BiquadCascade() = default;

    // (order - 1) / 2 + 1 sections: order / 2 for even orders, one more for the first-order part
    // of an odd order. New sections are the identity; existing ones keep coefficients and history.
    void setOrder(int order);
    void reset();
    void process(float* buffer, std::uint32_t n);
    // Section i takes record i at once; the list must hold a record for every section.
    void setCoefficients(const std::vector<BiquadCoeffs>& list);
    // The same from a list of any storage; sections beyond it keep what they had.
    void setCoefficients(std::span<const BiquadCoeffs> list);

    std::size_t getSectionCount() const { return sections.size(); }
    const StateVariableSection& getSection(std::size_t i) const { return sections[i]; }

    // Appends the sections of a Butterworth filter of the given order with cutoff x (normalised)
    // to the list, lowest damping first; type 1 is a high-pass, any other a low-pass. An odd order
    // ends with its first-order section (b2 = a2 = 0). A cutoff at or above Nyquist is designed
    // just below it, one at or below DC just above it. Reserves room first, so a list that keeps
    // its capacity is not reallocated.
    static void design(double x, int order, int type, std::vector<BiquadCoeffs>& list, bool clear);
    // The same sections written into out, as many as fit; returns how many were written.
    static std::size_t design(double x, int order, int type, std::span<BiquadCoeffs> out);

private:
    // In state-variable form: a new cut-off takes over from the running states without ringing.
    boost::container::small_vector<StateVariableSection, inlineSections> sections;
};

// The second-order Butterworth pole-zero design, as one recursion
//   y[n] = sum b[i] x[n - N + i] + sum a[i] y[n - N + i]      (oldest first, N = poleCount)
// plus the correction 1 / |g|^2 of its gain g at the reference frequency (DC for the low-pass,
// the centre for the band-pass, Nyquist for the high-pass): users run the recursion twice.
struct ButterworthDesign
{
    std::array<double, 16> b{};
    std::array<double, 16> a{};
    // The band-pass as two second-order sections (the recursion's two pole pairs, each with a zero
    // at DC and one at Nyquist), each scaled to unit gain at the centre where the gain correction
    // is taken: run twice, they need no correction. Silent sections where there is no band.
    std::array<BiquadCoeffs, 2> bandSections{BiquadCoeffs{0.0, 0.0, 0.0, 0.0, 0.0}, BiquadCoeffs{0.0, 0.0, 0.0, 0.0, 0.0}};
    double gainCorrection = 1.0;
    std::int32_t poleCount = 0;
    std::int32_t zeroCount = 0;
};

enum ButterworthType : int
{
    ButterworthLowPass = 0,
    ButterworthBandPass = 1,
    ButterworthHighPass = 2,
};

// Type 0 low-pass at f1, 1 band-pass from f1 to f2 (fourth order), 2 high-pass at f1; f2 is only
// read by the band-pass. Frequencies are normalised and held inside (0, 0.5); a band-pass whose
// band is empty (f2 <= f1 after that) is silent. Allocates nothing.
ButterworthDesign designButterworth(int type, double f1, double f2);

// The design as a second-order section with b0 for the newest input: (b[2], b[1], b[0], 1, -a[1],
// -a[0]); for a low- or high-pass design.
BiquadTaps butterworthSectionTaps(const ButterworthDesign& design);
// The band-pass design as one fourth-order section: b0..b4, then a0 = 1, a1..a4.
std::array<double, 10> butterworthOrder4Taps(const ButterworthDesign& design);

} // namespace zeq
