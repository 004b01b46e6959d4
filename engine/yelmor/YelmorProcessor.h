#pragma once

#include "engine/tapeprocessor/TapeProductProcessor.h"
#include "engine/yelmor/YelmorKernel.h"
#include "engine/yelmor/YelmorParameters.h"
#include "engine/yelmor/YelmorState.h"

#include <cstddef>

namespace zeq
{

// The tape chorus: every channel is written onto a short tape that two to eight voices read back,
// each through a head whose tape travel the wow swings at a phase of its own; the voices' sum runs
// through the tape path and is mixed with the dry signal delayed by the same base delay (the
// latency the product reports).
class YelmorProcessor
    : public TapeProductProcessor<YelmorProcessor, TapeKernelFields, YelmorStateData, yelmorParameters>
{
    ZEQ_TAPE_PRODUCT_PROCESSOR(YelmorProcessor, String("Yelmor"));
};

} // namespace zeq
