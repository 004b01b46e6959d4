#pragma once

#include "engine/tapeprocessor/TapeParameterSet.h"
#include "engine/tapeprocessor/TapeValueTexts.h"
#include "utils/text/String.h"

#include <array>
#include <cstddef>

// The chorus's parameters: one row each, in registration order. The registry hands out
// consecutive ids in this order and a saved element lists its attributes in it; registration,
// binding, the local-index translation and the product's host order are made from these rows
// (TapeParameterSet.h, TapeParameterTable.h). A row: the name (also the registry name and XML
// attribute), the display name ("": the name), the description, the local index, the host index
// plus one (the chorus exports no "SyncToHost" ahead of its own), then the getter and the setter
// on the render state.
#define ZEQ_YELMOR_PARAMETERS(ROW)                                                                           \
    ZEQ_TAPE_MACHINE_ROWS(ROW, 1, 6, 15, 16,                                                                 \
                          withText(tapePercent(0.1f, 0.0f, 1.0f), &yelmorWowDepthText), 1.5f)                \
    ZEQ_TAPE_SIGNAL_PATH_ROWS(ROW, 26, 28, 25, 29)                                                           \
    ZEQ_TAPE_DEGRADE_ROWS(ROW, 4, 4, 7)                                                                      \
    ROW(Voices, "", tapeCount(8, 2, 8), 29, 30, &D::getVoices, &D::setVoices)                                \
    ROW(Feedback, "", tapePercent(0.0f, -1.0f, 1.0f), 30, 31, &D::getFeedback, &D::setFeedback)              \
    ROW(Delay, "", tapeFloat(0.001f, 0.001f, 0.01f, Seconds, TapeMapping::Log), 32, 33, &D::getDelay,        \
        &D::setDelay)                                                                                        \
    ROW(Spread, "Stereo Spread", tapePercent(1.0f, 0.0f, 1.0f), 33, 34, &D::getSpread, &D::setSpread)        \
    ROW(ApplyCompander, "Apply Compander", tapeBool(false), 34, 35, &D::getApplyCompander,                   \
        &D::setApplyCompander)                                                                               \
    ROW(ApplyFeedbackCompensation, "Compensate Feedback", tapeBool(true), 31, 32,                            \
        &D::getApplyFeedbackCompensation, &D::setApplyFeedbackCompensation)                                  \
    ROW(LowLatencyMode, "Low Latency Mode", tapeBool(false), 14, 15, &D::getLowLatencyMode,                  \
        &D::setLowLatencyMode)                                                                               \
    ROW(OutputPad, "Output Pad", tapeFloat(0.0f, -15.0f, 15.0f, Decibels), 35, 36, &D::getOutputPad,         \
        &D::setOutputPad)

namespace zeq
{

class ParameterOwner;

// YelmorParam (the chorus's parameters, by their rows), yelmorParameterCount, the set
// yelmorParameters and its lookups: yelmorParameterName, yelmorParameterId,
// yelmorParameterAtLocalIndex, yelmorLocalIndexToId, yelmorHostOrder (element i is the
// parameter at host index i) and registerYelmorParameters.
ZEQ_TAPE_PARAMETERS(YelmorParam, yelmor, Yelmor, ZEQ_YELMOR_PARAMETERS)

// "10.0% (≈ 2 cts)": the wow depth and the pitch deviation it causes at the element's current
// "WowRate" and the base delay of its render state.
String yelmorWowDepthText(const ParameterOwner* element, float depth);

} // namespace zeq
