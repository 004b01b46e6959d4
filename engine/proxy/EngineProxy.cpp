/*
 * Resolves slash-separated paths against the current engine and keeps a use-counted tree with one
 * node per path segment. Binding a view goes through findOrCreateNode, which adds a use to each
 * node along the path, and hangs a listener on the last one; unbinding goes through releaseNode,
 * which takes those uses back and drops a node at zero. The binding maps find a listener by its
 * key, so an unbind must pass the same path, index and callbacks as its bind. An engine swap keeps
 * tree and bindings and resolves the nodes again. Errors travel apart from this, through
 * deliverError to the listener set.
 */
#include "engine/proxy/EngineProxy.h"

#include "engine/proxy/ElementProxy.h"

namespace zeq
{

namespace
{

bool isAbsolute(const String& path)
{
    return path.length() > 0 && path.c_str()[0] == '/';
}

std::vector<String> segmentsOf(const String& path)
{
    std::vector<String> segments;
    path.mid(1).split('/', segments);
    // Guarantees at least one segment. For "/" that is the empty one, so a view on "/" hangs on a
    // child of rootNode that has an empty name and the path "/", not on rootNode itself.
    if (segments.empty())
        segments.push_back(String(""));
    return segments;
}

String lastSegment(const String& path)
{
    const std::string_view text = path.view();
    const std::size_t slash = text.rfind('/');
    // "/a/b" gives "b", a path ending in a slash gives an empty name, and a path without a slash
    // is its own last segment.
    if (slash == std::string_view::npos)
        return path;
    return String(text.substr(slash + 1));
}

} // namespace

// ----- Proxy record ------------------------------------------------------------------------------------

EngineProxy::Proxy::Proxy(const String& p, ElementProxy* proxy) : path(p), elementProxy(proxy)
{
    elementProxy->getSignals().destroyed.connect(this, &Proxy::onProxyDestroyed);
}

EngineProxy::Proxy::~Proxy() = default;

void EngineProxy::Proxy::onProxyDestroyed(Element*)
{
    // The pointer is cleared first, so a lookup made during the emission sees a dead record.
    // onProxyReleased reads the record's path, so deletion comes last; the record must therefore
    // have been made with new.
    elementProxy = nullptr;
    released.emit(this);
    delete this;
}

// ----- construction ------------------------------------------------------------------------------------

EngineProxy::EngineProxy(Plugin* owningPlugin, Engine* e, bool forward)
    : plugin(owningPlugin), forwardErrors(forward)
{
    attachEngine(e);
    startTimerHz(10);
}

EngineProxy::~EngineProxy()
{
    stopTimer();
    if (forwardErrors && !errorListeners.isEmpty())
        if (ErrorSignal* signal = engineErrorSignal())
            signal->disconnect(this, &EngineProxy::deliverError);
    // The ElementProxy objects stay: they go when their members are destroyed.
    std::map<String, Proxy*> records;
    // Deleting a record here does not emit released, so onProxyReleased won't erase entries; the
    // swap empties the registry before the first record goes.
    records.swap(proxies);
    for (auto& [p, record] : records)
        delete record;
    parameterBindings.clear();
    viewBindings.clear();
    if (rootNode)
    {
        // Moving the tree out makes rootNode null before detach runs, while the local pointer
        // keeps the nodes alive until it returns.
        std::shared_ptr<ElementNode> tree = std::move(rootNode);
        tree->detach();
    }
    detachEngine();
}

void EngineProxy::timerCallback()
{
    // Change notifications arrive through the asynchronous channel; nothing to poll.
}

// From here on root() and engineErrorSignal() give null, and a later detachEngine finds no element
// to disconnect from.
void EngineProxy::onEngineDestroyed(Element*)
{
    // The tree's nodes hear of their own elements; here only the engine pointer must go.
    engine = nullptr;
    engineElement = nullptr;
}

void EngineProxy::setEngine(Engine* e)
{
    // onEngineDestroyed clears the pointer, so a new engine that happens to reuse the address of a
    // destroyed one still counts as a change.
    if (e == engine)
        return;
    detachEngine();
    attachEngine(e);
    if (forwardErrors && !errorListeners.isEmpty())
        if (ErrorSignal* signal = engineErrorSignal())
        {
            // Never twice on one engine: each record must be delivered (and deleted) once.
            signal->disconnect(this, &EngineProxy::deliverError);
            signal->connect(this, &EngineProxy::deliverError);
        }
    if (rootNode)
    {
        // A view told of its new element may unbind the last path and so reset rootNode; this copy
        // keeps the tree alive until refresh returns.
        std::shared_ptr<ElementNode> tree = rootNode;
        tree->refresh(true, false);
    }
    // Comes after the connect above, so that what the engine emits during this call can reach the
    // listeners.
    if (forwardErrors && engineElement != nullptr)
        engineElement->forwardStoredErrors();
}

// ----- resolution --------------------------------------------------------------------------------------

Element* EngineProxy::getElementProxy(const String& path, bool force)
{
    Element* r = root();
    if (r == nullptr)
        return nullptr;
    // A plain path is answered by the element itself; no ElementProxy or registry record is made
    // for it.
    if (!force && !path.containsWildcards())
        return r->findElement(path);

    std::vector<Element*> list;
    r->findElementsByPath(path, list);
    if (list.empty())
        return nullptr;

    auto it = proxies.find(path);
    // One ElementProxy serves a path for as long as it lives, so later calls return the same
    // pointer with fresh children. A record whose proxy is already null is in the middle of its
    // release and gets replaced.
    if (it == proxies.end() || it->second->elementProxy == nullptr)
    {
        auto* proxy = new ElementProxy(list, path, lastSegment(path));
        auto* record = new Proxy(path, proxy);
        proxies[path] = record;
        record->released.connect(this, &EngineProxy::onProxyReleased);
        return proxy;
    }
    ElementProxy* proxy = it->second->elementProxy;
    proxy->setChildren(list);
    return proxy;
}

void EngineProxy::onProxyReleased(Proxy* record)
{
    auto it = proxies.find(record->path);
    // The entry may already hold a newer record for the same path, made while this one was being
    // released; that one must stay.
    if (it != proxies.end() && it->second == record)
        proxies.erase(it);
}

EngineProxy::ElementNode* EngineProxy::findNode(const String& path) const
{
    if (!isAbsolute(path) || !rootNode)
        return nullptr;
    // A pure lookup: it makes no nodes and leaves the use counts alone, unlike findOrCreateNode.
    ElementNode* node = rootNode.get();
    for (const String& segment : segmentsOf(path))
    {
        auto it = node->children.find(segment);
        if (it == node->children.end())
            return nullptr;
        node = it->second.get();
    }
    return node;
}

std::shared_ptr<EngineProxy::ElementNode> EngineProxy::findOrCreateNode(const String& path)
{
    if (!isAbsolute(path))
        return {};
    const std::vector<String> segments = segmentsOf(path);
    if (!rootNode)
    {
        rootNode = std::make_shared<ElementNode>(this, String("/"), String(""));
        // The local pointer keeps the node alive through setElement. Should rootNode be given up
        // during that call, there is no tree left to extend.
        std::shared_ptr<ElementNode> root = rootNode;
        root->setElement(getElementProxy(String("/"), false));
        if (!rootNode)
            return {};
    }
    std::shared_ptr<ElementNode> node = rootNode;
    // One use per binding on each node of the path. With "/a/b" and "/a/c" bound once each, the
    // root and "a" stand at 2, "b" and "c" at 1.
    ++node->useCount;
    String running("");
    for (const String& segment : segments)
    {
        // Builds the child's full path step by step: for "/a/b" first "/a", then "/a/b".
        running = running + String("/") + segment;
        std::shared_ptr<ElementNode> child = node->getChild(segment);
        if (!child)
        {
            child = std::make_shared<ElementNode>(this, running, segment);
            node->addChild(child);
        }
        node = child;
        ++node->useCount;
    }
    return node;
}

std::shared_ptr<EngineProxy::ElementNode> EngineProxy::releaseNode(const String& path)
{
    if (!isAbsolute(path) || !rootNode)
        return {};
    const std::vector<String> segments = segmentsOf(path);
    // The root takes part in each binding, so zero here means that no path is in use and the whole
    // tree can go.
    if (--rootNode->useCount <= 0)
    {
        std::shared_ptr<ElementNode> tree = std::move(rootNode);
        tree->detach();
        return {};
    }
    std::shared_ptr<ElementNode> node = rootNode;
    for (const String& segment : segments)
    {
        std::shared_ptr<ElementNode> child = node->getChild(segment);
        if (!child)
            return {};
        // A node's uses include those of the nodes below it, so at zero its subtree is unused too
        // and leaves with it; the deeper counts need no update. Releasing "/a/b" while "/a/c"
        // stays bound removes "b" and leaves "a" at 1.
        if (--child->useCount <= 0)
        {
            node->removeChild(child);
            return {};
        }
        node = child;
    }
    // Reached when other bindings still use the node, so the caller has to take its own listener
    // off. An empty result leaves nothing to remove.
    return node;
}

// ----- bindings ----------------------------------------------------------------------------------------

void EngineProxy::bindElementView(const String& path, ViewCallback callback)
{
    const ViewKey key(path, callback);
    if (viewBindings.count(key) != 0)
        return; // bound already: one listener and one use per key
    auto listener = std::make_shared<ElementBoundListener>(path, callback);
    // Recorded before the node is touched, so an unbind made from a callback during addListener
    // finds the key. A path without a leading slash gets no node, yet its key stays until it is
    // unbound.
    viewBindings.emplace(key, listener);
    if (std::shared_ptr<ElementNode> node = findOrCreateNode(path))
        node->addListener(listener);
}

void EngineProxy::unbindElementView(const String& path, ViewCallback callback)
{
    auto it = viewBindings.find(ViewKey(path, callback));
    if (it == viewBindings.end())
        return;
    // Keeps the listener alive after the erase. The unbind may come from its own callback, and
    // path may then refer to the listener's own string.
    std::shared_ptr<ElementBoundListener> listener = it->second;
    viewBindings.erase(it);
    if (std::shared_ptr<ElementNode> node = releaseNode(path))
        node->removeListener(listener.get());
}

void EngineProxy::bindParameterView(const String& path, unsigned index, ViewCallback boundCallback,
                                    ViewCallback changeCallback)
{
    const ParameterKey key(path, index, boundCallback, changeCallback);
    if (parameterBindings.count(key) != 0)
        return;
    // Unlike bindElementView, this looks for the node first, because the listener stores a pointer
    // to it; a relative path leaves no record here.
    std::shared_ptr<ElementNode> node = findOrCreateNode(path);
    if (!node)
        return;
    auto listener = std::make_shared<ElementParameterChangeListener>(node.get(), path, index, boundCallback,
                                                                     changeCallback);
    parameterBindings.emplace(key, listener);
    node->addListener(listener);
}

void EngineProxy::unbindParameterView(const String& path, unsigned index, ViewCallback boundCallback,
                                      ViewCallback changeCallback)
{
    auto it = parameterBindings.find(ParameterKey(path, index, boundCallback, changeCallback));
    if (it == parameterBindings.end())
        return;
    std::shared_ptr<ElementParameterChangeListener> listener = it->second;
    parameterBindings.erase(it);
    if (std::shared_ptr<ElementNode> node = releaseNode(path))
        node->removeListener(listener.get());
}

// ----- errors ------------------------------------------------------------------------------------------

void EngineProxy::addErrorListener(ErrorListener* listener)
{
    if (listener == nullptr)
        return;
    // The engine's signal is connected when the first listener arrives. Disconnecting beforehand
    // rules out a second connection, which would deliver a record twice.
    if (forwardErrors && errorListeners.isEmpty())
        if (ErrorSignal* signal = engineErrorSignal())
        {
            signal->disconnect(this, &EngineProxy::deliverError);
            signal->connect(this, &EngineProxy::deliverError);
        }
    errorListeners.add(listener);
}

void EngineProxy::removeErrorListener(ErrorListener* listener)
{
    if (errorListeners.remove(listener) && forwardErrors)
        if (ErrorSignal* signal = engineErrorSignal())
            signal->disconnect(this, &EngineProxy::deliverError);
}

void EngineProxy::deliverError(Error* error)
{
    errorListeners.deliverError(error);
}

void EngineProxy::reportError(const char* operation, const String& message)
{
    // Goes straight to the listeners and not through the engine's signal, so it works without an
    // engine and with forwardErrors off. The new record belongs to deliverError.
    deliverError(new Error(String(""), message, String(operation)));
}

// ----- listeners ---------------------------------------------------------------------------------------

EngineProxy::ElementBoundListener::ElementBoundListener(const String& p, ViewCallback bound)
    : path(p), boundCallback(bound)
{
}

EngineProxy::ElementBoundListener::~ElementBoundListener() = default;

void EngineProxy::ElementBoundListener::elementBound(Element* e)
{
    boundCallback.callBound(path, e);
}

// parameterId holds the bare index until an element is bound and elementBound replaces it with
// that element's registry id.
EngineProxy::ElementParameterChangeListener::ElementParameterChangeListener(ElementNode* n, const String& p,
                                                                            unsigned index,
                                                                            ViewCallback bound,
                                                                            ViewCallback change)
    : ElementBoundListener(p, bound), node(n), parameterId(index), localIndex(index), changeCallback(change)
{
}

EngineProxy::ElementParameterChangeListener::~ElementParameterChangeListener() = default;

void EngineProxy::ElementParameterChangeListener::elementBound(Element* e)
{
    boundCallback.callBound(path, e);
    // Unbound from inside the callback (the node may be gone), or the node moved on and told
    // this listener about it already.
    if (node == nullptr || node->getElement() != e)
        return;
    disconnectAll();
    // parameterId still names the previous element's signal here, so this has to come before the
    // new id is stored.
    node->dropParameterSignal(parameterId);
    element = e;
    if (e == nullptr)
        return;
    // The same index can map to another registry id on another element, so the id is looked up
    // again at each bind while localIndex stays fixed.
    parameterId = e->toParameterId(localIndex);
    node->parameterSignal(parameterId).connect(this, &ElementParameterChangeListener::parameterChanged);
}

void EngineProxy::ElementParameterChangeListener::parameterChanged(const Element& e, unsigned)
{
    // The view may unbind (and so destroy this listener) from inside the call: nothing after it.
    changeCallback.callChange(path, const_cast<Element*>(&e), parameterId);
}

} // namespace zeq
