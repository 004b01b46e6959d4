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
    ZEQ_TAPE_SIGNAL_PATH_ROWS(ROW, 27, 29, 26, 30)                                                           \
    ROW(SpeakerMix, "Speaker Mix", tapePercent(1.0f, 0.0f, 1.0f), 35, 38, &D::getSpeakerMix,                 \
        &D::setSpeakerMix)                                                                                   \
    ROW(SampleGain, "Texture Gain", tapeFloat(-12.0f, -40.0f, 0.0f, Decibels), 33, 35, &D::getSampleGain,    \
        &D::setSampleGain)                                                                                   \
    ROW(SampleMode, "Texture Processing Mode", tapeList(0, 0, 1, &savrinSampleModeText), 30, 32,             \
        &D::getSampleMode, &D::setSampleMode)                                                                \
    ROW(Cutoff, "Texture Tone", tapeFloat(0.0f, -1.0f, 1.0f, Filter), 32, 34, &D::getCutoff, &D::setCutoff)  \
    ZEQ_TAPE_DEGRADE_ROWS(ROW, 4, 4, 7)                                                                      \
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
