#pragma once

#include "engine/synth/BasicSynthElement.h"

#include <vector>

namespace zeq
{

class Part;

// What a synth and a parts group share: an ordered list of members (parts, and in a synth also
// parts groups), rendered into the container's signal; events go to every member (notes addressed
// to one member by its index go to that one); "@" names are the container's own sources, else MIDI
// sources made on demand, else the parent's.
class PartContainer : public BasicSynthElement
{
public:
    ~PartContainer() override;

    const std::vector<BasicSynthElement*>& getMembers() const noexcept { return members; }
    bool removeMember(BasicSynthElement* member);
    void removeAllMembers();
    int indexOfMember(const Element& member) const noexcept;

    void prepare() override;
    ControlSignalSource* findControlSignalSource(const String& name, bool lock) override;
    void collectControlSignalSourceNames(std::vector<String>& out) override;
    void handleEvents(RenderContext& context, const EngineEventList& events, unsigned frames) override;
    void renderBlock(RenderContext& context, unsigned frames, ProcessingElementState& state) override;

protected:
    PartContainer(const String& typeName, const String& name);
    // Adds a member ("Part %1" with its number when unnamed).
    void addMember(BasicSynthElement* member);
    // Whether a member read from XML is of a kind this container takes.
    virtual bool takesMember(Element& element) const = 0;
    void signalBusChanged() override;
    void writeChildren(tinyxml2::XMLElement& node, XmlSaveContext& context) override;
    bool readChildren(tinyxml2::XMLElement& node, XmlLoadContext& context, int version) override;

private:
    std::vector<BasicSynthElement*> members;
};

} // namespace zeq
