#pragma once

#include "engine/dsp/filters/Biquad.h"
#include "engine/dsp/filters/FirstOrder.h"

#include <array>
#include <cstddef>

namespace zeq
{

// A filter of one of seven kinds and an order of 1 to 16 as a list of second-order sections,
// plus a first-order part for the odd orders of the low and high passes and shelves. The sections
// live inside the record, so designing or copying one never allocates.
class DigitalFilterDesign
{
public:
    enum Type : int
    {
        LowPass = 0,
        HighPass = 1,
        BandPass = 2,
        Notch = 3,
        LowShelf = 4,
        HighShelf = 5,
        Peak = 6
    };

    static constexpr std::size_t maxSections = 16;

    // Empties the record and designs: normalised frequency fn = frequency / sample rate (the
    // caller keeps it below one half), gain in dB for the shelves and the peak, Q spreading the
    // pole pairs (Butterworth at 0.7071; the low and high pass have the magnitude Q at fn), and
    // the width of band pass, notch and peak in octaves. Orders other than 1, 2, 3, 4, 6, 8, 12
    // and 16, and types outside 0..6, leave the record empty: the identity.
    static void design(DigitalFilterDesign& record, int type, int order, double fn, double gainDb, double q,
                       double bandwidth) noexcept;

    static bool isSupportedOrder(int order) noexcept;

    std::size_t size() const noexcept { return count; }
    bool empty() const noexcept { return count == 0; }
    const BiquadCoeffs& operator[](std::size_t i) const noexcept { return sections[i]; }
    const BiquadCoeffs* begin() const noexcept { return sections.data(); }
    const BiquadCoeffs* end() const noexcept { return sections.data() + count; }

    OnePoleCoeffs firstOrder{};
    bool hasFirstOrder = false;

private:
    void clear() noexcept;
    void append(const BiquadCoeffs& c) noexcept;

    std::array<BiquadCoeffs, maxSections> sections{};
    std::size_t count = 0;
};

} // namespace zeq
