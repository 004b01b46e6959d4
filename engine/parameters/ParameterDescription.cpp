/*
 * Builds the descriptions of float, int, bool and String parameters and converts their values to
 * and from text. The constructors pass name, kind, default and flags down to the common base and
 * add what the type needs, such as range, unit, modulation and, for float, mappers. Text
 * conversion uses a custom formatter or parser if one is set and otherwise the type's default.
 * Float values are mapped in both directions through the control mapper.
 */
#include "engine/parameters/ParameterDescription.h"

#include "engine/parameters/ParameterOwner.h"

namespace zeq
{

namespace
{

// A description starts as saved and range-checked and gets exactly one of ElementLevel and
// Modulable; Computed can join either.
uint8_t initialFlags(bool computed, bool elementLevel)
{
    uint8_t flags = Saved | RangeChecked;
    if (computed)
        flags |= Computed;
    flags |= elementLevel ? ElementLevel : Modulable;
    return flags;
}

// A null element stays null, so a formatter or parser that is given the result has to expect null.
const ParameterOwner* mirrored(const ParameterOwner* element)
{
    return element != nullptr ? element->mirroredElement() : nullptr;
}

} // namespace

// The display name starts out equal to the name. The mask keeps the lowest three bits of the kind,
// so a ParameterKind above 7 would turn into another one.
ParameterDescriptionBase::ParameterDescriptionBase(const String& parameterName, ParameterKind parameterKind,
                                                   bool computed, bool elementLevel)
    : name(parameterName), displayName(parameterName), kind(static_cast<uint32_t>(parameterKind) & 7u),
      flags(initialFlags(computed, elementLevel))
{
}

template <typename T>
String ParameterDescriptionCommon<T>::valueToText(const ParameterOwner* element, ParameterArg<T> value) const
{
    if constexpr (std::is_same_v<T, String>)
    {
        // The String formatter is the one converter that receives the element as given.
        if (formatter)
            return formatter(element, value);
        return value.isNull() ? String("") : value;
    }
    else
    {
        if (formatter)
            return formatter(mirrored(element), value);
        if constexpr (std::is_same_v<T, bool>)
            return String(value ? "true" : "false");
        else if constexpr (std::is_same_v<T, int>)
            return String::number(value);
        else
            return String::numberFloat(value);
    }
}

template <typename T>
bool ParameterDescriptionCommon<T>::textToValue(const ParameterOwner* element, const String& text,
                                                T& value) const
{
    // A parser that is set decides alone: when it fails, the default conversion below is not
    // tried.
    if (parser)
        return parser(mirrored(element), text, value);
    if constexpr (std::is_same_v<T, String>)
    {
        value = text;
        return true;
    }
    else if constexpr (std::is_same_v<T, bool>)
    {
        // Bool text is read as an unsigned number: "0" gives false and "2" gives true. Text that
        // does not convert sets value to false and fails.
        bool ok = false;
        const unsigned n = text.toUInt(&ok);
        value = ok && n != 0;
        return ok;
    }
    else
    {
        // value is assigned even when the conversion fails, so the result has to be checked before
        // value is used.
        bool ok = false;
        if constexpr (std::is_same_v<T, int>)
            value = text.toInt(&ok);
        else
            value = text.toFloat(&ok);
        return ok;
    }
}

// The member templates are defined in this source, so other sources can link only against the
// types instantiated here; a new value type needs its own line.
template class ParameterDescriptionCommon<float>;
template class ParameterDescriptionCommon<int>;
template class ParameterDescriptionCommon<bool>;
template class ParameterDescriptionCommon<String>;

ParameterDescription<float>::ParameterDescription(const String& parameterName, float value,
                                                  ParameterRange<float> range, ParameterUnit parameterUnit,
                                                  int32_t option,
                                                  boost::shared_ptr<ParameterMapper> valueMapper,
                                                  bool computed, bool elementLevel, int32_t resolution)
    : ParameterDescriptionCommon<float>(parameterName, FloatKind, value, computed, elementLevel),
      minimum(range.minimum), maximum(range.maximum), unit(parameterUnit), displayOption(option),
      modulation(new AdditiveParameterModulation), modulationResolution(resolution)
{
    // Without a mapper from the caller the unit decides which linear mapper over the range is
    // made.
    if (!valueMapper)
    {
        if (isSyncableUnit(parameterUnit))
            valueMapper.reset(new SyncLinearParameterMapper(range));
        else
            valueMapper.reset(new LinearParameterMapper(range));
    }
    // The three handles share one mapper object: a change inside it shows through each of them,
    // while assigning another mapper to one leaves the other two alone.
    secondaryMapper = valueMapper;
    controlMapper = valueMapper;
    mapper = valueMapper;
}

// Works in place and through controlMapper, not mapper, so replacing only the control mapper
// changes the result here. With none set the value stays as it is.
void ParameterDescription<float>::mapNormalized(const ParameterOwner* element, float& value) const
{
    if (controlMapper)
        controlMapper->map(element, value);
}

// Has to use the same mapper as mapNormalized, or a value would not survive the way there and
// back.
void ParameterDescription<float>::unmapValue(const ParameterOwner* element, float& value) const
{
    if (controlMapper)
        controlMapper->unmap(element, value);
}

ParameterDescription<int>::ParameterDescription(const String& parameterName, int value,
                                                ParameterRange<int> range, ParameterUnit parameterUnit,
                                                int32_t option, bool computed, bool elementLevel)
    : ParameterDescriptionCommon<int>(parameterName, IntKind, value, computed, elementLevel),
      minimum(range.minimum), maximum(range.maximum), unit(parameterUnit), displayOption(option),
      modulation(new AdditiveParameterModulation)
{
}

// Without a range the description stores minimum 1 and maximum 0, a pair that no value lies
// between; code reading the limits has to expect minimum above maximum.
ParameterDescription<int>::ParameterDescription(const String& parameterName, int value,
                                                ParameterUnit parameterUnit, int32_t option, bool computed,
                                                bool elementLevel)
    : ParameterDescription(parameterName, value, ParameterRange<int>{1, 0}, parameterUnit, option, computed,
                           elementLevel)
{
}

ParameterDescription<bool>::ParameterDescription(const String& parameterName, bool value, bool computed,
                                                 bool elementLevel)
    : ParameterDescriptionCommon<bool>(parameterName, BoolKind, value, computed, elementLevel),
      modulation(new AdditiveParameterModulation)
{
}

// Unlike the other types, text gets no modulation object here.
ParameterDescription<String>::ParameterDescription(const String& parameterName, const String& defaultText,
                                                   bool computed, bool elementLevel)
    : ParameterDescriptionCommon<String>(parameterName, StringKind, defaultText, computed, elementLevel)
{
}

// The unit rules of the float and int descriptions are in ParameterUnits.cpp.

} // namespace zeq
