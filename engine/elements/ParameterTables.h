#pragma once

#include <cstdint>

namespace zeq
{

// The parameter tables of the element classes, registered once per process in this order.
// The registry hands out ids in registration order and an element saves its parameters in id
// order, so this order, and not the order in which the linker happened to place the classes'
// start-up code, fixes the attribute order of every saved element. A class that is not linked
// into a program has no table there; the others keep their order.
//
// A place may stand for a list of classes kept where those classes are: TapeProcessors holds
// the tape processors, in the order of engine/tapeprocessor/TapeProcessorTables.h.
enum class ParameterTableOrder : std::uint16_t
{
    Element,
    ProcessingElement,
    Engine,
    AuxEffect,
    BusRouter,
    SamplingUnit,
    SpectrumAnalyzer,
    DynamicAnalyzer,
    PhaseMeter,
    Oscilloscope,
    Tuner,
    HasInsertEffectsInterface,
    TapeProcessors,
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
    MidiOut,
    Groove,
    SequencerBase,
    FilterCore,
    ThreeBandFX,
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
    TiltFilter,
    Diffusion,
    Dispersor,
    BigMuffTone,
    ToneStack,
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
    CombFilter,
    Optimus,
    Maximizer,
    GateKeeper,
    Ducker,
    BrickwallLimiter,
    CompExp,
    CompanderFX,
    CompGate,
    Limiter,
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
    MoogLadder,
    DiodeClipper,
    DiffuseDelay,
    DiffuseDelayNested,
    SmearFX,
    Granulizer,
    PitchShifterFX,
    Shifter,
    Harmonizer,
    PrismFX,
    WhiteChorus,
    Phasor,
    PhasorFilter,
    TapeEcho,
    PianoVerb,
    BoxVerb,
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
    Keygroup,
    Layer,
    MinBlepGenerator,
    MinBlepGeneratorStack,
    Program,
    BasicSynthElement,
    Part,
    PartsGroup,
    Oscillator,
    SampleBasedOscillator,
    DrumOscillator,
    FmOscillator,
    Organ,
    NoiseOscillator,
    BowedStringOscillatorModal,
    TextureOscillator,
    HarmonicResonatorsOscillator,
    Additive,
    Resynth,
    SamplePlayer,
    OmegaOscillator,
    ZozuDozOscillator,
    GranularOscillator,
    PSOLAOscillator,
    MultiGrainOscillator,
    PluckOscillator,
    VosimOscillator,
    KlattOscillator,
    WaveTableOscillator,
    MultiPointEnvelope,
    AHD,
    DAHDSR,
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
