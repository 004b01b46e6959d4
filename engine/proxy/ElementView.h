#pragma once

#include "engine/proxy/EngineProxy.h"
#include "utils/files/Path.h"

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

namespace zeq
{

// The element that now answers a watched path; null when none does.
struct ElementBinding
{
    Path path;
    Element* element = nullptr;
};

// One delivered parameter change: the watched path, the registry id and the current value.
template <typename T> struct ParameterChange
{
    Path path;
    unsigned id = 0;
    T value{};
};

// Base of editor components that follow elements by path. The engine proxy calls
// onElementBound whenever the element at a watched path appears, changes or goes. Message
// thread only; the proxy must outlive the view.
class ElementView
{
public:
    explicit ElementView(EngineProxy& proxy);
    virtual ~ElementView();
    ElementView(const ElementView&) = delete;
    ElementView& operator=(const ElementView&) = delete;

    virtual void onElementBound(const ElementBinding& binding);

    void watch(const Path& path);
    void unwatch(const Path& path);
    void unwatchAll();

    EngineProxy& getProxy() const noexcept { return *proxy; }
    const std::vector<Path>& getWatchedPaths() const noexcept { return watchedPaths; }

protected:
    ViewCallback boundCallback() { return ViewCallback(this, &ElementView::boundThunk); }

private:
    static void boundThunk(void* receiver, const String& path, Element* element);

    EngineProxy* proxy;
    std::vector<Path> watchedPaths;
};

// A view that also follows parameters by (path, parameter index) and receives each change
// as a typed value.
class ElementParameterView : public ElementView
{
public:
    explicit ElementParameterView(EngineProxy& proxy);
    ~ElementParameterView() override;

    void onElementBound(const ElementBinding& binding) override;
    virtual void onFloatChanged(const ParameterChange<float>& change);
    virtual void onIntChanged(const ParameterChange<int>& change);
    virtual void onBoolChanged(const ParameterChange<bool>& change);
    virtual void onStringChanged(const ParameterChange<String>& change);
    // Reads the value by the id's registered kind and hands it to the typed operation.
    virtual void dispatchParameterChange(const String& path, Element* element, unsigned id);

    void watchParameter(const Path& path, unsigned index);
    void unwatchParameter(const Path& path, unsigned index);
    void unwatchAllParameters();

    const std::vector<std::pair<Path, unsigned>>& getWatchedParameters() const noexcept
    {
        return watchedParameters;
    }

private:
    static void changeThunk(void* receiver, const String& path, Element* element, unsigned id);
    ViewCallback changeCallback() { return ViewCallback(this, &ElementParameterView::changeThunk); }

    std::vector<std::pair<Path, unsigned>> watchedParameters;
};

// Watches at most one path.
class SimpleElementView : public ElementView
{
public:
    explicit SimpleElementView(EngineProxy& proxy);

    void onElementBound(const ElementBinding& binding) override;
    virtual void setPath(const Path& path);
    virtual void clearPath();

    const Path& getPath() const noexcept { return path; }
    Element* getElement() const noexcept { return element; }

protected:
    Path path;
    Element* element = nullptr;
};

// Watches at most one parameter of the element at one path.
class SimpleElementParameterView : public ElementParameterView
{
public:
    explicit SimpleElementParameterView(EngineProxy& proxy);

    void onElementBound(const ElementBinding& binding) override;
    virtual void setParameter(const Path& path, unsigned index);
    void clearParameter();

    // The bound element's value; the kind's default while no element is bound.
    float getFloat() const;
    int getInt() const;
    bool getBool() const;
    String getString() const;
    // The value by kind as a variant; void for other kinds and while nothing is bound.
    juce::var getValue() const;
    // Delivers the current value through the typed operation (binding delivers none).
    void refresh();

    const Path& getPath() const noexcept { return path; }
    Element* getElement() const noexcept { return element; }
    unsigned getParameterId() const noexcept { return parameterId; }
    unsigned getParameterIndex() const noexcept { return parameterIndex; }
    uint32_t getKind() const noexcept { return kind; }

protected:
    Path path;
    unsigned parameterId = 0;
    unsigned parameterIndex = 0;
    uint32_t kind = 5;
    Element* element = nullptr;
};

} // namespace zeq
