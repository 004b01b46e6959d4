#pragma once

#include <vector>

namespace zeq
{

class AuxEffect;

// Elements that own parallel send-and-return chains (the effect rack, the synth containers). The
// chains are the owner's children; the list holds them in processing order. Adding an aux that is
// null or already there, and removing one that is not there, change nothing and return false.
class HasAuxEffectsInterface
{
public:
    HasAuxEffectsInterface() = default;
    virtual ~HasAuxEffectsInterface() = default;
    HasAuxEffectsInterface(const HasAuxEffectsInterface&) = delete;
    HasAuxEffectsInterface& operator=(const HasAuxEffectsInterface&) = delete;

    virtual bool addAuxEffect(AuxEffect* aux) = 0;
    virtual bool removeAuxEffect(AuxEffect* aux) = 0;
    virtual void removeAllAuxEffects() = 0;

    const std::vector<AuxEffect*>& getAuxEffects() const noexcept { return chains; }

protected:
    std::vector<AuxEffect*> chains;
};

} // namespace zeq
