#pragma once

#include "engine/elements/Element.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterTypes.h"
#include "engine/tapeprocessor/TapeProcessorData.h"
#include "utils/text/String.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

namespace zeq
{

class ParameterOwner;

// A tape processor's parameters are declared once, in one table: a row per parameter carries its
// name, display name and description, the getter and setter on the render state, the local
// index and the position among the product's host parameters. Registration, binding, the
// local-index translation and the product's export order are all made from the table.

enum class TapeParameterKind : std::uint8_t
{
    Float,
    Int,
    Bool
};

enum class TapeMapping : std::uint8_t
{
    Linear,
    Log,    // LogMapper over the range, offset 0; the description's display option 7
    SyncLog // SyncLogMapper over the range, offset 0; display option 7
};

// Parameters whose changed signals a setter asks for: bit i stands for row i of the table.
using TapeRowMask = std::uint64_t;

using TapeFloatText = String (*)(const ParameterOwner*, float);
using TapeIntText = String (*)(int);
// Typed text read back into a value; false leaves the value alone.
using TapeFloatParse = bool (*)(const String&, float&);
using TapeIntParse = bool (*)(const String&, int&);

// The description a row registers.
struct TapeParameterShape
{
    TapeParameterKind kind = TapeParameterKind::Float;
    float defaultValue = 0.0f;
    float minimum = 0.0f;
    float maximum = 0.0f;
    ParameterUnit unit = NoUnit;
    TapeMapping mapping = TapeMapping::Linear;
    TapeFloatText floatText = nullptr;   // a float's own value text
    TapeIntText intText = nullptr;       // an int's value texts
    std::int32_t tag = 0;                // the description's extra integer field
    TapeFloatParse floatParse = nullptr; // a float's own text reading
    TapeIntParse intParse = nullptr;     // an int's own text reading
};

constexpr TapeParameterShape tapeFloat(float defaultValue, float minimum, float maximum, ParameterUnit unit,
                                       TapeMapping mapping = TapeMapping::Linear)
{
    return {TapeParameterKind::Float, defaultValue, minimum, maximum, unit, mapping, nullptr, nullptr, 0};
}

// A fraction shown in percent, mapped linearly.
constexpr TapeParameterShape tapePercent(float defaultValue, float minimum, float maximum)
{
    return tapeFloat(defaultValue, minimum, maximum, NormalizedPercent);
}

constexpr TapeParameterShape tapeBool(bool defaultValue)
{
    return {TapeParameterKind::Bool,
            defaultValue ? 1.0f : 0.0f,
            0.0f,
            0.0f,
            NoUnit,
            TapeMapping::Linear,
            nullptr,
            nullptr,
            0};
}

// A choice from a list of named values (its description's extra field 4).
constexpr TapeParameterShape tapeList(int defaultValue, int minimum, int maximum, TapeIntText texts)
{
    return {TapeParameterKind::Int,
            static_cast<float>(defaultValue),
            static_cast<float>(minimum),
            static_cast<float>(maximum),
            NoUnit,
            TapeMapping::Linear,
            nullptr,
            texts,
            4};
}

// A count shown as the plain number.
constexpr TapeParameterShape tapeCount(int defaultValue, int minimum, int maximum)
{
    return {TapeParameterKind::Int,
            static_cast<float>(defaultValue),
            static_cast<float>(minimum),
            static_cast<float>(maximum),
            NoUnit,
            TapeMapping::Linear,
            nullptr,
            nullptr,
            0};
}

constexpr TapeParameterShape withText(TapeParameterShape shape, TapeFloatText text)
{
    shape.floatText = text;
    return shape;
}

constexpr TapeParameterShape withText(TapeParameterShape shape, TapeFloatText text, TapeFloatParse parse)
{
    shape.floatText = text;
    shape.floatParse = parse;
    return shape;
}

// An int shown and read through texts of its own (its description's extra field stays 0).
constexpr TapeParameterShape tapeNamedInt(int defaultValue, int minimum, int maximum, TapeIntText texts,
                                          TapeIntParse parse)
{
    TapeParameterShape shape{TapeParameterKind::Int,
                             static_cast<float>(defaultValue),
                             static_cast<float>(minimum),
                             static_cast<float>(maximum),
                             NoUnit,
                             TapeMapping::Linear,
                             nullptr,
                             texts,
                             0};
    shape.intParse = parse;
    return shape;
}

// Registers one description and returns its id.
unsigned registerTapeParameter(const char* name, const char* displayName, const TapeParameterShape& shape);

// One parameter of processor P, whose render state is P::State (a TapeProcessorData).
template <class P> struct TapeParameterRow
{
    using State = typename P::State;

    const char* name;        // registry name and XML attribute
    const char* displayName; // empty: the name
    TapeParameterShape shape;
    int localIndex;  // position in the element's local parameter indices
    int exportIndex; // position among the product's host parameters (0 is "SyncToHost"); -1: not exported
    TapeParameterKind accessKind = TapeParameterKind::Float; // the kind the getter and setter take

    float (*getFloat)(const State&) = nullptr;
    TapeRowMask (*setFloat)(P&, State&, float) = nullptr;
    int (*getInt)(const State&) = nullptr;
    TapeRowMask (*setInt)(P&, State&, int) = nullptr;
    bool (*getBool)(const State&) = nullptr;
    TapeRowMask (*setBool)(P&, State&, bool) = nullptr;
};

namespace tape_detail
{

template <auto Get, class State> decltype(auto) callGet(const State& state)
{
    if constexpr (std::is_member_function_pointer_v<decltype(Get)>)
        return (state.*Get)();
    else
        return Get(state);
}

// A setter is a member of the state (returning nothing, or the rows to announce as bits) or a
// function of the processor and the state (for a setter that reads the element).
template <auto Set, class P, class State, class T> TapeRowMask callSet(P& processor, State& state, T value)
{
    if constexpr (std::is_member_function_pointer_v<decltype(Set)>)
    {
        if constexpr (std::is_void_v<decltype((state.*Set)(value))>)
        {
            (state.*Set)(value);
            return 0;
        }
        else
            return static_cast<TapeRowMask>((state.*Set)(value));
    }
    else
    {
        if constexpr (std::is_void_v<decltype(Set(processor, state, value))>)
        {
            Set(processor, state, value);
            return 0;
        }
        else
            return static_cast<TapeRowMask>(Set(processor, state, value));
    }
}

template <class P, auto Get, auto Set> struct Access
{
    using State = typename P::State;
    using T = std::remove_cvref_t<decltype(callGet<Get>(std::declval<const State&>()))>;
    static T get(const State& state) { return callGet<Get>(state); }
    static TapeRowMask set(P& processor, State& state, T value)
    {
        return callSet<Set>(processor, state, value);
    }
};

} // namespace tape_detail

// A row from its getter and setter (members of the state, or functions of the processor and
// the state); the value kind is the getter's.
template <class P, auto Get, auto Set>
constexpr TapeParameterRow<P> tapeRow(const char* name, const char* displayName, TapeParameterShape shape,
                                      int localIndex, int exportIndex)
{
    using A = tape_detail::Access<P, Get, Set>;
    TapeParameterRow<P> row{name, displayName, shape, localIndex, exportIndex};
    if constexpr (std::is_same_v<typename A::T, float>)
    {
        row.accessKind = TapeParameterKind::Float;
        row.getFloat = &A::get;
        row.setFloat = &A::set;
    }
    else if constexpr (std::is_same_v<typename A::T, int>)
    {
        row.accessKind = TapeParameterKind::Int;
        row.getInt = &A::get;
        row.setInt = &A::set;
    }
    else
    {
        static_assert(std::is_same_v<typename A::T, bool>, "a tape parameter is a float, an int or a bool");
        row.accessKind = TapeParameterKind::Bool;
        row.getBool = &A::get;
        row.setBool = &A::set;
    }
    return row;
}

// The table holds together: the kind of each getter is its description's, the local indices
// are 0..n-1 and the host positions 1.. each taken once.
template <class P, std::size_t N> constexpr bool isTapeTableConsistent(const TapeParameterRow<P> (&rows)[N])
{
    if (N > TapeProcessorData::maxParameters)
        return false;
    std::size_t exported = 0;
    for (std::size_t i = 0; i < N; ++i)
    {
        const auto& r = rows[i];
        if (r.accessKind != r.shape.kind || r.localIndex < 0 || r.localIndex >= static_cast<int>(N) ||
            r.exportIndex == 0 || r.exportIndex < -1)
            return false;
        if (r.exportIndex > 0)
            ++exported;
        for (std::size_t j = 0; j < i; ++j)
            if (rows[j].localIndex == r.localIndex ||
                (r.exportIndex > 0 && rows[j].exportIndex == r.exportIndex))
                return false;
    }
    for (std::size_t i = 0; i < N; ++i)
        if (rows[i].exportIndex > static_cast<int>(exported))
            return false;
    return true;
}

// The getters and setters the element model calls: one trampoline per kind, the row passed as
// the binding's index. A float reads back as set while its getter still gives what it gave
// right after the set (TapeSetValue); the rows a setter asks for are announced.
template <class P> struct TapeBinding
{
    using State = typename P::State;
    using Row = TapeParameterRow<P>;

    static const Row& row(unsigned r) { return P::parameterTable()[r]; }
    static State& state(ElementState& s) { return static_cast<State&>(s); }
    static const State& state(const ElementState& s) { return static_cast<const State&>(s); }
    static P& processor(void* context) { return *static_cast<P*>(context); }

    static float getFloat(void*, const ElementState& s, unsigned r)
    {
        const State& st = state(s);
        const float current = row(r).getFloat(st);
        const TapeSetValue& set = st.setValueOf(r);
        return set.valid && set.readBack == current ? set.value : current;
    }
    static void setFloat(void* context, ElementState& s, unsigned r, float value)
    {
        State& st = state(s);
        processor(context).announceChanges(row(r).setFloat(processor(context), st, value));
        remember(st, r, value);
    }
    // What the getter gives right after value was set, kept beside it.
    static void remember(State& st, unsigned r, float value)
    {
        const float readBack = row(r).getFloat(st);
        st.setValueOf(r) = {value, readBack, closeTo(readBack, value)};
    }
    // Apart by the rounding of a conversion only.
    static bool closeTo(float readBack, float value)
    {
        return std::fabs(readBack - value) <= 1e-5f * std::max(1.0f, std::fabs(value));
    }
    // The decimal of at most six significant digits nearest to x.
    static float shortDecimal(float x)
    {
        char text[32];
        const auto written = std::to_chars(text, text + sizeof text, x, std::chars_format::general, 6);
        float value = x;
        if (written.ec == std::errc())
            std::from_chars(text, written.ptr, value);
        return value;
    }
    static int getInt(void*, const ElementState& s, unsigned r) { return row(r).getInt(state(s)); }
    static void setInt(void* context, ElementState& s, unsigned r, int value)
    {
        processor(context).announceChanges(row(r).setInt(processor(context), state(s), value));
    }
    static bool getBool(void*, const ElementState& s, unsigned r) { return row(r).getBool(state(s)); }
    static void setBool(void* context, ElementState& s, unsigned r, bool value)
    {
        processor(context).announceChanges(row(r).setBool(processor(context), state(s), value));
    }

    // One parameter instance per row, grouped by kind in row order, with the processor's own
    // leading bool instances (its "SyncToHost") first; then registered with the element.
    static void bind(P& p, const String& typeName, const unsigned* ids,
                     std::vector<ParameterInfo<bool>*> bools)
    {
        std::vector<ParameterInfo<float>*> floats;
        std::vector<ParameterInfo<int>*> ints;
        const auto rows = P::parameterTable();
        for (unsigned r = 0; r < rows.size(); ++r)
        {
            switch (rows[r].shape.kind)
            {
            case TapeParameterKind::Float:
                floats.push_back(new ParameterInfo<float>(p, ids[r], ParameterGetter<float>(&p, &getFloat),
                                                          ParameterSetter<float>(&p, &setFloat)));
                floats.back()->setIndices(1, static_cast<std::uint16_t>(r));
                break;
            case TapeParameterKind::Int:
                ints.push_back(new ParameterInfo<int>(p, ids[r], ParameterGetter<int>(&p, &getInt),
                                                      ParameterSetter<int>(&p, &setInt)));
                ints.back()->setIndices(1, static_cast<std::uint16_t>(r));
                break;
            case TapeParameterKind::Bool:
                bools.push_back(new ParameterInfo<bool>(p, ids[r], ParameterGetter<bool>(&p, &getBool),
                                                        ParameterSetter<bool>(&p, &setBool)));
                bools.back()->setIndices(1, static_cast<std::uint16_t>(r));
                break;
            }
        }
        p.Element::registerParameters(typeName, &floats, &bools, &ints, nullptr);
        recordDefaults(p);
    }

    // A new element's floats read back as what its states were built from, as if it had been
    // set: its registered default when the state holds it (up to the rounding of a conversion),
    // else the short decimal the state's quantity was made of (the flanger's initial pad of -1 dB).
    // A new element saves those, not the values its quantities give back.
    static void recordDefaults(P& p)
    {
        const auto rows = P::parameterTable();
        for (ElementState* s : {p.getPrototypeState(), p.getSharedState()})
        {
            if (s == nullptr)
                continue;
            State& st = state(*s);
            for (unsigned r = 0; r < rows.size(); ++r)
            {
                if (rows[r].shape.kind != TapeParameterKind::Float)
                    continue;
                const float held = rows[r].getFloat(st);
                const float fallback = rows[r].shape.defaultValue;
                remember(st, r, closeTo(held, fallback) ? fallback : shortDecimal(held));
            }
        }
    }

    // Both states take every row's registered default through its setter, so a new element
    // plays what its descriptions say whatever the states were built with.
    static void applyDefaults(P& p)
    {
        const auto rows = P::parameterTable();
        for (ElementState* s : {p.getPrototypeState(), p.getSharedState()})
        {
            if (s == nullptr)
                continue;
            for (unsigned r = 0; r < rows.size(); ++r)
            {
                const TapeParameterShape& shape = rows[r].shape;
                switch (shape.kind)
                {
                case TapeParameterKind::Float:
                    setFloat(&p, *s, r, shape.defaultValue);
                    break;
                case TapeParameterKind::Int:
                    setInt(&p, *s, r, static_cast<int>(shape.defaultValue));
                    break;
                case TapeParameterKind::Bool:
                    setBool(&p, *s, r, shape.defaultValue != 0.0f);
                    break;
                }
            }
        }
    }
};

} // namespace zeq
