/*
 * Describes parameters apart from their live values: names, flags, default, range, text conversion
 * and modulation settings. The base holds what is the same for any kind, a template layer adds the
 * typed default and the text converters, and one specialisation per kind adds the rest. A
 * ParameterInfo keeps a pointer to one of these descriptions and reads its flags to decide how to
 * call its bindings. The mappers and modulation objects are held by shared pointer, so copies of a
 * description share them.
 */
#pragma once

#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/ParameterModulation.h"
#include "engine/parameters/ParameterTypes.h"
#include "utils/text/String.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <functional>
#include <type_traits>

namespace zeq
{

class ParameterOwner;

// How a value of kind T is passed around: by value, Strings by reference.
template <typename T> using ParameterArg = std::conditional_t<std::is_same_v<T, String>, const String&, T>;

// What every parameter description shares.
class ParameterDescriptionBase
{
public:
    virtual ~ParameterDescriptionBase() = default;

    // True when at least one bit of the mask is set, not only when all are: flags 0b0101 with mask
    // 0b0110 gives 0b0100, hence true.
    bool hasFlag(uint8_t flag) const noexcept { return (flags & flag) != 0; }
    bool isComputed() const noexcept { return hasFlag(Computed); }
    bool isElementLevel() const noexcept { return hasFlag(ElementLevel); }
    bool isSaved() const noexcept { return hasFlag(Saved); }
    bool isModulable() const noexcept { return hasFlag(Modulable); }
    // Only the low three bits carry the kind; higher bits of the field are ignored here, so a
    // stored 13 (0b1101) reads as 5.
    ParameterKind getKind() const noexcept { return static_cast<ParameterKind>(kind & 7u); }

    String name;
    String displayName;
    String descriptionText;
    // The constructor takes no id, so it is assigned separately. ParameterInfo::getId passes it
    // on, and isSyncedToHost treats 0 as no parameter.
    uint32_t id = 0;
    int32_t tag = 0;
    uint32_t kind = 0;
    uint8_t flags = 0;

protected:
    ParameterDescriptionBase(const String& parameterName, ParameterKind parameterKind, bool computed,
                             bool elementLevel);
    // Copying is protected at this level so that a description can't be sliced through a base
    // reference; the specialisations make it public again.
    ParameterDescriptionBase(const ParameterDescriptionBase&) = default;
    ParameterDescriptionBase& operator=(const ParameterDescriptionBase&) = default;
};

// The default value, the optional custom text converters and the text conversions.
template <typename T> class ParameterDescriptionCommon : public ParameterDescriptionBase
{
public:
    using Formatter = std::function<String(const ParameterOwner*, ParameterArg<T>)>;
    using Parser = std::function<bool(const ParameterOwner*, const String&, T&)>;

    // The value as text; a set formatter decides alone.
    virtual String valueToText(const ParameterOwner* element, ParameterArg<T> value) const;
    // Reads typed text into value and tells whether it was read; a set parser decides alone.
    virtual bool textToValue(const ParameterOwner* element, const String& text, T& value) const;

    // Has no initialiser of its own, so the constructor must supply it. It is not what
    // ParameterInfo returns for a binding it can't call; that is a plain T().
    T defaultValue;
    // Empty until assigned; the element pointer lets the text depend on the owner of the value.
    Formatter formatter;
    // Reports success through its return value and delivers the result through the T reference.
    Parser parser;

protected:
    ParameterDescriptionCommon(const String& parameterName, ParameterKind parameterKind,
                               ParameterArg<T> value, bool computed, bool elementLevel)
        : ParameterDescriptionBase(parameterName, parameterKind, computed, elementLevel), defaultValue(value)
    {
    }
    ParameterDescriptionCommon(const ParameterDescriptionCommon&) = default;
    ParameterDescriptionCommon& operator=(const ParameterDescriptionCommon&) = default;
};

// Declared but not defined, so a kind without a specialisation below fails to compile instead of
// getting a half-empty description.
template <typename T> class ParameterDescription;

// The only kind with mappers: its values can be translated to and from a normalised position,
// which the int, bool and String descriptions don't offer.
template <> class ParameterDescription<float> : public ParameterDescriptionCommon<float>
{
public:
    // A null mapper gets one over the range: tempo-synced for the syncable units, else linear.
    ParameterDescription(const String& name, float defaultValue, ParameterRange<float> range,
                         ParameterUnit unit = NoUnit, int32_t displayOption = 0,
                         boost::shared_ptr<ParameterMapper> mapper = {}, bool computed = false,
                         bool elementLevel = false, int32_t modulationResolution = 32);
    // Copies the shared pointers, not the objects behind them: a change made inside a mapper shows
    // in both copies, while assigning a new mapper to one copy leaves the other alone.
    ParameterDescription(const ParameterDescription&) = default;
    ParameterDescription& operator=(const ParameterDescription&) = default;

    String valueToText(const ParameterOwner* element, float value) const override;
    bool textToValue(const ParameterOwner* element, const String& text, float& value) const override;

    // Normalised position 0..1 to value, and back, through controlMapper.
    void mapNormalized(const ParameterOwner* element, float& value) const;
    // Overwrites its argument, as mapNormalized does, so a caller that still needs the original
    // value must keep a copy. Both directions go through the same mapper pointer, so replacing it
    // changes them together.
    void unmapValue(const ParameterOwner* element, float& value) const;

    // A reversed pair stands for no range, while equal bounds still count: 5..5 is a range, 1..0
    // is not. Code that clamps to the bounds should ask this first.
    bool hasRange() const noexcept { return minimum <= maximum; }

    float minimum;
    float maximum;
    // Independent of minimum and maximum; hasRange doesn't look at it.
    ParameterRange<float> sliderRange{-1.0f, 1.0f};
    float step = 0.01f;
    ParameterUnit unit;
    int32_t displayOption;
    // All three start as the constructor's mapper. controlMapper serves hosts and editors
    // (mapNormalized, unmapValue) and may be replaced by a table; mapper stays and is the one the
    // modulation envelope normalises with.
    boost::shared_ptr<ParameterMapper> secondaryMapper;
    boost::shared_ptr<ParameterMapper> controlMapper;
    boost::shared_ptr<ParameterMapper> mapper;
    // Null until assigned; the constructor has no argument for it.
    boost::shared_ptr<ParameterModulationType> modulation;
    int32_t envelopeOption = 0;
    int32_t modulationResolution;
    bool smoothed = true;
};

// Works without mappers, and unlike the float kind can be constructed without a range.
template <> class ParameterDescription<int> : public ParameterDescriptionCommon<int>
{
public:
    // The third argument selects the constructor: a range here, a unit or nothing in the one
    // below.
    ParameterDescription(const String& name, int defaultValue, ParameterRange<int> range,
                         ParameterUnit unit = NoUnit, int32_t displayOption = 0, bool computed = false,
                         bool elementLevel = false);
    // Without a range: {1, 0}.
    ParameterDescription(const String& name, int defaultValue, ParameterUnit unit = NoUnit,
                         int32_t displayOption = 0, bool computed = false, bool elementLevel = false);
    ParameterDescription(const ParameterDescription&) = default;
    ParameterDescription& operator=(const ParameterDescription&) = default;

    String valueToText(const ParameterOwner* element, int value) const override;
    bool textToValue(const ParameterOwner* element, const String& text, int& value) const override;

    // The rangeless constructor relies on this test: its bounds 1 and 0 give 1 <= 0, which is
    // false.
    bool hasRange() const noexcept { return minimum <= maximum; }

    int32_t minimum;
    int32_t maximum;
    int32_t step = 1;
    int32_t spare1 = 1;
    int32_t spare2 = 1;
    ParameterUnit unit;
    int32_t displayOption;
    boost::shared_ptr<ParameterModulationType> modulation;
    int32_t envelopeOption = 0;
};

// Adds no range, unit or text overrides, so its text conversion is the one in
// ParameterDescriptionCommon.
template <> class ParameterDescription<bool> : public ParameterDescriptionCommon<bool>
{
public:
    ParameterDescription(const String& name, bool defaultValue, bool computed = false,
                         bool elementLevel = false);
    ParameterDescription(const ParameterDescription&) = default;
    ParameterDescription& operator=(const ParameterDescription&) = default;

    boost::shared_ptr<ParameterModulationType> modulation;
    int32_t envelopeOption = 0;
};

// Adds no fields; unlike the other three kinds it has no modulation pointer.
template <> class ParameterDescription<String> : public ParameterDescriptionCommon<String>
{
public:
    ParameterDescription(const String& name, const String& defaultText, bool computed = false,
                         bool elementLevel = false);
    ParameterDescription(const ParameterDescription&) = default;
    ParameterDescription& operator=(const ParameterDescription&) = default;
};

using FloatParameterDescription = ParameterDescription<float>;
using IntParameterDescription = ParameterDescription<int>;
using BoolParameterDescription = ParameterDescription<bool>;
using StringParameterDescription = ParameterDescription<String>;

// These four lines stop each including file from instantiating the class itself; the matching
// explicit instantiations must exist in exactly one source file. A further kind needs a line here
// as well as a specialisation above.
extern template class ParameterDescriptionCommon<float>;
extern template class ParameterDescriptionCommon<int>;
extern template class ParameterDescriptionCommon<bool>;
extern template class ParameterDescriptionCommon<String>;

} // namespace zeq
