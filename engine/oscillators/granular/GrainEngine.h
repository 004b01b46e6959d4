#pragma once

#include <atomic>
#include <cstring>
#include <cstdint>
#include <limits>

namespace zeq
{

// The per-voice grain synthesiser of the granular players. Grains are cut out of a source (a
// sample held as interleaved floats, optionally with pitch marks in seconds and a voicing value
// per mark), faded in and out, resampled by a transposition ratio with four-point Lagrange
// interpolation and added into an output ring that runs ahead of the current block; each render
// copies one block out of the ring.
//
// Times and periods are output frames; positions, offsets and sizes are source frames. A length
// setting that is negative is relative: its magnitude times a reference length at the moment of
// use (the grain size for offsets and fades, the period for the size, the local pitch period for
// a relative period).
//
// The engine owns none of the memory it reads or writes: the grain storage
// (grainStorageFloats) and the ring (ringStorageFloats) belong to the voice state, the source
// to the element. Audio thread only; nothing here allocates.
class GrainEngine
{
public:
    struct Source
    {
        const float* data = nullptr;
        int frames = 0;
        int channels = 0;
        const double* marks = nullptr;
        int markStride = 1;
        int markCount = 0;
        const double* markStarts = nullptr;
        const double* markEnds = nullptr;
        const float* voicing = nullptr;
        int voicingStride = 1;
        int cachedMark = -1;
    };

    // Callback of renderWithCallback: (engine, onset time, read position) -> reference length.
    using OnsetCallback = double (*)(GrainEngine& engine, double time, double position, void* user);

    GrainEngine() = default;
    // A copy reads the sources of its original only when they were an attached table.
    GrainEngine(const GrainEngine& other) noexcept { *this = other; }
    GrainEngine& operator=(const GrainEngine& other) noexcept
    {
        if (this == &other)
            return *this;
        const bool own = other.sources == &other.builtInSource;
        std::memcpy(static_cast<void*>(this), &other, sizeof(GrainEngine));
        if (own)
            sources = &builtInSource;
        return *this;
    }

    static constexpr double noOnset = std::numeric_limits<double>::max();
    // Multiplier of the uniform draw: a generator value r gives r * this - 1 in (-1, 1).
    static constexpr double randomScale = 9.313225750491594e-10;
    static constexpr int interpolationRows = 256;

    // Floats the callers provide.
    static std::size_t grainStorageFloats(int maxGrainFrames, int channels);
    static int ringFramesFor(int maxGrainFrames, double maxRatio, int blockSize, int extraFrames);

    // ----- lifecycle and sources ------------------------------------------------------------------
    void prepare(float* grainStorage, float* ringStorage, int maxGrainFrames, int channels, int ringChannels,
                 double maxRatio, int extraFrames, int blockSize, double sampleRate);
    void attachSources(Source* table, int count, bool reset);
    void setSource(int index, const float* data, int frames, int channels);
    void setMarks(int index, const double* marks, int stride, int count);
    void setMarkBounds(int index, const double* starts, const double* ends);
    void setVoicing(int index, const float* voicing, int stride);

    // ----- settings -------------------------------------------------------------------------------
    void setPosition(double x);
    void setSpeed(double x);
    void setSpeedMagnitude(double x);
    void setRegionStart(double x) { regionStart = x; }
    void setRegionEnd(double x) { regionEnd = x; }
    void setLoopMode(int mode) { loopMode = mode; }
    void setLoopStart(int frame) { loopStart = frame; }
    void setLookahead(double x);
    void setPeriod(double x);
    void setGrainRate(double perSecond);
    void setGrainRatePerMinute(double perMinute);
    void setPeriodTranspose(double cents);
    void setGrainsPerPeriod(double x);
    void setOffset(double x) { offset = absolute(x); }
    void setOffsetRelative(double x) { offset = relative(x); }
    void setGrainSize(double x) { grainSize = absolute(x); }
    void setGrainSizeRelative(double x) { grainSize = relative(x); }
    void setAttack(double x) { attack = absolute(x); }
    void setAttackRelative(double x) { attack = relative(x); }
    void setRelease(double x) { release = absolute(x); }
    void setReleaseRelative(double x) { release = relative(x); }
    void setTranspose(double cents);
    void setGain(double decibels);
    void setPositionJitter(double x);
    void setOnsetJitter(double x) { onsetJitter = absolute(x); }
    void setOnsetJitterRelative(double x) { onsetJitter = relative(x); }
    void setOffsetJitter(double x) { offsetJitter = absolute(x); }
    void setOffsetJitterRelative(double x) { offsetJitter = relative(x); }
    void setSizeJitter(double x) { sizeJitter = absolute(x); }
    void setSizeJitterRelative(double x) { sizeJitter = relative(x); }
    void setPitchVariation(double cents);
    void setGainVariation(double decibels) { gainVariation = decibels; }
    void setUnvoicedJitter(double x) { unvoicedJitter = absolute(x); }
    void setUnvoicedSpread(double x) { unvoicedSpread = absolute(x); }
    void setUnvoicedGain(double decibels);
    void setMarkInterpolation(int on) { interpolateMarks = on != 0 ? 1 : 0; }
    void setVoicingMap(double scale, double shift)
    {
        voicingScale = scale;
        voicingOffset = shift;
    }
    void setWindowTables(const float* attackWindow, const float* releaseWindow, int bits);

    // ----- state ----------------------------------------------------------------------------------
    double getPosition() const noexcept { return position; }
    double getSpeed() const noexcept { return speed; }
    double getTime() const noexcept { return time; }
    double getNextOnset() const noexcept { return nextOnset; }
    double getRatio() const noexcept { return ratio; }
    double getGain() const noexcept { return gain; }
    double getPeriod() const noexcept { return period; }
    double getGrainSize() const noexcept { return grainSize; }
    double getOffset() const noexcept { return offset; }
    double getAttack() const noexcept { return attack; }
    double getRelease() const noexcept { return release; }
    double getLookahead() const noexcept { return lookahead; }
    double getOnsetJitter() const noexcept { return onsetJitter; }
    double getPositionJitter() const noexcept { return positionJitter; }
    double getPitchVariation() const noexcept { return pitchVariation; }
    double getDirection() const noexcept { return direction; }
    double getRegionStart() const noexcept { return regionStart; }
    double getRegionEnd() const noexcept { return regionEnd; }
    int getLoopMode() const noexcept { return loopMode; }
    int getLoopStart() const noexcept { return loopStart; }
    int getRingFrames() const noexcept { return ringFrames; }
    int getRingChannels() const noexcept { return ringChannels; }
    int getMaxGrainFrames() const noexcept { return maxGrainFrames; }
    double getSampleRate() const noexcept { return sampleRate; }
    const Source& getSource(int index = 0) const noexcept { return sources[index]; }
    Source& builtIn() noexcept { return builtInSource; }
    // The current grain (after copyGrain / shapeGrain).
    const float* getGrainBuffer() const noexcept { return grainBuffer; }
    int getGrainLength() const noexcept { return grainLength; }
    int getGrainChannels() const noexcept { return grainChannels; }
    double getGrainFraction() const noexcept { return grainFraction; }
    double getGrainDuration() const noexcept { return grainDuration; }

    // ----- random numbers -------------------------------------------------------------------------
    // One generator for every engine of the process. Seeds outside 1 .. 2^31 - 2 are brought into
    // it (0 and 2^31 - 1 would repeat themselves for ever).
    static void seedRandom(std::uint32_t seed) noexcept;
    static void seedRandomFromClock() noexcept;
    // Tests that compare two renders hold the seconds seedRandomFromClock reads, so that both
    // draw alike whenever they start; a negative value lets the calendar time through again.
    static void holdClockSeconds(std::int64_t seconds) noexcept;
    static std::uint32_t nextRandom() noexcept;
    static float nextRandomSigned() noexcept;
    // One Park-Miller step of s, without division.
    static std::uint32_t parkMillerStep(std::uint32_t s) noexcept;
    // A fresh draw in (-1, 1), double precision.
    static double uniform() noexcept;

    // The interpolation weights, 256 rows of four floats, built while the module starts.
    static const float* interpolationTable() noexcept;
    static const float* buildInterpolationTable() noexcept { return interpolationTable(); }
    static constexpr double lagrangeK = -0.1666667;

    // ----- rendering (scheduling) ------------------------------------------------------------------
    // Each writes n frames of every ring channel into outputs (replacing their content).
    void render(float** outputs, int n);
    void renderPitchSynchronous(float** outputs, int n);
    void renderWithCallback(float** outputs, int n, OnsetCallback callback, void* user);
    void renderSilent(float** outputs, int n);
    void triggerGrain(double atTime, int sourceIndex, double grainPosition, double size);
    void triggerMarkGrain(double atTime, int sourceIndex, int markIndex, double* markOut, double* startOut,
                          double* endOut);
    // Keeps a within start..end by the loop mode; may turn the speed and the direction.
    static double wrapPosition(double a, double start, double end, int mode, double& speedInOut,
                               double& directionInOut);
    // The mark at or before t seconds (1 .. count - 2) and where t lies towards the next.
    int findMark(Source& source, double t, double* fraction);
    // Intervals are held to 2 frames .. two seconds.
    double limitInterval(double g) const noexcept;

    // ----- the grain pipeline ---------------------------------------------------------------------
    void makeGrain(double onset, const Source& source, double grainPosition, double size, double grainOffset,
                   double attackLength, double releaseLength, double grainGain, double grainRatio, bool vary);
    void varyGrain(double& grainPosition, double& grainOffset, double& size, double& grainGain,
                   double& grainRatio) const;
    void copyGrain(const Source& source, double start, double length);
    void shapeGrain(double attackLength, double releaseLength);
    void mixGrain(double grainGain, double onset, double grainOffset, double grainRatio);
    void drainRing(float** outputs, int n);

private:
    static double absolute(double x) noexcept { return x > 0.0 ? x : 0.0; }
    static double relative(double x) noexcept { return x > 0.0 ? -x : 0.0; }
    // Scheduler entry: the pending position and speed taken.
    void beginBlock(double& a, double& s);
    void endBlock(float** outputs, int n, double a, double s, double prev);
    double markAt(const Source& source, int i) const noexcept { return source.marks[i * source.markStride]; }

    static std::atomic<std::uint32_t> seed;
    static std::atomic<std::int64_t> heldSeconds;

    Source* sources = &builtInSource;
    Source builtInSource;
    int sourceCount = 1;
    double sampleRate = 44100.0;
    double inverseSampleRate = 1.0 / 44100.0;
    double voicingScale = 1.0;
    double voicingOffset = 0.0;
    float* grainBuffer = nullptr;
    int grainLength = 0;
    int grainChannels = 0;
    double grainFraction = 0.0;
    double grainDuration = 0.0;
    float* ring = nullptr;
    int ringFrames = 0;
    int ringChannels = 0;
    int ringReadPosition = 0;
    int ringClearedTo = 0;
    int maxGrainFrames = 0;
    int channels = 0;
    int extraFrames = 0;
    double maxRatio = 16.0;
    double maxCents = 4800.0;
    double lookahead = 0.0;
    int loopStart = -1;
    int loopMode = 0;
    double pendingPosition = 0.0;
    double pendingSpeed = 0.0;
    double regionStart = 0.0;
    double regionEnd = 0.0;
    double direction = 1.0;
    double offset = 0.0;
    double grainSize = -1.0;
    double attack = -0.5;
    double release = -0.5;
    double period = 0.0;
    double ratio = 1.0;
    double gain = 1.0;
    double positionJitter = 0.0;
    double onsetJitter = 0.0;
    double offsetJitter = 0.0;
    double sizeJitter = 0.0;
    double pitchVariation = 0.0;
    double gainVariation = 0.0;
    double unvoicedJitter = 0.2;
    double unvoicedSpread = 2.0;
    double unvoicedGain = 0.5;
    int interpolateMarks = 1;
    const float* attackTable = nullptr;
    const float* releaseTable = nullptr;
    int tableBits = 0;
    int channelOffset = 0;
    int blockSize = 0;
    double time = 0.0;
    double position = 0.0;
    double speed = 0.0;
    int positionPending = 0;
    int speedPending = 0;
    double nextOnset = 0.0;
};

} // namespace zeq
