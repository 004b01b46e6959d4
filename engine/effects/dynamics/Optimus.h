#pragma once

#include "engine/effects/dynamics/LookAheadMaximizer.h"

namespace zeq
{

// The look-ahead maximiser "Optimus [Internal]", with every parameter reachable by a generic
// name. It pushes nothing into its feeds while its input is silent.
class Optimus : public LookAheadMaximizer
{
public:
    explicit Optimus(const String& name = String(""));

    // Registry ids of its parameters.
    static const LookAheadMaximizerIds& ids();
};

} // namespace zeq
