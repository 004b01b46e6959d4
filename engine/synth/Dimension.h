#pragma once

#include "engine/processing/EventProcessor.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace zeq
{

class EngineEventList;

// The controller a controller-range rule follows (set on the rule's root).
struct MidiCCMasterDimensionProperties
{
    int controller = 1;
};

// The controller values for which a child of a controller-range rule is chosen.
struct MidiCCDimensionProperties
{
    int low = 0;
    int high = 127;
};

// A child's place in a cycle rule.
struct CycleDimensionProperties
{
    int position = 0;
};

// The key that selects a child of a key-switch rule ("DimKey0").
struct KeySwitchDimensionProperties
{
    int key = 60;
};

// One node of a layer-selection tree: its rule type (the root's), its properties (as a child),
// the elements it selects (layers of a program, parts of a synth) and its children.
class DimensionNode
{
public:
    enum Type : int
    {
        None = 0,
        ControllerRange = 1,
        KeySwitch = 2,
        Cycle = 7
    };

    DimensionNode() = default;
    explicit DimensionNode(int type) : type(type) {}

    void setType(int newType) noexcept { type = newType; }
    int getType() const noexcept { return type; }
    void setControllerProperties(const MidiCCMasterDimensionProperties& p) noexcept { controller = p; }
    void setProperties(const MidiCCDimensionProperties& p) noexcept { range = p; }
    void setProperties(const CycleDimensionProperties& p) noexcept { cycle = p; }
    void setProperties(const KeySwitchDimensionProperties& p) noexcept { keySwitch = p; }
    const MidiCCMasterDimensionProperties& getControllerProperties() const noexcept { return controller; }
    const MidiCCDimensionProperties& getRangeProperties() const noexcept { return range; }
    const CycleDimensionProperties& getCycleProperties() const noexcept { return cycle; }
    const KeySwitchDimensionProperties& getKeySwitchProperties() const noexcept { return keySwitch; }

    // The element is found again by its name when the tree is read back.
    void addTarget(Element* target);
    void addTargetName(const String& name);
    const std::vector<String>& getTargetNames() const noexcept { return targetNames; }
    const std::vector<Element*>& getTargets() const noexcept { return targets; }
    // Takes ownership.
    void addChild(DimensionNode* child);
    const std::vector<std::unique_ptr<DimensionNode>>& getChildren() const noexcept { return children; }

private:
    friend class Dimension;

    int type = None;
    MidiCCMasterDimensionProperties controller;
    MidiCCDimensionProperties range;
    CycleDimensionProperties cycle;
    KeySwitchDimensionProperties keySwitch;
    std::vector<String> targetNames;
    std::vector<Element*> targets;
    std::vector<std::unique_ptr<DimensionNode>> children;
};

// The "Layer Rules" of a program (or a synth): an event processor whose root node chooses one of
// its children, and with it the elements that child's subtree targets. The elements targeted only
// by the other children start no new voices; sounding voices go on and every note-off passes.
//   controller range (1): the child whose low..high holds the controller's last value (0 before
//     any message);
//   key switch (2): a note on a child's key selects that child and is not passed on;
//   cycle (7): each note-on goes to the next child in position order.
// A note-on that some elements may not take is passed on as one copy per element that may,
// addressed to it by its index in the container. Elements no node targets take every note.
//
// XML: one "Node" element per node ("Type", "Controller", "Low", "High", "Position", "DimKey0")
// with a "Target" child ("Name") per target and its children as nested "Node" elements.
class Dimension : public EventProcessor
{
public:
    Dimension();
    ~Dimension() override;

    DimensionNode& getRoot() noexcept { return root; }

    // Forgets an element that leaves the container.
    void forgetTarget(const Element& element);
    // The index of the child chosen now, -1 when none.
    int getSelectedChild() const noexcept { return selected; }

    void processBlock(RenderContext& context, EngineEventList& events, unsigned frames) override;
    void initialize() override;
    void prepare() override;
    void writeXml(tinyxml2::XMLElement& parent, XmlSaveContext& context) override;
    bool readXml(tinyxml2::XMLElement& node, XmlLoadContext& context, int version) override;

private:
    void resolveTargets(DimensionNode& node);
    void collectTargets(const DimensionNode& node, std::uint8_t mark);
    void choose();
    int indexInContainer(const Element& element) const;
    int childCount() const;
    void updateSelection(const EngineEvent& event);
    bool isSwitchKey(int key) const;

    DimensionNode root;
    std::vector<std::uint8_t> admitted; // per container child: 0 not targeted, 1 chosen, 2 excluded
    std::vector<int> cycleOrder;        // children of the root by position
    int selected = -1;
    int controllerValue = 0;
    std::size_t cycleNext = 0;
};

} // namespace zeq
