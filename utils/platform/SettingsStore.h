#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zeq
{

// A per-user store of typed named values under a backslash-separated key path, the stand-in
// for the registry. Each key path is one file under $XDG_CONFIG_HOME (default ~/.config).
// Nothing is cached: every read goes to the file, every write replaces it atomically
// (temporary file + rename) under an advisory file lock, so threads and processes sharing a
// key never lose each other's writes or see half-written files.
class SettingsStore
{
public:
    // Value kinds stay apart: reading a value as another kind finds nothing.
    enum class ValueType : std::uint8_t
    {
        String = 1, // UTF-8 bytes
        Binary = 3, // raw bytes (floats are stored as 4 raw bytes)
        DWord = 4,  // one 32-bit word, little-endian (int, unsigned, bool)
    };

    struct Value
    {
        ValueType type = ValueType::Binary;
        std::vector<std::uint8_t> data;
    };

    explicit SettingsStore(std::string keyPath);

    const std::string& getKeyPath() const noexcept { return keyPath; }

    // The folder all key files live in: $XDG_CONFIG_HOME when it is an absolute path, else
    // $HOME/.config.
    static std::filesystem::path rootFolder();
    // The file that holds this key path's values.
    std::filesystem::path getFile() const;

    bool keyExists() const;
    std::optional<Value> read(std::string_view name) const;
    std::optional<std::string> readString(std::string_view name) const;
    std::optional<std::uint32_t> readDWord(std::string_view name) const;
    std::optional<std::vector<std::uint8_t>> readBinary(std::string_view name) const;

    // Creates the key when needed. Returns false when the value could not be stored; the
    // stored values are then unchanged.
    bool write(std::string_view name, ValueType type, const void* data, std::size_t size);
    bool writeString(std::string_view name, std::string_view text);
    bool writeDWord(std::string_view name, std::uint32_t value);
    bool writeBinary(std::string_view name, const void* data, std::size_t size);

    // Names of every value in the order they were first written; empty when the key is absent.
    std::vector<std::string> getValueNames() const;

    // File encoding, exposed for the tests of corrupt files.
    static std::vector<std::uint8_t> encode(const std::vector<std::pair<std::string, Value>>& values);
    static std::optional<std::vector<std::pair<std::string, Value>>>
    decode(const std::vector<std::uint8_t>& bytes);

private:
    using Entries = std::vector<std::pair<std::string, Value>>;
    std::optional<Entries> load() const;
    template <typename Edit> bool modify(Edit&& edit);

    std::string keyPath;
};

} // namespace zeq
