#pragma once

#include "engine/synth/Program.h"

namespace zeq
{

// A program kept under its own type key for auditioning samples; it plays as its layers do.
class SamplePlayback : public Program
{
public:
    explicit SamplePlayback(const String& name);
    ~SamplePlayback() override;
};

} // namespace zeq
