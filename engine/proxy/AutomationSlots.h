#pragma once

#include "utils/text/String.h"

#include <cstdint>
#include <optional>

namespace zeq
{

// The host automation slots of the plug-in that owns an engine proxy, as the editor sees
// them: the exported host parameters in export order, each bound to one element parameter or
// free. Message thread.
class AutomationSlots
{
public:
    virtual ~AutomationSlots() = default;

    virtual int32_t getAutomationSlotCount() const = 0;
    // The name the host shows for the slot.
    virtual String getAutomationSlotName(int32_t index) const = 0;
    // The slot bound to exactly that element path and parameter id.
    virtual std::optional<int32_t> findAutomationSlot(const String& elementPath,
                                                      unsigned parameterId) const = 0;
    virtual void releaseAutomationSlot(int32_t index) = 0;
    // Rebinds the slot to the named parameter of the element at the path; nothing happens
    // when the pair has a slot already or names no parameter.
    virtual void assignAutomationSlot(int32_t index, const String& elementPath,
                                      const String& parameterName) = 0;
};

} // namespace zeq
