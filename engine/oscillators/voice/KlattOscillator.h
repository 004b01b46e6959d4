#pragma once

#include "engine/synth/Oscillator.h"
#include "utils/platform/Random.h"

#include <array>
#include <cstdint>
#include <vector>

namespace zeq
{

// One row of the formant voice's phoneme table: input gain, voiced and unvoiced flags, then per
// formant its frequency, bandwidth (Hz) and amplitude. The unvoiced flag and the amplitudes are
// kept as zero: the voice reads only the gain, the voiced flag, the frequencies and bandwidths.
struct KlattPhoneme
{
    const char* name;
    double gain;
    double voiced;
    double unvoiced;
    double formant[5][3]; // frequency, bandwidth, amplitude
};

// What the glottal source takes from the voice for a 32-frame chunk.
struct GlottalSettings
{
    std::uint32_t vibratoIncrement = 0;
    double vibratoDepth = 0.0; // cents
    std::uint32_t pitchIncrement = 0;
    double breathiness = 0.0;
    double voicingAmplitude = 0.0;
    double aspirationAmplitude = 1.0;
    double openness = 0.5;
    double asymmetryFactor = 0.5; // (Asymmetry + 1) / 2: the rise's share of the open phase
    double growl = 0.0;
};

// The glottal pulse: a raised-cosine rise and fall over the open part of each period, with low-passed
// noise as aspiration and breath. Shape, amplitudes and the vibrato-moved period are taken once per
// period, at its start.
struct GlottalSource
{
    std::uint32_t periodPhase = 0;
    double noise = 0.0;
    std::uint32_t vibratoPhase = 0;
    std::uint8_t newPeriod = 1;
    double periodLength = 0.0;
    std::uint32_t periodIncrement = 0;
    double rise = 0.0;
    double open = 0.0;
    double fall = 0.0;
    double periodOffset = 0.0;
    double pulseAmplitude = 1.0;
    double aspirationAmplitude = 0.0;
    double breathiness = 0.0;
    std::uint32_t growlAlternation = 0;

    double next(const GlottalSettings& settings, Rand15& random) noexcept;
};

// Five complex one-pole resonators in series; each feeds the real part of its state to the next.
struct FormantCascade
{
    double re[5] = {};
    double im[5] = {};
    double poleRe[5] = {};
    double poleIm[5] = {};
    double gain = 0.0;

    void clear() noexcept;
    double process(double x) noexcept;
};

class KlattOscillatorState : public OscillatorState
{
public:
    using OscillatorState::OscillatorState;
    KlattOscillatorState(const KlattOscillatorState& other) noexcept = default;

    ElementState* clone(ScratchArena& arena) const override;
    bool restartable() const override;
    bool restartFrom(const ElementState& prototype) override;
    void prepare(float sampleRate, int blockSize) override;
    // A fresh source and cleared resonators at the word's first phoneme; the element moves on to
    // its next word.
    void trigger(RenderContext& context) override;

    GlottalSource source;
    FormantCascade resonators;
    Rand15 random{0x6b6c};
    double frequency = 440.0;
    double vibratoRate = 6.0;
    double vibratoDepth = 50.0;
    double breathiness = 0.1;
    double voicing = 0.99;
    double openness = 0.5;
    double asymmetry = 0.0;
    double growl = 0.0;
    std::int32_t phonem = 0; // stored and saved; nothing in the sound reads it
    std::uint32_t phonemePosition = 0;
    std::uint32_t framesIntoPhoneme = 0;
    std::uint32_t framesPerPhoneme = 1;
};

// "KlattOscillator": a mono formant speech voice. A glottal source with aspiration and vibrato
// drives five formant resonators in cascade that glide through the phonemes of a word, one
// phoneme per 0.1 s. Every note-on moves the element (all its voices) to the next word of a fixed
// list of three.
class KlattOscillator : public Oscillator
{
public:
    static constexpr int phonemeCount = 54;
    static constexpr unsigned chunkFrames = 32;
    using Word = std::vector<const char*>;

    KlattOscillator();
    ~KlattOscillator() override;

    unsigned toParameterId(unsigned id) const override;
    unsigned getNumChannels() override;
    void setPitch(OscillatorState& state, RenderContext& context, float pitch) override;
    unsigned render(RenderContext& context, OscillatorState& state, unsigned frames,
                    float** outputs) override;

    // The word every voice speaks; a note-on advances it.
    std::uint32_t getWordIndex() const noexcept { return wordIndex; }
    void advanceWord() noexcept;

    static const std::array<KlattPhoneme, phonemeCount> kPhonemes;
    static const std::vector<Word> kWords;
    // Each word as row indexes, by exact name, first match; a name without a row is left out.
    static std::vector<std::vector<std::uint8_t>> buildPhonemeSequences(const std::vector<Word>& words);
    static const std::vector<std::vector<std::uint8_t>>& phonemeSequences();
    static String phonemeText(int index); // empty outside the table

    static unsigned idOf(const char* name); // 0 when unknown

private:
    std::uint32_t wordIndex = 0; // read and written on the audio thread only
};

} // namespace zeq
