/*
 * Builds a delay, attack, hold, decay, sustain and release envelope out of five points of a
 * MultiPointEnvelope. The constructor lays out the points, loops on the sustain point and ties the
 * adjustable values to parameter ids; the rendering is left to the base class. toParameterId
 * translates step ids to named ones, and the constructor binds through it, so both agree on which
 * parameter drives which point.
 */
#include "engine/envelopes/DAHDSR.h"

#include "engine/elements/ParameterTables.h"
#include "engine/envelopes/AHD.h"
#include "engine/envelopes/EnvelopeParameters.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterRegistry.h"

namespace zeq
{

namespace
{

struct DahdsrTable
{
    unsigned delayTime, releaseTime, releaseCurve, sustainLevel;
};

constinit DahdsrTable dahdsrParameters{};

// Registers just the four parameters that AHD does not supply. The defaults equal the values of
// the constructor's points, such as 0.05 for the release time and 1 for the sustain level, so
// change both together.
void registerDahdsrTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    DahdsrTable& t = dahdsrParameters;
    t.delayTime = r.registerFloat(envelopeTimeDescription("DelayTime", "Delay Time", 0.0f, 10.0f));
    t.releaseTime = r.registerFloat(envelopeTimeDescription("ReleaseTime", "Release Time", 0.05f, 30.0f));
    t.releaseCurve =
        r.registerFloat(envelopeShapeDescription("ReleaseCurve", "Release Curve", 0.0f, -1.0f, 1.0f, false));
    t.sustainLevel =
        r.registerFloat(envelopeShapeDescription("SustainLevel", "Sustain Level", 1.0f, 0.0f, 1.0f, true));
}

const DahdsrTable& dahdsrTable()
{
    registerParameterTables();
    return dahdsrParameters;
}

} // namespace

ZEQ_PARAMETER_TABLE(DAHDSR, &registerDahdsrTable);

unsigned DAHDSR::delayTimeId() { return dahdsrTable().delayTime; }
unsigned DAHDSR::releaseTimeId() { return dahdsrTable().releaseTime; }
unsigned DAHDSR::releaseCurveId() { return dahdsrTable().releaseCurve; }
unsigned DAHDSR::sustainLevelId() { return dahdsrTable().sustainLevel; }

DAHDSR::DAHDSR(const String& elementName) : MultiPointEnvelope(String("DAHDSR"), elementName)
{
    // In order, the points end the delay, attack, hold, decay and release.
    addPoint(0.0f, 0.0f, 0.0f);
    addPoint(0.0f, 1.0f, 0.0f);
    addPoint(0.0f, 1.0f, 0.0f);
    addPoint(0.0f, 1.0f, 0.0f);
    addPoint(0.05f, 0.0f, 0.0f);
    setLoopStart(sustainPoint);
    setLoopEnd(sustainPoint);
    setReleaseStep(releasePoint, true);
    // The virtual call resolves to this class's version even during construction, so stepTimeId(1)
    // binds as AHD::attackTimeId().
    for (unsigned i = 0; i <= releasePoint; ++i)
        bindPointTime(toParameterId(stepTimeId(i)), i);
    bindPointCurve(toParameterId(stepCurveId(1)), 1);
    bindPointCurve(toParameterId(stepCurveId(3)), 3);
    bindPointCurve(toParameterId(stepCurveId(4)), 4);
    bindPointLevel(toParameterId(stepLevelId(3)), 3);
    // Comes after the last binding.
    finishBindings("DAHDSR");
}

DAHDSR::~DAHDSR() = default;

DAHDSR* DAHDSR::createDefault(const String& name)
{
    auto* envelope = new DAHDSR(name);
    envelope->setFloatParameter(AHD::attackCurveId(), 0.5f);
    envelope->setFloatParameter(AHD::decayCurveId(), -0.97f);
    envelope->setFloatParameter(releaseCurveId(), -0.97f);
    envelope->setFloatParameter(velocityAmountId(), 0.83f);
    return envelope;
}

// The loop on the single sustain point is the hold, and no separate flag is kept: getSustainHold
// reads the loop state back.
void DAHDSR::setSustainHold(bool on)
{
    if (on)
    {
        setLoopStart(sustainPoint);
        setLoopEnd(sustainPoint);
    }
    else
        disableLoop();
    setReleaseStep(releasePoint, true);
}

bool DAHDSR::getSustainHold() const
{
    return isLooping();
}

unsigned DAHDSR::toParameterId(unsigned index) const
{
    const DahdsrTable& t = dahdsrTable();
    // Indexed by point number, so the order must follow the constructor's points and releasePoint
    // may not exceed 4.
    const unsigned times[] = {t.delayTime, AHD::attackTimeId(), AHD::holdTimeId(), AHD::decayTimeId(),
                              t.releaseTime};
    for (unsigned i = 0; i <= releasePoint; ++i)
        if (index == stepTimeId(i))
            return times[i];
    if (index == stepCurveId(1))
        return AHD::attackCurveId();
    if (index == stepCurveId(3))
        return AHD::decayCurveId();
    if (index == stepCurveId(4))
        return t.releaseCurve;
    if (index == stepLevelId(3))
        return t.sustainLevel;
    // Ids without a named counterpart, such as stepCurveId(2), come back unchanged.
    return index;
}

} // namespace zeq
