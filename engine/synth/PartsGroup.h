#pragma once

#include "engine/synth/PartContainer.h"

namespace zeq
{

class Part;

// A group of parts inside a synth, with the synth's rules for its parts.
class PartsGroup : public PartContainer
{
public:
    PartsGroup();
    ~PartsGroup() override;

    void addPart(Part* part);

protected:
    bool takesMember(Element& element) const override;
};

} // namespace zeq
