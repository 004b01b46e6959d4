#pragma once

#include <cstdint>

namespace zeq
{

// The parameter tables of the element classes, registered once per process in this order.
// The registry hands out ids in registration order and an element saves its parameters in id
// order, so this order, and not the order in which the linker happened to place the classes'
// start-up code, fixes the ids and the attribute order of every saved element. A class that is
// not linked into a program has no table there; the others keep their order. Each place keeps
// the order in which the saved forms hold a class's own and its bases' parameters (the LFOs'
// before the source's, the source's before the envelopes'); a place may stay empty.
enum class ParameterTableOrder : std::uint16_t
{
    // The element, the processing element and the engine, with the first tape processor.
    Element,
    ProcessingElement,
    Engine,
    WendrelProcessor,

    // The containers and the analysis elements.
    AuxEffect,
    BusRouter,
    SamplingUnit,
    SpectrumAnalyzer,
    DynamicAnalyzer,
    PhaseMeter,
    Oscilloscope,
    Tuner,
    HasInsertEffectsInterface,

    // The modulation sources, connections and mappers. The last four envelopes come after the
    // source's table (AHD also after the multi-point envelope's): their saved forms hold those
    // base parameters before their own.
    SignalConnection,
    ControlSignalMapper,
    LFO,
    MultiLFO,
    ParametricLFO,
    ConstantModulation,
    Drunk,
    StdRandom,
    ScriptEventModulation,
    ControlSignalSource,
    MidiEventModulation,
    MultiPointEnvelope,
    AnalogADSR,
    AHD,
    AttackDecayEnv,
    StepEnvelope,

    // The synthesiser's containers and oscillator bases; DAHDSR after the multi-point envelope it
    // extends. The generator stack, like the generator, comes before the oscillator base: its
    // saved form holds its own parameters first.
    DAHDSR,
    Keygroup,
    Layer,
    MinBlepGenerator,
    MinBlepGeneratorStack,
    Program,
    BasicSynthElement,
    Part,
    PartsGroup,
    Metronome,
    SamplePlayback,
    Oscillator,
    SampleBasedOscillator,

    // The other tape processors.
    OmblixProcessor,
    YelmorProcessor,
    SavrinProcessor,

    // The event processors and sequencers.
    SequenceableManager,
    Arpeggiator,
    MidiPlayer,
    MidiOut,
    Groove,
    SequencerBase,

    // The sample and granular oscillators.
    SamplePlayer,
    ZozuDozOscillator,
    OmegaOscillator,
    GranularOscillator,
    MultiGrainOscillator,
    PSOLAOscillator,
    WaveTableOscillator,

    // The synthesis oscillators.
    DrumOscillator,
    FmOscillator,
    Organ,
    NoiseOscillator,
    PluckOscillator,
    TextureOscillator,
    HarmonicResonatorsOscillator,
    VosimOscillator,
    KlattOscillator,
    BowedStringOscillatorModal,
    Additive,
    Resynth,

    // The parameters shared by effect families, before the effects that take them: the state-variable
    // filter core and the three-band crossover.
    SvfCore,
    ThreeBandFX,

    // Delays and reverbs.
    TrackDelay,
    BeatRepeat,
    Buzz,
    Reverb,
    SimpleDelay,
    StereoDelay,
    PingPongDelay,
    FatDelay,
    FxDelay,
    SampledReverb,
    Corvane,
    FeedbackMachine,
    FeedbackCompressor,
    DualDelay,
    Tavrick,

    // Dynamics, equalisers, stereo tools and tone circuits.
    Optimus,
    Maximizer,
    GateKeeper,
    Ducker,
    BrickwallLimiter,
    CompExp,
    CompanderFX,
    Widener,
    Exciter,
    Convolver,
    TwoBandEq,
    ThreeBandShelves,
    ThreeBandEq,
    MultiBandComp,
    ThreeBandLimiter,
    ZEQMastering,
    Gain,
    GainMatrix,
    TSDrive,
    FuzzBender,
    JCMAmp,
    DoubleDrive,
    ZeqFilter,
    FxFilter,
    CompGate,
    Limiter,
    TiltFilter,
    Diffusion,
    Dispersor,
    BigMuffTone,
    ToneStack,

    // Modulation effects.
    ChorusFlanger,
    RingModulator,
    Robotizer,
    Tremolo,
    Autopan,
    Chorus,
    Flanger,
    Phaser,
    CrossPhaser,
    TwoWayRotarySpeaker,
    OneWayRotarySpeaker,
    Ensemble,
    Rotary,
    Rotary2,
    TransientDesignerFX,
    DiffuseDelay,
    DiffuseDelayNested,
    SmearFX,
    MoogLadder,
    DiodeClipper,

    // Drives and lo-fi.
    Vinyl,
    SmoothOverdrive,
    GarageFuzz,
    StraightFuzz,
    Drive,
    HarmonicDrive,
    ZeqDrive,
    BitCrusher,
    BoxModeler,
    Redux,
    Redux2,
    WaveShaper,
    SineShaper,

    // Filters.
    CombFilter,
    Retro,
    Rez,
    TalkBox,
    AutoWah,
    CryBaby,
    BiquadFilter,
    XpanderFilter,
    SVF,
    SKF,
    ARP4023,
    MS20,
    MS20Dual,
    DiodeLadderFilter,
    ParametricEQ,
    Resonators,
    HarmonicResonators,
    PolyMoogResonator,
    OnePole,
    VowelFilter,
    BrickwallFilter,
    CrossOverFilter,

    // Tape echo, room reverbs and pitch effects.
    TapeEcho,
    PianoVerb,
    BoxVerb,
    PrismFX,
    PitchShifterFX,
    Shifter,
    Harmonizer,
    Granulizer,
    WhiteChorus,
    Phasor,
    PhasorFilter,

    // Circuit models and the later reverbs.
    Swell,
    Trident80B,
    ModalVerb,
    SpringReverb,
    Pultec,
    FreqShifter,
    DigitalFilter,
    DigitalEq,
    Plate,
    FormantCrusher,
    HighpassFilterRLProcessor,
    LA2ACompProcessor,
};

// One class's table: the function that registers its descriptions and keeps their ids. It runs
// inside registerParameterTables and must not itself ask for ids of other tables. Entries of
// one place register by rank, their position in the place's own list (0 for a class that has
// its place to itself).
struct ParameterTableEntry
{
    ParameterTableOrder order;
    std::uint16_t rank;
    void (*registerTable)();
};

// Registers every linked class's table, in the order above, the first time it is called (the
// library does so while it loads); later calls return at once. The element constructor and
// every id accessor call it first, so no element and no id exists before the tables do.
void registerParameterTables();

} // namespace zeq

// Declares the table entry `name` at rank `rank` of the place `order`: placed in a section of
// its own that the linker gathers from every object of the module, so the entries need no
// start-up code of their own and are all there before anything runs, whatever the link order.
#define ZEQ_PARAMETER_TABLE_AT(order, rank, name, function)                                                  \
    [[gnu::used, gnu::section("zeq_parameter_tables")]] const ::zeq::ParameterTableEntry name                \
    {                                                                                                        \
        ::zeq::ParameterTableOrder::order, static_cast<std::uint16_t>(rank), function                        \
    }

// Declares the table entry of a class that has its place in the order to itself.
#define ZEQ_PARAMETER_TABLE(order, function)                                                                 \
    ZEQ_PARAMETER_TABLE_AT(order, 0, zeqParameterTableEntry##order, function)
