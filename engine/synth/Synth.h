#pragma once

#include "engine/synth/PartContainer.h"

namespace zeq
{

class Part;
class PartsGroup;

// The multi-timbral instrument: parts (and parts groups), each on its own MIDI input.
class Synth : public PartContainer
{
public:
    Synth();
    ~Synth() override;

    void addPart(Part* part);
    void addPartsGroup(PartsGroup* group);

protected:
    bool takesMember(Element& element) const override;
};

} // namespace zeq
