/*
 * Builds the chorus's parameter set and table from its rows and words its wow depth.
 */
#include "engine/yelmor/YelmorParameters.h"

#include "engine/tapeprocessor/TapeValueTexts.h"
#include "engine/yelmor/YelmorProcessor.h"

namespace zeq
{

ZEQ_TAPE_PARAMETER_SET(yelmor, YelmorProcessor, ZEQ_YELMOR_PARAMETERS);
ZEQ_PARAMETER_TABLE(YelmorProcessor, &registerTapeParameterSet<yelmorParameters>);

String yelmorWowDepthText(const ParameterOwner* owner, float depth)
{
    // The pitch deviation depends on the rate as well as the depth, so the rate's id goes along.
    return tapeElementWowDepthText(owner, depth, yelmorParameterId(YelmorParam::WowRate),
                                   tapeNormalBaseDelay, 1, "cts");
}

} // namespace zeq
