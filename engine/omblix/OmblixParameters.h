#pragma once

#include "utils/text/String.h"

#include <array>
#include <cstddef>

// The echo's parameters: one row each, in registration order (the registry hands out
// consecutive ids in this order and a saved element lists its attributes in it). A row: the
// name (also the registry name and XML attribute), the display name ("": the name), the
// description, the local index, the position among the product's host parameters (0 is
// "SyncToHost"), then the getter and the setter on the render state. The four heads' rows are
// made one head at a time: its delay, delay sync multiple, level and pan.
#define ZEQ_OMBLIX_HEAD(ROW, k, local, host, level)                                                          \
    ROW(Delay##k, "Delay " #k, tapeFloat(0.25f * k, 0.01f, 4.0f, Seconds, TapeMapping::Log), local, host,    \
        &D::getHeadTime<k - 1>, &OmblixProcessor::applyHeadTime<k - 1>)                                      \
    ROW(DelaySync##k, "Delay " #k " Sync", tapeFloat(1.0f * k, 1.0f, 16.0f, NoUnit), local + 1, host + 4,    \
        &D::getHeadSyncMultiple<k - 1>, &OmblixProcessor::applyHeadSyncMultiple<k - 1>)                      \
    ROW(Level##k, "Level " #k, tapePercent(level, 0.0f, 1.0f), local + 2, host + 8, &D::getHeadLevel<k - 1>, \
        &D::setHeadLevel<k - 1>)                                                                             \
    ROW(Pan##k, "Pan " #k, tapeFloat(0.0f, -1.0f, 1.0f, Pan), local + 3, host + 12, &D::getHeadPan<k - 1>,   \
        &D::setHeadPan<k - 1>)

#define ZEQ_OMBLIX_PARAMETERS(ROW)                                                                           \
    ROW(MagneticHardness, "Magnetic Hardness", tapePercent(1.0f, 0.0f, 1.0f), 1, 2, &D::getMagneticHardness, \
        &D::setMagneticHardness)                                                                             \
    ROW(Hysteresis, "Magnetic Resistance", tapePercent(0.0f, 0.0f, 1.0f), 2, 3, &D::getHysteresis,           \
        &D::setHysteresis)                                                                                   \
    ROW(NoiseGain, "Noise Gain", tapeFloat(-80.0f, -80.0f, -20.0f, Decibels), 3, 4, &D::getNoiseGain,        \
        &D::setNoiseGain)                                                                                    \
    ROW(Spacing, "", tapePercent(0.0f, 0.0f, 1.0f), 8, 9, &D::getSpacing, &D::setSpacing)                    \
    ROW(Thickness, "", tapePercent(0.0f, 0.0f, 1.0f), 9, 10, &D::getThickness, &D::setThickness)             \
    ROW(Azimuth, "", tapePercent(0.0f, 0.0f, 1.0f), 10, 11, &D::getAzimuth, &D::setAzimuth)                  \
    ROW(TrackWidthRatio, "Width", tapePercent(0.8f, 0.0f, 1.0f), 11, 12, &D::getTrackWidthRatio,             \
        &D::setTrackWidthRatio)                                                                              \
    ROW(Speed, "Tape Speed", tapePercent(1.0f, 0.0f, 1.3f), 12, 13, &D::getSpeed, &D::setSpeed)              \
    ROW(WowMod, "Wow Depth", tapePercent(0.0f, 0.0f, 1.0f), 14, 15, &D::getWowMod, &D::setWowMod)            \
    ROW(WowRate, "Wow Rate", tapeFloat(0.1f, 0.1f, 5.0f, Hertz, TapeMapping::Log), 15, 16, &D::getWowRate,   \
        &D::setWowRate)                                                                                      \
    ROW(FlutterMod, "Flutter Depth", tapePercent(0.0f, 0.0f, 1.0f), 16, 17, &D::getFlutterMod,               \
        &D::setFlutterMod)                                                                                   \
    ROW(FlutterRate, "Flutter Rate", tapeFloat(5.0f, 5.0f, 100.0f, Hertz, TapeMapping::Log), 17, 18,         \
        &D::getFlutterRate, &D::setFlutterRate)                                                              \
    ROW(NoiseMod, "Random Depth", tapePercent(0.0f, 0.0f, 1.0f), 19, 20, &D::getNoiseMod, &D::setNoiseMod)   \
    ROW(NoiseRate, "Random Rate", tapeFloat(10.0f, 0.1f, 100.0f, Hertz, TapeMapping::Log), 20, 21,           \
        &D::getNoiseRate, &D::setNoiseRate)                                                                  \
    ZEQ_OMBLIX_HEAD(ROW, 1, 23, 24, 1.0f)                                                                    \
    ZEQ_OMBLIX_HEAD(ROW, 2, 27, 25, 0.0f)                                                                    \
    ZEQ_OMBLIX_HEAD(ROW, 3, 31, 26, 0.0f)                                                                    \
    ZEQ_OMBLIX_HEAD(ROW, 4, 35, 27, 0.0f)                                                                    \
    ROW(Feedback, "", tapePercent(0.2f, 0.0f, 1.1f), 42, 43, &D::getFeedback, &D::setFeedback)               \
    ROW(InputGain, "Input Gain", tapeFloat(0.0f, -40.0f, 40.0f, Decibels), 44, 46, &D::getInputGain,         \
        &D::setInputGain)                                                                                    \
    ROW(OutputGain, "Output Gain", tapeFloat(0.0f, -40.0f, 40.0f, Decibels), 46, 47, &D::getOutputGain,      \
        &D::setOutputGain)                                                                                   \
    ROW(Mix, "", tapePercent(0.3f, 0.0f, 1.0f), 47, 48, &D::getMix, &D::setMix)                              \
    ROW(ApplyPlayheadFilter, "Apply Playback Filter", tapeBool(true), 7, 8, &D::getApplyPlayheadFilter,      \
        &D::setApplyPlayheadFilter)                                                                          \
    ROW(NoiseReductionEncoder, "Noise Reduction Encoder", tapeList(0, 0, 3, &noiseReductionTypeText), 49,    \
        50, &D::getNoiseReductionEncoder, &D::setNoiseReductionEncoder)                                      \
    ROW(NoiseReductionDecoder, "Noise Reduction Decoder", tapeList(0, 0, 3, &noiseReductionTypeText), 50,    \
        51, &D::getNoiseReductionDecoder, &D::setNoiseReductionDecoder)                                      \
    ROW(FeedbackHead, "Feedback Head", tapeList(4, 0, 4, &omblixFeedbackHeadText), 41, 42,                   \
        &D::getFeedbackHead, &D::setFeedbackHead)                                                            \
    ROW(Multiplier, "",                                                                                      \
        withText(tapeFloat(1.0f, 0.1f, 10.0f, NoUnit, TapeMapping::Log), &omblixMultiplierText,              \
                 &omblixMultiplierFromText),                                                                 \
        39, 40, &D::getMultiplier, &OmblixProcessor::applyMultiplier)                                        \
    ROW(MultiplierSync, "Multiplier Sync",                                                                   \
        tapeNamedInt(22, 0, 29, &omblixSyncNoteText, &omblixSyncNoteFromText), 40, 41, &D::getSyncNote,      \
        &OmblixProcessor::applySyncNote)                                                                     \
    ROW(PingPongMode, "Ping-Pong Mode", tapeBool(false), 21, 22, &D::getPingPongMode, &D::setPingPongMode)   \
    ROW(Spread, "Stereo Spread", tapeFloat(-1.0f, -1.0f, 1.0f, Pan), 22, 23, &D::getSpread, &D::setSpread)   \
    ROW(NRLink, "Link NR Encoder and Decoder", tapeBool(true), 51, 52, &D::getNrLink, &D::setNrLink)         \
    ROW(ApplyRecordHead, "Apply Tape Simulation", tapeBool(true), 0, 1, &D::getApplyRecordHead,              \
        &D::setApplyRecordHead)                                                                              \
    ROW(ApplyTransport, "Apply Transport Modulations", tapeBool(true), 13, 14, &D::getApplyTransport,        \
        &D::setApplyTransport)                                                                               \
    ROW(Drive, "Drive", tapeFloat(0.0f, 0.0f, 40.0f, Decibels), 45, 45, &D::getDrive, &D::setDrive)          \
    ROW(NoiseSync, "Random Channel Unsync", tapeBool(false), 18, 19, &D::getNoiseSync,                       \
        &OmblixProcessor::applyNoiseSync)                                                                    \
    ROW(DegradeDepth, "Demagnetization Depth", tapePercent(0.0f, 0.0f, 1.0f), 5, 6, &D::getDegradeDepth,     \
        &D::setDegradeDepth)                                                                                 \
    ROW(DegradeRate, "Demagnetization Rate", tapeFloat(10.0f, 5.0f, 50.0f, Hertz, TapeMapping::Log), 6, 7,   \
        &D::getDegradeRate, &D::setDegradeRate)                                                              \
    ROW(ApplyNoiseGate, "Apply Noise Gate", tapeBool(true), 4, 5, &D::getApplyNoiseGate,                     \
        &D::setApplyNoiseGate)                                                                               \
    ROW(ApplyCompander, "Apply Compander", tapeBool(false), 48, 49, &D::getApplyCompander,                   \
        &D::setApplyCompander)                                                                               \
    ROW(ApplyFeedbackCompensation, "Compensate Feedback", tapeBool(true), 43, 44,                            \
        &D::getApplyFeedbackCompensation, &D::setApplyFeedbackCompensation)                                  \
    ROW(OutputPad, "Output Pad", tapeFloat(0.0f, -15.0f, 15.0f, Decibels), 52, 53, &D::getOutputPad,         \
        &D::setOutputPad)

namespace zeq
{

// The echo's own parameters, by their rows.
enum class OmblixParam : int
{
#define ZEQ_OMBLIX_ENUMERATOR(name, ...) name,
    ZEQ_OMBLIX_PARAMETERS(ZEQ_OMBLIX_ENUMERATOR)
#undef ZEQ_OMBLIX_ENUMERATOR
};

#define ZEQ_OMBLIX_ONE(...) +1
inline constexpr std::size_t omblixParameterCount = 0 ZEQ_OMBLIX_PARAMETERS(ZEQ_OMBLIX_ONE);
#undef ZEQ_OMBLIX_ONE

inline constexpr std::size_t omblixHeadCount = 4;

// Registry name (and XML attribute) of a parameter.
const char* omblixParameterName(OmblixParam parameter) noexcept;

// Registers the parameter tables, the echo's among them, once per process; the ids are kept.
void registerOmblixParameters();

// Registry id of a parameter.
unsigned omblixParameterId(OmblixParam parameter) noexcept;

// The four parameters of head 0..3.
OmblixParam omblixDelayParam(std::size_t head) noexcept;
OmblixParam omblixDelaySyncParam(std::size_t head) noexcept;
OmblixParam omblixLevelParam(std::size_t head) noexcept;
OmblixParam omblixPanParam(std::size_t head) noexcept;

// The parameter a local index 0..n-1 stands for (not the registration order).
OmblixParam omblixParameterAtLocalIndex(std::size_t k) noexcept;

// Local-index translation: an index in [first, first + n) becomes the id of the parameter at
// position index - first of the local table; anything else is returned unchanged.
unsigned omblixLocalIndexToId(unsigned index, unsigned first) noexcept;

// The host order of the product: the echo's parameters after "SyncToHost" (position 0).
const std::array<OmblixParam, omblixParameterCount>& omblixHostOrder() noexcept;

// Value texts: the feedback head ("Head 1".."Head 4", "Last"), the sync note's name and the
// multiplier ("x 1.00"); with the readings of the last two (false: not a value).
String omblixFeedbackHeadText(int value);
String omblixSyncNoteText(int value);
bool omblixSyncNoteFromText(const String& text, int& value);
class ParameterOwner;
String omblixMultiplierText(const ParameterOwner* element, float value);
bool omblixMultiplierFromText(const String& text, float& value);

} // namespace zeq
