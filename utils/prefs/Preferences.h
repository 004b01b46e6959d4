#pragma once

#include "utils/platform/SettingsStore.h"
#include "utils/signals/Signal.h"
#include "utils/text/String.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace zeq
{

// Typed per-user settings under one key path. Every setter writes through to the settings
// store at once and then emits the change signal (this object) with the value's name, whether
// or not the write succeeded; the setter's result says whether it did. Getters read the
// store each time and give the default for a missing value or a value of another kind.
class Preferences : public SignalN<dummy_mutex, const String&>
{
public:
    explicit Preferences(const String& keyPath);

    const String& getKeyPath() const noexcept { return keyPath; }

    String getString(const String& name, const String& defaultValue) const;
    bool setString(const String& name, const String& value);

    // Stored as the float's 4 raw bytes.
    float getFloat(const String& name, float defaultValue) const;
    bool setFloat(const String& name, float value);

    bool getBool(const String& name, bool defaultValue) const;
    bool setBool(const String& name, bool value);

    int getInt(const String& name, int defaultValue) const;
    bool setInt(const String& name, int value);
    unsigned getUInt(const String& name, unsigned defaultValue) const;
    bool setUInt(const String& name, unsigned value);

    // Not found: bytes is emptied.
    void getBinary(const String& name, std::vector<std::uint8_t>& bytes) const;
    bool setBinary(const String& name, const std::vector<std::uint8_t>& bytes);

    void getValueNames(std::vector<String>& names) const;

    // The process-wide settings store, keyed "SOFTWARE\<companyDomain>\<productName>". The
    // first call creates it; later calls do nothing. Thread-safe.
    static void create(const String& companyDomain, const String& productName);
    // Null before create.
    static Preferences* instance() noexcept;
    static std::unique_ptr<Preferences>& instanceHolder();

private:
    bool finishWrite(const String& name, bool written);

    String keyPath;
    SettingsStore store;
};

} // namespace zeq
