#include "engine/effects/dynamics/DynamicsEffectTypes.h"

#include "engine/effects/EffectTypes.h"
#include "engine/effects/dynamics/BrickwallLimiter.h"
#include "engine/effects/dynamics/CompExp.h"
#include "engine/effects/dynamics/CompGate.h"
#include "engine/effects/dynamics/CompanderFX.h"
#include "engine/effects/dynamics/Ducker.h"
#include "engine/effects/dynamics/GateKeeper.h"
#include "engine/effects/dynamics/FeedbackCompressor.h"
#include "engine/effects/dynamics/LA2ACompProcessor.h"
#include "engine/effects/dynamics/Limiter.h"
#include "engine/effects/dynamics/Maximizer.h"
#include "engine/effects/dynamics/MultiBandComp.h"
#include "engine/effects/dynamics/Optimus.h"
#include "engine/effects/dynamics/ThreeBandLimiter.h"
#include "engine/effects/dynamics/ZEQMastering.h"
#include "engine/elements/ElementRegistry.h"

namespace zeq
{

namespace
{

struct DynamicsType
{
    const char* key;
    const char* displayName;
    ElementCreator creator;
    int category;
};

constexpr DynamicsType builtInTypes[] = {
    {"CompExp", "Compressor Expander", &createElementOf<CompExp>, CategoryFX},
    {"Gate", "Gate", &createCompGate, CategoryFX},
    {"Maximizer", "Maximizer", &createElementOf<Maximizer>, CategoryFX},
    {"BrickwallLimiter", "Studio Limiter", &createElementOf<BrickwallLimiter>, CategoryFX},
    {"Compressor", "Compressor", &createCompGate, CategoryLegacy},
    {"Limiter", "Limiter", &createElementOf<Limiter>, CategoryLegacy},
    {"FeedbackCompressor", "Feedback Compressor", &createElementOf<FeedbackCompressor>, CategoryFX},
    {"ThreeBandComp", "3 Band Compressor", &createElementOf<MultiBandComp>, CategoryFX},
    {"ThreeBandLimiter", "3 Band Limiter", &createElementOf<ThreeBandLimiter>, CategoryFX},
    {"ZEQMastering", "ZEQ Mastering", &createElementOf<ZEQMastering>, CategoryLegacy},
    {"LA2A", "Ferrun", &createElementOf<LA2ACompProcessor>, CategoryFX},
};

constexpr DynamicsType listedTypes[] = {
    {"Compander", "Compander", &createElementOf<CompanderFX>, CategoryFX},
    {"Ducker", "Ducker [Internal]", &createElementOf<Ducker>, CategoryFX},
    {"GateKeeper", "GateKeeper [Internal]", &createElementOf<GateKeeper>, CategoryFX},
    {"Optimus", "Optimus [Internal]", &createElementOf<Optimus>, CategoryFX},
};

ElementTypeInfo infoOf(const DynamicsType& t)
{
    return ElementTypeInfo(String(t.key), String(t.displayName), t.creator, t.category, EffectGroupDynamic,
                           false, true);
}

} // namespace

void registerDynamicsEffectTypes()
{
    ElementRegistry& registry = ElementRegistry::instance();
    for (const DynamicsType& t : builtInTypes)
        registry.addType(infoOf(t));
    for (const DynamicsType& t : listedTypes)
        ElementRegistry::listEffectsType(infoOf(t));
    // The compander writes itself under its class's name: that tag creates it again.
    ElementRegistry::listEffectsAlias(String("CompanderFX"), String("Compander"));
}

} // namespace zeq
