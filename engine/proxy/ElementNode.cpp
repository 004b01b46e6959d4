/*
 * Keeps a tree of path nodes bound to the elements those paths currently lead to, and tells
 * listeners when a binding changes. Signals of a bound element reach the handlers at the end,
 * which refresh the affected child nodes: refresh looks the path up through the owner, setElement
 * swaps connections and notifies, and the children follow. Listener callbacks may change the tree,
 * so the methods that run them hold a shared pointer to the node, loop over copies and check
 * detached as they go. The childGroupChanged signal is connected only while groupChildCount is
 * above 0.
 */
#include "engine/proxy/EngineProxy.h"

#include "engine/proxy/ElementProxy.h"

#include <algorithm>

namespace zeq
{

namespace
{

bool hasStar(const String& s)
{
    return s.indexOfChar('*').has_value();
}

// A node name (or group target) against a changed child: a pattern with '*' matches type
// names, one with the other wildcard characters only matches names, a plain text equals the
// name.
bool matchesChild(const String& pattern, const Element& child)
{
    if (hasStar(pattern))
        return child.getTypeName().matchesWildcard(pattern);
    if (pattern.containsWildcards())
        return child.getName().matchesWildcard(pattern);
    return pattern == child.getName();
}

} // namespace

EngineProxy::ElementNode::ElementNode(EngineProxy* o, const String& p, const String& n,
                                      std::shared_ptr<ElementBoundListener> firstListener)
    : owner(o), name(n), path(p)
{
    if (firstListener)
        listeners.push_back(std::move(firstListener));
}

// setElement cannot be used here, since shared_from_this throws once the last owner is gone; the
// element is disconnected directly and the listeners are not told. Listeners are shared and can
// outlive the node, so their pointer back to it is cleared.
EngineProxy::ElementNode::~ElementNode()
{
    if (element != nullptr)
        disconnectFrom(*element);
    element = nullptr;
    for (auto& l : listeners)
        if (auto* p = dynamic_cast<ElementParameterChangeListener*>(l.get()))
        {
            p->node = nullptr;
            p->disconnectAll();
        }
}

// Marks the whole subtree as out of the tree, which makes refreshes and notifications under way
// stop at their next check. The element and its connections are left in place here; the destructor
// drops them.
void EngineProxy::ElementNode::detach()
{
    detached = true;
    for (auto& [n, child] : children)
        child->detach();
}

// Refreshing a child can add or remove children, which could invalidate an iterator over the map.
// The copy also keeps the nodes alive meanwhile.
std::vector<std::shared_ptr<EngineProxy::ElementNode>> EngineProxy::ElementNode::childSnapshot() const
{
    std::vector<std::shared_ptr<ElementNode>> out;
    out.reserve(children.size());
    for (const auto& [n, child] : children)
        out.push_back(child);
    return out;
}

std::shared_ptr<EngineProxy::ElementNode> EngineProxy::ElementNode::getChild(const String& childName) const
{
    auto it = children.find(childName);
    return it != children.end() ? it->second : std::shared_ptr<ElementNode>();
}

bool EngineProxy::ElementNode::isProxyBound() const
{
    return dynamic_cast<ElementProxy*>(element) != nullptr;
}

// Under an ElementProxy the first member that resolves the name decides. target may be null and is
// written only on success.
bool EngineProxy::ElementNode::resolvesGroup(const String& childName, String* target) const
{
    if (element == nullptr)
        return false;
    String resolved;
    if (auto* proxy = dynamic_cast<ElementProxy*>(element))
    {
        for (Element* m : proxy->getMembers())
            if (m->resolveChildGroup(childName, resolved))
            {
                if (target != nullptr)
                    *target = resolved;
                return true;
            }
        return false;
    }
    if (!element->resolveChildGroup(childName, resolved))
        return false;
    if (target != nullptr)
        *target = resolved;
    return true;
}

int EngineProxy::ElementNode::countGroupChildren() const
{
    int count = 0;
    for (const auto& [childName, child] : children)
        if (resolvesGroup(childName, nullptr))
            ++count;
    return count;
}

// ----- element binding ---------------------------------------------------------------------------------

void EngineProxy::ElementNode::connectTo(Element& e)
{
    ElementSignals& s = e.getSignals();
    s.destroyed.connect(this, &ElementNode::onElementDestroyed);
    // Adding and removing share a handler, since either can change what a name or pattern leads
    // to.
    s.childAdded.connect(this, &ElementNode::onChildChanged);
    s.childRemoved.connect(this, &ElementNode::onChildChanged);
    s.childGroupAdded.connect(this, &ElementNode::onChildGroupAdded);
    s.parameterChangedAsync.connect(this, &ElementNode::onParameterChanged);
}

void EngineProxy::ElementNode::disconnectFrom(Element& e)
{
    if (ElementSignals* s = e.findSignals())
    {
        s->destroyed.disconnect(this, &ElementNode::onElementDestroyed);
        s->childAdded.disconnect(this, &ElementNode::onChildChanged);
        s->childRemoved.disconnect(this, &ElementNode::onChildChanged);
        s->childGroupAdded.disconnect(this, &ElementNode::onChildGroupAdded);
        s->parameterChangedAsync.disconnect(this, &ElementNode::onParameterChanged);
        if (groupChangedConnected)
            s->childGroupChanged.disconnect(this, &ElementNode::onChildGroupChanged);
    }
    groupChangedConnected = false;
}

void EngineProxy::ElementNode::connectGroupChanged()
{
    if (groupChangedConnected || element == nullptr)
        return;
    element->getSignals().childGroupChanged.connect(this, &ElementNode::onChildGroupChanged);
    groupChangedConnected = true;
}

void EngineProxy::ElementNode::disconnectGroupChanged()
{
    if (!groupChangedConnected)
        return;
    groupChangedConnected = false;
    if (element != nullptr)
        if (ElementSignals* s = element->findSignals())
            s->childGroupChanged.disconnect(this, &ElementNode::onChildGroupChanged);
}

void EngineProxy::ElementNode::setElement(Element* e)
{
    std::shared_ptr<ElementNode> keep = shared_from_this();
    Element* old = element;
    if (e != old)
    {
        if (old != nullptr)
            disconnectFrom(*old);
        // The new element, its connections and the group count are in place before the listeners
        // run, because a callback may call back into this node.
        element = e;
        groupChildCount = 0;
        if (e != nullptr)
        {
            connectTo(*e);
            groupChildCount = countGroupChildren();
            if (groupChildCount > 0)
                connectGroupChanged();
        }
    }
    // Also when the element stayed the same: a refresh reports it again.
    if (old != nullptr || e != nullptr)
        notifyListeners(e);
}

void EngineProxy::ElementNode::notifyListeners(Element* e)
{
    std::shared_ptr<ElementNode> keep = shared_from_this();
    // Listeners added during the loop are not in this copy; addListener itself tells them of a
    // bound element.
    const std::vector<std::shared_ptr<ElementBoundListener>> current = listeners;
    for (const auto& l : current)
    {
        // Stop when a callback moved the node on (it told everyone already) or took it out of
        // the tree; skip listeners unbound meanwhile.
        if (detached || element != e)
            return;
        if (std::find(listeners.begin(), listeners.end(), l) == listeners.end())
            continue;
        l->elementBound(e);
    }
}

void EngineProxy::ElementNode::refresh(bool recursive, bool force)
{
    std::shared_ptr<ElementNode> keep = shared_from_this();
    if (detached)
        return;
    setElement(owner->getElementProxy(path, force));
    if (!recursive || detached)
        return;
    if (element != nullptr)
    {
        rebindChildren();
        return;
    }
    // With nothing bound here there is no group to resolve against, so the children look up their
    // own paths unforced.
    for (const auto& child : childSnapshot())
    {
        if (detached)
            return;
        if (!child->detached)
            child->refresh(true, false);
    }
}

void EngineProxy::ElementNode::rebindChildren()
{
    for (const auto& child : childSnapshot())
    {
        if (detached)
            return;
        if (child->detached)
            continue;
        // Asked anew for each child, as the refresh of the one before may have rebound this node.
        if (isProxyBound())
        {
            // Below a group every path is resolved as a group.
            child->refresh(true, true);
            continue;
        }
        bool force = child->name.containsWildcards();
        String target;
        // A plain name can still stand for a group, and a group target with wildcards can match
        // several children, so that case is forced too.
        if (!force && resolvesGroup(child->name, &target))
            force = target.containsWildcards();
        child->refresh(true, force);
    }
}

// ----- children and listeners --------------------------------------------------------------------------

void EngineProxy::ElementNode::addChild(const std::shared_ptr<ElementNode>& child)
{
    if (!child)
        return;
    std::shared_ptr<ElementNode> keep = shared_from_this();
    std::shared_ptr<ElementNode> added = child;
    children[added->name] = added;
    if (added->name.containsWildcards())
        ++wildcardChildCount;
    // Without an element groupChildCount stays 0; setElement counts the children when one is
    // bound.
    if (element == nullptr)
        return;
    const int before = groupChildCount;
    bool force = true;
    String target;
    if (isProxyBound())
    {
        if (resolvesGroup(added->name, nullptr))
            ++groupChildCount;
    }
    else
    {
        const bool group = resolvesGroup(added->name, &target);
        if (group)
            ++groupChildCount;
        force = group && target.containsWildcards();
    }
    if (before == 0 && groupChildCount > 0)
        connectGroupChanged();
    added->setElement(owner->getElementProxy(added->path, force));
}

void EngineProxy::ElementNode::removeChild(const std::shared_ptr<ElementNode>& child)
{
    if (!child)
        return;
    auto it = children.find(child->name);
    // Another node may have taken the same name, so the pointer has to match too.
    if (it == children.end() || it->second != child)
        return;
    // child may refer to the map's own entry, which erase destroys; this copy keeps the node alive
    // until it is detached.
    std::shared_ptr<ElementNode> removed = it->second;
    children.erase(it);
    if (removed->name.containsWildcards() && wildcardChildCount > 0)
        --wildcardChildCount;
    const int before = groupChildCount;
    groupChildCount = element != nullptr ? countGroupChildren() : 0;
    if (before > 0 && groupChildCount == 0)
        disconnectGroupChanged();
    removed->detach();
}

void EngineProxy::ElementNode::addListener(const std::shared_ptr<ElementBoundListener>& listener)
{
    if (!listener)
        return;
    std::shared_ptr<ElementNode> keep = shared_from_this();
    std::shared_ptr<ElementBoundListener> added = listener;
    listeners.push_back(added);
    // A late listener learns of the current element at once; with none bound it is not called
    // here.
    if (element != nullptr)
        added->elementBound(element);
}

void EngineProxy::ElementNode::removeListener(const ElementBoundListener* listener)
{
    auto it = std::find_if(listeners.begin(), listeners.end(),
                           [listener](const std::shared_ptr<ElementBoundListener>& l)
                           { return l.get() == listener; });
    if (it == listeners.end())
        return;
    // The listener is unhooked before the erase, which may drop the last reference to it.
    if (auto* p = dynamic_cast<ElementParameterChangeListener*>(it->get()))
    {
        p->node = nullptr;
        p->disconnectAll();
    }
    listeners.erase(it);
}

// Creates the signal on first use. The map holds it by pointer, so the reference stays valid when
// other ids are added.
EngineProxy::ElementNode::ParameterSignal& EngineProxy::ElementNode::parameterSignal(unsigned id)
{
    std::shared_ptr<ParameterSignal>& slot = parameterSignals[id];
    if (!slot)
        slot = std::make_shared<ParameterSignal>();
    return *slot;
}

// Removes the signal only when no slot is left, so a call while others still listen changes
// nothing.
void EngineProxy::ElementNode::dropParameterSignal(unsigned id)
{
    auto it = parameterSignals.find(id);
    if (it != parameterSignals.end() && !it->second->hasSlots())
        parameterSignals.erase(it);
}

// ----- the bound element's signals ---------------------------------------------------------------------

void EngineProxy::ElementNode::onElementDestroyed(Element*)
{
    // The children are left alone: each bound one is connected to the destroyed signal of its own
    // element.
    setElement(nullptr);
}

void EngineProxy::ElementNode::onChildChanged(Element*, Element* child)
{
    if (child == nullptr || detached)
        return;
    std::shared_ptr<ElementNode> keep = shared_from_this();
    const bool proxyBound = isProxyBound();

    // Decide everything before the first refresh: callbacks may change the tree and the child.
    std::vector<std::pair<std::shared_ptr<ElementNode>, bool>> due;
    // One wildcard name calls for a scan of the children, as the map finds exact names only. With
    // children "Gain" and "Osc*", an added element named Gain matches the first by name, and one
    // of type OscSine matches the second by type.
    if (wildcardChildCount > 0)
    {
        for (const auto& [childName, node] : children)
        {
            if (!matchesChild(childName, *child))
                continue;
            due.emplace_back(node, childName.containsWildcards() ? true : proxyBound);
        }
    }
    else
    {
        auto it = children.find(child->getName());
        if (it != children.end())
            due.emplace_back(it->second, proxyBound);
    }
    // Group names are matched by what they resolve to: a child node named Voices whose target is
    // "Osc*" is due when an element of type OscSine comes or goes.
    if (groupChildCount > 0)
    {
        for (const auto& [childName, node] : children)
        {
            String target;
            if (!resolvesGroup(childName, &target) || !matchesChild(target, *child))
                continue;
            due.emplace_back(node, proxyBound || target.containsWildcards());
        }
    }

    for (const auto& [node, force] : due)
    {
        if (detached)
            return;
        if (!node->detached)
            node->refresh(true, force);
    }
}

void EngineProxy::ElementNode::onChildGroupAdded(Element*, const String&)
{
    if (detached)
        return;
    // Disconnecting first lets the count be taken afresh; afterwards the connection exists only if
    // the count is above 0.
    disconnectGroupChanged();
    groupChildCount = countGroupChildren();
    if (groupChildCount > 0)
        connectGroupChanged();
}

void EngineProxy::ElementNode::onChildGroupChanged(Element*, const String& groupName)
{
    if (detached)
        return;
    const String group = groupName; // the emitter's text may change under the callbacks
    std::shared_ptr<ElementNode> keep = shared_from_this();
    std::shared_ptr<ElementNode> node = getChild(group);
    if (!node)
        return;
    // Unbinding first drops the old connections and sends null to the listeners of a bound node,
    // even if the lookup then gives the same element again.
    node->setElement(nullptr);
    if (detached || node->detached)
        return;
    bool force = isProxyBound();
    String target;
    if (!force && resolvesGroup(group, &target))
        force = target.containsWildcards();
    node->refresh(true, force);
}

void EngineProxy::ElementNode::onParameterChanged(const Element& e, unsigned id)
{
    // Only ids for which a signal was asked for are passed on; other changes end here.
    auto it = parameterSignals.find(id);
    if (it == parameterSignals.end())
        return;
    // Held here: a listener may drop the signal while it is being emitted.
    std::shared_ptr<ParameterSignal> signal = it->second;
    signal->emit(e, id);
}

} // namespace zeq
