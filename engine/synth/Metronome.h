#pragma once

#include "engine/synth/Program.h"

namespace zeq
{

// A program kept under its own type key for the metronome; it sounds as its layers do (the
// metronome's own sound is specified nowhere, so it has none of its own).
class Metronome : public Program
{
public:
    Metronome();
    ~Metronome() override;
};

} // namespace zeq
