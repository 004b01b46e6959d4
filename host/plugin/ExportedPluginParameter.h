#pragma once

#include "host/plugin/HostCallGuard.h"
#include "host/plugin/ParameterTarget.h"

#include "engine/parameters/ParameterDescription.h"
#include "engine/proxy/ElementView.h"
#include "utils/signals/Signal.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace zeq
{

class Element;
class EngineProxy;

// One host parameter. It owns no value: it follows the parameter named by its
// target on whatever element the engine proxy finds at the target's path, so
// it survives engine replacement. Without a target it is a free automation
// slot that keeps the host's value. Host calls reach the element inside a scope
// of the plug-in's host-call guard, so an engine replaced meanwhile is released
// only after they have left it.
class ExportedPluginParameter : public SimpleElementView,
                                public Trackable,
                                public juce::AsyncUpdater,
                                public juce::AudioProcessorParameter
{
public:
    ExportedPluginParameter(EngineProxy& proxy, const String& elementPath, unsigned parameterId,
                            const String& displayName, int32_t exportIndex, int versionHint);
    // A free slot.
    ExportedPluginParameter(EngineProxy& proxy, const String& displayName, int32_t exportIndex,
                            int versionHint);
    ~ExportedPluginParameter() override;

    // The plug-in's guard of host calls (set once, before the host can call).
    void setHostCallGuard(std::shared_ptr<HostCallGuard> guard) { hostCalls = std::move(guard); }
    // Message thread: stops host calls from finding an element of the tree under root, which
    // is about to be released (the proxy rebinds the parameter on its own).
    void forgetElementsUnder(const Element& root);

    // Host side: any thread, no locks, no allocation.
    float getValue() const override;
    void setValue(float newValue) override;
    float getDefaultValue() const override;
    juce::String getName(int maximumStringLength) const override;
    juce::String getLabel() const override { return {}; }
    int getNumSteps() const override;
    bool isDiscrete() const override;
    bool isBoolean() const override;
    juce::String getText(float normalisedValue, int maximumStringLength) const override;
    float getValueForText(const juce::String& text) const override;
    bool isOrientationInverted() const override { return false; }
    bool isAutomatable() const override { return true; }
    bool isMetaParameter() const override { return false; }

    // Binding (message thread).
    bool isTargeted() const noexcept { return !target.path.isEmpty(); }
    bool isBound() const noexcept { return bound.load(std::memory_order_acquire); }
    void bindToTarget(const ParameterTarget& newTarget, const String& displayName);
    void unbind(bool notifyHost);
    void setTarget(const ParameterTarget& newTarget);
    const ParameterTarget& getTarget() const noexcept { return target; }
    const ParameterTarget& getPreviousTarget() const noexcept { return previousTarget; }
    unsigned getParameterId() const noexcept { return parameterId.load(std::memory_order_acquire); }
    uint32_t getKind() const noexcept { return kind.load(std::memory_order_acquire); }
    int32_t getExportIndex() const noexcept { return exportIndex; }
    String getDisplayName() const;
    void setDisplayName(const String& name);

    // The value, in the parameter's own units, reported as the default in place of its
    // description's, from now on and after every rebinding (message thread).
    void setDefaultRealValue(float v);

    // Values in the parameter's own units (message thread).
    float normalisedToReal(float x) const;
    float realToNormalised(float v) const;
    float getRealValue() const;
    void setRealValue(float v);
    float realValueFromText(const String& text) const;
    String realValueToText(float v) const;
    String currentValueText() const;

    // Emitted after every resolution of the target, bound or not.
    SignalN<dummy_mutex> bindingChanged;

    void onElementBound(const ElementBinding& binding) override;

private:
    void handleAsyncUpdate() override;
    void resolveParameter(bool retryLater);
    void onElementParameterChanged(const Element& element, unsigned id);
    void onGestureBegin(const Element& element, unsigned id);
    void onGestureEnd(Element& element, unsigned id);
    void disconnectElement();
    void refreshHost();
    // Message thread: the current value for the host, read under the element's values lock.
    float valueToAnnounce();
    float currentNormalised(Element* e, uint32_t k, unsigned id) const;
    float normalisedToRealOn(const Element* e, float x) const;
    float realToNormalisedOn(const Element* e, float v) const;
    float realValueFromTextOn(const Element* e, const String& text) const;
    String realValueToTextOn(const Element* e, float v) const;

    std::shared_ptr<HostCallGuard> hostCalls;

    String displayName;
    String defaultName;
    const int32_t exportIndex;
    // The threads now inside a setter of this parameter (0: a free slot): their own change
    // signals are not announced back to the host. A host sets from its audio thread and the
    // message thread at once; four leaves room.
    using SettingThreads = std::atomic<std::uint64_t>[4];
    struct SettingScope;
    bool settingOnThisThread() const noexcept;
    SettingThreads settingThreads{};
    std::atomic<float> cachedValue{0.0f};
    mutable std::atomic<float> lastValue{0.0f}; // bound: the value the host last read
    std::atomic<float> defaultValue{0.0f};
    // The default set in place of the description's, in the parameter's own units.
    std::atomic<bool> ownDefault{false};
    std::atomic<float> ownDefaultValue{0.0f};
    std::atomic<uint32_t> kind{UnknownKind};
    std::atomic<unsigned> parameterId{0};
    std::atomic<const ParameterDescriptionBase*> description{nullptr};
    std::atomic<Element*> boundElement{nullptr};
    std::atomic<bool> bound{false};
    Element* connectedElement = nullptr;
    ParameterTarget target;
    ParameterTarget previousTarget;
};

} // namespace zeq
