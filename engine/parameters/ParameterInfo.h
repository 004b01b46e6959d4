#pragma once

#include "engine/parameters/ParameterDescription.h"
#include "engine/parameters/ParameterOwner.h"
#include "engine/parameters/ParameterRegistry.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace zeq
{

// How a binding is called. The state forms pass the state a value lives in; the owner forms
// are for element-level and computed values. The number is how many bound indices follow.
enum class ParameterCallForm : uint8_t
{
    None,
    State0,
    State1,
    State2,
    State3,
    Owner0,
    Owner1,
    Owner2,
    Owner3
};

namespace detail
{
using GenericFunction = void (*)();

template <typename T> struct GetterShape
{
    template <typename... A> using Fn = T (*)(void*, A...);
};

// A String getter writes its result into the String passed right after the context.
template <> struct GetterShape<String>
{
    template <typename... A> using Fn = void (*)(void*, String&, A...);
};
} // namespace detail

// Reads a parameter's value: a context pointer and a function that receives it first. The
// constructor taken fixes the call form.
//   state form:  getter(context, state, i0 .. i(n-1))
//   owner form:  getter(context, element) with no index, getter(context, i0 .. i(n-1)) with some
template <typename T> class ParameterGetter
{
public:
    template <typename... A> using Fn = typename detail::GetterShape<T>::template Fn<A...>;

    ParameterGetter() = default;
    ParameterGetter(std::nullptr_t, std::nullptr_t) {}
    ParameterGetter(void* c, Fn<const ElementState&> f) : ParameterGetter(c, f, ParameterCallForm::State0) {}
    ParameterGetter(void* c, Fn<const ElementState&, unsigned> f)
        : ParameterGetter(c, f, ParameterCallForm::State1)
    {
    }
    ParameterGetter(void* c, Fn<const ElementState&, unsigned, unsigned> f)
        : ParameterGetter(c, f, ParameterCallForm::State2)
    {
    }
    ParameterGetter(void* c, Fn<const ElementState&, unsigned, unsigned, unsigned> f)
        : ParameterGetter(c, f, ParameterCallForm::State3)
    {
    }
    ParameterGetter(void* c, Fn<const ParameterOwner&> f) : ParameterGetter(c, f, ParameterCallForm::Owner0)
    {
    }
    ParameterGetter(void* c, Fn<unsigned> f) : ParameterGetter(c, f, ParameterCallForm::Owner1) {}
    ParameterGetter(void* c, Fn<unsigned, unsigned> f) : ParameterGetter(c, f, ParameterCallForm::Owner2) {}
    ParameterGetter(void* c, Fn<unsigned, unsigned, unsigned> f)
        : ParameterGetter(c, f, ParameterCallForm::Owner3)
    {
    }

    void* context = nullptr;
    detail::GenericFunction function = nullptr;
    ParameterCallForm form = ParameterCallForm::None;

private:
    template <typename F>
    ParameterGetter(void* c, F f, ParameterCallForm callForm)
        : context(c), function(reinterpret_cast<detail::GenericFunction>(f)),
          form(f != nullptr ? callForm : ParameterCallForm::None)
    {
    }
};

// Writes a parameter's value; the value is the last argument.
//   state form:  setter(context, state, i0 .. i(n-1), value)
//   owner form:  setter(context, value) with no index, setter(context, i0 .. i(n-1), value) with some
template <typename T> class ParameterSetter
{
public:
    template <typename... A> using Fn = void (*)(void*, A..., ParameterArg<T>);

    ParameterSetter() = default;
    ParameterSetter(std::nullptr_t, std::nullptr_t) {}
    ParameterSetter(void* c, Fn<ElementState&> f) : ParameterSetter(c, f, ParameterCallForm::State0) {}
    ParameterSetter(void* c, Fn<ElementState&, unsigned> f) : ParameterSetter(c, f, ParameterCallForm::State1)
    {
    }
    ParameterSetter(void* c, Fn<ElementState&, unsigned, unsigned> f)
        : ParameterSetter(c, f, ParameterCallForm::State2)
    {
    }
    ParameterSetter(void* c, Fn<ElementState&, unsigned, unsigned, unsigned> f)
        : ParameterSetter(c, f, ParameterCallForm::State3)
    {
    }
    ParameterSetter(void* c, Fn<> f) : ParameterSetter(c, f, ParameterCallForm::Owner0) {}
    ParameterSetter(void* c, Fn<unsigned> f) : ParameterSetter(c, f, ParameterCallForm::Owner1) {}
    ParameterSetter(void* c, Fn<unsigned, unsigned> f) : ParameterSetter(c, f, ParameterCallForm::Owner2) {}
    ParameterSetter(void* c, Fn<unsigned, unsigned, unsigned> f)
        : ParameterSetter(c, f, ParameterCallForm::Owner3)
    {
    }

    void* context = nullptr;
    detail::GenericFunction function = nullptr;
    ParameterCallForm form = ParameterCallForm::None;

private:
    template <typename F>
    ParameterSetter(void* c, F f, ParameterCallForm callForm)
        : context(c), function(reinterpret_cast<detail::GenericFunction>(f)),
          form(f != nullptr ? callForm : ParameterCallForm::None)
    {
    }
};

// The live instance of one registered parameter on one element. The value itself lives in an
// element state or in the owning object; the instance reads and writes it through its
// bindings, in the parameter's own units, and holds one pending value for deferred changes.
class ParameterInfoBase
{
public:
    virtual ~ParameterInfoBase() = default;
    virtual ElementParamEnvelope* getEnvelope() const = 0;
    virtual const ParameterDescriptionBase& getDescription() const = 0;
    virtual ParameterKind getKind() const = 0;
    virtual bool hasPending() const = 0;
    // Audio side: clears the pending flag, then writes the queued value into the state.
    virtual void applyPending(ParameterOwner& element, ElementState& state) = 0;
    virtual unsigned getId() const = 0;
};

namespace detail
{

// One pending slot. Float, int and bool values are exchanged as one atomic word.
template <typename T> class PendingSlot
{
public:
    void store(T v) noexcept { value.exchange(v); }
    T load() const noexcept { return value.load(); }

private:
    std::atomic<T> value{T()};
};

// Strings cross threads as boxes handed over by atomic pointer exchange. The audio thread
// never frees: it copies the text out of the box it takes, leaves the text it replaced in
// the box (so that text is not released there either) and hands the box back on a
// lock-free list that the next deferred change, or the destructor, frees.
class PendingStringSlot
{
public:
    PendingStringSlot() = default;
    PendingStringSlot(const PendingStringSlot&) = delete;
    PendingStringSlot& operator=(const PendingStringSlot&) = delete;
    ~PendingStringSlot();

    // Writer side (never the audio thread).
    void store(const String& text);
    void drop();
    // The queued text, when a box is queued (writer side).
    bool peek(String& out) const;

    struct Box
    {
        String text;     // set by the writer, read-only afterwards
        String replaced; // the value the audio thread replaced, released by a writer
        Box* next = nullptr;
    };

    // Audio side: takes the queued box (null when none) and hands it back when done.
    Box* take() noexcept { return queued.exchange(nullptr); }
    void retire(Box* box) noexcept;

private:
    static void freeList(Box* box);

    std::atomic<Box*> queued{nullptr};
    std::atomic<Box*> retired{nullptr};
    // Serialises the writers and readers of queued boxes against their release; the audio
    // thread never takes it.
    mutable std::mutex writers;
};

template <typename T> struct PendingSlotOf
{
    using Type = PendingSlot<T>;
};
template <> struct PendingSlotOf<String>
{
    using Type = PendingStringSlot;
};

} // namespace detail

template <typename T> class ParameterInfo : public ParameterInfoBase
{
public:
    using Value = T;
    using Arg = ParameterArg<T>;

    // Looks the description up in the registry's table of T's kind and copies the bindings.
    // The owner is not stored.
    ParameterInfo(ParameterOwner& owner, unsigned id, ParameterGetter<T> getter, ParameterSetter<T> setter);
    ParameterInfo(const ParameterInfo&) = delete;
    ParameterInfo& operator=(const ParameterInfo&) = delete;
    ~ParameterInfo() override = default;

    ElementParamEnvelope* getEnvelope() const override { return envelope; }
    void setEnvelope(ElementParamEnvelope* e) noexcept { envelope = e; }
    const ParameterDescription<T>& getDescription() const override { return *description; }
    ParameterKind getKind() const override { return description->getKind(); }
    bool hasPending() const override { return pending.load() != 0; }
    void applyPending(ParameterOwner& element, ElementState& state) override;
    unsigned getId() const override { return description->id; }

    // Drops a queued change without applying it (registration).
    void clearPending() noexcept { pending.exchange(0); }

    // Binds index arguments into every getter and setter call; with a count above 3 every read
    // gives the default and every write does nothing.
    void setIndices(uint8_t count, uint16_t i0 = 0, uint16_t i1 = 0, uint16_t i2 = 0) noexcept;
    uint8_t getIndexCount() const noexcept { return indexCount; }

    // The current value for editors, savers and envelopes: a computed parameter asks its
    // getter; otherwise the pending value while one is queued, else the prototype state's.
    T getValue(const ParameterOwner& element) const;
    // One getter call: owner form for element-level parameters, else state form.
    T readFromState(const ParameterOwner& element, const ElementState& state) const;
    // One setter call, in the form the element-level flag selects.
    void writeToState(ParameterOwner& element, ElementState& state, Arg value) const;
    // Immediate write: drops a queued change, writes the prototype and the shared render
    // state, re-syncs the envelope, marks the element modified and notifies.
    void setNow(ParameterOwner& element, Arg value);
    // The change protocol. Deferred (message thread, host automation): queue the value, then
    // raise the pending flag, changesPending and parametersChanged in that order. Not
    // deferred (the audio thread's parameter events): write the prototype state only.
    void change(ParameterOwner& element, Arg value, bool deferred);

    // The kind-named forms. Member templates, so that the explicit instantiations of the
    // class below leave out the forms of the other kinds.
    template <typename U = T> float getFloat(const ParameterOwner& e) const requires std::is_same_v<U, float>
    {
        return getValue(e);
    }
    template <typename U = T> int getInt(const ParameterOwner& e) const requires std::is_same_v<U, int>
    {
        return getValue(e);
    }
    template <typename U = T> bool getBool(const ParameterOwner& e) const requires std::is_same_v<U, bool>
    {
        return getValue(e);
    }
    template <typename U = T>
    String getString(const ParameterOwner& e) const requires std::is_same_v<U, String>
    {
        return getValue(e);
    }
    template <typename U = T>
    float readFloatFromState(const ParameterOwner& e,
                             const ElementState& s) const requires std::is_same_v<U, float>
    {
        return readFromState(e, s);
    }
    template <typename U = T>
    int readIntFromState(const ParameterOwner& e, const ElementState& s) const requires std::is_same_v<U, int>
    {
        return readFromState(e, s);
    }
    template <typename U = T>
    bool readBoolFromState(const ParameterOwner& e,
                           const ElementState& s) const requires std::is_same_v<U, bool>
    {
        return readFromState(e, s);
    }
    template <typename U = T>
    String readStringFromState(const ParameterOwner& e,
                               const ElementState& s) const requires std::is_same_v<U, String>
    {
        return readFromState(e, s);
    }
    template <typename U = T>
    void writeFloatToState(ParameterOwner& e, ElementState& s,
                           float v) const requires std::is_same_v<U, float>
    {
        writeToState(e, s, v);
    }
    template <typename U = T>
    void writeIntToState(ParameterOwner& e, ElementState& s, int v) const requires std::is_same_v<U, int>
    {
        writeToState(e, s, v);
    }
    template <typename U = T>
    void writeBoolToState(ParameterOwner& e, ElementState& s, bool v) const requires std::is_same_v<U, bool>
    {
        writeToState(e, s, v);
    }
    template <typename U = T>
    void writeStringToState(ParameterOwner& e, ElementState& s,
                            const String& v) const requires std::is_same_v<U, String>
    {
        writeToState(e, s, v);
    }
    template <typename U = T> void setFloatNow(ParameterOwner& e, float v) requires std::is_same_v<U, float>
    {
        setNow(e, v);
    }
    template <typename U = T> void setIntNow(ParameterOwner& e, int v) requires std::is_same_v<U, int>
    {
        setNow(e, v);
    }
    template <typename U = T> void setBoolNow(ParameterOwner& e, bool v) requires std::is_same_v<U, bool>
    {
        setNow(e, v);
    }
    template <typename U = T>
    void setStringNow(ParameterOwner& e, const String& v) requires std::is_same_v<U, String>
    {
        setNow(e, v);
    }
    template <typename U = T>
    void changeString(ParameterOwner& e, const String& v, bool deferred) requires std::is_same_v<U, String>
    {
        change(e, v, deferred);
    }

private:
    T callGetter(const ParameterOwner& element, const ElementState* state, bool ownerForm) const;
    void callSetter(ParameterOwner& element, ElementState* state, bool ownerForm, Arg value) const;
    // Writes into the state (or the owner, for element-level values); false when there was
    // nothing to write into.
    void writeTo(ParameterOwner& element, ElementState* state, Arg value) const;
    bool usesOwnerForm() const noexcept { return description->isElementLevel(); }

    const ParameterDescription<T>* description;
    ElementParamEnvelope* envelope = nullptr;
    ParameterGetter<T> getter;
    ParameterSetter<T> setter;
    typename detail::PendingSlotOf<T>::Type pendingValue;
    std::atomic<uint8_t> pending{0};
    uint16_t index0 = 0;
    uint16_t index1 = 0;
    uint16_t index2 = 0;
    uint8_t indexCount = 0;
};

extern template class ParameterInfo<float>;
extern template class ParameterInfo<int>;
extern template class ParameterInfo<bool>;
extern template class ParameterInfo<String>;

} // namespace zeq
