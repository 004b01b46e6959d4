#pragma once

#include <cstdint>

namespace zeq
{

// Fifth-order direct-form-I section: y = b0 x + ... + b5 x5 - a1 y1 - ... - a5 y5.
struct FifthOrderSection
{
    double process(double x) noexcept
    {
        const double y = b[0] * x + b[1] * x1[0] + b[2] * x1[1] + b[3] * x1[2] + b[4] * x1[3] + b[5] * x1[4] -
                         a[0] * y1[0] - a[1] * y1[1] - a[2] * y1[2] - a[3] * y1[3] - a[4] * y1[4];
        for (int i = 4; i > 0; --i)
        {
            x1[i] = x1[i - 1];
            y1[i] = y1[i - 1];
        }
        x1[0] = x;
        y1[0] = y;
        return y;
    }
    void clear() noexcept
    {
        for (int i = 0; i < 5; ++i)
            x1[i] = y1[i] = 0.0;
    }
    // Bilinear transform (no prewarping) of N(s)/D(s), both given as coefficients of s^k times
    // (2 fs)^k, lowest power first; normalised to a0 = 1.
    void setFromScaledAnalog(const double numerator[6], const double denominator[6]) noexcept;

    double b[6] = {};
    double a[5] = {};
    double x1[5] = {}; // x1..x5
    double y1[5] = {}; // y1..y5
};

// Head-to-tape spacing loss, about exp(-2 pi f spacing / speed).
struct SpacingLossFilter
{
    void setSampleRate(double fs) noexcept;
    void setSpeed(double v) noexcept;
    void setSpacing(double value) noexcept;
    double process(double x) noexcept { return section.process(x); }
    void reset() noexcept { section.clear(); }
    void computeCoefficients() noexcept;

    double sampleRate = 0.0;
    double speed = 1.0;
    FifthOrderSection section;
    double spacing = static_cast<double>(1e-5f);
};

// Low-frequency rise of a head wider than the track.
struct TrackWidthFilter
{
    void setSampleRate(double fs) noexcept;
    void setSpeed(double v) noexcept;
    void setWidth(double value) noexcept;
    double getWidth() const noexcept { return width; }
    void setWidthRatio(double value) noexcept;
    double process(double x) noexcept { return section.process(x); }
    void reset() noexcept { section.clear(); }
    void computeCoefficients() noexcept;

    double sampleRate = 0.0;
    double speed = 1.0;
    FifthOrderSection section;
    double width = static_cast<double>(5e-4f);
    double widthRatio = 1.8200000047683718;
};

// Loss of the magnetic layer's thickness: r / (s + 1.13639... r).
struct ThicknessLossFilter
{
    void setSampleRate(double fs) noexcept;
    void setSpeed(double v) noexcept;
    void setThickness(double value) noexcept;
    double process(double x) noexcept
    {
        const double y = b0 * x + b1 * x1 - a1 * y1;
        x1 = x;
        y1 = y;
        return y;
    }
    void reset() noexcept { x1 = y1 = 0.0; }
    void computeCoefficients() noexcept;

    double sampleRate = 0.0;
    double speed = 1.0;
    double b0 = 0.0;
    double b1 = 0.0;
    double a1 = 0.0;
    double x1 = 0.0;
    double y1 = 0.0;
    double thickness = static_cast<double>(5e-6f);
};

// Azimuth misalignment: a leaky running average over L samples with a fractional end.
struct AzimuthLossFilter
{
    static constexpr int ringSize = 612;
    // The longest average the ring holds without its read positions wrapping.
    static constexpr double maxLength = 611.0;

    void setSampleRate(double fs) noexcept;
    void setSpeed(double v) noexcept;
    void setAzimuth(double value) noexcept;
    double process(double x) noexcept;
    void clearSmallStates() noexcept { input = delayed = delayedMore = y1 = y2 = 0.0; }
    void reset() noexcept;
    void computeCoefficients() noexcept;

    double sampleRate = 0.0;
    double speed = 1.0;
    double c0 = 0.0;
    double c1 = 0.0;
    double c2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;
    double input = 0.0;
    double delayed = 0.0;     // floor(L) samples back
    double delayedMore = 0.0; // floor(L) + 1 samples back
    double y1 = 0.0;
    double y2 = 0.0;
    double azimuth = static_cast<double>(1e-4f);
    double length = 0.0;
    double ring[ringSize] = {};
    std::uint64_t writeCounter = 0;
};

// The playback head's frequency-dependent losses: spacing, thickness, track width, azimuth.
class TapePlaybackHead
{
public:
    void setSampleRate(double fs) noexcept;
    void reset() noexcept;

    void setSpeed(double v) noexcept;
    double getSpeed() const noexcept { return spacingSection.speed; }
    void setSpacing(double value) noexcept { spacingSection.setSpacing(value); }
    double getSpacing() const noexcept { return spacingSection.spacing; }
    void setThickness(double value) noexcept { thicknessSection.setThickness(value); }
    double getThickness() const noexcept { return thicknessSection.thickness; }
    void setAzimuth(double value) noexcept { azimuthSection.setAzimuth(value); }
    double getAzimuth() const noexcept { return azimuthSection.azimuth; }
    void setWidthRatio(double value) noexcept { trackWidthSection.setWidthRatio(value); }
    double getWidthRatio() const noexcept { return trackWidthSection.widthRatio; }

    void setEnabled(bool on) noexcept;
    bool isEnabled() const noexcept { return enabled; }

    double process(double x) noexcept
    {
        if (!enabled)
            return x;
        double y = spacingSection.process(x);
        y = thicknessSection.process(y);
        y = trackWidthSection.process(y);
        return azimuthSection.process(y);
    }

    SpacingLossFilter spacingSection;
    ThicknessLossFilter thicknessSection;
    AzimuthLossFilter azimuthSection;
    TrackWidthFilter trackWidthSection;
    bool enabled = true;
};

// Analytic response in dB of the same losses at one frequency (f > 0, speed > 0), single precision.
float tapeHeadResponseDb(float frequency, float speed, float spacing, float thickness, float azimuth,
                         float widthRatio) noexcept;

} // namespace zeq
