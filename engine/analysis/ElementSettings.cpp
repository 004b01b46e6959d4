/*
 * Registers settings that live on an element and connects them to its atomic fields. Registration
 * builds a description with common flags and returns the registry's id; binding then joins that id
 * to a field through a pair of plain functions that receive the field's address as an untyped
 * context. A separate lookup translates generic parameter ids into an element's own.
 */
#include "engine/analysis/ElementSettings.h"

#include "engine/elements/Element.h"
#include "engine/parameters/ParameterRegistry.h"

#include <utility>

namespace zeq
{

namespace
{

template <typename D> void makeSetting(D& description, const char* displayName)
{
    // On the element, saved, range-checked when typed, not modulatable.
    description.flags = static_cast<std::uint8_t>(ElementLevel | Saved | RangeChecked);
    // With a null name the description keeps the display name it was constructed with.
    if (displayName != nullptr)
        description.displayName = String(displayName);
}

// The context must be the address of an atomic of exactly this T, as the cast can't check it;
// bindSetting pairs the two correctly by overload. Relaxed order is enough because each setting is
// a single value that announces no other data.
template <typename T> T readField(void* context, const ParameterOwner&)
{
    return static_cast<std::atomic<T>*>(context)->load(std::memory_order_relaxed);
}

template <typename T> void writeField(void* context, T value)
{
    static_cast<std::atomic<T>*>(context)->store(value, std::memory_order_relaxed);
}

} // namespace

unsigned registerFloatSetting(const char* name, float defaultValue, ParameterRange<float> range,
                              ParameterUnit unit, std::int32_t displayOption, const char* displayName,
                              boost::shared_ptr<ParameterMapper> mapper)
{
    ParameterDescription<float> d(String(name), defaultValue, range, unit, displayOption, std::move(mapper),
                                  false, true);
    makeSetting(d, displayName);
    return ParameterRegistry::instance().registerFloat(d);
}

unsigned registerIntSetting(const char* name, int defaultValue, ParameterRange<int> range, ParameterUnit unit,
                            const char* displayName, ParameterDescription<int>::Formatter formatter)
{
    ParameterDescription<int> d(String(name), defaultValue, range, unit, 0, false, true);
    makeSetting(d, displayName);
    // An empty formatter leaves the formatter and tag of the description as constructed.
    if (formatter)
    {
        d.formatter = std::move(formatter);
        d.tag = 4;
    }
    return ParameterRegistry::instance().registerInt(d);
}

// The getter and setter hold the field's address, so the field must outlive the returned object.
// That object is allocated here and not kept, so the caller has to take it over.
ParameterInfo<float>* bindSetting(Element& element, unsigned id, std::atomic<float>& field)
{
    return new ParameterInfo<float>(element, id, ParameterGetter<float>(&field, &readField<float>),
                                    ParameterSetter<float>(&field, &writeField<float>));
}

ParameterInfo<int>* bindSetting(Element& element, unsigned id, std::atomic<int>& field)
{
    return new ParameterInfo<int>(element, id, ParameterGetter<int>(&field, &readField<int>),
                                  ParameterSetter<int>(&field, &writeField<int>));
}

unsigned genericToOwnId(unsigned index, const unsigned* ids, std::size_t count, const std::uint8_t* order)
{
    // A first id of 0 counts as no generic parameters. Testing index < first before subtracting
    // keeps the unsigned difference from wrapping round. With first 100 and count 3, index 102
    // gives k = 2, while 103 comes back unchanged. A count of 0 returns every index, so ids may
    // then be null.
    const unsigned first = Element::genericParameterId(0);
    if (first == 0 || index < first || index - first >= count)
        return index;
    const unsigned k = index - first;
    return ids[order != nullptr ? order[k] : k];
}

} // namespace zeq
