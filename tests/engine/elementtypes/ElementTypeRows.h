/*
 * Holds the expected element types as constant data, with nothing worked out at run time. Rows are
 * grouped by category, then sub-category, then display name, so their position carries meaning
 * too. The effectsRows array is kept apart because its types appear only once registerEffects has
 * run. The keys in absentKeys also have rows in builtInRows, so code that compares the table with
 * the registry has to leave those out first. The arrays are inline constexpr, so several sources
 * of one program can include the header.
 */
#pragma once

// The element type table: every type the registry holds once every engine module has started,
// and the rows registerEffects adds. The type table tests check the registry against it; the
// voice bench plays every row that can live in a keygroup.

#include <cstddef>

namespace zeqtest::typetable
{

// Goes into the hidden column in place of true, so that hidden rows stand out among the false
// ones. In the Groove row, H followed by 1 means hidden is true and extraFlag is 1. Changing the
// value here would flip every row that uses it.
inline constexpr bool H = true; // hidden

// An aggregate filled by position, so the order of the fields is the column order of both tables.
// Swapping two neighbours of the same type, such as category and subCategory, would still compile
// and silently change the meaning of the rows. For example, the row for Gain with null, 0, 5,
// false and 1 has no display name of its own, category 0, subCategory 5, is not hidden, has
// extraFlag true and leaves typeName null.
struct TypeRow
{
    // Never null and unique across both tables. Display names can't serve as the identity, since
    // they repeat: Rotary is shown for Rotary2 in category 0 and for Rotary in category 4. Compare
    // it by content, because == on two char pointers compares addresses.
    const char* key;
    // Also decides where a row stands in its group. The order is by character code, so digits come
    // before capitals and capitals before small letters: SVF stands before Sallen-Key Filter, and
    // FX Delay before Fat Delay. Where the name is null, the key is sorted in its place, and code
    // that prints or compares names has to make the same swap. An ending of [Internal] is plain
    // text and doesn't make the row hidden.
    const char* displayName; // null: the key
    // The numbers match the section comments: 0 is FX, 1 Modulation, 2 Event Processor, 3
    // Oscillator, 4 Legacy, 5 Mapper and 7 Other; no row uses 6. The sections of builtInRows don't
    // stand in numeric order but run 7, 5, 1, 2, 3, 0, 4, so a check that relies on row order
    // can't assume rising numbers.
    int category;
    // Has a meaning only together with category. Under FX and Legacy, 0 is Delay and 1 is Reverb,
    // while under Oscillator 0 is Sample and 1 is Synthesis. The value 11 is Miscellaneous for FX
    // and Legacy, and it is also what the rows of categories 1, 2, 5 and 7 carry, as those have no
    // finer split.
    int subCategory;
    // Set only in builtInRows: on part of category 7, on ControlSignalMapper and on ARP4023, the
    // one hidden row in category 0. A hidden type still has a full row and is looked up by its key
    // like the others.
    bool hidden;
    // The rows write 0 or 1, which braces accept for a bool because both are constants that fit; a
    // 2 would not compile. The value doesn't follow from the group: in category 0, sub-category 2,
    // FreqShifter has 1 and Flanger has 0. A new row therefore can't just copy its neighbour.
    bool extraFlag;
    // Stands last and has a default, so a row may end after extraFlag. Two rows in effectsRows
    // give it: Compander writes CompanderFX, while TransientDesignerFX writes TransientDesigner.
    // The FX ending is on the tag in one and on the key in the other, so no rule can derive one
    // from the other.
    const char* typeName = nullptr; // the tag a created element writes; null: the key
};

// The built-in rows, in display-name order within each category and sub-category.
inline constexpr TypeRow builtInRows[] = {
    // Other
    {"AuxEffect", nullptr, 7, 11, false, 1},
    {"BusRouter", nullptr, 7, 11, false, 1},
    {"Dimension", nullptr, 7, 11, H, 1},
    {"Engine", nullptr, 7, 11, false, 1},
    {"Groove", nullptr, 7, 11, H, 1},
    {"Keygroup", nullptr, 7, 11, false, 1},
    {"Layer", nullptr, 7, 11, false, 1},
    {"Metronome", nullptr, 7, 11, H, 1},
    {"Part", nullptr, 7, 11, false, 1},
    {"PartsGroup", nullptr, 7, 11, H, 1},
    {"Program", nullptr, 7, 11, false, 1},
    {"SamplePlayback", nullptr, 7, 11, H, 1},
    {"SamplingUnit", nullptr, 7, 11, H, 1},
    {"SequenceableManager", nullptr, 7, 11, H, 1},
    {"SequencerTrack", nullptr, 7, 11, H, 1},
    {"StepSequencer", nullptr, 7, 11, H, 1},
    {"StepSequencerEnvelope", nullptr, 7, 11, H, 1},
    {"Synth", nullptr, 7, 11, false, 1},
    // Mapper
    {"ControlSignalMapper", nullptr, 5, 11, H, 1},
    // Modulation
    {"AHD", nullptr, 1, 11, false, 1},
    {"AnalogADSR", "Analog ADSR", 1, 11, false, 1},
    {"AttackDecayEnv", "Attack Decay", 1, 11, false, 1},
    {"DAHDSR", nullptr, 1, 11, false, 1},
    {"Drunk", nullptr, 1, 11, false, 1},
    {"LFO", nullptr, 1, 11, false, 1},
    {"ConstantModulation", "Macro", 1, 11, false, 1},
    {"MultiEnvelope", "Multi Envelope", 1, 11, false, 1},
    {"MultiLFO", "Multi LFO", 1, 11, false, 1},
    {"ParametricLFO", "Parametric LFO", 1, 11, false, 1},
    {"ScriptEventModulation", "Script Event Modulation", 1, 11, false, 1},
    {"StdRandom", "Smooth Random", 1, 11, false, 1},
    {"StepEnvelope", "Step Envelope", 1, 11, false, 1},
    // Event Processor
    {"Arpeggiator", nullptr, 2, 11, false, 1},
    {"MidiOut", "MIDI Out", 2, 11, false, 1},
    {"MidiPlayer", "MIDI Player", 2, 11, false, 1},
    {"MicroTuner", "Micro Tuner", 2, 11, false, 1},
    // Oscillator / Sample
    {"GranularOscillator", "Granular", 3, 0, false, 1},
    {"MultiGrainOscillator", "Multi Granular", 3, 0, false, 1},
    {"SamplePlayer", "Sample", 3, 0, false, 1},
    {"ZozuDozOscillator", "Slice", 3, 0, false, 1},
    {"OmegaOscillator", "Stretch", 3, 0, false, 1},
    // Oscillator / Synthesis
    {"Additive", nullptr, 3, 1, false, 1},
    {"MinBlepGenerator", "Analog", 3, 1, false, 1},
    {"MinBlepGeneratorStack", "Analog Stack", 3, 1, false, 1},
    {"BowedStringOscillatorModal", "Bowed String", 3, 1, false, 1},
    {"DrumOscillator", "Drum", 3, 1, false, 1},
    {"FmOscillator", "FM", 3, 1, false, 1},
    {"HarmonicResonatorsOscillator", "Harmonic Resonators", 3, 1, false, 1},
    {"NoiseOscillator", "Noise", 3, 1, false, 1},
    {"Organ", nullptr, 3, 1, false, 1},
    {"PluckOscillator", "Pluck", 3, 1, false, 1},
    {"TextureOscillator", "Texture", 3, 1, false, 1},
    {"VosimOscillator", "VOSIM", 3, 1, false, 1},
    {"WaveTableOscillator", "Wavetable", 3, 1, false, 1},
    // FX / Delay
    {"Buzz", "Analog Omblix", 0, 0, false, 0},
    {"DiffuseDelay", "Diffuse Delay", 0, 0, false, 0},
    {"TapeEcho", "Tape Echo", 0, 0, false, 0},
    {"Tavrick", nullptr, 0, 0, false, 0},
    {"TrackDelay", "Track Delay", 0, 0, false, 0},
    {"DiffuseDelayNested", "Velvet Delay", 0, 0, false, 0},
    // FX / Reverb
    {"Corvane", nullptr, 0, 1, false, 0},
    {"Diffusion", nullptr, 0, 1, false, 1},
    {"SampledReverb", "Soltane", 0, 1, false, 0},
    // FX / Modulation
    {"AnalogChorus", "Analog Chorus", 0, 2, false, 0},
    {"AnalogFlanger", "Analog Flanger", 0, 2, false, 0},
    {"Ensemble", "Ensemble 505", 0, 2, false, 0},
    {"Flanger", nullptr, 0, 2, false, 0},
    {"FreqShifter", "Freq Shifter", 0, 2, false, 1},
    {"Granulizer", nullptr, 0, 2, false, 1},
    {"WhiteChorus", "Pellix", 0, 2, false, 0},
    {"Phasor", nullptr, 0, 2, false, 0},
    {"Rotary2", "Rotary", 0, 2, false, 0},
    // FX / Filter
    {"Retro", "Analog Filter", 0, 3, false, 1},
    {"BiquadFilter", "Biquad Filter", 0, 3, false, 1},
    {"BrickwallFilter", "Brickwall Filter", 0, 3, false, 1},
    {"CombFilter", "Comb Filter", 0, 3, false, 1},
    {"CrossOverFilter", "Crossover Filter", 0, 3, false, 1},
    {"DigitalFilter", "Digital Filter", 0, 3, false, 1},
    {"FormantCrusher", "Formant Crusher", 0, 3, false, 1},
    {"MoogLadder", "Ladder", 0, 3, false, 1},
    {"IIRLFOFilter", "LowPass 12", 0, 3, false, 1},
    {"MoogFilter", "LowPass 24", 0, 3, false, 1},
    {"OnePole", "One Pole", 0, 3, false, 1},
    {"PhasorFilter", "Phasor Filter", 0, 3, false, 1},
    {"Rez", "Rez Filter", 0, 3, false, 1},
    {"SVF", nullptr, 0, 3, false, 1},
    {"SKF", "Sallen-Key Filter", 0, 3, false, 1},
    {"MS20", "VCF-20", 0, 3, false, 1},
    {"MS20Dual", "VCF-20 Dual", 0, 3, false, 1},
    {"ARP4023", "VCF-4023", 0, 3, H, 1},
    {"VowelFilter", "Vowel Filter", 0, 3, false, 1},
    {"WahWah", nullptr, 0, 3, false, 1},
    {"XpanderFilter", "Xpander Filter", 0, 3, false, 1},
    {"ZeqFilter", "ZEQ Filter", 0, 3, false, 1},
    // FX / Equalizer
    {"ThreeBandShelves", "3 Band Shelf", 0, 4, false, 1},
    {"BigMuffTone", "Big Pi Tone", 0, 4, false, 1},
    {"Convolver", nullptr, 0, 4, false, 1},
    {"DigitalEq", "Digital Eq", 0, 4, false, 1},
    {"HarmonicResonators", "Harmonic Resonators", 0, 4, false, 1},
    {"Tilt", nullptr, 0, 4, false, 1},
    {"ToneStack", "Tone Stack", 0, 4, false, 1},
    // FX / Amp / Stereo
    {"Autopan", nullptr, 0, 5, false, 1},
    {"Gain", nullptr, 0, 5, false, 1},
    {"GainMatrix", "Gain Matrix", 0, 5, false, 1},
    {"Tremolo", nullptr, 0, 5, false, 1},
    {"Widener", "ZEQ Wide", 0, 5, false, 1},
    // FX / Drive / Distortion
    {"GarageFuzz", "Analog Crunch", 0, 6, false, 1},
    {"DiodeClipper", "Diode Clipper", 0, 6, false, 1},
    {"Drive", nullptr, 0, 6, false, 1},
    {"Exciter", nullptr, 0, 6, false, 1},
    {"StraightFuzz", "Fuzz", 0, 6, false, 1},
    {"BoxModeler", "Guitar Boxes", 0, 6, false, 0},
    {"HighpassFilterRL", "Magnetic Bass Shaper", 0, 6, false, 1},
    {"SmoothOverdrive", "Overdrive", 0, 6, false, 1},
    {"TSDrive", "TS Overdrive", 0, 6, false, 1},
    {"WaveShaper", "Wave Shaper", 0, 6, false, 1},
    // FX / Dynamic
    {"ThreeBandComp", "3 Band Compressor", 0, 7, false, 1},
    {"ThreeBandLimiter", "3 Band Limiter", 0, 7, false, 1},
    {"CompExp", "Compressor Expander", 0, 7, false, 1},
    {"FeedbackCompressor", "Feedback Compressor", 0, 7, false, 1},
    {"LA2A", "Ferrun", 0, 7, false, 1},
    {"Gate", nullptr, 0, 7, false, 1},
    {"Maximizer", nullptr, 0, 7, false, 1},
    {"BrickwallLimiter", "Studio Limiter", 0, 7, false, 1},
    // FX / Pitch
    {"Harmonizer", nullptr, 0, 8, false, 1},
    {"Shifter", nullptr, 0, 8, false, 1},
    // FX / Analysis
    {"PhaseMeter", "Phase Meter", 0, 9, false, 0},
    {"SpectrumAnalyzer", "Spectrum Analyzer", 0, 9, false, 0},
    {"Tuner", nullptr, 0, 9, false, 0},
    // FX / Effect Rack
    {"EffectRack", "Effect Rack", 0, 10, false, 1},
    {"FeedbackMachine", "Feedback Machine", 0, 10, false, 1},
    // FX / Miscellaneous
    {"Dispersor", nullptr, 0, 11, false, 1},
    {"Redux2", "Redux", 0, 11, false, 1},
    {"Vinyl", "ZEQnyl", 0, 11, false, 1},
    // Legacy / Delay
    {"DualDelay", "Dual Delay", 4, 0, false, 0},
    {"FxDelay", "FX Delay", 4, 0, false, 0},
    {"FatDelay", "Fat Delay", 4, 0, false, 0},
    {"PingPongDelay", "Ping Pong Delay", 4, 0, false, 0},
    {"SimpleDelay", "Simple Delay", 4, 0, false, 0},
    {"StereoDelay", "Stereo Delay", 4, 0, false, 0},
    // Legacy / Reverb
    {"GateReverb", "Gate Reverb", 4, 1, false, 0},
    {"PlainReverb", "Plain Reverb", 4, 1, false, 0},
    {"DelayedReverb", "Predelay Verb", 4, 1, false, 0},
    {"FilteredReverb", "Simple Reverb", 4, 1, false, 0},
    // Legacy / Modulation
    {"Chorus", nullptr, 4, 2, false, 0},
    {"CrossPhaser", "Cross Phaser", 4, 2, false, 0},
    {"Phaser", nullptr, 4, 2, false, 0},
    {"Rotary", nullptr, 4, 2, false, 0},
    // Legacy / Filter
    {"AutoWah", "Auto Wah", 4, 3, false, 1},
    {"FxFilter", "FX Filter", 4, 3, false, 1},
    {"TalkBox", nullptr, 4, 3, false, 1},
    // Legacy / Equalizer
    {"TwoBandEq", "2 Band EQ", 4, 4, false, 1},
    {"ThreeBandEq", "3 Band EQ", 4, 4, false, 1},
    {"ParametricEQ", "8 Band EQ", 4, 4, false, 1},
    // Legacy / Amp / Stereo
    {"OneWayRotarySpeaker", "Rotary Simple", 4, 5, false, 0},
    {"TwoWayRotarySpeaker", "Rotary Speaker", 4, 5, false, 0},
    // Legacy / Drive / Distortion
    {"DoubleDrive", "Double Drive", 4, 6, false, 1},
    {"ZeqDrive", "ZEQ Drive", 4, 6, false, 1},
    // Legacy / Dynamic
    {"Compressor", nullptr, 4, 7, false, 1},
    {"Limiter", nullptr, 4, 7, false, 1},
    {"ZEQMastering", "ZEQ Mastering", 4, 7, false, 1},
    // Legacy / Miscellaneous
    {"BeatRepeat", "Beat Repeat", 4, 11, false, 1},
    {"Redux", nullptr, 4, 11, false, 1},
    {"RingModulator", "Ring Modulator", 4, 11, false, 1},
    {"Robotizer", nullptr, 4, 11, false, 1},
    {"BitCrusher", "ZEQ Destructor", 4, 11, false, 1},
};

// The rows that only registerEffects adds, by category, sub-category and display name.
inline constexpr TypeRow effectsRows[] = {
    {"Omblix", nullptr, 0, 0, false, 1},
    {"BoxVerb", "BoxVerb [Internal]", 0, 1, false, 1},
    {"ModalVerb", "ModalVerb [Internal]", 0, 1, false, 0},
    {"PianoVerb", "PianoVerb [Internal]", 0, 1, false, 1},
    {"Plate", "Plate [Internal]", 0, 1, false, 0},
    {"Smear", nullptr, 0, 1, false, 1},
    {"SpringReverb", "SpringReverb [Internal]", 0, 1, false, 0},
    {"PrismFX", "Prism [Internal]", 0, 2, false, 1},
    {"Savrin", nullptr, 0, 2, false, 1},
    {"Wendrel", nullptr, 0, 2, false, 1},
    {"Yelmor", nullptr, 0, 2, false, 1},
    {"DiodeLadderFilter", "Diode Ladder [Internal]", 0, 3, false, 1},
    {"Moog", "Moog [Internal]", 0, 3, false, 1},
    {"PolyMoogResonator", "PolyMoog Resonator [Internal]", 0, 4, false, 1},
    {"Pultec", "Pultec [Internal]", 0, 4, false, 1},
    {"Resonators", "Resonators [Internal]", 0, 4, false, 1},
    {"Trident80B", "Trident80B [Internal]", 0, 4, false, 1},
    {"FuzzBender", "Fuzz Bender [Internal]", 0, 6, false, 1},
    {"HarmonicDrive", "Harmonic Drive [Internal]", 0, 6, false, 1},
    {"SineShaper", "Sine Shaper [Internal]", 0, 6, false, 1},
    {"JCMAmp", "Tube Amp [Internal]", 0, 6, false, 1},
    {"Compander", nullptr, 0, 7, false, 1, "CompanderFX"},
    {"Ducker", "Ducker [Internal]", 0, 7, false, 1},
    {"GateKeeper", "GateKeeper [Internal]", 0, 7, false, 1},
    {"Optimus", "Optimus [Internal]", 0, 7, false, 1},
    {"TransientDesignerFX", "TransientDesigner [Internal]", 0, 7, false, 0, "TransientDesigner"},
    {"PitchShifterFX", "PitchShifter [Internal]", 0, 8, false, 1},
    {"DynamicAnalyzer", "Dynamic Analyzer [Internal]", 0, 9, false, 0},
    {"LevelMeter", "Level Meter [Internal]", 0, 9, false, 0},
    {"Oscilloscope", "Oscilloscope [Internal]", 0, 9, false, 0},
    {"EffectGraph", "EffectGraph [Internal]", 0, 10, false, 1},
    {"Swell", "Swell [Internal]", 0, 11, false, 1},
    {"PSOLAOscillator", "Pitch Granular [Internal]", 3, 0, false, 1},
    {"KlattOscillator", "Klatt [Internal]", 3, 1, false, 1},
    {"Resynth", "Resynth [Internal]", 3, 1, false, 1},
};

// Element classes the engine does not have yet: their rows stay out of the registry.
inline constexpr const char* absentKeys[] = {"SequenceableManager", "SequencerTrack", "Arpeggiator",
                                             "MidiPlayer", "MicroTuner"};

} // namespace zeqtest::typetable
