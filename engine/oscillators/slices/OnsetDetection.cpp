/*
 * Finds the attacks in a sample and returns their frames with strengths relative to the strongest.
 * A coarse and a fine measure of spectral rise and a short-term energy curve are computed once;
 * peak picking then runs four times over them with growing minimum distances, and the results are
 * merged into one ranking. A candidate is found on the coarse curve, moved to the best nearby fine
 * frame and, if the energy clearly rises there, refined to the sample. The fine and energy curves
 * must share one hop, and the coarse hop must be four times that, because indices are carried
 * between them directly.
 */
#include "engine/oscillators/slices/OnsetDetection.h"

#include "engine/dsp/core/Windows.h"
#include "engine/dsp/fft/FFTBank.h"
#include "utils/vector/AlignedVector.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace zeq
{

namespace
{

// Channel 0 plus channel 1 over [start, start + window), zero outside the sample, times the
// window table.
void windowedFrame(const float* const* channels, std::uint32_t channelCount, std::uint32_t length,
                   std::int64_t start, const float* table, std::uint32_t window, float* out)
{
    // Start can be negative and the end can pass the sample, since frames are centred on their hop
    // position; positions outside count as silence. The two channels are summed without halving,
    // and further channels are ignored.
    for (std::uint32_t i = 0; i < window; ++i)
    {
        const std::int64_t s = start + i;
        float x = 0.0f;
        if (s >= 0 && s < static_cast<std::int64_t>(length))
        {
            x = channels[0][s];
            if (channelCount >= 2)
                x += channels[1][s];
        }
        out[i] = table[i] * x;
    }
}

std::uint32_t frameCount(std::uint32_t length, std::uint32_t hop)
{
    // A partial hop at the end is dropped: 1000 frames at a hop of 64 give 15.
    return hop == 0 ? 0 : length / hop;
}

} // namespace

// The window is the smallest power of two from 16 up that spans at least 4 ms: at 44100 Hz that is
// 176.4 frames, so 256, with hops of 64 and 16, a fine window of 64 and an energy window of 32.
OnsetSizes onsetSizes(std::uint32_t sampleRate)
{
    OnsetSizes s;
    std::uint32_t n = 16;
    while (static_cast<float>(n) < static_cast<float>(sampleRate) * 0.004f && n < (1u << 24))
        n *= 2;
    s.window = n;
    s.coarseHop = n / 4;
    s.fineHop = n / 16;
    s.fineWindow = n / 4;
    s.energyWindow = n / 8;
    return s;
}

// For each frame, measures how much louder the bins are over the next eight frames than over the
// eight before, counting rises only. A signal too short for four frames yields four zeros, so the
// result is not empty.
std::vector<float> spectralFlux(const float* const* channels, std::uint32_t channelCount, std::uint32_t length,
                                std::uint32_t window, std::uint32_t hop)
{
    const std::uint32_t frames = frameCount(length, hop);
    if (frames < 4 || channelCount == 0 || window < 2)
        return std::vector<float>(4, 0.0f);
    const std::uint32_t bins = window / 2 + 1;
    // The spectrum holds window / 2 + 1 complex bins as pairs of floats, which makes window + 2
    // values.
    AlignedVector<float> table(window), frame(window), spectrum(window + 2);
    makeHannWindow(table.data(), static_cast<int>(window), 1);
    FFTState_Float fft;
    fft.setOrder(static_cast<std::int32_t>(window));

    // Magnitudes to the power 1/2 (the square root of the amplitude), bin by bin per frame.
    std::vector<float> m(static_cast<std::size_t>(frames) * bins);
    for (std::uint32_t f = 0; f < frames; ++f)
    {
        // The frame index is widened to 64 bits before the subtraction: frame 0 starts at minus
        // half a window, which would wrap as unsigned.
        windowedFrame(channels, channelCount, length, static_cast<std::int64_t>(f) * hop - window / 2,
                      table.data(), window, frame.data());
        fft.forward(frame.data(), spectrum.data());
        float* row = &m[static_cast<std::size_t>(f) * bins];
        for (std::uint32_t k = 0; k < bins; ++k)
        {
            const float re = spectrum[2 * k];
            const float im = spectrum[2 * k + 1];
            row[k] = std::sqrt(std::sqrt(re * re + im * im));
        }
    }

    std::vector<float> flux(frames, 0.0f);
    const auto at = [&](std::int64_t f, std::uint32_t k)
    {
        // Past either end the first or last frame is repeated, so the borders are not taken for a
        // jump from or to silence.
        f = std::clamp<std::int64_t>(f, 0, frames - 1);
        return m[static_cast<std::size_t>(f) * bins + k];
    };
    for (std::uint32_t f = 0; f < frames; ++f)
    {
        double sum = 0.0;
        for (std::uint32_t k = 0; k < bins; ++k)
        {
            float ahead = 0.0f, behind = 0.0f;
            // The current frame belongs to the ahead side: f to f + 7 against f - 1 to f - 8.
            for (int i = 0; i < 8; ++i)
                ahead += at(static_cast<std::int64_t>(f) + i, k);
            for (int i = 1; i <= 8; ++i)
                behind += at(static_cast<std::int64_t>(f) - i, k);
            // A falling bin adds nothing, so a decay in one band cannot cancel an attack in
            // another.
            sum += std::max(0.0f, ahead - behind);
        }
        flux[f] = static_cast<float>(sum / bins);
    }
    return flux;
}

std::vector<float> energyEnvelope(const float* const* channels, std::uint32_t channelCount,
                                  std::uint32_t length, std::uint32_t window, std::uint32_t hop)
{
    const std::uint32_t frames = frameCount(length, hop);
    if (frames < 4 || channelCount == 0 || window == 0)
        return std::vector<float>(4, 0.0f);
    std::vector<float> table(window), frame(window), energy(frames);
    makeHannWindow(table.data(), static_cast<int>(window), 1);
    for (std::uint32_t f = 0; f < frames; ++f)
    {
        windowedFrame(channels, channelCount, length, static_cast<std::int64_t>(f) * hop - window / 2,
                      table.data(), window, frame.data());
        double sum = 0.0;
        for (float x : frame)
            sum += static_cast<double>(x) * x;
        // The fourth root of the summed squares is the square root of the frame's magnitude, the
        // same compression the flux uses: a sum of 16 gives 2.
        energy[f] = static_cast<float>(std::sqrt(std::sqrt(sum)));
    }
    return energy;
}

// Refills the peak table for one minimum distance in seconds. A slot stands for a fine frame and
// holds the strength plus a sample offset from that frame's start; the three curves are only read,
// so it can be called repeatedly.
void OnsetAnalysis::pickPeaks(const float* const* channels, std::uint32_t channelCount, std::uint32_t length,
                              std::uint32_t sampleRate, double minimumDistance)
{
    std::fill(peaks.begin(), peaks.end(), Peak{});
    const auto frames = static_cast<std::int64_t>(coarse.size());
    if (frames == 0 || peaks.empty())
        return;
    // The distance in coarse hops, rounded: 37.5 ms at 44100 Hz with a hop of 64 is 25.8, so 26.
    const auto r = static_cast<std::int64_t>(static_cast<double>(sampleRate) * minimumDistance / coarseHop + 0.5);
    const double half = static_cast<double>(r) / 2.0;

    // A value survives when nothing near it is larger: close neighbours count at face value,
    // farther ones need to be up to four times larger. In place, so zeroed values take part.
    const auto suppress = [&](std::vector<float>& v, std::int64_t j)
    {
        const std::int64_t from = std::max<std::int64_t>(j - r, 0);
        const std::int64_t to = std::min<std::int64_t>(j + r, frames - 1);
        for (std::int64_t k = from; k <= to; ++k)
        {
            const double d = static_cast<double>(std::llabs(k - j));
            // The weight is 1 up to half the reach and climbs to 2.5 at its edge: for r = 26, a
            // neighbour 26 hops away gives 1 + 3 x 13 / 26. Beyond half, a neighbour must exceed
            // that multiple to suppress the value. With r = 0 only the first branch is taken, so
            // nothing divides by zero.
            const double weight = d <= half ? 1.0 : 1.0 + 3.0 * (d - half) / static_cast<double>(r);
            if (v[k] > weight * v[j])
            {
                v[j] = 0.0f;
                return;
            }
        }
    };
    // Because zeroed values no longer suppress others, the outcome depends on direction. One copy
    // is swept forwards and one backwards, and a value stays if either sweep kept it.
    std::vector<float> a = coarse, b = coarse;
    for (std::int64_t j = 0; j < frames; ++j)
        suppress(a, j);
    for (std::int64_t j = frames - 1; j >= 0; --j)
        suppress(b, j);
    for (std::int64_t j = 0; j < frames; ++j)
        a[j] = std::max(a[j], b[j]);

    const auto fineCount = static_cast<std::int64_t>(fine.size());
    const auto energyCount = static_cast<std::int64_t>(energy.size());
    // Mean of C over [from, to], both inclusive; false for an empty range.
    const auto mean = [&](std::int64_t from, std::int64_t to, double& out)
    {
        from = std::max<std::int64_t>(from, 0);
        to = std::min<std::int64_t>(to, energyCount - 1);
        if (to < from)
            return false;
        double sum = 0.0;
        for (std::int64_t i = from; i <= to; ++i)
            sum += energy[i];
        out = sum / static_cast<double>(to - from + 1);
        return true;
    };

    for (std::int64_t j = 0; j < frames; ++j)
    {
        // Written as a negated comparison so that a NaN is skipped too.
        if (!(a[j] > 5.5e-7f))
            continue;
        // Coarse to fine index, valid because the coarse hop is four fine hops.
        const std::int64_t c = 4 * j;
        std::int64_t p = std::min<std::int64_t>(c, std::max<std::int64_t>(fineCount - 1, 0));
        double best = -1000000.0;
        for (std::int64_t m = std::max<std::int64_t>(c - 32, 0); m < std::min<std::int64_t>(c + 32, fineCount); ++m)
        {
            // Tilts the search by 0.5 % per frame towards earlier positions: a value 32 frames
            // ahead of the centre counts 1.16 times, one 31 frames behind it 0.845 times. Equal
            // results keep the earlier frame.
            const double v = fine[m] * (1.0 + 0.005 * static_cast<double>(c - m));
            if (v > best)
            {
                best = v;
                p = m;
            }
        }
        double before = 0.0, after = 0.0;
        // Compares the level well before the candidate with the level shortly after it, leaving
        // out the transition itself. Near the end of the sample the later range can be empty; the
        // candidate then stays at p with offset 0.
        const bool hasBefore = mean(std::max<std::int64_t>(p - 80, 0), std::max<std::int64_t>(p - 64, 0), before);
        const bool hasAfter =
            mean(std::min<std::int64_t>(p + 16, energyCount), std::min<std::int64_t>(p + 32, energyCount - 1), after);
        std::int32_t offset = 0;
        if (hasBefore && hasAfter && after > 1.6 * before)
        {
            // Walks back from p to the last frame still close to the earlier level and puts the
            // onset just after it: with means of 1 and 2 the limit is 1.1.
            const double level = 0.9 * before + 0.1 * after;
            for (std::int64_t i = std::min(p, energyCount - 1); i >= std::max<std::int64_t>(p - 64, 0); --i)
                if (energy[i] < level)
                {
                    p = i + 1;
                    break;
                }
            // If the energy had already exceeded the later mean within the 32 frames before p, the
            // rise came earlier: from the first such frame, go back to where it was below the
            // midpoint, 1.5 for means of 1 and 2.
            const double middle = (before + after) / 2.0;
            const std::int64_t floor64 = std::max<std::int64_t>(p - 64, 0);
            for (std::int64_t i = std::max<std::int64_t>(p - 32, 0); i < p && i < energyCount; ++i)
                if (energy[i] > after)
                {
                    for (std::int64_t k = i; k >= floor64; --k)
                        if (energy[k] < middle)
                        {
                            p = k;
                            break;
                        }
                    break;
                }
            // To the sample: where the summed magnitudes rise most over four frames.
            const std::int64_t s0 = p * static_cast<std::int64_t>(fineHop) - 8;
            // 36 samples, so that the 32 sums of four below stay inside the array.
            double v[36];
            for (int t = 0; t < 36; ++t)
            {
                const std::int64_t s = s0 + t;
                double sum = 0.0;
                if (s >= 0 && s < static_cast<std::int64_t>(length))
                    for (std::uint32_t ch = 0; ch < channelCount; ++ch)
                        sum += std::fabs(channels[ch][s]);
                v[t] = std::sqrt(std::sqrt(sum));
            }
            double q[32];
            for (int k = 0; k < 32; ++k)
                q[k] = v[k] + v[k + 1] + v[k + 2] + v[k + 3];
            int bestK = 0;
            double bestRise = -1000.0;
            for (int k = 0; k <= 30; ++k)
                if (q[k + 1] - q[k] > bestRise)
                {
                    bestRise = q[k + 1] - q[k];
                    bestK = k;
                }
            // Relative to slot p - 1, hence the added hop. With a hop of 16, p = 100 and bestK =
            // 12 the offset is 18, and 99 x 16 + 18 = 1602 is s0 + bestK - 2.
            offset = static_cast<std::int32_t>(fineHop) - 10 + bestK;
        }
        // Several coarse candidates can settle on the same slot; the strongest keeps it, together
        // with its own offset.
        const std::int64_t s = std::max<std::int64_t>(p - 1, 0);
        if (s < static_cast<std::int64_t>(peaks.size()) && a[j] > peaks[s].value)
            peaks[s] = {a[j], offset};
    }
}

std::vector<std::pair<std::uint32_t, float>> detectOnsets(std::uint32_t sampleRate, std::uint32_t channelCount,
                                                          std::uint32_t length, const float* const* channels,
                                                          float windowMs)
{
    std::vector<std::pair<std::uint32_t, float>> onsets;
    if (channels == nullptr || channelCount == 0 || length == 0 || sampleRate == 0)
        return onsets;
    const OnsetSizes sizes = onsetSizes(sampleRate);
    OnsetAnalysis analysis;
    analysis.fineHop = sizes.fineHop;
    analysis.coarseHop = sizes.coarseHop;
    analysis.coarse = spectralFlux(channels, channelCount, length, sizes.window, sizes.coarseHop);
    analysis.fine = spectralFlux(channels, channelCount, length, sizes.fineWindow, sizes.fineHop);
    analysis.energy = energyEnvelope(channels, channelCount, length, sizes.energyWindow, sizes.fineHop);
    // One slot per fine frame; pickPeaks fills this table but does not size it, and returns at
    // once if it is empty.
    analysis.peaks.assign(analysis.fine.size(), OnsetAnalysis::Peak{});

    std::vector<OnsetAnalysis::Peak> ranking(analysis.peaks.size());
    for (int pass = 0; pass < 4; ++pass)
    {
        const double lo = pass / 4.0, hi = (pass + 1) / 4.0;
        // The spacing grows from 0.5 to 1.25 times the window: 37.5, 56.25, 75 and 93.75 ms for a
        // window of 75.
        analysis.pickPeaks(channels, channelCount, length, sampleRate, (lo + 0.5) * windowMs / 1000.0);
        double peak = 1e-6;
        for (const OnsetAnalysis::Peak& p : analysis.peaks)
            peak = std::max(peak, static_cast<double>(p.value));
        for (std::size_t s = 0; s < analysis.peaks.size(); ++s)
        {
            const double v = analysis.peaks[s].value;
            if (!(v > 0.0))
                continue;
            // Maps the strength into this pass's quarter of the range, so peaks that survive wider
            // spacing rate higher: in the third pass, half the maximum gives about 0.625. The
            // equality test avoids a division by zero.
            const double t = peak == 1e-4 ? lo : lo + (v - 1e-4) / (peak - 1e-4) * (hi - lo);
            // The mapped value only decides whether this pass replaces an earlier entry; what is
            // stored is the share of the pass's own maximum.
            if (ranking[s].value < t)
                ranking[s] = {static_cast<float>(v / peak), analysis.peaks[s].offset};
        }
    }

    // The floor keeps the division below defined when the ranking is empty of peaks.
    double top = 1e-4;
    for (const OnsetAnalysis::Peak& r : ranking)
        top = std::max(top, static_cast<double>(r.value));
    for (std::size_t s = 0; s < ranking.size(); ++s)
    {
        if (!(ranking[s].value > 0.0f))
            continue;
        // Back from slot and offset to a sample frame; a result outside the sample is reported as
        // frame 0. Entries follow slot order, but the offsets can make neighbouring frames
        // coincide or change places, so the list is not guaranteed to ascend.
        std::int64_t frame = static_cast<std::int64_t>(s) * sizes.fineHop + ranking[s].offset;
        if (frame < 0 || frame >= static_cast<std::int64_t>(length))
            frame = 0;
        onsets.emplace_back(static_cast<std::uint32_t>(frame), static_cast<float>(ranking[s].value / top));
    }
    return onsets;
}

} // namespace zeq
