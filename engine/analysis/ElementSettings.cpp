#include "engine/analysis/ElementSettings.h"

#include "engine/elements/Element.h"
#include "engine/parameters/ParameterRegistry.h"

#include <memory>
#include <vector>

namespace zeq
{

namespace
{

template <typename D> void makeSetting(D& description, const char* displayName)
{
    // On the element, saved, range-checked when typed, not modulatable.
    description.flags = static_cast<std::uint8_t>(ElementLevel | Saved | RangeChecked);
    if (displayName != nullptr)
        description.displayName = String(displayName);
}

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
                            const char* displayName, std::initializer_list<const char*> texts)
{
    ParameterDescription<int> d(String(name), defaultValue, range, unit, 0, false, true);
    makeSetting(d, displayName);
    if (texts.size() != 0)
    {
        auto list = std::make_shared<std::vector<String>>();
        for (const char* text : texts)
            list->push_back(String(text));
        d.formatter = [list](const ParameterOwner*, int value)
        {
            if (value < 0 || static_cast<std::size_t>(value) >= list->size())
                return String("");
            return (*list)[static_cast<std::size_t>(value)];
        };
        d.tag = 4;
    }
    return ParameterRegistry::instance().registerInt(d);
}

unsigned registerIntSetting(const char* name, int defaultValue, ParameterRange<int> range, const char* displayName,
                            ParameterDescription<int>::Formatter formatter)
{
    ParameterDescription<int> d(String(name), defaultValue, range, NoUnit, 0, false, true);
    makeSetting(d, displayName);
    d.formatter = std::move(formatter);
    d.tag = 4;
    return ParameterRegistry::instance().registerInt(d);
}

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

unsigned genericToOwnId(unsigned index, const unsigned* ids, std::size_t count)
{
    const unsigned first = Element::genericParameterId(0);
    if (first != 0 && index >= first && index - first < count)
        return ids[index - first];
    return index;
}

} // namespace zeq
