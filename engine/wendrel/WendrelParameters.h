#pragma once

#include "engine/tapeprocessor/TapeParameterSet.h"
#include "engine/tapeprocessor/TapeValueTexts.h"
#include "utils/text/String.h"

#include <array>
#include <cstddef>

// The flanger's parameters: one row each, in registration order. The registry hands out
// consecutive ids in this order and a saved element lists its attributes in it; the rest of
// the flanger's parameter handling (registration, binding, the local-index translation, the
// product's host order) is made from these rows (TapeParameterSet.h, TapeParameterTable.h).
// A row: the name (also the registry name and XML attribute), the display name ("": the name),
// the description, the local index, the position among the product's host parameters (0 is
// "SyncToHost"), then the getter and the setter on the render state.
#define ZEQ_WENDREL_PARAMETERS(ROW)                                                                          \
    ROW(Fade, "", tapePercent(0.01f, 0.01f, 0.3f), 9, 32, &D::getFade, &D::setFade)                          \
    ROW(MaxRelativeDelay, "Flange Depth", tapeFloat(0.005f, 0.001f, 0.015f, Seconds, TapeMapping::Log), 7,   \
        30, &D::getMaxRelativeDelay, &D::setMaxRelativeDelay)                                                \
    ROW(RelativeDelay, "Manual Flange", tapePercent(-1.0f, -1.0f, 1.0f), 6, 31, &D::getRelativeDelay,        \
        &D::setRelativeDelay)                                                                                \
    ROW(Delay, "", tapeFloat(0.016f, 0.002f, 1.0f, Seconds, TapeMapping::Log), 8, 23, &D::getDelay,          \
        &D::setDelay)                                                                                        \
    ROW(PhaseInvert, "Phase Invert", tapeBool(false), 10, 33, &D::getPhaseInvert, &D::setPhaseInvert)        \
    ZEQ_TAPE_MACHINE_ROWS(ROW, 12, 4, 26, 16,                                                                \
                          withText(tapePercent(0.0f, 0.0f, 1.0f), &wendrelWowDepthText), 1.5f)               \
    ROW(Feedback, "", tapePercent(0.0f, 0.0f, 1.0f), 34, 25, &D::getFeedback, &D::setFeedback)               \
    ROW(InputGain, "Input Gain", tapeFloat(0.0f, -40.0f, 40.0f, Decibels), 35, 27, &D::getInputGain,         \
        &D::setInputGain)                                                                                    \
    ROW(OutputGain, "Output Gain", tapeFloat(0.0f, -40.0f, 40.0f, Decibels), 37, 28, &D::getOutputGain,      \
        &D::setOutputGain)                                                                                   \
    ROW(ApplyPlayheadFilter, "Apply Playback Filter", tapeBool(true), 18, 8, &D::getApplyPlayheadFilter,     \
        &D::setApplyPlayheadFilter)                                                                          \
    ROW(NoiseReductionEncoder, "Noise Reduction Encoder", tapeList(0, 0, 3, &noiseReductionTypeText), 41,    \
        41, &D::getNoiseReductionEncoder, &D::setNoiseReductionEncoder)                                      \
    ROW(NoiseReductionDecoder, "Noise Reduction Decoder", tapeList(0, 0, 3, &noiseReductionTypeText), 42,    \
        42, &D::getNoiseReductionDecoder, &D::setNoiseReductionDecoder)                                      \
    ROW(FlangeMode, "Flange Mode", tapeList(1, 0, 1, &flangeModeText), 0, 34, &D::getFlangeMode,             \
        &D::setFlangeMode)                                                                                   \
    ROW(LFOFreq, "LFO Rate", tapeFloat(0.1f, 0.01f, 10.0f, SyncHertz, TapeMapping::SyncLog), 1, 35,          \
        &D::getLfoFreq, &WendrelProcessor::applyLfoFreq)                                                     \
    ROW(LFOPhase, "LFO Phase", tapePercent(0.0f, -1.0f, 1.0f), 2, 36, &D::getLfoPhase, &D::setLfoPhase)      \
    ROW(LFOShape, "LFO Shape", tapePercent(0.0f, -0.99f, 0.99f), 3, 37, &D::getLfoShape, &D::setLfoShape)    \
    ROW(LFOSymmetry, "LFO Symmetry", tapePercent(0.0f, -1.0f, 1.0f), 4, 38, &D::getLfoSymmetry,              \
        &D::setLfoSymmetry)                                                                                  \
    ROW(LFOSwing, "LFO Swing", tapePercent(0.0f, 0.0f, 1.0f), 5, 39, &D::getLfoSwing, &D::setLfoSwing)       \
    ROW(ApplyRecordHead, "Apply Tape Simulation", tapeBool(true), 11, 1, &D::getApplyRecordHead,             \
        &D::setApplyRecordHead)                                                                              \
    ROW(ApplyTransport, "Apply Transport Modulations", tapeBool(true), 24, 14, &D::getApplyTransport,        \
        &D::setApplyTransport)                                                                               \
    ROW(Drive, "Drive", tapeFloat(0.0f, 0.0f, 40.0f, Decibels), 36, 26, &D::getDrive, &D::setDrive)          \
    ROW(NoiseSync, "Random Channel Unsync", tapeBool(false), 30, 20, &D::getNoiseSync, &D::setNoiseSync)     \
    ROW(Mix, "", tapePercent(1.0f, 0.0f, 1.0f), 38, 29, &D::getMix, &D::setMix)                              \
    ROW(NRLink, "Link NR Encoder and Decoder", tapeBool(true), 40, 43, &D::getNrLink, &D::setNrLink)         \
    ZEQ_TAPE_DEGRADE_ROWS(ROW, 15, 6, 5)                                                                     \
    ROW(ApplyCompander, "Apply Compander", tapeBool(false), 39, 40, &D::getApplyCompander,                   \
        &D::setApplyCompander)                                                                               \
    ROW(ApplyFeedbackCompensation, "Compensate Feedback", tapeBool(true), 33, 24,                            \
        &D::getApplyFeedbackCompensation, &D::setApplyFeedbackCompensation)                                  \
    ROW(ApplyLowLatency, "Low Latency Mode", tapeBool(false), 25, 15, &D::getApplyLowLatency,                \
        &WendrelProcessor::applyLowLatency)                                                                  \
    ROW(OutputPad, "Output Pad", tapeFloat(0.0f, -15.0f, 15.0f, Decibels), 43, 44, &D::getOutputPad,         \
        &D::setOutputPad)

namespace zeq
{

class ParameterOwner;

// WendrelParam (the flanger's own parameters, by their rows), wendrelParameterCount, the set
// wendrelParameters and its lookups: wendrelParameterName, wendrelParameterId,
// wendrelParameterAtLocalIndex, wendrelLocalIndexToId, wendrelHostOrder (the flanger's
// parameters after "SyncToHost", position 0) and registerWendrelParameters.
ZEQ_TAPE_PARAMETERS(WendrelParam, wendrel, Wendrel, ZEQ_WENDREL_PARAMETERS)

// Value texts of the flange modes; an empty String outside their range (the noise-reduction
// types' are the tape processors' own, TapeValueTexts.h).
String flangeModeText(int value);

// "50.00% (≈ 98 cents)": the wow depth and the pitch deviation it causes at the wow rate and
// base delay (seconds) given.
String wendrelWowDepthText(float depth, float wowRate, float baseDelay);

// The same for an element: its current "WowRate" and the base delay of its render state.
String wendrelWowDepthText(const ParameterOwner* element, float depth);

} // namespace zeq
