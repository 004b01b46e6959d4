/*
 * Builds modes and noise from seeds, loads them into a bank and plays vectors through it, so that
 * banks given the same seeds see the same modes and input and their outputs can be compared
 * directly. A test sets the mode count on its bank, calls load, then run, and measures the result
 * with maxAbs or maxDifference. The helpers handle one or two channels a side, the size of the
 * arrays in Mode and in run.
 */
#pragma once

// What the modal bank tests share: the families this processor runs, a deterministic set of
// modes and signals, and a block runner over plain vectors.

#include "engine/oscillators/modal/IModalBank.h"
#include "engine/oscillators/modal/ModalBank.h"

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace modaltest
{

inline std::vector<zeq::ModalBankFamily> runnableFamilies()
{
    std::vector<zeq::ModalBankFamily> out;
    for (auto f : {zeq::ModalBankFamily::Scalar, zeq::ModalBankFamily::Sse, zeq::ModalBankFamily::Avx,
                   zeq::ModalBankFamily::Avx2})
        if (zeq::ModalBank::runs(f))
            out.push_back(f);
    return out;
}

struct Mode
{
    double pole[2];
    double in[2];
    double out[2];
};

// Modes between 50 Hz and 15 kHz at 48 kHz, decaying in 0.05 to 2 seconds, with gains of
// either sign.
inline std::vector<Mode> randomModes(std::size_t count, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<Mode> modes(count);
    for (Mode& m : modes)
    {
        // Spreads the modes evenly over octaves: a draw of 0 gives 50 Hz, 0.5 about 866 Hz, and 1
        // would give 15000 Hz.
        const double f = 50.0 * std::pow(300.0, unit(rng));
        const double t60 = 0.05 + 1.95 * unit(rng);
        // 6.907755 is ln 1000, so the ringing falls by 60 dB in t60 seconds; for one second r is
        // about 0.999856.
        const double r = std::exp(-6.907755 / (t60 * 48000.0));
        const double w = 2.0 * 3.141592653589793 * f / 48000.0;
        m.pole[0] = r * std::cos(w);
        m.pole[1] = r * std::sin(w);
        for (int c = 0; c < 2; ++c)
        {
            m.in[c] = unit(rng) * 2.0 - 1.0;
            m.out[c] = (unit(rng) * 2.0 - 1.0) * 0.05;
        }
    }
    return modes;
}

// Slot offset + k receives mode k; the mode count is left to the caller.
inline void load(zeq::IModalBank& bank, const std::vector<Mode>& modes, unsigned inputs, unsigned outputs,
                 std::uint32_t offset = 0)
{
    for (std::uint32_t k = 0; k < modes.size(); ++k)
    {
        bank.setModeCoefficients(offset + k, modes[k].pole);
        for (unsigned c = 0; c < inputs; ++c)
            bank.setInputGain(offset + k, c, modes[k].in[c]);
        for (unsigned c = 0; c < outputs; ++c)
            bank.setOutputGain(offset + k, c, modes[k].out[c]);
    }
}

inline std::vector<std::vector<float>> noise(unsigned channels, std::size_t frames, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<std::vector<float>> x(channels, std::vector<float>(frames));
    for (auto& ch : x)
        for (float& v : ch)
            v = u(rng);
    return x;
}

// Runs the inputs through the bank in blocks of `block` frames; returns the outputs.
inline std::vector<std::vector<float>> run(zeq::IModalBank& bank, const std::vector<std::vector<float>>& inputs,
                                           unsigned outputs, std::size_t block)
{
    const std::size_t frames = inputs[0].size();
    // The fill value makes a frame the bank did not write stand out in a comparison.
    std::vector<std::vector<float>> y(outputs, std::vector<float>(frames, 12345.0f));
    for (std::size_t start = 0; start < frames; start += block)
    {
        // The last block takes what is left: 300 frames in blocks of 64 end with one of 44.
        const auto n = static_cast<std::uint32_t>(std::min(block, frames - start));
        // With one channel both entries point at the same vector, so neither dangles.
        const float* in[2] = {inputs[0].data() + start, inputs[inputs.size() - 1].data() + start};
        float* out[2] = {y[0].data() + start, y[outputs - 1].data() + start};
        bank.process(out, in, n);
    }
    return y;
}

inline double maxAbs(const std::vector<float>& x)
{
    double m = 0.0;
    for (float v : x)
        m = std::max(m, static_cast<double>(std::fabs(v)));
    return m;
}

inline double maxDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    double m = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i)
        m = std::max(m, std::fabs(static_cast<double>(a[i]) - static_cast<double>(b[i])));
    return m;
}

} // namespace modaltest
