/*
 * Keeps elements in a named tree: handles held by a parent own its children, and plain parent
 * pointers lead back up. Insertion and removal go through the name-sorted child list, and then
 * emit signals and mark the path to the root as modified. Lookups start from any element and
 * resolve group aliases, type steps and paths, with a depth limit that ends cyclic aliases.
 * Errors, modified marks and requests to forget per-layer state travel upwards along the parent
 * pointers, so steps that need them run before an element is detached. Signals and the extension
 * block are created on demand, and most code here treats their absence as nothing to do.
 */
#include "engine/elements/Element.h"
#include "engine/elements/ParameterTables.h"

#include "engine/elements/ModulationInterfaces.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/errors/Error.h"
#include "utils/files/Path.h"
#include "utils/text/StringPool.h"

#include <algorithm>
#include <cstdlib>

namespace zeq
{

namespace
{

// Advanced by every construction and wrapping at 16 bits; elements are constructed on the
// message thread, but an atomic costs nothing here and keeps stray constructions defined.
std::atomic<uint16_t> elementSerialCounter{0};

bool containsSlash(const String& s)
{
    return s.indexOfChar('/').has_value();
}

bool containsWildcardCharacters(const String& s)
{
    return s.containsWildcards();
}

} // namespace

// ----- ElementState ------------------------------------------------------------------------------

ElementState::~ElementState() = default;

void ElementState::prepare(float, int) {}

void ElementState::reset() {}

// Rate and block size are read through the owning element, so a state without one reports 0 for
// both.
float ElementState::getSampleRate() const noexcept
{
    return element != nullptr ? element->getSampleRate() : 0.0f;
}

int ElementState::getBlockSize() const noexcept
{
    return element != nullptr ? element->getBlockSize() : 0;
}

void* ElementState::operator new(std::size_t bytes)
{
    // malloc may return null for a request of 0 bytes, which would look like exhaustion here, so
    // at least one byte is requested.
    void* memory = std::malloc(bytes != 0 ? bytes : 1);
    if (memory == nullptr)
        throw std::bad_alloc();
    return memory;
}

void ElementState::operator delete(void* memory) noexcept
{
    std::free(memory);
}

// Deliberately empty. C++ calls this form when a constructor throws after an allocation that took
// a ScratchArena argument, and memory obtained that way must not reach std::free.
void ElementState::operator delete(void*, ScratchArena&) noexcept {}

// ----- ElementExtension --------------------------------------------------------------------------

ElementExtension::ElementExtension() = default;
ElementExtension::~ElementExtension() = default;

ElementSignals::ElementSignals() = default;
ElementSignals::~ElementSignals() = default;

// ----- construction and destruction ----------------------------------------------------------------

Element::Element(const String& type, const String& elementName)
    : typeName(StringPool::intern(type)), name(StringPool::intern(elementName)),
      serial(elementSerialCounter.fetch_add(1, std::memory_order_relaxed))
{
    // Every class's parameters are registered before the first element of any class exists.
    registerParameterTables();
}

namespace
{
// One hook for the whole process. While it is null, elements skip the walks that forget layer
// states.
std::atomic<Element::LayerStateForgetter> layerStateForgetter{nullptr};
}

void Element::setLayerStateForgetter(LayerStateForgetter forgetter) noexcept
{
    // Release here pairs with the acquire loads below: a thread that sees the pointer also sees
    // what was written before it was installed.
    layerStateForgetter.store(forgetter, std::memory_order_release);
}

// Tells the layer or layers that may hold state for this element to drop it. An element below a
// Layer concerns the nearest such layer only. One that sits beside the layers, under a program,
// concerns every direct Layer child of that program. The search starts at the parent, so a Layer
// itself takes the second route.
void Element::notifyEnclosingLayer()
{
    const LayerStateForgetter forget = layerStateForgetter.load(std::memory_order_acquire);
    if (forget == nullptr)
        return;
    for (Element* e = parent; e != nullptr; e = e->parent)
        if (e->getTypeName() == "Layer")
        {
            forget(*e, *this);
            return;
        }
    // The metronome and the sample-playback program are programs under their own type keys.
    for (Element* e = parent; e != nullptr; e = e->parent)
        if (e->getTypeName() == "Program" || e->getTypeName() == "Metronome" ||
            e->getTypeName() == "SamplePlayback")
        {
            for (const auto& child : e->children)
                if (child->getTypeName() == "Layer")
                    forget(*child, *this);
            return;
        }
}

// Each descendant finds its layers by walking up on its own, so the parent links of the whole
// subtree must still be in place when this runs.
void Element::forgetSubtreeStates()
{
    if (layerStateForgetter.load(std::memory_order_acquire) == nullptr)
        return;
    notifyEnclosingLayer();
    for (const auto& child : children)
        child->forgetSubtreeStates();
}

Element::~Element()
{
    // The children's states go too, before the children lose the way up below.
    forgetSubtreeStates();
    if (extension)
        extension->storedErrors.clear();
    emitDestroyed();
    // Every child loses its parent before any is released: a child destroyed here must not walk
    // up into this half-destroyed element (its layer lookup would read the children vector
    // while it is being emptied).
    std::vector<boost::shared_ptr<Element>> released;
    released.swap(children);
    for (auto& child : released)
        child->setParent(nullptr);
    released.clear();
    // One object may serve as both states. It is then skipped here and deleted once, as the
    // prototype.
    if (sharedState != prototypeState)
        delete sharedState;
    sharedState = nullptr;
    delete prototypeState;
    prototypeState = nullptr;
    envelopes.clear();
    modulatedEnvelopes.clear();
    extension.reset();
    for (ParameterInfoBase* info : parameters)
        delete info;
    parameters.clear();
    delete signals.exchange(nullptr);
}

void Element::emitDestroyed()
{
    ElementSignals* block = findSignals();
    if ((getFlags() & FlagDestroyedEmitted) != 0 || block == nullptr)
        return;
    // The flag is set before the slots run, so a slot that leads back here cannot emit a second
    // time. With no signal block the flag stays clear.
    flags.fetch_or(FlagDestroyedEmitted, std::memory_order_relaxed);
    block->destroyed.emit(this);
}

ElementSignals& Element::getSignals()
{
    ElementSignals* block = findSignals();
    if (block == nullptr)
    {
        auto* made = new ElementSignals;
        // Two threads may both find no block and make one. The exchange lets one win; for the
        // loser it fails and writes the winner's pointer into block, so the loser deletes its own
        // and both return the same object.
        if (signals.compare_exchange_strong(block, made, std::memory_order_acq_rel))
            block = made;
        else
            delete made;
    }
    return *block;
}

ElementExtension& Element::getExtension()
{
    if (!extension)
        extension = std::make_unique<ElementExtension>();
    return *extension;
}

void Element::setName(const String& newName)
{
    name = StringPool::intern(newName);
}

Element* Element::getRoot() noexcept
{
    Element* e = this;
    while (e->parent != nullptr)
        e = e->parent;
    return e;
}

// ----- base virtual operations -------------------------------------------------------------------

void Element::removeUnresolvedConnections()
{
    // Copy first: an override may take children out while we walk.
    std::vector<boost::shared_ptr<Element>> current = children;
    for (auto& child : current)
        child->removeUnresolvedConnections();
}

void Element::reset()
{
    // Only the shared state is reset, and only once the element has been prepared; the prototype
    // is left as it is.
    if (isPrepared() && sharedState != nullptr)
        sharedState->reset();
}

juce::Component* Element::createComponent(const ElementComponentContext&)
{
    return nullptr;
}

// The request climbs to the root, so the elements of a tree share one lock. The static is also
// common to all roots that reach it, which means separate trees can contend for the same lock.
CriticalSection& Element::getLock()
{
    if (parent != nullptr)
        return parent->getLock();
    static CriticalSection rootLock;
    return rootLock;
}

void Element::setParent(Element* newParent)
{
    parent = newParent;
}

// Builds the path from the leaf upwards: "Osc" becomes "Layer 1/Osc", then "Program/Layer 1/Osc".
// The root's own name is included and there is no leading slash, whereas an absolute path given to
// findElement begins below the root: "/Layer 1/Osc".
String Element::getPath() const
{
    String path = getName();
    for (const Element* e = parent; e != nullptr; e = e->parent)
        path = e->getName() + String("/") + path;
    return path;
}

String Element::makeUniqueChildName(const String& prefix, int first)
{
    // Counts up from first until a candidate resolves to nothing. With prefix "Mapper ", first 0
    // and a child "Mapper 0" present, the result is "Mapper 1". As the test is findElement, a
    // group of that name that leads to an element also counts as taken.
    for (int n = first;; ++n)
    {
        String candidate = prefix + String::number(n);
        if (findElement(candidate) == nullptr)
            return candidate;
    }
}

ControlSignalSource* Element::findControlSignalSource(const String& sourceName, bool lock)
{
    // The base element has no sources of its own and only passes the question up; at the root the
    // answer is null.
    return parent != nullptr ? parent->findControlSignalSource(sourceName, lock) : nullptr;
}

void Element::collectControlSignalSourceNames(std::vector<String>& out)
{
    if (parent != nullptr)
        parent->collectControlSignalSourceNames(out);
}

void Element::prepare()
{
    if (sharedState != nullptr)
        sharedState->prepare(sampleRate, blockSize);
}

float Element::getMemoryUsageMb() const
{
    // An estimate for this element alone: 72 bytes per parameter plus a flat 240, in units of
    // 1048576 bytes. Ten parameters give 960 bytes, about 0.0009. Children are added by
    // getTotalMemoryUsageMb.
    return (static_cast<float>(parameters.size()) * 72.0f + 240.0f) / 1048576.0f;
}

// ----- children ------------------------------------------------------------------------------------

std::vector<boost::shared_ptr<Element>>::iterator Element::lowerBound(const String& childName)
{
    // A binary search, valid only while children is in name order; addChild and setChild keep that
    // order by inserting at the position returned. Among equal names it gives the first.
    return std::lower_bound(children.begin(), children.end(), childName,
                            [](const boost::shared_ptr<Element>& e, const String& n)
                            { return e->getName() < n; });
}

std::vector<boost::shared_ptr<Element>>::const_iterator Element::lowerBound(const String& childName) const
{
    return std::lower_bound(children.begin(), children.end(), childName,
                            [](const boost::shared_ptr<Element>& e, const String& n)
                            { return e->getName() < n; });
}

void Element::setModifiedSelf()
{
    // Looked at first: automation marks an element on every change, and a plain read keeps
    // the flag's cache line shared.
    if ((getFlags() & FlagModified) == 0 &&
        (flags.fetch_or(FlagModified, std::memory_order_relaxed) & FlagModified) == 0)
    {
        if (ElementSignals* block = findSignals())
            block->modified.emit(this);
    }
}

void Element::childInserted(Element& child)
{
    // The parent must be set first: forwardStoredErrors does nothing without one, and slots of
    // childAdded should find the child already linked.
    child.setParent(this);
    child.forwardStoredErrors();
    if (ElementSignals* block = findSignals())
        block->childAdded.emit(this, &child);
    markModified();
}

namespace
{

// A raw element that is already owned by a shared handle joins that ownership instead of
// starting a second count.
boost::shared_ptr<Element> adopt(Element* child)
{
    if (child == nullptr)
        return {};
    boost::weak_ptr<Element> self = child->weak_from_this();
    if (boost::shared_ptr<Element> existing = self.lock())
        return existing;
    // From here on the handle owns the raw pointer, so the caller must not delete it.
    return boost::shared_ptr<Element>(child);
}

} // namespace

void Element::addChild(boost::shared_ptr<Element> child)
{
    if (!child || child.get() == this)
        return;
    // The reference is taken before child is moved into the list, as the handle is empty
    // afterwards. An element whose name is already present is inserted in front of it, and both
    // stay; setChild is the replacing form.
    Element& added = *child;
    children.insert(lowerBound(added.getName()), std::move(child));
    childInserted(added);
}

void Element::addChildElement(Element* child)
{
    addChild(adopt(child));
}

void Element::setChild(boost::shared_ptr<Element> child)
{
    if (!child || child.get() == this)
        return;
    Element& added = *child;
    auto it = lowerBound(added.getName());
    if (it != children.end() && (*it)->getName() == added.getName())
    {
        boost::shared_ptr<Element> replaced = std::move(*it);
        *it = std::move(child);
        // The old element has left its slot, so a count above 1 means somebody else still holds
        // it, and it must not keep pointing at this parent. Otherwise it dies at the end of this
        // block with its parent link intact, which its destructor needs to reach the enclosing
        // layer. Setting the same element again leaves its link alone.
        if (replaced.get() != &added && replaced.use_count() > 1)
            replaced->setParent(nullptr);
    }
    else
        children.insert(it, std::move(child));
    childInserted(added);
}

void Element::setChildElement(Element* child)
{
    setChild(adopt(child));
}

void Element::removeChild(Element* child)
{
    if (child == nullptr)
        return;
    // The entry that holds this very element: with two children of one name, removing one must
    // not take the other out of the tree.
    auto it = lowerBound(child->getName());
    while (it != children.end() && (*it)->getName() == child->getName() && it->get() != child)
        ++it;
    if (it == children.end() || it->get() != child)
        return;
    boost::shared_ptr<Element> keep = *it;
    // Must come before setParent(nullptr) and the erase, because the layers are found through the
    // parent link.
    keep->forgetSubtreeStates();
    // keep and the list entry account for two owners. A third means the element outlives the
    // removal, so it is detached from this parent.
    if (keep.use_count() > 2)
        keep->setParent(nullptr);
    children.erase(it);
    // keep still holds the element here, so slots receive a live object even when the list was its
    // last other owner.
    if (ElementSignals* block = findSignals())
        block->childRemoved.emit(this, keep.get());
    markModified();
    keep.reset();
}

boost::shared_ptr<Element> Element::findChildSlot(const Element& child) const
{
    // The match is by name, not identity: the handle returned is that of the first child with this
    // name, which can be a different element from the one passed in.
    auto it = lowerBound(child.getName());
    if (it != children.end() && (*it)->getName() == child.getName())
        return *it;
    return {};
}

boost::weak_ptr<Element> Element::findChildWeak(const Element& child) const
{
    return findChildSlot(child);
}

// ----- child groups --------------------------------------------------------------------------------

Element::GroupResolution Element::resolveGroupChain(const String& groupName, String& out) const
{
    if (!extension)
        return GroupResolution::NotGroup;
    const auto& groups = extension->childGroups;
    auto it = groups.find(groupName);
    if (it == groups.end())
        return GroupResolution::NotGroup;
    String target = it->second;
    // Follows aliases until a name is no longer a group. With A to B and B to "Osc 1", the first
    // step finds B and moves on, the second finds no group "Osc 1" and resolves to it. A group
    // that targets itself, or a chain longer than the step limit, is reported as a cycle.
    for (int step = 0; step < maxResolutionDepth; ++step)
    {
        auto next = groups.find(target);
        if (next == groups.end())
        {
            out = target;
            return GroupResolution::Resolved;
        }
        target = next->second;
    }
    return GroupResolution::Cycle;
}

bool Element::resolveChildGroup(const String& groupName, String& out) const
{
    String target;
    switch (resolveGroupChain(groupName, target))
    {
    case GroupResolution::NotGroup:
        return false;
    case GroupResolution::Resolved:
        out = target;
        return true;
    case GroupResolution::Cycle:
        // A cyclic chain stands for no name at all.
        out = String();
        return true;
    }
    return false;
}

bool Element::hasChildGroup(const String& groupName) const
{
    return extension && extension->childGroups.count(groupName) != 0;
}

void Element::emitGroupChanged(const String& group, int depth)
{
    // Callers must make sure that the signal block exists; addChildGroup checks before it calls.
    findSignals()->childGroupChanged.emit(this, group);
    if (depth >= maxResolutionDepth || !extension)
        return;
    // Copy: a slot may add groups while we walk.
    std::vector<String> dependents;
    // A change to one group also changes what its aliases mean, so groups that point at it are
    // announced in turn. A group that targets itself is skipped, and longer loops end at the depth
    // limit.
    for (const auto& [groupName, target] : extension->childGroups)
        if (target == group && !(groupName == group))
            dependents.push_back(groupName);
    for (const String& dependent : dependents)
        emitGroupChanged(dependent, depth + 1);
}

void Element::addChildGroup(const String& group, const String& target)
{
    auto& groups = getExtension().childGroups;
    auto it = groups.find(group);
    bool inserted = false;
    if (it == groups.end())
    {
        groups.emplace(group, target);
        inserted = true;
    }
    else if (it->second == target)
        return;
    else
        it->second = target;
    ElementSignals* block = findSignals();
    if (block == nullptr)
        return;
    if (inserted)
        block->childGroupAdded.emit(this, group);
    emitGroupChanged(group, 0);
}

// ----- lookups -------------------------------------------------------------------------------------

Element* Element::findElement(const String& nameOrPath)
{
    return findElementAt(nameOrPath, 0);
}

Element* Element::findElementAt(const String& nameOrPath, int depth)
{
    // Depth grows with each nested lookup. It stops groups whose targets are paths that lead back
    // to the same group, which resolveGroupChain cannot detect on its own.
    if (depth > maxResolutionDepth)
        return nullptr;
    String r = nameOrPath;
    String target;
    switch (resolveGroupChain(r, target))
    {
    case GroupResolution::Cycle:
        return nullptr;
    case GroupResolution::Resolved:
        r = target;
        break;
    case GroupResolution::NotGroup:
        break;
    }

    // A direct child with exactly this name wins over any reading as a path, even if the name
    // contains a slash or begins with '$'.
    auto it = lowerBound(r);
    if (it != children.end() && (*it)->getName() == r)
        return it->get();

    const bool hasSlash = containsSlash(r);
    const bool typeWalk = r.length() > 0 && r.c_str()[0] == '$';
    if (!hasSlash && !typeWalk)
        return nullptr;

    Element* start = this;
    String rest = r;
    if (r.length() > 0 && r.c_str()[0] == '/')
    {
        start = getRoot();
        rest = r.mid(1);
    }
    else if (typeWalk)
    {
        auto slash = r.indexOfChar('/');
        // "$Layer/Osc" has its slash at index 6, so the key is the 5 characters "Layer" and the
        // rest is "Osc". The search starts at this element itself and climbs to the nearest one of
        // that type; a bare "$Layer" returns it directly.
        String key = slash ? r.mid(1, *slash - 1) : r.mid(1);
        Element* found = this;
        while (found != nullptr && !(found->getTypeName() == key))
            found = found->parent;
        if (found == nullptr)
            return nullptr;
        if (!slash)
            return found;
        start = found;
        rest = r.mid(*slash + 1);
    }

    std::vector<String> segments;
    rest.split('/', segments);
    Element* current = start;
    for (const String& segment : segments)
    {
        // Empty segments and "." stay where they are, so "/" yields the root. A ".." at the root
        // gives null and ends the lookup.
        if (segment.isEmpty() || segment == ".")
            continue;
        if (segment == "..")
            current = current->parent;
        else
            current = current->findElementAt(segment, depth + 1);
        if (current == nullptr)
            return nullptr;
    }
    return current;
}

void Element::collectMatchingChildren(const String& pattern, std::vector<Element*>& out, int)
{
    String resolved = pattern;
    String target;
    switch (resolveGroupChain(pattern, target))
    {
    case GroupResolution::Cycle:
        return;
    case GroupResolution::Resolved:
        resolved = target;
        break;
    case GroupResolution::NotGroup:
        break;
    }
    // A pattern with '*' is compared with the children's type names, and any other pattern with
    // their own names. Matches are appended in child order, and out is not cleared.
    const bool byType = resolved.indexOfChar('*').has_value();
    const bool wildcard = containsWildcardCharacters(resolved);
    for (const auto& child : children)
    {
        const String& subject = byType ? child->getTypeName() : child->getName();
        if (wildcard ? subject.matchesWildcard(resolved) : subject == resolved)
            out.push_back(child.get());
    }
}

void Element::findElementsByPath(const String& path, std::vector<Element*>& out)
{
    findElementsByPathAt(path, out, 0);
}

void Element::findElementsByPathAt(const String& path, std::vector<Element*>& out, int depth)
{
    if (depth > maxResolutionDepth)
        return;
    // Without a slash only the direct children are considered, so ".." or "$Type" alone has no
    // special meaning here, unlike in findElement.
    if (!containsSlash(path))
    {
        collectMatchingChildren(path, out, depth);
        return;
    }

    Element* start = this;
    String walk = path;
    if (walk.c_str()[0] == '/')
    {
        start = getRoot();
        walk = walk.mid(1);
    }
    auto slash = walk.indexOfChar('/');
    String head = slash ? walk.left(*slash) : walk;
    String rest = slash ? walk.mid(*slash + 1) : String();
    if (head.isEmpty())
        return;

    // Groups are those of the element the operation was called on, also from the root.
    String target;
    switch (resolveGroupChain(head, target))
    {
    case GroupResolution::Cycle:
        return;
    case GroupResolution::Resolved:
        head = target;
        break;
    case GroupResolution::NotGroup:
        break;
    }

    if (head == "..")
    {
        if (start->parent != nullptr)
            start->parent->findElementsByPathAt(rest, out, depth + 1);
        return;
    }
    const bool wildcard = containsWildcardCharacters(head);
    if (!rest.isEmpty())
    {
        if (wildcard)
        {
            std::vector<Element*> matches;
            start->collectMatchingChildren(head, matches, depth);
            for (Element* match : matches)
                match->findElementsByPathAt(rest, out, depth + 1);
        }
        else if (Element* next = start->findElementAt(head, depth + 1))
            next->findElementsByPathAt(rest, out, depth + 1);
        return;
    }
    // Reached when a slash was present but nothing follows the head, as in "/Gain" or "Gain/".
    if (wildcard)
        start->collectMatchingChildren(head, out, depth);
    else if (Element* found = start->findElementAt(head, depth + 1))
        out.push_back(found);
}

// ----- properties ----------------------------------------------------------------------------------

bool Element::hasProperty(const String& propertyName) const
{
    return extension && extension->properties.count(propertyName) != 0;
}

ElementProperty Element::getProperty(const String& propertyName) const
{
    if (extension)
    {
        auto it = extension->properties.find(propertyName);
        if (it != extension->properties.end())
            return it->second;
    }
    // A missing property reads as an empty default instead of failing; hasProperty tells the two
    // cases apart.
    return ElementProperty(String(""), false, 0);
}

bool Element::setProperty(const String& propertyName, const ElementProperty& property)
{
    auto& properties = getExtension().properties;
    // Returns true for a new name and false for a replaced value. The signal is emitted in both
    // cases, even if the value is the same as before.
    auto [it, inserted] = properties.insert_or_assign(propertyName, property);
    if (ElementSignals* block = findSignals())
        block->propertyChanged.emit(propertyName, it->second);
    return inserted;
}

bool Element::removeProperty(const String& propertyName)
{
    if (!extension)
        return false;
    auto it = extension->properties.find(propertyName);
    if (it == extension->properties.end())
        return false;
    // The name is copied because the erase destroys the stored key, while the signal still needs
    // it afterwards.
    String removedName = it->first;
    extension->properties.erase(it);
    if (ElementSignals* block = findSignals())
        block->propertyChanged.emit(removedName, ElementProperty(String(""), false, 0));
    return true;
}

void Element::forEachProperty(
    const std::function<void(const String&, const ElementProperty&)>& callback) const
{
    if (!extension)
        return;
    for (const auto& [propertyName, property] : extension->properties)
        callback(propertyName, property);
}

// ----- mappers -------------------------------------------------------------------------------------

void Element::addMapper(ControlSignalMapper* mapper)
{
    if (mapper == nullptr)
        return;
    // The name has to be settled before insertion, since children are sorted by it.
    if (mapper->getName().isEmpty())
    {
        String generated = makeUniqueChildName(String("Mapper "), 0);
        mapper->setName(generated);
        mapper->setDisplayName(generated);
    }
    ElementExtension& ext = getExtension();
    // This list holds a plain pointer; the ownership lies with the child entry made next. A mapper
    // therefore has to leave both lists together.
    ext.mappers.push_back(mapper);
    addChildElement(mapper);
    ext.mapperAdded.emit(this, mapper);
}

void Element::removeMapper(ControlSignalMapper* mapper)
{
    if (!extension || mapper == nullptr)
        return;
    auto& mappers = extension->mappers;
    auto it = std::find(mappers.begin(), mappers.end(), mapper);
    if (it == mappers.end())
        return;
    mappers.erase(it);
    // Emitted before removeChild, which may release the last handle and destroy the mapper.
    extension->mapperRemoved.emit(this, mapper);
    removeChild(mapper);
}

void Element::removeAllMappers()
{
    if (!extension)
        return;
    auto& mappers = extension->mappers;
    while (!mappers.empty())
    {
        // The front is read afresh and taken off before the slots run, so the loop holds no
        // iterator that a slot could invalidate by changing the list.
        ControlSignalMapper* mapper = mappers.front();
        mappers.erase(mappers.begin());
        extension->mapperRemoved.emit(this, mapper);
        removeChild(mapper);
    }
}

ControlSignalMapper* Element::findMapper(const String& mapperName) const
{
    // The nearest element wins: a mapper here hides one of the same name further up. Within one
    // element, the mapper added first is taken.
    for (const Element* e = this; e != nullptr; e = e->parent)
        if (e->extension)
            for (ControlSignalMapper* mapper : e->extension->mappers)
                if (mapper->getName() == mapperName)
                    return mapper;
    return nullptr;
}

// ----- modified flag -------------------------------------------------------------------------------

void Element::markModified()
{
    // Climbs the whole way even past elements already marked, as an ancestor may have been cleared
    // separately. Those still marked emit nothing.
    for (Element* e = this; e != nullptr; e = e->parent)
        e->setModifiedSelf();
}

void Element::clearModified()
{
    // Clears this element only, not its children or parents, and emits only if the flag was really
    // set.
    if ((flags.fetch_and(static_cast<uint8_t>(~FlagModified), std::memory_order_relaxed) & FlagModified) == 0)
        return;
    if (ElementSignals* block = findSignals())
        block->modified.emit(this);
}

// ----- errors --------------------------------------------------------------------------------------

void Element::reportError(Error* error)
{
    if (error == nullptr)
        return;
    if (parent != nullptr)
    {
        // Each level adds its name before handing the error on, so the source grows into a path as
        // it climbs. Ownership moves along with the pointer, and the caller must not use it
        // afterwards.
        error->prependToSource(getName());
        parent->reportError(error);
        return;
    }
    // Without a parent the error is kept here. If this element is inserted into a tree later,
    // childInserted has it forwarded with this name added.
    getExtension().storedErrors.emplace_back(error);
}

void Element::forwardStoredErrors()
{
    if (!extension || parent == nullptr)
        return;
    auto& stored = extension->storedErrors;
    while (!stored.empty() && parent != nullptr)
    {
        // Released from its handle and taken off the list before it is reported, so the error has
        // one owner at a time and the list is consistent if reporting leads back here.
        Error* error = stored.front().release();
        stored.erase(stored.begin());
        error->prependToSource(getName());
        parent->reportError(error);
    }
}

void Element::reportErrorMessage(const char* operation, const String& message)
{
    reportError(new Error(String(""), message, String(operation)));
}

std::size_t Element::getStoredErrorCount() const noexcept
{
    return extension ? extension->storedErrors.size() : 0;
}

// ----- memory --------------------------------------------------------------------------------------

float Element::getTotalMemoryUsageMb() const
{
    float total = getMemoryUsageMb();
    for (const auto& child : children)
        total += child->getTotalMemoryUsageMb();
    return total;
}

void Element::notifyMemorySizeChanged()
{
    const unsigned id = memorySizeId();
    // Each ancestor's total includes this element, so the change is announced at every level up to
    // the root.
    for (Element* e = this; e != nullptr; e = e->parent)
        e->emitParameterChanged(id);
}

// ----- preparation and states ----------------------------------------------------------------------

void Element::prepareTree(float rate, int frames)
{
    flags.fetch_or(FlagPrepared, std::memory_order_relaxed);
    sampleRate = rate;
    // The block size is stored in 16 bits, so frames must not exceed 65535.
    blockSize = static_cast<uint16_t>(frames);
    // A value set before the first preparation (hosts set them as they open a project) is the
    // value the audio starts with: in both states before the envelopes take their own.
    applyQueuedChangesToStates();
    for (ElementParamEnvelope* envelope : envelopes)
        envelope->prepareTree(rate, frames);
    // Comes last, because it hands the rate and block size stored above to the shared state.
    prepare();
}

// Takes ownership of both states. Members are switched before anything is deleted, so they never
// point at a deleted state. If one old object served as both, the first test deletes it and the
// second is stopped by oldPrototype != oldShared; if it is passed in again in either role, neither
// test deletes it.
void Element::setStates(ElementState* prototype, ElementState* shared)
{
    ElementState* oldPrototype = prototypeState;
    ElementState* oldShared = sharedState;
    prototypeState = prototype;
    sharedState = shared;
    // A state handed in again, or one object serving as both, is deleted at most once.
    if (oldShared != nullptr && oldShared != prototype && oldShared != shared)
        delete oldShared;
    if (oldPrototype != nullptr && oldPrototype != oldShared && oldPrototype != prototype &&
        oldPrototype != shared)
        delete oldPrototype;
}

bool Element::hasEngineAncestor() const
{
    // The search starts at the parent, so an Engine does not count as its own ancestor.
    for (const Element* e = parent; e != nullptr; e = e->parent)
        if (e->getTypeName() == "Engine")
            return true;
    return false;
}

} // namespace zeq
