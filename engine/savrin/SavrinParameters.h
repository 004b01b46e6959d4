#pragma once

#include "engine/tapeprocessor/TapeParameterSet.h"
#include "engine/tapeprocessor/TapeValueTexts.h"
#include "utils/text/String.h"

#include <array>
#include <cstddef>

// The colour processor's float, int and bool parameters: one row each, in registration order
// (the two path parameters, registered between "SampleGain" and "SampleMode", are bound by the
// element itself). A row: the name (also the registry name and XML attribute), the display name
// ("": the name), the description, the local index, the position among the product's host
// parameters (from 1), then the getter and the setter on the render state.
#define ZEQ_SAVRIN_PARAMETERS(ROW)                                                                           \
    ZEQ_TAPE_MACHINE_ROWS(ROW, 1, 6, 15, 16,                                                                 \
                          withText(tapePercent(0.0f, 0.0f, 1.0f), &savrinWowDepthText), 1.5f)                \
    ROW(InputGain, "Input Gain", tapeFloat(0.0f, -40.0f, 40.0f, Decibels), 22, 24, &D::getInputGain,         \
        &D::setInputGain)                                                                                    \
    ROW(OutputGain, "Output Gain", tapeFloat(0.0f, -40.0f, 40.0f, Decibels), 24, 25, &D::getOutputGain,      \
        &D::setOutputGain)                                                                                   \
    ROW(ApplyPlayheadFilter, "Apply Playback Filter", tapeBool(true), 7, 8, &D::getApplyPlayheadFilter,      \
        &D::setApplyPlayheadFilter)                                                                          \
    ROW(NoiseReductionEncoder, "Noise Reduction Encoder", tapeList(0, 0, 3, &noiseReductionTypeText), 27,    \
        28, &D::getNoiseReductionEncoder, &D::setNoiseReductionEncoder)                                      \
    ROW(NoiseReductionDecoder, "Noise Reduction Decoder", tapeList(0, 0, 3, &noiseReductionTypeText), 28,    \
        29, &D::getNoiseReductionDecoder, &D::setNoiseReductionDecoder)                                      \
    ROW(ApplyRecordHead, "Apply Tape Simulation", tapeBool(true), 0, 1, &D::getApplyRecordHead,              \
        &D::setApplyRecordHead)                                                                              \
    ROW(ApplyTransport, "Apply Transport Modulations", tapeBool(true), 13, 14, &D::getApplyTransport,        \
        &D::setApplyTransport)                                                                               \
    ROW(Mix, "", tapePercent(1.0f, 0.0f, 1.0f), 29, 26, &D::getMix, &D::setMix)                              \
    ROW(NRLink, "Link NR Encoder and Decoder", tapeBool(true), 26, 30, &D::getNrLink, &D::setNrLink)         \
    ROW(Drive, "Drive", tapeFloat(0.0f, 0.0f, 40.0f, Decibels), 23, 23, &D::getDrive, &D::setDrive)          \
    ROW(NoiseSync, "Random Channel Unsync", tapeBool(false), 19, 20, &D::getNoiseSync, &D::setNoiseSync)     \
    ROW(SpeakerMix, "Speaker Mix", tapePercent(1.0f, 0.0f, 1.0f), 35, 38, &D::getSpeakerMix,                 \
        &D::setSpeakerMix)                                                                                   \
    ROW(SampleGain, "Texture Gain", tapeFloat(-12.0f, -40.0f, 0.0f, Decibels), 33, 35, &D::getSampleGain,    \
        &D::setSampleGain)                                                                                   \
    ROW(SampleMode, "Texture Processing Mode", tapeList(0, 0, 1, &savrinSampleModeText), 30, 32,             \
        &D::getSampleMode, &D::setSampleMode)                                                                \
    ROW(Cutoff, "Texture Tone", tapeFloat(0.0f, -1.0f, 1.0f, Filter), 32, 34, &D::getCutoff, &D::setCutoff)  \
    ROW(DegradeDepth, "Demagnetization Depth", tapePercent(0.0f, 0.0f, 1.0f), 5, 4, &D::getDegradeDepth,     \
        &D::setDegradeDepth)                                                                                 \
    ROW(DegradeRate, "Demagnetization Rate", tapeFloat(10.0f, 5.0f, 50.0f, Hertz, TapeMapping::Log), 6, 5,   \
        &D::getDegradeRate, &D::setDegradeRate)                                                              \
    ROW(ApplyNoiseGate, "Apply Noise Gate", tapeBool(true), 4, 7, &D::getApplyNoiseGate,                     \
        &D::setApplyNoiseGate)                                                                               \
    ROW(ApplyGate, "Apply Noise Gate on Texture", tapeBool(true), 31, 33, &D::getApplyGate,                  \
        &D::setApplyGate)                                                                                    \
    ROW(ApplyCompander, "Apply Compander", tapeBool(false), 25, 27, &D::getApplyCompander,                   \
        &D::setApplyCompander)                                                                               \
    ROW(ApplyTexture, "Apply Texture", tapeBool(true), 36, 31, &D::getApplyTexture, &D::setApplyTexture)     \
    ROW(ApplySpeaker, "Apply Speaker", tapeBool(true), 37, 36, &D::getApplySpeaker, &D::setApplySpeaker)     \
    ROW(SpeakerGain, "Speaker Gain", tapeFloat(0.0f, -6.0f, 6.0f, Decibels), 34, 37, &D::getSpeakerGain,     \
        &D::setSpeakerGain)                                                                                  \
    ROW(ApplyLowLatency, "Low Latency Mode", tapeBool(false), 14, 15, &D::getApplyLowLatency,                \
        &D::setApplyLowLatency)                                                                              \
    ROW(OutputPad, "Output Pad", tapeFloat(0.0f, -15.0f, 15.0f, Decibels), 38, 39, &D::getOutputPad,         \
        &D::setOutputPad)                                                                                    \
    ROW(Amount, "Amount", tapePercent(1.0f, 0.0f, 1.0f), 39, 40, &D::getAmount, &D::setAmount)

namespace zeq
{

class ParameterOwner;

// SavrinParam (the colour processor's own float, int and bool parameters, by their rows),
// savrinParameterCount, the set savrinParameters and its lookups: savrinParameterName,
// savrinParameterId, savrinParameterAtLocalIndex, savrinLocalIndexToId, savrinHostOrder (the 40
// exported parameters, from host index 0) and registerSavrinParameters.
ZEQ_TAPE_PARAMETERS(SavrinParam, savrin, Savrin, ZEQ_SAVRIN_PARAMETERS)

// Registry ids of the two path parameters (element-bound Strings).
unsigned savrinSamplePathId() noexcept;
unsigned savrinSpeakerPathId() noexcept;

// "Pre Tape" and "Post Tape"; an empty String outside them.
String savrinSampleModeText(int value);

// "50.00% (≈ 98 cents)": the wow depth and the pitch deviation it causes at the element's
// current "WowRate" and the latency of its render state.
String savrinWowDepthText(const ParameterOwner* element, float depth);

} // namespace zeq
