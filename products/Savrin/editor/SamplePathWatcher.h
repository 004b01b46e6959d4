#pragma once

#include "engine/proxy/ElementView.h"

#include <functional>

namespace zeq
{

// Follows one String parameter of the element at a path and calls back with its value: once at
// every binding and with every delivered change. Message thread only.
class SamplePathWatcher : public SimpleElementParameterView
{
public:
    using Callback = std::function<void(const String&)>;

    SamplePathWatcher(EngineProxy& proxy, Callback callback);
    ~SamplePathWatcher() override;

    void onElementBound(const ElementBinding& binding) override;
    void onStringChanged(const ParameterChange<String>& change) override;

    const String& getLastValue() const noexcept { return value; }

private:
    Callback callback;
    String value;
};

} // namespace zeq
