#pragma once

#include "engine/parameters/ParameterDescription.h"
#include "engine/proxy/ElementView.h"

#include <functional>

namespace zeq
{

template <typename T> class ElementParameterValue;

// Follows one switch-like parameter of the element at a path and calls back with a bool:
// with the current value at every binding and with every delivered change.
template <> class ElementParameterValue<bool> : public SimpleElementParameterView
{
public:
    using Callback = std::function<void(bool)>;

    ElementParameterValue(EngineProxy& proxy, const Path& path, unsigned id, Callback valueCallback);
    ~ElementParameterValue() override;

    static ElementParameterValue* create(EngineProxy& proxy, const char* path, unsigned id,
                                         Callback callback);

    void onElementBound(const ElementBinding& binding) override;
    void onFloatChanged(const ParameterChange<float>& change) override;
    void onIntChanged(const ParameterChange<int>& change) override;
    void onBoolChanged(const ParameterChange<bool>& change) override;

    // Called after every binding with whether an element is bound.
    void setBoundCallback(Callback callback)
    {
        boundCallback = callback ? std::move(callback) : [](bool) {
        };
    }

    bool getLastValue() const noexcept { return value; }
    uint32_t getParameterKind() const noexcept { return parameterKind; }
    const ParameterDescriptionBase* getDescription() const noexcept { return description; }

private:
    void deliver(bool v);

    Callback boundCallback;
    Callback valueCallback;
    bool value = false;
    uint32_t parameterKind = UnknownKind;
    const ParameterDescriptionBase* description = nullptr;
};

} // namespace zeq
