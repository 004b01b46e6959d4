#pragma once

#include "engine/parameters/ParameterDescription.h"
#include "engine/proxy/ElementView.h"

#include <functional>
#include <type_traits>

namespace zeq
{

// Follows one parameter of the element at a path and calls back with its value as a T (float,
// int or bool), whatever the parameter's own kind: with the current value at every binding and
// with every delivered change. String parameters never call back.
template <typename T> class ElementParameterValue : public SimpleElementParameterView
{
    static_assert(std::is_same_v<T, float> || std::is_same_v<T, int> || std::is_same_v<T, bool>);

public:
    using Callback = std::function<void(T)>;

    ElementParameterValue(EngineProxy& proxy, const Path& path, unsigned id, Callback valueCallback);
    ~ElementParameterValue() override;

    static ElementParameterValue* create(EngineProxy& proxy, const char* path, unsigned id,
                                         Callback callback);

    void onElementBound(const ElementBinding& binding) override;
    void onFloatChanged(const ParameterChange<float>& change) override;
    void onIntChanged(const ParameterChange<int>& change) override;
    void onBoolChanged(const ParameterChange<bool>& change) override;

    // Called after every binding with whether an element is bound.
    void setBoundCallback(std::function<void(bool)> callback)
    {
        boundCallback = callback ? std::move(callback) : [](bool) {
        };
    }

    T getLastValue() const noexcept { return value; }
    uint32_t getParameterKind() const noexcept { return parameterKind; }
    const ParameterDescriptionBase* getDescription() const noexcept { return description; }

    // How a received value becomes a T: floats truncate toward zero for an int watcher (a
    // value that is not a number gives 0, others are held to the int range); for a bool
    // watcher anything but 0 is on (a float that is not a number is off).
    static T convert(float v) noexcept;
    static T convert(int v) noexcept;
    static T convert(bool v) noexcept;

private:
    void deliver(T v);

    std::function<void(bool)> boundCallback;
    Callback valueCallback;
    T value{};
    uint32_t parameterKind = UnknownKind;
    const ParameterDescriptionBase* description = nullptr;
};

extern template class ElementParameterValue<float>;
extern template class ElementParameterValue<int>;
extern template class ElementParameterValue<bool>;

} // namespace zeq
