#include "utils/prefs/Preferences.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace zeq
{

namespace
{
std::atomic<Preferences*> sharedInstance{nullptr};
std::mutex creationLock;
} // namespace

Preferences::Preferences(const String& path) : keyPath(path), store(path.toStdString()) {}

bool Preferences::finishWrite(const String& name, bool written)
{
    emit(name);
    return written;
}

String Preferences::getString(const String& name, const String& defaultValue) const
{
    if (auto text = store.readString(name.view()))
        return String(*text);
    return defaultValue;
}

bool Preferences::setString(const String& name, const String& value)
{
    return finishWrite(name, store.writeString(name.view(), value.view()));
}

float Preferences::getFloat(const String& name, float defaultValue) const
{
    auto bytes = store.readBinary(name.view());
    if (!bytes)
        return defaultValue;
    // A shorter value leaves the missing bytes zero.
    unsigned char buffer[4] = {0, 0, 0, 0};
    if (!bytes->empty())
        std::memcpy(buffer, bytes->data(), std::min<std::size_t>(4, bytes->size()));
    float v;
    std::memcpy(&v, buffer, 4);
    return v;
}

bool Preferences::setFloat(const String& name, float value)
{
    unsigned char buffer[4];
    std::memcpy(buffer, &value, 4);
    return finishWrite(name, store.writeBinary(name.view(), buffer, 4));
}

bool Preferences::getBool(const String& name, bool defaultValue) const
{
    if (auto w = store.readDWord(name.view()))
        return *w != 0;
    return defaultValue;
}

bool Preferences::setBool(const String& name, bool value)
{
    return finishWrite(name, store.writeDWord(name.view(), value ? 1u : 0u));
}

int Preferences::getInt(const String& name, int defaultValue) const
{
    if (auto w = store.readDWord(name.view()))
        return static_cast<int>(*w);
    return defaultValue;
}

bool Preferences::setInt(const String& name, int value)
{
    return finishWrite(name, store.writeDWord(name.view(), static_cast<std::uint32_t>(value)));
}

unsigned Preferences::getUInt(const String& name, unsigned defaultValue) const
{
    if (auto w = store.readDWord(name.view()))
        return *w;
    return defaultValue;
}

bool Preferences::setUInt(const String& name, unsigned value)
{
    return finishWrite(name, store.writeDWord(name.view(), value));
}

void Preferences::getBinary(const String& name, std::vector<std::uint8_t>& bytes) const
{
    if (auto b = store.readBinary(name.view()))
        bytes = std::move(*b);
    else
        bytes.clear();
}

bool Preferences::setBinary(const String& name, const std::vector<std::uint8_t>& bytes)
{
    return finishWrite(name, store.writeBinary(name.view(), bytes.data(), bytes.size()));
}

void Preferences::getValueNames(std::vector<String>& names) const
{
    names.clear();
    for (auto& n : store.getValueNames())
        names.push_back(String(n));
}

std::unique_ptr<Preferences>& Preferences::instanceHolder()
{
    static std::unique_ptr<Preferences> holder;
    return holder;
}

void Preferences::create(const String& companyDomain, const String& productName)
{
    std::lock_guard<std::mutex> g(creationLock);
    auto& holder = instanceHolder();
    if (holder)
        return;
    holder = std::make_unique<Preferences>(String("SOFTWARE\\%1\\%2").arg(companyDomain).arg(productName));
    sharedInstance.store(holder.get(), std::memory_order_release);
}

Preferences* Preferences::instance() noexcept
{
    return sharedInstance.load(std::memory_order_acquire);
}

} // namespace zeq
