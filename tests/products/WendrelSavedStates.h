#pragma once

// States saved by the built bundle, kept as they were written: the bundle must keep writing the
// very same text, since hosts compare saved states to tell whether a project changed.
namespace wendreltest
{
// A fresh instance: every value as it was set (the head quantities' defaults, the pad's -1 dB),
// not as their conversions give them back.
inline constexpr const char* savedDefaultState = R"xml(<ZEQ4>
    <Engine Name="Engine" Bypass="0" SyncToHost="1" DisplayName="Default Multi" MeterNumerator="4" MeterDenominator="4" GlobalTune="440" Tempo="120" AutoPlay="1">
        <Wendrel Name="Wendrel" Bypass="0" SyncToHost="0" Fade="0.0099999998" MaxRelativeDelay="0.0049999999" RelativeDelay="-1" Delay="0.016000001" PhaseInvert="0" MagneticHardness="1" Hysteresis="0" NoiseGain="-80" Spacing="0" Thickness="0" Azimuth="0" TrackWidthRatio="0.80000001" Speed="1" WowMod="0" WowRate="0.1" FlutterMod="0" FlutterRate="5" NoiseMod="0" NoiseRate="10" Feedback="0" InputGain="0" OutputGain="0" ApplyPlayheadFilter="1" NoiseReductionEncoder="0" NoiseReductionDecoder="0" FlangeMode="1" LFOFreq="0.1" LFOPhase="0" LFOShape="0" LFOSymmetry="0" LFOSwing="0" ApplyRecordHead="1" ApplyTransport="1" Drive="0" NoiseSync="0" Mix="1" NRLink="1" DegradeDepth="0" DegradeRate="10" ApplyNoiseGate="1" ApplyCompander="0" ApplyFeedbackCompensation="1" ApplyLowLatency="0" OutputPad="-1" WendrelVersion="1"/>
    </Engine>
</ZEQ4>
)xml";

// After every host parameter i was set to ((37 i) mod 101) / 100 and a block was rendered.
inline constexpr const char* savedAutomatedState = R"xml(<ZEQ4>
    <Engine Name="Engine" Bypass="0" SyncToHost="1" DisplayName="Default Multi" MeterNumerator="4" MeterDenominator="4" GlobalTune="440" Tempo="120" AutoPlay="1">
        <Wendrel Name="Wendrel" Bypass="0" SyncToHost="0" Fade="0.22170003" MaxRelativeDelay="0.015" RelativeDelay="-1" Delay="0.028945904" PhaseInvert="0" MagneticHardness="0.74000001" Hysteresis="0.1" NoiseGain="-51.799999" Spacing="0.30000001" Thickness="0.67000002" Azimuth="0.029999999" TrackWidthRatio="0.40000001" Speed="1.0009999" WowMod="0.87" WowRate="0.18642364" FlutterMod="0.60000002" FlutterRate="91.404831" NoiseMod="0.69999999" NoiseRate="0.15135613" Feedback="0.16" InputGain="32" OutputGain="-19.200001" ApplyPlayheadFilter="1" NoiseReductionEncoder="0" NoiseReductionDecoder="1" FlangeMode="0" LFOFreq="3.0902951" LFOPhase="-0.62" LFOShape="0.11880004" LFOSymmetry="0.86000001" LFOSwing="0.28999999" ApplyRecordHead="0" ApplyTransport="0" Drive="21.199999" NoiseSync="0" Mix="0.63" NRLink="1" DegradeDepth="0.2" DegradeRate="18.576761" ApplyNoiseGate="1" ApplyCompander="1" ApplyFeedbackCompensation="1" ApplyLowLatency="0" OutputPad="-11.4" WendrelVersion="1"/>
    </Engine>
</ZEQ4>
)xml";
} // namespace wendreltest
