/*
 * Builds the flanger's parameter set and registration table from the rows in its header, and hands
 * flange modes and wow depths to the shared tape formatters.
 */
#include "engine/wendrel/WendrelParameters.h"

#include "engine/tape/NoiseReduction.h"
#include "engine/tapeprocessor/TapeValueTexts.h"
#include "engine/wendrel/WendrelProcessor.h"

namespace zeq
{

ZEQ_TAPE_PARAMETER_SET(wendrel, WendrelProcessor, ZEQ_WENDREL_PARAMETERS);
ZEQ_PARAMETER_TABLE(WendrelProcessor, &registerTapeParameterSet<wendrelParameters>);

String flangeModeText(int value)
{
    // The texts stand in value order: 0 gives "Manual", 1 gives "LFO".
    return tapeChoiceText(value, {"Manual", "LFO"});
}

String wendrelWowDepthText(float depth, float wowRate, float baseDelay)
{
    return tapeWowDepthText(depth, tapeWowDepthCents(depth, wowRate, baseDelay), 2, "cents");
}

String wendrelWowDepthText(const ParameterOwner* owner, float depth)
{
    return tapeElementWowDepthText(owner, depth, wendrelParameterId(WendrelParam::WowRate),
                                   tapeNormalBaseDelay, 2, "cents");
}

} // namespace zeq
