/*
 * Steers note-ons to the container children that the chosen branch of a rule tree admits.
 * prepare() turns target names into elements, sizes the marks and orders the cycle; choose() turns
 * the selection into one mark per container child; processBlock() reads the marks to pass, drop or
 * copy events. Controller values, switch keys and cycle steps change the selection within a block,
 * so events are handled strictly in list order. Names are what the XML keeps, and the element
 * pointers are rebuilt from them.
 */
#include "engine/synth/Dimension.h"

#include "engine/elements/ElementXml.h"
#include "engine/events/EngineEventList.h"
#include "engine/events/EventTypes.h"
#include "engine/synth/PartContainer.h"
#include "engine/synth/Program.h"
#include "utils/render/RenderContext.h"

#include <tinyxml2.h>

#include <algorithm>

namespace zeq
{

// ----- nodes -------------------------------------------------------------------------------------------

void DimensionNode::addTarget(Element* target)
{
    if (target == nullptr)
        return;
    // The two lists part ways later: resolveTargets() rebuilds the pointers from the names alone,
    // so a target renamed after this call is looked up under the name it had here.
    targets.push_back(target);
    targetNames.push_back(target->getName());
}

void DimensionNode::addTargetName(const String& name)
{
    targetNames.push_back(name);
}

void DimensionNode::addChild(DimensionNode* child)
{
    if (child != nullptr)
        children.emplace_back(child);
}

// ----- the processor -----------------------------------------------------------------------------------

Dimension::Dimension() : EventProcessor(String("Dimension"), String("Layer Rules")) {}

Dimension::~Dimension()
{
    emitDestroyed();
}

// The result serves both as a slot in the marks and as the target of a copied event, so it must
// number children as childCount() counts them. Under a parent that is neither kind it is -1, which
// collectTargets() skips.
int Dimension::indexInContainer(const Element& element) const
{
    if (const auto* program = dynamic_cast<const Program*>(getParent()))
        return program->indexOfLayer(element);
    if (const auto* container = dynamic_cast<const PartContainer*>(getParent()))
        return container->indexOfMember(element);
    return -1;
}

int Dimension::childCount() const
{
    if (const auto* program = dynamic_cast<const Program*>(getParent()))
        return static_cast<int>(program->getLayers().size());
    if (const auto* container = dynamic_cast<const PartContainer*>(getParent()))
        return static_cast<int>(container->getMembers().size());
    return 0;
}

// A name that finds nothing adds no pointer but stays in the name list, so a later call can still
// bind it. The container itself is refused, as a target has to be something it holds.
void Dimension::resolveTargets(DimensionNode& node)
{
    node.targets.clear();
    if (Element* container = getParent())
        for (const String& name : node.targetNames)
            if (Element* found = container->findElement(name); found != nullptr && found != container)
                node.targets.push_back(found);
    for (auto& child : node.children)
        resolveTargets(*child);
}

// Compares addresses only and walks the whole tree, since several nodes may target one element.
// The name stays, so an element found under it later is bound again.
void Dimension::forgetTarget(const Element& element)
{
    struct Walk
    {
        static void run(DimensionNode& node, const Element& e)
        {
            auto& t = node.targets;
            t.erase(std::remove(t.begin(), t.end(), &e), t.end());
            for (auto& child : node.children)
                run(*child, e);
        }
    };
    Walk::run(root, element);
}

void Dimension::initialize()
{
    EventProcessor::initialize();
    resolveTargets(root);
}

void Dimension::prepare()
{
    EventProcessor::prepare();
    resolveTargets(root);
    // Room for every element the container may hold; the render never resizes.
    admitted.assign(static_cast<std::size_t>(std::max(childCount(), 0)) + 64, 0);
    cycleOrder.clear();
    for (std::size_t i = 0; i < root.children.size(); ++i)
        cycleOrder.push_back(static_cast<int>(i));
    // Stable, so children with equal positions keep their tree order: positions 2, 0, 2 give the
    // order 1, 0, 2.
    std::stable_sort(cycleOrder.begin(), cycleOrder.end(),
                     [this](int a, int b)
                     {
                         return root.children[static_cast<std::size_t>(a)]->cycle.position <
                                root.children[static_cast<std::size_t>(b)]->cycle.position;
                     });
    cycleNext = 0;
    // A key switch starts on its first child.
    if (root.type == DimensionNode::KeySwitch &&
        (selected < 0 || selected >= static_cast<int>(root.children.size())))
        selected = root.children.empty() ? -1 : 0;
    // The marks were just zeroed, so they must be derived again before the first block reads them.
    choose();
}

// Marks everything the subtree targets, nested nodes included, so one choice at the root decides
// for all levels below it.
void Dimension::collectTargets(const DimensionNode& node, std::uint8_t mark)
{
    for (Element* target : node.targets)
    {
        const int index = indexInContainer(*target);
        if (index < 0 || static_cast<std::size_t>(index) >= admitted.size())
            continue;
        std::uint8_t& slot = admitted[static_cast<std::size_t>(index)];
        // The chosen child's targets win over the others'.
        if (mark == 1 || slot != 1)
            slot = mark;
    }
    for (const auto& child : node.children)
        collectTargets(*child, mark);
}

void Dimension::choose()
{
    // Only this rule derives its selection here, from the last controller value; the others arrive
    // with it already set.
    if (root.type == DimensionNode::ControllerRange)
    {
        // A value inside no range leaves -1. Every targeted element is then excluded and only
        // untargeted ones take notes.
        selected = -1;
        for (std::size_t i = 0; i < root.children.size(); ++i)
        {
            const MidiCCDimensionProperties& r = root.children[i]->range;
            if (controllerValue >= r.low && controllerValue <= r.high)
            {
                // The first match wins where ranges overlap: with 0..64 and 64..127, value 64
                // picks child 0.
                selected = static_cast<int>(i);
                break;
            }
        }
    }
    // The tree may have been replaced by a smaller one since the selection was made.
    if (selected >= static_cast<int>(root.children.size()))
        selected = -1;
    // Marks must start from 0, because a 1 left from the previous choice could not be lowered to
    // 2.
    std::fill(admitted.begin(), admitted.end(), std::uint8_t{0});
    for (std::size_t i = 0; i < root.children.size(); ++i)
        if (static_cast<int>(i) != selected)
            collectTargets(*root.children[i], 2);
    if (selected >= 0)
        collectTargets(*root.children[static_cast<std::size_t>(selected)], 1);
}

bool Dimension::isSwitchKey(int key) const
{
    if (root.type != DimensionNode::KeySwitch)
        return false;
    for (const auto& child : root.children)
        if (child->keySwitch.key == key)
            return true;
    return false;
}

void Dimension::updateSelection(const EngineEvent& event)
{
    if (root.type == DimensionNode::KeySwitch)
    {
        // There is no early exit, so the last of several children sharing a key is selected.
        for (std::size_t i = 0; i < root.children.size(); ++i)
            if (root.children[i]->keySwitch.key == event.data1)
                selected = static_cast<int>(i);
    }
    else if (root.type == DimensionNode::Cycle && !cycleOrder.empty())
    {
        // With the order 1, 0, 2, successive notes select children 1, 0, 2 and then 1 again.
        selected = cycleOrder[cycleNext % cycleOrder.size()];
        cycleNext = (cycleNext + 1) % cycleOrder.size();
    }
    choose();
}

void Dimension::processBlock(RenderContext& context, EngineEventList& events, unsigned)
{
    // Without rules, or before prepare() has sized the marks, events go through untouched.
    if (root.children.empty() || admitted.empty())
        return;
    // A first pass looks for events that could matter, so a block without them is neither copied
    // nor rebuilt.
    bool changes = false;
    for (const EngineEvent& e : events)
        if (isNote(e) || (e.type == ControllerEvent && root.type == DimensionNode::ControllerRange))
        {
            changes = true;
            break;
        }
    if (!changes)
        return;

    EngineEventList out(context.getBlockArena());
    out.reserve(events.size());
    // Bounds the loops over the marks even if the container has grown past the room made in
    // prepare().
    const int count = std::min(childCount(), static_cast<int>(admitted.size()));
    for (const EngineEvent& e : events)
    {
        if (e.type == ControllerEvent && root.type == DimensionNode::ControllerRange &&
            e.data1 == root.controller.controller)
        {
            // Takes effect at once, so a note later in this same block already meets the new
            // selection. The controller event itself is still passed on.
            controllerValue = e.data2;
            choose();
            out.push_back(e);
            continue;
        }
        // Releases of a switch key are swallowed along with its presses, as nothing downstream
        // received the press.
        if (isNote(e) && isSwitchKey(e.data1))
        {
            // A switch key selects and sounds nothing.
            if (isNoteOnWithVelocity(e))
                updateSelection(e);
            continue;
        }
        // Notes already addressed to one child bypass the rules, and neither they nor releases
        // advance a cycle.
        if (!isNoteOnWithVelocity(e) || e.target != -1)
        {
            out.push_back(e);
            continue;
        }
        // Steps before the marks are read, so the first note after prepare() gets the first child
        // in the order.
        if (root.type == DimensionNode::Cycle)
            updateSelection(e);
        // If no child is excluded, the one unaddressed event reaches them all and no copies are
        // needed.
        bool excludes = false;
        for (int i = 0; i < count && !excludes; ++i)
            excludes = admitted[static_cast<std::size_t>(i)] == 2;
        if (!excludes)
        {
            out.push_back(e);
            continue;
        }
        // Marks 1, 2, 0 turn one note into two copies, addressed to children 0 and 2. If all are
        // excluded, the note is dropped.
        for (int i = 0; i < count; ++i)
            if (admitted[static_cast<std::size_t>(i)] != 2)
            {
                EngineEvent copy = e;
                copy.target = i;
                out.push_back(copy);
            }
    }
    events.clear();
    for (const EngineEvent& e : out)
        events.push_back(e);
}

// ----- XML ---------------------------------------------------------------------------------------------

namespace
{

void writeNode(const DimensionNode& node, tinyxml2::XMLElement& parent, bool isRoot)
{
    tinyxml2::XMLElement* element = parent.GetDocument()->NewElement("Node");
    parent.InsertEndChild(element);
    element->SetAttribute("Type", formatXmlInt(node.getType()).c_str());
    // Only the root stores a controller; children store the properties of every rule type,
    // whichever one is in force.
    if (isRoot)
        element->SetAttribute("Controller", formatXmlInt(node.getControllerProperties().controller).c_str());
    else
    {
        element->SetAttribute("Low", formatXmlInt(node.getRangeProperties().low).c_str());
        element->SetAttribute("High", formatXmlInt(node.getRangeProperties().high).c_str());
        element->SetAttribute("Position", formatXmlInt(node.getCycleProperties().position).c_str());
        element->SetAttribute("DimKey0", formatXmlInt(node.getKeySwitchProperties().key).c_str());
    }
    for (const String& name : node.getTargetNames())
    {
        tinyxml2::XMLElement* target = parent.GetDocument()->NewElement("Target");
        target->SetAttribute("Name", name.c_str());
        element->InsertEndChild(target);
    }
    for (const auto& child : node.getChildren())
        writeNode(*child, *element, false);
}

// A missing or unreadable attribute takes the fallback, and the result is clamped: a "Low" of 200
// becomes 127.
int readInt(const tinyxml2::XMLElement& node, const char* name, int fallback, int low, int high)
{
    return std::clamp(parseXmlInt(node.Attribute(name)).value_or(fallback), low, high);
}

// Deep trees are refused rather than followed without end.
constexpr int deepestNode = 16;

void readNode(DimensionNode& node, const tinyxml2::XMLElement& element, bool isRoot, int depth)
{
    node.setType(readInt(element, "Type", 0, 0, 255));
    if (isRoot)
        node.setControllerProperties({readInt(element, "Controller", 1, 0, 127)});
    else
    {
        node.setProperties(MidiCCDimensionProperties{readInt(element, "Low", 0, 0, 127),
                                                     readInt(element, "High", 127, 0, 127)});
        node.setProperties(CycleDimensionProperties{readInt(element, "Position", 0, -100000, 100000)});
        node.setProperties(KeySwitchDimensionProperties{readInt(element, "DimKey0", 60, 0, 127)});
    }
    for (const tinyxml2::XMLElement* target = element.FirstChildElement("Target"); target != nullptr;
         target = target->NextSiblingElement("Target"))
        if (const char* name = target->Attribute("Name"))
            node.addTargetName(String(name));
    // The root is at depth 0. A node at depth 16 keeps its own properties and targets, but its
    // children are ignored.
    if (depth >= deepestNode)
        return;
    for (const tinyxml2::XMLElement* child = element.FirstChildElement("Node"); child != nullptr;
         child = child->NextSiblingElement("Node"))
    {
        auto* made = new DimensionNode;
        readNode(*made, *child, false, depth + 1);
        node.addChild(made);
    }
}

} // namespace

void Dimension::writeXml(tinyxml2::XMLElement& parent, XmlSaveContext& context)
{
    EventProcessor::writeXml(parent, context);
    // Relies on the base call having appended this processor's element last, so the tree nests
    // inside it.
    if (tinyxml2::XMLElement* node = parent.LastChildElement())
        writeNode(root, *node, true);
}

bool Dimension::readXml(tinyxml2::XMLElement& node, XmlLoadContext& context, int version)
{
    const bool ok = EventProcessor::readXml(node, context, version);
    // Starts from an empty tree, so nodes of an earlier load cannot survive, even when the XML
    // holds no "Node".
    root = DimensionNode();
    if (const tinyxml2::XMLElement* top = node.FirstChildElement("Node"))
        readNode(root, *top, true, 0);
    resolveTargets(root);
    return ok;
}

} // namespace zeq
