#pragma once

#include "utils/text/String.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace zeq
{

// One parameter of a light model's table.
struct LiteParameter
{
    const char* name = "";
    const char* unit = ""; // shown after the value
    double defaultValue = 0.0;
    double minimum = 0.0;
    double maximum = 1.0;
};

// Base of self-contained DSP models that live inside an effect's render state rather than in the
// element tree: a name, a sample rate, a channel count, one option word that the model reads when
// it prepares, a parameter interface filled in from the model's tables by ElementDispatcher, and
// processing in place on separate channel buffers or on one interleaved buffer.
class ElementLite
{
public:
    ElementLite(const String& name, float sampleRate, std::uint32_t channelCount, std::int32_t option);
    ElementLite(const ElementLite&) = delete;
    ElementLite& operator=(const ElementLite&) = delete;

    // Parameters by kind; an index past the table reads as 0 and writes nothing.
    virtual unsigned floatParameterCount() const = 0;
    virtual const LiteParameter* floatParameter(unsigned index) const = 0;
    virtual float getFloatParameter(unsigned index) const = 0;
    virtual void setFloatParameter(unsigned index, float value) = 0;
    virtual unsigned intParameterCount() const = 0;
    virtual const LiteParameter* intParameter(unsigned index) const = 0;
    virtual int getIntParameter(unsigned index) const = 0;
    virtual void setIntParameter(unsigned index, int value) = 0;
    virtual unsigned boolParameterCount() const = 0;
    virtual const LiteParameter* boolParameter(unsigned index) const = 0;
    virtual bool getBoolParameter(unsigned index) const = 0;
    virtual void setBoolParameter(unsigned index, bool value) = 0;

    virtual ~ElementLite();
    // Sets the DSP up from channelCount, sampleRate and option.
    virtual void prepare();
    // De-interleaves into a scratch buffer that only grows, runs process and interleaves the
    // result back: after the largest block nothing is allocated.
    virtual void processInterleaved(std::uint32_t frames, float* buffer);
    // The model's DSP, in place on channelCount buffers.
    virtual void process(std::uint32_t frames, float* const* channels) = 0;

    const String& getName() const noexcept { return name; }
    float getSampleRate() const noexcept { return sampleRate; }
    std::uint32_t getChannelCount() const noexcept { return channelCount; }
    std::int32_t getOption() const noexcept { return option; }

protected:
    String name;
    float sampleRate;
    std::uint32_t channelCount;
    std::int32_t option;

private:
    struct AlignedFree
    {
        void operator()(float* p) const noexcept;
    };

    std::unique_ptr<float, AlignedFree> scratch; // 32-byte aligned
    std::size_t scratchSize = 0;
    std::unique_ptr<float*[]> channelPointers;
};

// Implements the parameter interface from three tables of the model T:
//   static std::span<const ElementDispatcher<T>::Row<float>> floatRows();  (and intRows, boolRows)
// Each row holds the description, the model's field and an optional member to call after a set.
template <typename T> class ElementDispatcher : public ElementLite
{
public:
    template <typename V> struct Row
    {
        LiteParameter description;
        V T::*field;
        void (T::*changed)() = nullptr;
    };

    using ElementLite::ElementLite;

    unsigned floatParameterCount() const override { return count(T::floatRows()); }
    const LiteParameter* floatParameter(unsigned i) const override { return describe(T::floatRows(), i); }
    float getFloatParameter(unsigned i) const override { return get(T::floatRows(), i); }
    void setFloatParameter(unsigned i, float v) override { set(T::floatRows(), i, v); }
    unsigned intParameterCount() const override { return count(T::intRows()); }
    const LiteParameter* intParameter(unsigned i) const override { return describe(T::intRows(), i); }
    int getIntParameter(unsigned i) const override { return get(T::intRows(), i); }
    void setIntParameter(unsigned i, int v) override { set(T::intRows(), i, v); }
    unsigned boolParameterCount() const override { return count(T::boolRows()); }
    const LiteParameter* boolParameter(unsigned i) const override { return describe(T::boolRows(), i); }
    bool getBoolParameter(unsigned i) const override { return get(T::boolRows(), i); }
    void setBoolParameter(unsigned i, bool v) override { set(T::boolRows(), i, v); }

private:
    template <typename V> static unsigned count(std::span<const Row<V>> rows)
    {
        return static_cast<unsigned>(rows.size());
    }
    template <typename V> static const LiteParameter* describe(std::span<const Row<V>> rows, unsigned i)
    {
        return i < rows.size() ? &rows[i].description : nullptr;
    }
    template <typename V> V get(std::span<const Row<V>> rows, unsigned i) const
    {
        return i < rows.size() ? static_cast<const T*>(this)->*(rows[i].field) : V();
    }
    template <typename V> void set(std::span<const Row<V>> rows, unsigned i, V value)
    {
        if (i >= rows.size())
            return;
        T* model = static_cast<T*>(this);
        model->*(rows[i].field) = value;
        if (rows[i].changed != nullptr)
            (model->*(rows[i].changed))();
    }
};

} // namespace zeq
