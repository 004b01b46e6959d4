/*
 * Builds a three-point envelope on top of MultiPointEnvelope and gives its point times and two of
 * its curves parameters of their own. Registration fills a table of ids, the constructor binds the
 * points through toParameterId, and the same mapping later translates generic step ids.
 */
#include "engine/envelopes/AHD.h"

#include "engine/elements/ParameterTables.h"
#include "engine/envelopes/EnvelopeParameters.h"
#include "engine/parameters/ParameterRegistry.h"

namespace zeq
{

namespace
{

struct AhdTable
{
    unsigned attackTime, attackCurve, holdTime, decayTime, decayCurve;
};

// Constant-initialised, so no start-up code of this file can run later and wipe ids already
// registered at load.
constinit AhdTable ahdParameters{};

// Writes to ahdParameters directly: ahdTable() would re-enter the std::call_once this runs inside.
void registerAhdTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    AhdTable& t = ahdParameters;
    t.attackTime = r.registerFloat(envelopeTimeDescription("AttackTime", "Attack Time", 0.0f, 10.0f));
    t.attackCurve = r.registerFloat(envelopeShapeDescription("AttackCurve", "Attack Curve", 0.0f, -1.0f, 1.0f, false));
    t.holdTime = r.registerFloat(envelopeTimeDescription("HoldTime", "Hold Time", 1.0f, 10.0f));
    t.decayTime = r.registerFloat(envelopeTimeDescription("DecayTime", "Decay Time", 0.1f, 30.0f));
    t.decayCurve = r.registerFloat(envelopeShapeDescription("DecayCurve", "Decay Curve", 0.0f, -1.0f, 1.0f, false));
}

const AhdTable& ahdTable()
{
    registerParameterTables();
    return ahdParameters;
}

} // namespace

ZEQ_PARAMETER_TABLE(AHD, &registerAhdTable);

unsigned AHD::attackTimeId() { return ahdTable().attackTime; }
unsigned AHD::attackCurveId() { return ahdTable().attackCurve; }
unsigned AHD::holdTimeId() { return ahdTable().holdTime; }
unsigned AHD::decayTimeId() { return ahdTable().decayTime; }
unsigned AHD::decayCurveId() { return ahdTable().decayCurve; }

AHD::AHD(const String& elementName) : MultiPointEnvelope(String("AHD"), elementName)
{
    // The first arguments, 0, 1 and 0.1, equal the registered defaults of AttackTime, HoldTime and
    // DecayTime.
    addPoint(0.0f, 1.0f, 0.0f);
    addPoint(1.0f, 1.0f, 0.0f);
    addPoint(0.1f, 0.0f, 0.0f);
    // Each point binding carries the id its generic name maps to.
    bindPointTime(toParameterId(stepTimeId(0)), 0);
    bindPointCurve(toParameterId(stepCurveId(0)), 0);
    bindPointTime(toParameterId(stepTimeId(1)), 1);
    bindPointTime(toParameterId(stepTimeId(2)), 2);
    bindPointCurve(toParameterId(stepCurveId(2)), 2);
    bindPointLevel(stepLevelId(0), 0);
    bindPointLevel(stepLevelId(1), 1);
    bindPointLevel(stepLevelId(2), 2);
    // The middle point's curve has no named parameter, so it keeps its generic step id, as the
    // three levels do.
    bindPointCurve(stepCurveId(1), 1);
    finishBindings("AHD");
}

AHD::~AHD() = default;

unsigned AHD::toParameterId(unsigned index) const
{
    const AhdTable& t = ahdTable();
    const unsigned first = Element::genericParameterId(0);
    const unsigned generic[] = {velocityAmountId(), velocitySensId(), t.attackTime, t.attackCurve, t.holdTime,
                                t.decayTime,        t.decayCurve,     retriggerId(), noteOffRetriggerId()};
    // Testing index >= first before subtracting prevents unsigned wrap-around. With first at 100,
    // index 104 picks slot 4, the hold time.
    if (first != 0 && index >= first && index - first < 9)
        return generic[index - first];
    if (index == stepTimeId(0))
        return t.attackTime;
    if (index == stepCurveId(0))
        return t.attackCurve;
    if (index == stepTimeId(1))
        return t.holdTime;
    if (index == stepTimeId(2))
        return t.decayTime;
    if (index == stepCurveId(2))
        return t.decayCurve;
    // Ids without a counterpart here pass through unchanged.
    return index;
}

} // namespace zeq
