#pragma once

#include "engine/effects/dynamics/LookAheadMaximizer.h"

namespace zeq
{

// The look-ahead maximiser "Maximizer": four parameters reachable by a generic name, and while
// its input is silent its feeds read -400 dB and no excess.
class Maximizer : public LookAheadMaximizer
{
public:
    explicit Maximizer(const String& name = String(""));

    // Registry ids of its parameters (a table of its own, apart from Optimus').
    static const LookAheadMaximizerIds& ids();

    void processSilent(RenderContext& context, ProcessingElementState& state, unsigned frames) override;
};

} // namespace zeq
