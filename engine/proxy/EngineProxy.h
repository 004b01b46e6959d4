#pragma once

#include "engine/elements/Element.h"
#include "utils/errors/Error.h"
#include "utils/signals/Signal.h"
#include "utils/text/String.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace zeq
{

class AutomationSlots;
class Engine;
class ElementProxy;
class Plugin;

// How a view is called back: a receiver and a plain function that gets it first. The
// element-bound form is function(receiver, path, element), the parameter-change form
// function(receiver, path, element, registry id); element may be null.
struct ViewCallback
{
    using Generic = void (*)();
    using BoundFunction = void (*)(void* receiver, const String& path, Element* element);
    using ChangeFunction = void (*)(void* receiver, const String& path, Element* element, unsigned id);

    ViewCallback() = default;
    ViewCallback(void* r, BoundFunction f) : receiver(r), function(reinterpret_cast<Generic>(f)) {}
    ViewCallback(void* r, ChangeFunction f) : receiver(r), function(reinterpret_cast<Generic>(f)) {}

    void callBound(const String& path, Element* element) const
    {
        if (function != nullptr)
            reinterpret_cast<BoundFunction>(function)(receiver, path, element);
    }
    void callChange(const String& path, Element* element, unsigned id) const
    {
        if (function != nullptr)
            reinterpret_cast<ChangeFunction>(function)(receiver, path, element, id);
    }

    bool operator==(const ViewCallback& other) const noexcept
    {
        return receiver == other.receiver && function == other.function;
    }
    // By receiver address, then by the function pointer's bytes.
    bool operator<(const ViewCallback& other) const noexcept
    {
        if (receiver != other.receiver)
            return std::less<void*>()(receiver, other.receiver);
        return std::memcmp(&function, &other.function, sizeof function) < 0;
    }

    void* receiver = nullptr;
    Generic function = nullptr;
};

// The message-thread gateway to the element tree of one engine. Views bind to element paths,
// not to elements: the proxy keeps a tree of path nodes that follow whatever element answers
// each watched path, through tree edits and engine swaps, and tells the views. Paths with
// wildcards (or resolved as a group) are answered by ElementProxy objects.
//
// Everything runs on the message thread, except error delivery, which runs on whatever thread
// makes the engine emit its error signal.
class EngineProxy : public juce::Timer, public Trackable, public ErrorListenerRegistry
{
public:
    class ElementNode;
    class ElementBoundListener;
    class ElementParameterChangeListener;

    // The registry record of one ElementProxy; deletes itself when the proxy is destroyed.
    class Proxy : public Trackable
    {
    public:
        Proxy(const String& path, ElementProxy* proxy);
        ~Proxy() override;

        SignalN<dummy_mutex, Proxy*> released;
        String path;
        ElementProxy* elementProxy;

    private:
        void onProxyDestroyed(Element*);
    };

    EngineProxy(Plugin* plugin, Engine* engine, bool forwardErrors);
    ~EngineProxy() override;

    void timerCallback() override;

    void setEngine(Engine* engine);
    Engine* getEngine() const noexcept { return engine; }
    Plugin* getPlugin() const noexcept { return plugin; }
    // The owning plug-in's host automation slots; null without a plug-in.
    AutomationSlots* getAutomationSlots() const noexcept { return automationSlots; }
    void setAutomationSlots(AutomationSlots* slots) noexcept { automationSlots = slots; }

    // The element answering path, an ElementProxy for a wildcard path (or any path when force
    // is set), or null.
    Element* getElementProxy(const String& path, bool force);

    void bindElementView(const String& path, ViewCallback callback);
    void unbindElementView(const String& path, ViewCallback callback);
    void bindParameterView(const String& path, unsigned index, ViewCallback boundCallback,
                           ViewCallback changeCallback);
    void unbindParameterView(const String& path, unsigned index, ViewCallback boundCallback,
                             ViewCallback changeCallback);

    void addErrorListener(ErrorListener* listener) override;
    void removeErrorListener(ErrorListener* listener) override;
    void reportError(const char* operation, const String& message);
    // Hands the record to every listener, then deletes it.
    void deliverError(Error* error);

    // Emitted by parameter widgets around a user edit, with (element, parameter index).
    SignalN<dummy_mutex, const Element&, unsigned> gestureBegan;
    SignalN<dummy_mutex, Element&, unsigned> gestureEnded;

    // Inspection, for the proxy's users and tests.
    ElementNode* getRootNode() const noexcept { return rootNode.get(); }
    ElementNode* findNode(const String& path) const;
    std::size_t getProxyCount() const noexcept { return proxies.size(); }
    std::size_t getViewBindingCount() const noexcept { return viewBindings.size(); }
    std::size_t getParameterBindingCount() const noexcept { return parameterBindings.size(); }

private:
    friend class ElementNode;

    using ViewKey = std::pair<String, ViewCallback>; // path, callback
    using ParameterKey =
        std::tuple<String, unsigned, ViewCallback, ViewCallback>; // path, index, bound, change

    std::shared_ptr<ElementNode> findOrCreateNode(const String& path);
    std::shared_ptr<ElementNode> releaseNode(const String& path);
    void onProxyReleased(Proxy* record);
    void onEngineDestroyed(Element*);
    void attachEngine(Engine* e);
    void detachEngine();
    Element* root() const noexcept { return engineElement; }
    ErrorSignal* engineErrorSignal() const noexcept;

    Engine* engine = nullptr;
    Element* engineElement = nullptr;
    Plugin* plugin = nullptr;
    AutomationSlots* automationSlots = nullptr;
    std::shared_ptr<ElementNode> rootNode;
    std::map<String, Proxy*> proxies;
    std::map<ViewKey, std::shared_ptr<ElementBoundListener>> viewBindings;
    std::map<ParameterKey, std::shared_ptr<ElementParameterChangeListener>> parameterBindings;
    bool forwardErrors = false;
    ErrorListenerSet errorListeners;
    ErrorSignal* connectedErrorSignal = nullptr;
};

// Tells a view which element answers its path.
class EngineProxy::ElementBoundListener
{
public:
    ElementBoundListener(const String& path, ViewCallback boundCallback);
    virtual ~ElementBoundListener();
    virtual void elementBound(Element* element);

    String path;
    ViewCallback boundCallback;
};

// That, and every change of one parameter of the bound element.
class EngineProxy::ElementParameterChangeListener : public ElementBoundListener, public Trackable
{
public:
    ElementParameterChangeListener(ElementNode* node, const String& path, unsigned index,
                                   ViewCallback boundCallback, ViewCallback changeCallback);
    ~ElementParameterChangeListener() override;

    void elementBound(Element* element) override;
    void parameterChanged(const Element& element, unsigned id);

    ElementNode* node;
    unsigned parameterId;
    unsigned localIndex;
    ViewCallback changeCallback;
    Element* element = nullptr;
};

// One segment of a watched path: follows the element found at its path and tells its
// listeners, re-resolving itself and its subtree when the tree changes.
class EngineProxy::ElementNode : public Trackable, public std::enable_shared_from_this<ElementNode>
{
public:
    using ParameterSignal = SignalN<dummy_mutex, const Element&, unsigned>;

    ElementNode(EngineProxy* owner, const String& path, const String& name,
                std::shared_ptr<ElementBoundListener> firstListener = {});
    ~ElementNode() override;

    virtual void notifyListeners(Element* e);

    void setElement(Element* e);
    void refresh(bool recursive, bool force);
    void addChild(const std::shared_ptr<ElementNode>& child);
    void removeChild(const std::shared_ptr<ElementNode>& child);
    void addListener(const std::shared_ptr<ElementBoundListener>& listener);
    void removeListener(const ElementBoundListener* listener);
    void dropParameterSignal(unsigned id);
    // The signal of id, made when absent.
    ParameterSignal& parameterSignal(unsigned id);

    const String& getPath() const noexcept { return path; }
    const String& getName() const noexcept { return name; }
    Element* getElement() const noexcept { return element; }
    bool hasChild(const String& childName) const { return children.count(childName) != 0; }
    std::shared_ptr<ElementNode> getChild(const String& childName) const;
    std::size_t getChildCount() const noexcept { return children.size(); }
    std::size_t getListenerCount() const noexcept { return listeners.size(); }
    bool hasParameterSignal(unsigned id) const { return parameterSignals.count(id) != 0; }
    std::size_t getParameterSignalCount() const noexcept { return parameterSignals.size(); }
    int getGroupChildCount() const noexcept { return groupChildCount; }
    int getWildcardChildCount() const noexcept { return wildcardChildCount; }

    int32_t useCount = 0;

private:
    friend class EngineProxy;

    void rebindChildren();
    void connectTo(Element& e);
    void disconnectFrom(Element& e);
    void connectGroupChanged();
    void disconnectGroupChanged();
    int countGroupChildren() const;
    // Whether the bound element (any member of a proxy) declares name as a child group; the
    // resolved target goes to target.
    bool resolvesGroup(const String& childName, String* target) const;
    bool isProxyBound() const;
    // Marks this node and its subtree as out of the tree: work under way stops.
    void detach();
    std::vector<std::shared_ptr<ElementNode>> childSnapshot() const;

    void onElementDestroyed(Element*);
    void onChildChanged(Element* parent, Element* child);
    void onChildGroupAdded(Element* e, const String& group);
    void onChildGroupChanged(Element* e, const String& group);
    void onParameterChanged(const Element& e, unsigned id);

    EngineProxy* owner;
    Element* element = nullptr;
    String name;
    String path;
    int32_t groupChildCount = 0;
    int32_t wildcardChildCount = 0;
    std::map<String, std::shared_ptr<ElementNode>> children;
    std::vector<std::shared_ptr<ElementBoundListener>> listeners;
    std::unordered_map<unsigned, std::shared_ptr<ParameterSignal>> parameterSignals;
    bool groupChangedConnected = false;
    bool detached = false;
};

} // namespace zeq
