/*
 * Builds a limiter for each of three bands and exposes their settings as parameters of one
 * element. The registration function fills a table of ids by band and parameter, and the
 * constructor uses it to link each outer parameter to the same setting of that band's
 * BrickwallLimiter. The audio path itself comes from ThreeBandFX; the code here does the wiring,
 * the id mapping and the reading of old attributes. The ids exist only after registration, so
 * bandParameterId() triggers it before it reads the table.
 */
#include "engine/effects/dynamics/ThreeBandLimiter.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/dynamics/BrickwallLimiter.h"
#include "engine/effects/dynamics/DynamicsConventions.h"
#include "engine/elements/ParameterTables.h"
#include "engine/parameters/ParameterRegistry.h"

#include <tinyxml2.h>

namespace zeq
{

namespace
{

// Indexed [band][BandParameter]; the entries are 0 until registration has run.
std::array<std::array<unsigned, 4>, 3> bandIds{};

constexpr const char* bandNames[3] = {"Low", "Mid", "High"};

void registerThreeBandLimiterTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    for (int b = 0; b < 3; ++b)
    {
        // The band number goes into the name and the band's word into the label: b = 1 turns
        // "Threshold%1" into "Threshold1", shown as "Threshold Mid".
        auto make = [b](const char* name, const char* label, float value, float lo, float hi, ParameterUnit unit)
        {
            ParameterDescription<float> d = dynamicsFloat(String(name).arg(b).c_str(), value, lo, hi, unit);
            d.displayName = String(label).arg(bandNames[b]);
            return d;
        };
        // A braced list is evaluated left to right, so the ids are registered in this order. It
        // must stay the order of BandParameter, which indexes the result.
        bandIds[static_cast<std::size_t>(b)] = {
            r.registerFloat(make("Threshold%1", "Threshold %1", 0.0f, -20.0f, 0.0f, Decibels)),
            r.registerFloat(make("Margin%1", "Margin %1", 0.0f, -5.0f, 0.0f, Decibels)),
            r.registerFloat(make("Release%1", "Release %1", 100.0f, 10.0f, 500.0f, Milliseconds)),
            r.registerFloat(make("Mix%1", "Mix %1", 1.0f, 0.0f, 1.0f, NormalizedPercent)),
        };
    }
}

} // namespace

ZEQ_PARAMETER_TABLE(ThreeBandLimiter, &registerThreeBandLimiterTable);

unsigned ThreeBandLimiter::bandParameterId(int band, BandParameter parameter)
{
    registerParameterTables();
    if (band < 0 || band > 2)
        return 0;
    return bandIds[static_cast<std::size_t>(band)][static_cast<std::size_t>(parameter)];
}

ThreeBandLimiter::ThreeBandLimiter(const String& name) : ThreeBandFX(String("ThreeBandLimiter"), name)
{
    setDisplayType(String("3 Band Limiter"));
    std::vector<ParameterInfo<float>*> floats;
    for (int b = 0; b < 3; ++b)
    {
        auto* limiter = new BrickwallLimiter(String("BrickwallLimiter%1").arg(b));
        // A plain pointer kept for getLimiter(); the destructor here does not delete it.
        limiters[static_cast<std::size_t>(b)] = limiter;
        addToBand(static_cast<std::size_t>(b), limiter);
        // One k picks both the inner id and the outer parameter, so BrickwallLimiter::ids() and
        // BandParameter must list the settings in the same order. Band b is chain b + 1 in the
        // link, and the limiter is element 0 of it.
        for (int k = 0; k < 4; ++k)
            linkFloatParameter(floats, static_cast<unsigned>(b + 1), 0, BrickwallLimiter::ids()[static_cast<std::size_t>(k)],
                               bandParameterId(b, static_cast<BandParameter>(k)));
    }
    registerParameters(String("ThreeBandLimiter"), &floats, nullptr, nullptr, nullptr);
}

ThreeBandLimiter::~ThreeBandLimiter()
{
    emitDestroyed();
}

BrickwallLimiter& ThreeBandLimiter::getLimiter(int band) const
{
    return *limiters[static_cast<std::size_t>(band)];
}

unsigned ThreeBandLimiter::toParameterId(unsigned index) const
{
    // Indices 0 to 11 run through the bands four at a time: 6 gives band 6 / 4 = 1 and parameter 6
    // % 4 = 2, the mid band's Release. The last two are the crossover frequencies.
    return mapGenericAlias(index, 14,
                           [](std::size_t k)
                           {
                               if (k == 12)
                                   return lowMidFreqId();
                               if (k == 13)
                                   return midHighFreqId();
                               return bandParameterId(static_cast<int>(k / 4), static_cast<BandParameter>(k % 4));
                           });
}

bool ThreeBandLimiter::readAttributes(tinyxml2::XMLElement& node, int version)
{
    // The base class reads first, so the legacy values are applied on top of what it set. Mix has
    // no legacy attribute here and keeps what it had.
    ThreeBandFX::readAttributes(node, version);
    if (version == -1)
        for (int b = 0; b < 3; ++b)
        {
            readLegacyFloat(*this, node, String("LimiterThres%1").arg(b).c_str(), bandParameterId(b, Threshold));
            readLegacyFloat(*this, node, String("LimiterMargin%1").arg(b).c_str(), bandParameterId(b, Margin));
            readLegacyFloat(*this, node, String("LimiterRelease%1").arg(b).c_str(), bandParameterId(b, Release));
        }
    return true;
}

std::int32_t ThreeBandLimiter::getTailLength()
{
    return tailOneSecond(getSampleRate());
}

} // namespace zeq
