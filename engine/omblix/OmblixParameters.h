#pragma once

#include "engine/tapeprocessor/TapeParameterSet.h"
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
    ZEQ_TAPE_MACHINE_ROWS(ROW, 1, 4, 14, 15, tapePercent(0.0f, 0.0f, 1.0f), 5.0f)                            \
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
    ZEQ_TAPE_DEGRADE_ROWS(ROW, 4, 6, 5)                                                                      \
    ROW(ApplyCompander, "Apply Compander", tapeBool(false), 48, 49, &D::getApplyCompander,                   \
        &D::setApplyCompander)                                                                               \
    ROW(ApplyFeedbackCompensation, "Compensate Feedback", tapeBool(true), 43, 44,                            \
        &D::getApplyFeedbackCompensation, &D::setApplyFeedbackCompensation)                                  \
    ROW(OutputPad, "Output Pad", tapeFloat(0.0f, -15.0f, 15.0f, Decibels), 52, 53, &D::getOutputPad,         \
        &D::setOutputPad)

namespace zeq
{

// OmblixParam (the echo's own parameters, by their rows), omblixParameterCount, the set
// omblixParameters and its lookups: omblixParameterName, omblixParameterId,
// omblixParameterAtLocalIndex, omblixLocalIndexToId, omblixHostOrder (the echo's parameters
// after "SyncToHost", position 0) and registerOmblixParameters.
ZEQ_TAPE_PARAMETERS(OmblixParam, omblix, Omblix, ZEQ_OMBLIX_PARAMETERS)

inline constexpr std::size_t omblixHeadCount = 4;

// The four parameters of head 0..3.
OmblixParam omblixDelayParam(std::size_t head) noexcept;
OmblixParam omblixDelaySyncParam(std::size_t head) noexcept;
OmblixParam omblixLevelParam(std::size_t head) noexcept;
OmblixParam omblixPanParam(std::size_t head) noexcept;

// Value texts: the feedback head ("Head 1".."Head 4", "Last"), the sync note's name and the
// multiplier ("x 1.00"); with the readings of the last two (false: not a value).
String omblixFeedbackHeadText(int value);
String omblixSyncNoteText(int value);
bool omblixSyncNoteFromText(const String& text, int& value);
class ParameterOwner;
String omblixMultiplierText(const ParameterOwner* element, float value);
bool omblixMultiplierFromText(const String& text, float& value);

} // namespace zeq
