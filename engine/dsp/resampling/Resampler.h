#pragma once

#include <cstdint>
#include <vector>

namespace zeq
{

// Polyphase windowed-sinc interpolator; the chorus-flanger model reads its fractional delays
// through one (1024 points per zero crossing, 8 zero crossings per side). Branches are not
// blended: a position reads the nearest of `phases` branches.
class ChorusFlangerResampler
{
public:
    explicit ChorusFlangerResampler(int pointsPerZeroCrossing);
    virtual ~ChorusFlangerResampler() = default;

    void setup(int zeroCrossings);
    void buildPhases(double ratio);

    // outputs[channel][column] = the signal at `position` of the rings rows[channel] (ringLength
    // samples each; indices outside the ring wrap).
    void interpolate(const float* const* rows, int channelCount, int ringLength, double position,
                     float* const* outputs, int column) const;

    // count outputs at start, start + step, ... into consecutive columns from firstColumn.
    void resampleRun(const float* const* rows, int channelCount, int rowLength, double start,
                     float* const* outputs, int firstColumn, int count, double step) const;

    int getPointsPerZeroCrossing() const { return pointsPerZeroCrossing; }
    int getPhases() const { return phases; }
    int getTaps() const { return taps; }
    const std::vector<float>& getPrototype() const { return prototype; }
    const std::vector<int>& getPhaseOffsets() const { return phaseOffsets; }
    const std::vector<std::vector<float>>& getPhaseFilters() const { return phaseFilters; }

    using DotKernel = float (*)(const float* a, const float* b, int n);

    // Straight dot product kernels: generic (taps in order) and AVX (eight taps per step).
    static float dotGeneric(const float* a, const float* b, int n);
    static float dotAvx(const float* a, const float* b, int n);
    // The kernel chosen at construction.
    DotKernel getDotKernel() const { return dot; }

private:
    int branchFor(double position, long long& whole) const;

    int pointsPerZeroCrossing;
    int reserved = 1;
    int phases = 0;
    std::vector<int> phaseOffsets;
    std::vector<std::vector<float>> phaseFilters;
    int taps = 0;
    std::vector<float> prototype;
    DotKernel dot;
};

// Resizable history rows with a tag passed on untouched.
class AudioProcessor
{
public:
    virtual ~AudioProcessor() = default;
    virtual void setup(int channelCount, int tagValue, int lengthValue)
    {
        channels = channelCount;
        tag = tagValue;
        length = lengthValue;
    }
    virtual void ensureLength(int n)
    {
        if (length < n)
            setLength(n);
    }
    virtual void clear() {}
    virtual void setLength(int n) { setup(channels, tag, n); }

    int getLength() const { return length; }
    int getChannels() const { return channels; }
    int getTag() const { return tag; }

protected:
    int length = 0;
    int channels = 0;
    int tag = 0;
};

// Float rows of length + reserve samples with a write position. SingleRow keeps exactly one row.
template <bool SingleRow> class BasicDataTail : public AudioProcessor
{
public:
    BasicDataTail() = default;

    void resize(int channelCount, int tagValue, int lengthValue, int reserveValue, bool clearRows);
    void setup(int channelCount, int tagValue, int lengthValue) override;
    void clear() override;
    void setLength(int n) override;

    void fill(float value);
    // Copies n samples of each channel from sources[c] + sourceOffset at the write position.
    // Clipped to the room left in the rows.
    void appendLinear(const float* const* sources, int n, int sourceOffset);
    // The same with each row taken as a ring of length + reserve samples.
    void appendWrapped(const float* const* sources, int n, int sourceOffset);
    void keepFrom(int index);
    void consume(int n);

    int getReserve() const { return reserve; }
    int getPosition() const { return position; }
    int rowSize() const { return length + reserve; }
    int rowCount() const { return static_cast<int>(rows.size()); }
    float* row(int c) { return rows[c].data(); }
    const float* row(int c) const { return rows[c].data(); }
    // One pointer per row, for the interpolators.
    float* const* rowPointers() { return pointers.data(); }

protected:
    std::vector<std::vector<float>> rows;
    std::vector<float*> pointers;
    int reserve = 0;
    int position = 0;
};

class DataTail : public BasicDataTail<false>
{
public:
    DataTail() = default;
    DataTail(int channelCount, int lengthValue);
};

class DataTail1D : public BasicDataTail<true>
{
public:
    DataTail1D() = default;
    explicit DataTail1D(int lengthValue);
    float* data() { return row(0); }
};

} // namespace zeq
