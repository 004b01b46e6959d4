#pragma once

#include "utils/text/String.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace zeq
{

// One interned text. Its address is stable while any handle refers to it.
struct StringPoolEntry
{
    explicit StringPoolEntry(const String& text) : key(text) {}

    String key;
    std::atomic<int32_t> uses{0}; // live handles
    int32_t holders = 0;          // guarded by the pool's mutex
};

class PooledString;

// The process-wide pool of interned texts (element type names, element names).
// It is built on first use and never destroyed, so handles released during
// static destruction or module unload stay safe.
class StringPool
{
public:
    // Builds the pool when needed; returns true.
    static bool instance();
    static PooledString intern(const String& text);
    // Gives one use back; a null handle is ignored. The handle becomes null.
    static void release(PooledString& handle);

    // Inspection for tests and diagnostics.
    static size_t entryCount();
    static int32_t usesOf(const PooledString& handle);
    static int32_t holdersOf(const PooledString& handle);

private:
    friend class PooledString;
    static void releaseEntry(StringPoolEntry* entry);
};

// Handle to an interned text: one pointer; equal texts give equal handles.
class PooledString
{
public:
    PooledString() noexcept = default;
    // Interns `text`.
    explicit PooledString(const String& text) : PooledString(StringPool::intern(text)) {}

    PooledString(const PooledString& other) noexcept : entry_(other.entry_)
    {
        if (entry_ != nullptr)
            entry_->uses.fetch_add(1, std::memory_order_relaxed);
    }
    PooledString(PooledString&& other) noexcept : entry_(other.entry_) { other.entry_ = nullptr; }
    PooledString& operator=(const PooledString& other) noexcept
    {
        if (entry_ != other.entry_)
        {
            PooledString copy(other);
            swap(copy);
        }
        return *this;
    }
    PooledString& operator=(PooledString&& other) noexcept
    {
        if (this != &other)
        {
            PooledString taken(std::move(other));
            swap(taken);
        }
        return *this;
    }
    ~PooledString()
    {
        if (entry_ != nullptr)
            StringPool::releaseEntry(entry_);
    }

    bool isNull() const noexcept { return entry_ == nullptr; }
    // The interned text; a null String for a null handle.
    const String& text() const noexcept
    {
        static const String none;
        return entry_ != nullptr ? entry_->key : none;
    }
    operator const String&() const noexcept { return text(); }
    const char* c_str() const noexcept { return text().c_str(); }
    const StringPoolEntry* entry() const noexcept { return entry_; }

    bool operator==(const PooledString& other) const noexcept { return entry_ == other.entry_; }
    void swap(PooledString& other) noexcept
    {
        StringPoolEntry* t = entry_;
        entry_ = other.entry_;
        other.entry_ = t;
    }

private:
    friend class StringPool;
    explicit PooledString(StringPoolEntry* entry) noexcept : entry_(entry) {}

    StringPoolEntry* entry_ = nullptr;
};

// Start-up step: builds the pool before any element is created.
bool initStringPool();

} // namespace zeq
