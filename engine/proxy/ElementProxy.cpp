/*
 * Makes a set of elements usable as one. Parameter writes and connection requests loop over a
 * snapshot of the members under a Busy guard, while value reads combine the members' values and
 * keep the results in caches sorted by parameter id. Relays connected to each member's signals
 * mark those caches stale on a parameter change and re-emit events from the proxy. When the last
 * member is destroyed the proxy deletes itself, at once or, if a guarded loop is running, when the
 * outermost guard ends.
 */
#include "engine/proxy/ElementProxy.h"

#include "engine/elements/ModulationInterfaces.h"
#include "engine/parameters/ParameterInfo.h"

#include <algorithm>

namespace zeq
{

// The element base keeps its type name private; a proxy takes on the type of the elements it
// stands for, so that code asking for the type sees theirs.
struct ElementAccess
{
    static void setTypeName(Element& element, const String& type);
};

void ElementAccess::setTypeName(Element& element, const String& type)
{
    element.typeName = StringPool::intern(type);
}

// Counts nested guarded calls. If a write destroys the only member, onMemberDestroyed sees
// busyDepth 1 and sets deletePending, the loop finishes, and the guard's destructor brings the
// depth to 0 and deletes the proxy.
class ElementProxy::Busy
{
public:
    explicit Busy(ElementProxy& p) : proxy(p) { ++proxy.busyDepth; }
    // Only the outermost guard may delete. The proxy may be gone afterwards, so nothing past the
    // guard's scope may touch it.
    ~Busy()
    {
        if (--proxy.busyDepth != 0 || !proxy.deletePending)
            return;
        proxy.deletePending = false;
        // A resolution made meanwhile may have given it members again.
        if (proxy.members.empty())
            delete &proxy;
    }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

private:
    ElementProxy& proxy;
};

ElementProxy::ElementProxy(const std::vector<Element*>& elements, const String& searchedPath,
                           const String& proxyName)
    : Element(String("ElementProxy"), proxyName), path(searchedPath)
{
    setChildren(elements);
    floatCache.reserve(32);
    intCache.reserve(32);
    boolCache.reserve(32);
    stringCache.reserve(32);
}

ElementProxy::~ElementProxy()
{
    // Observers hear of the end while the proxy is still whole.
    emitDestroyed();
    // Members that live on must not keep signals connected to a deleted proxy.
    clearMembers();
}

// ----- members -----------------------------------------------------------------------------------

void ElementProxy::setChildren(const std::vector<Element*>& elements)
{
    // An empty list leaves a proxy without members but does not delete it; that happens only when
    // a member's destruction empties the set.
    clearMembers();
    for (Element* e : elements)
        addMember(e);
    if (!elements.empty() && elements.front() != nullptr)
    {
        // First in the list, which need not be the lowest address that getFirstMember picks. The
        // proxy takes its type name from this one and, if it is prepared, its sample rate and
        // block size.
        Element* first = elements.front();
        if (first->isPrepared())
            prepareTree(first->getSampleRate(), first->getBlockSize());
        ElementAccess::setTypeName(*this, first->getTypeName());
    }
    clearCaches();
}

void ElementProxy::addMember(Element* element)
{
    // Holding itself would make the proxy relay its own signals back to itself.
    if (element == nullptr || element == this)
        return;
    // An element listed twice is connected once.
    if (!members.insert(element).second)
        return;
    connectRelays(*element);
}

// Emptying the set this way does not delete the proxy; onMemberDestroyed decides that after
// calling it.
void ElementProxy::removeMember(Element* element)
{
    auto it = members.find(element);
    if (it == members.end())
        return;
    disconnectRelays(*element);
    members.erase(it);
}

void ElementProxy::clearMembers()
{
    for (Element* e : members)
        disconnectRelays(*e);
    members.clear();
}

// Each connection here needs its counterpart in disconnectRelays, or a member would go on calling
// a proxy that has let it go.
void ElementProxy::connectRelays(Element& member)
{
    ElementSignals& s = member.getSignals();
    s.parameterChangedAsync.connect(this, &ElementProxy::onMemberParameterChanged);
    s.destroyed.connect(this, &ElementProxy::onMemberDestroyed);
    s.childAdded.connect(this, &ElementProxy::onMemberChildAdded);
    s.childRemoved.connect(this, &ElementProxy::onMemberChildRemoved);
    s.childGroupChanged.connect(this, &ElementProxy::onMemberChildGroupChanged);
    s.childGroupAdded.connect(this, &ElementProxy::onMemberChildGroupAdded);
}

void ElementProxy::disconnectRelays(Element& member)
{
    ElementSignals* s = member.findSignals();
    if (s == nullptr)
        return;
    s->parameterChangedAsync.disconnect(this, &ElementProxy::onMemberParameterChanged);
    s->destroyed.disconnect(this, &ElementProxy::onMemberDestroyed);
    s->childAdded.disconnect(this, &ElementProxy::onMemberChildAdded);
    s->childRemoved.disconnect(this, &ElementProxy::onMemberChildRemoved);
    s->childGroupChanged.disconnect(this, &ElementProxy::onMemberChildGroupChanged);
    s->childGroupAdded.disconnect(this, &ElementProxy::onMemberChildGroupAdded);
}

void ElementProxy::onMemberParameterChanged(const Element&, unsigned id)
{
    // Set before emitting, so that an observer reading a value during the emission gets it
    // recomputed.
    cachesStale.exchange(true);
    emitParameterChanged(id);
}

// Runs from the member's destroyed signal. Outside a guarded loop the end of the last member
// deletes the proxy right here, so nothing after the delete may use the object.
void ElementProxy::onMemberDestroyed(Element* member)
{
    removeMember(member);
    if (!members.empty())
        return;
    if (busyDepth > 0)
        deletePending = true;
    else
        delete this;
}

void ElementProxy::onMemberChildAdded(Element*, Element* child)
{
    // Observers see the proxy as the parent, not the member that gained the child.
    if (ElementSignals* s = findSignals())
        s->childAdded.emit(this, child);
}

void ElementProxy::onMemberChildRemoved(Element*, Element* child)
{
    if (ElementSignals* s = findSignals())
        s->childRemoved.emit(this, child);
}

void ElementProxy::onMemberChildGroupAdded(Element*, const String& group)
{
    if (ElementSignals* s = findSignals())
        s->childGroupAdded.emit(this, group);
}

void ElementProxy::onMemberChildGroupChanged(Element*, const String& group)
{
    if (ElementSignals* s = findSignals())
        s->childGroupChanged.emit(this, group);
}

// ----- forwarding ----------------------------------------------------------------------------------

juce::Component* ElementProxy::createComponent(const ElementComponentContext& context)
{
    Element* first = getFirstMember();
    return first != nullptr ? first->createComponent(context) : nullptr;
}

String ElementProxy::getPath() const
{
    return path;
}

// Counts up from first until no member has a child of that name. With prefix Band, first 1, Band1
// in one member and Band2 in another, the result is Band3.
String ElementProxy::makeUniqueChildName(const String& prefix, int first)
{
    for (int n = first;; ++n)
    {
        const String candidate = String("%1%2").arg(prefix).arg(n);
        bool taken = false;
        for (Element* m : members)
            if (m->findElement(candidate) != nullptr)
            {
                taken = true;
                break;
            }
        if (!taken)
            return candidate;
    }
}

unsigned ElementProxy::toParameterId(unsigned index) const
{
    // Without a member there is nothing to map through; the index stands for itself.
    Element* first = getFirstMember();
    return first != nullptr ? first->toParameterId(index) : index;
}

void ElementProxy::findElementsByPath(const String& searched, std::vector<Element*>& out)
{
    for (Element* m : snapshot())
        m->findElementsByPath(searched, out);
    // Members can report the same element, so duplicates are dropped; unique needs them adjacent,
    // hence the sort. Both steps cover the whole vector, including entries the caller passed in,
    // and leave it in address order.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
}

// Body of the eight writers below; it relies on their parameter being named index. The loop runs
// over a copy because a call can change the member set, and isMember then skips elements removed
// since the copy was taken, whose pointers may be dead. Elements added meanwhile are not written.
// The info check skips members without the parameter.
#define ZEQ_PROXY_FANOUT(InfoGetter, Call)                                                                   \
    Busy busy(*this);                                                                                        \
    for (Element * m : snapshot())                                                                           \
        if (isMember(m) && m->InfoGetter(index) != nullptr)                                                  \
            m->Call;

void ElementProxy::setStringParameter(unsigned index, const String& value)
{
    ZEQ_PROXY_FANOUT(getStringParameterInfo, setStringParameter(index, value))
}

void ElementProxy::setIntParameter(unsigned index, int value)
{
    ZEQ_PROXY_FANOUT(getIntParameterInfo, setIntParameter(index, value))
}

void ElementProxy::setBoolParameter(unsigned index, bool value)
{
    ZEQ_PROXY_FANOUT(getBoolParameterInfo, setBoolParameter(index, value))
}

void ElementProxy::setFloatParameter(unsigned index, float value)
{
    ZEQ_PROXY_FANOUT(getFloatParameterInfo, setFloatParameter(index, value))
}

void ElementProxy::changeStringParameter(unsigned index, const String& value, bool deferred)
{
    ZEQ_PROXY_FANOUT(getStringParameterInfo, changeStringParameter(index, value, deferred))
}

void ElementProxy::changeIntParameter(unsigned index, int value, bool deferred)
{
    ZEQ_PROXY_FANOUT(getIntParameterInfo, changeIntParameter(index, value, deferred))
}

void ElementProxy::changeBoolParameter(unsigned index, bool value, bool deferred)
{
    ZEQ_PROXY_FANOUT(getBoolParameterInfo, changeBoolParameter(index, value, deferred))
}

void ElementProxy::changeFloatParameter(unsigned index, float value, bool deferred)
{
    ZEQ_PROXY_FANOUT(getFloatParameterInfo, changeFloatParameter(index, value, deferred))
}

#undef ZEQ_PROXY_FANOUT

// ----- reads -----------------------------------------------------------------------------------------

void ElementProxy::clearCaches() const
{
    floatCache.clear();
    intCache.clear();
    boolCache.clear();
    stringCache.clear();
}

void ElementProxy::refreshCaches() const
{
    // Reads and resets the flag in one step, so a mark set after it stays for the next read. One
    // changed parameter empties all four caches.
    if (cachesStale.exchange(false))
        clearCaches();
}

namespace
{

// Binary search for the first entry with an id not below index, which is also where a missing one
// must be inserted to keep the order. With ids 3 and 8 cached, 5 yields the entry of 8.
template <typename Entry>
typename std::vector<Entry>::iterator findSlot(std::vector<Entry>& cache, unsigned index)
{
    return std::lower_bound(cache.begin(), cache.end(), index,
                            [](const Entry& e, unsigned i) { return e.index < i; });
}

} // namespace

// Averages the members that have the parameter: 0.2, 0.4 and 0.9 give 0.5 with mixed 1. If none
// has it, the result is 0, also with mixed 1. Later reads take the cached entry until the caches
// are emptied.
float ElementProxy::getFloatParameter(unsigned index, int* mixedOut) const
{
    refreshCaches();
    auto it = findSlot(floatCache, index);
    if (it == floatCache.end() || it->index != index)
    {
        float sum = 0.0f;
        float lo = 0.0f;
        float hi = 0.0f;
        int count = 0;
        for (Element* m : members)
        {
            if (m->getFloatParameterInfo(index) == nullptr)
                continue;
            const float v = m->getFloatParameter(index);
            // The first value sets both bounds; starting from 0 would make a lone 5 look mixed.
            lo = count == 0 ? v : std::min(lo, v);
            hi = count == 0 ? v : std::max(hi, v);
            sum += v;
            ++count;
        }
        CacheEntry<float> entry{index, 0.0f, 1};
        if (count > 0)
            entry = {index, sum / static_cast<float>(count), lo != hi ? 1 : 0};
        it = floatCache.insert(it, entry);
    }
    if (mixedOut != nullptr)
        *mixedOut = it->mixed;
    return it->value;
}

int ElementProxy::getIntParameter(unsigned index, int* mixedOut) const
{
    refreshCaches();
    auto it = findSlot(intCache, index);
    if (it == intCache.end() || it->index != index)
    {
        float sum = 0.0f;
        int lo = 0;
        int hi = 0;
        int count = 0;
        for (Element* m : members)
        {
            if (m->getIntParameterInfo(index) == nullptr)
                continue;
            const int v = m->getIntParameter(index);
            lo = count == 0 ? v : std::min(lo, v);
            hi = count == 0 ? v : std::max(hi, v);
            sum += static_cast<float>(v);
            ++count;
        }
        CacheEntry<int32_t> entry{index, 0, 1};
        // The conversion drops the fraction: 1 and 2 average 1.5 and give 1 with mixed 1.
        if (count > 0)
            entry = {index, static_cast<int32_t>(sum / static_cast<float>(count)), lo != hi ? 1 : 0};
        it = intCache.insert(it, entry);
    }
    if (mixedOut != nullptr)
        *mixedOut = it->mixed;
    return it->value;
}

bool ElementProxy::getBoolParameter(unsigned index, int* mixedOut) const
{
    refreshCaches();
    auto it = findSlot(boolCache, index);
    if (it == boolCache.end() || it->index != index)
    {
        // The neutral value for AND, also returned, with mixed 0, when no member has the
        // parameter.
        bool all = true;
        bool mixed = false;
        bool first = true;
        for (Element* m : members)
        {
            if (m->getBoolParameterInfo(index) == nullptr)
                continue;
            const bool v = m->getBoolParameter(index);
            // Until a difference is found, all equals the value shared by the members so far, so
            // one comparison is enough.
            if (!first && v != all)
                mixed = true;
            all = all && v;
            first = false;
        }
        it = boolCache.insert(it, CacheEntry<bool>{index, all, mixed ? 1 : 0});
    }
    if (mixedOut != nullptr)
        *mixedOut = it->mixed;
    return it->value;
}

String ElementProxy::getStringParameter(unsigned index, int* mixedOut) const
{
    refreshCaches();
    auto it = findSlot(stringCache, index);
    if (it == stringCache.end() || it->index != index)
    {
        String value;
        bool mixed = false;
        bool first = true;
        for (Element* m : members)
        {
            if (m->getStringParameterInfo(index) == nullptr)
                continue;
            String v = m->getStringParameter(index);
            // Comparing with the previous member is enough, as any difference shows between some
            // neighbours. Null and empty strings count as different.
            if (!first && !(v == value && v.isNull() == value.isNull()))
                mixed = true;
            // Strings are not combined: the last member in address order wins, so a, a, b gives b
            // with mixed 1.
            value = v;
            first = false;
        }
        it = stringCache.insert(it, CacheEntry<String>{index, value, mixed ? 1 : 0});
    }
    if (mixedOut != nullptr)
        *mixedOut = it->mixed;
    return it->value;
}

// The info getters ask the first member alone, so null here does not mean that no other member has
// the parameter.
ParameterInfo<float>* ElementProxy::getFloatParameterInfo(unsigned index) const
{
    Element* first = getFirstMember();
    return first != nullptr ? first->getFloatParameterInfo(index) : nullptr;
}

ParameterInfo<bool>* ElementProxy::getBoolParameterInfo(unsigned index) const
{
    Element* first = getFirstMember();
    return first != nullptr ? first->getBoolParameterInfo(index) : nullptr;
}

ParameterInfo<int>* ElementProxy::getIntParameterInfo(unsigned index) const
{
    Element* first = getFirstMember();
    return first != nullptr ? first->getIntParameterInfo(index) : nullptr;
}

ParameterInfo<String>* ElementProxy::getStringParameterInfo(unsigned index) const
{
    Element* first = getFirstMember();
    return first != nullptr ? first->getStringParameterInfo(index) : nullptr;
}

const ParameterOwner* ElementProxy::mirroredElement() const
{
    // Goes on through nested proxies; an empty one answers with itself.
    Element* first = getFirstMember();
    return first != nullptr ? first->mirroredElement() : this;
}

// ----- modulation connections --------------------------------------------------------------------------

String ElementProxy::makeConnectionName(unsigned index)
{
    // Only members with an envelope for this parameter count, and the name must be free in all of
    // their envelopes. With SignalConnection 0 in one and SignalConnection 1 in another, the
    // result is SignalConnection 2. removeConnection hands one name to all members, so a name free
    // in all of them can serve them together.
    std::vector<ElementParamEnvelope*> envelopes;
    for (Element* m : members)
        if (ElementParamEnvelope* envelope = m->findParameterEnvelope(index))
            envelopes.push_back(envelope);
    // Like a single element whose parameter cannot be modulated.
    if (envelopes.empty())
        return String();
    for (int n = 0;; ++n)
    {
        const String candidate = String("SignalConnection %1").arg(n);
        bool taken = false;
        for (ElementParamEnvelope* envelope : envelopes)
            if (envelope->findElement(candidate) != nullptr)
            {
                taken = true;
                break;
            }
        if (!taken)
            return candidate;
    }
}

void ElementProxy::addConnection(const ConnectionRequest& request, bool lock)
{
    Busy busy(*this);
    for (Element* m : snapshot())
        if (isMember(m))
            m->addConnection(request, lock);
}

void ElementProxy::removeConnection(unsigned index, const String& connectionName, bool lock)
{
    Busy busy(*this);
    for (Element* m : snapshot())
        if (isMember(m))
            m->removeConnection(index, connectionName, lock);
}

void ElementProxy::getConnections(unsigned index, std::vector<String>& out, int list)
{
    // Lists the first member's connections only; without members, out stays as it was.
    if (Element* first = getFirstMember())
        first->getConnections(index, out, list);
}

// Each pass steps through one proxy, so an element behind up to 15 of them is found, while a
// longer chain or a cycle ends in null. An empty proxy or a null argument gives null too.
Element* firstRealElement(Element* element) noexcept
{
    // A proxy never holds itself, but a cycle of proxies must not loop.
    for (int depth = 0; depth < 16; ++depth)
    {
        auto* proxy = dynamic_cast<ElementProxy*>(element);
        if (proxy == nullptr)
            return element;
        element = proxy->getFirstMember();
    }
    return nullptr;
}

} // namespace zeq
