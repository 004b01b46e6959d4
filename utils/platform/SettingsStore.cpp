/*
 * Stores named, typed values in one binary file per key, below the user's configuration folder.
 * The key path is turned into a file name, and each read loads and decodes the whole file, with
 * nothing cached between calls. Each write goes through modify, which takes a lock file, reloads
 * the entries, edits them and replaces the settings file by a rename. Readers take no lock: the
 * rename lets them find either the old file or the new one, never a half-written one.
 */
#include "utils/platform/SettingsStore.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

namespace zeq
{

namespace
{

// Exactly eight bytes with no terminating zero, so sizeof gives the length that encode writes and
// decode compares.
constexpr char magic[8] = {'Z', 'E', 'Q', 'S', 'E', 'T', '1', '\n'};
// Files above this size count as unreadable; write also limits a name and a value to half of it
// each.
constexpr std::size_t maxFileSize = 64u * 1024u * 1024u;

// Keeps every component a plain file-name part: no separators, no "." or "..", nothing a
// shell or file manager would trip over.
std::string encodeComponent(std::string_view c)
{
    std::string out;
    for (std::size_t i = 0; i < c.size(); ++i)
    {
        const auto ch = static_cast<unsigned char>(c[i]);
        // A dot is plain except in first place, so ".." becomes "%2E." and cannot climb out of the
        // folder. The percent sign is escaped as well, which keeps different components from
        // encoding to the same text.
        const bool plain = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
                           ch == ' ' || ch == '_' || ch == '-' || (ch == '.' && i != 0);
        if (plain)
        {
            out += static_cast<char>(ch);
        }
        else
        {
            static const char hex[] = "0123456789ABCDEF";
            out += '%';
            out += hex[ch >> 4];
            out += hex[ch & 15];
        }
    }
    return out;
}

// Writes the low byte first whatever the host's byte order: 258 becomes 2, 1, 0, 0.
void putU32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Needs pos to be at most in.size(), or the unsigned subtraction would wrap. On failure pos and v
// stay as they were.
bool getU32(const std::vector<std::uint8_t>& in, std::size_t& pos, std::uint32_t& v)
{
    if (in.size() - pos < 4)
        return false;
    v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<std::uint32_t>(in[pos + static_cast<std::size_t>(i)]) << (8 * i);
    pos += 4;
    return true;
}

// Checks a raw byte before it is cast to ValueType.
bool validType(std::uint8_t t)
{
    return t == static_cast<std::uint8_t>(SettingsStore::ValueType::String) ||
           t == static_cast<std::uint8_t>(SettingsStore::ValueType::Binary) ||
           t == static_cast<std::uint8_t>(SettingsStore::ValueType::DWord);
}

// When nothing is returned, exists tells a missing file (false) from one that could not be opened,
// read or kept within the size limit (true).
std::optional<std::vector<std::uint8_t>> readWholeFile(const std::filesystem::path& file, bool& exists)
{
    exists = false;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
        if (errno != ENOENT && errno != ENOTDIR)
            exists = true; // there but unreadable
        return std::nullopt;
    }
    exists = true;
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[8192];
    for (;;)
    {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        bytes.insert(bytes.end(), buffer, buffer + n);
        // Checked after every block, so a file that grows while it is read is still stopped.
        if (bytes.size() > maxFileSize)
        {
            ::close(fd);
            return std::nullopt;
        }
    }
    ::close(fd);
    return bytes;
}

bool writeAll(int fd, const std::uint8_t* data, std::size_t size)
{
    while (size > 0)
    {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A write may take only part of the data; the loop goes on with the rest.
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Serialises writers of one key across threads and processes; released on destruction.
class FileLock
{
public:
    explicit FileLock(const std::filesystem::path& lockFile)
    {
        // Every FileLock opens the file for itself, and flock locks belong to the open file, so
        // two threads of one process exclude each other too.
        fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return;
        while (::flock(fd, LOCK_EX) != 0)
        {
            if (errno != EINTR)
            {
                ::close(fd);
                // Makes isLocked report the failure and keeps the destructor from closing the
                // descriptor again.
                fd = -1;
                return;
            }
        }
    }
    ~FileLock()
    {
        if (fd >= 0)
        {
            ::flock(fd, LOCK_UN);
            ::close(fd);
        }
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool isLocked() const noexcept { return fd >= 0; }

private:
    int fd = -1;
};

} // namespace

SettingsStore::SettingsStore(std::string path) : keyPath(std::move(path)) {}

std::filesystem::path SettingsStore::rootFolder()
{
    // A relative path is ignored here and for HOME, as it would make the location depend on the
    // working directory.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/')
        return std::filesystem::path(xdg);
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/')
    {
        if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr)
            home = pw->pw_dir;
    }
    if (home == nullptr || home[0] == '\0')
        home = "/tmp";
    return std::filesystem::path(home) / ".config";
}

// Splits the key path at backslashes and skips empty parts. The key A\B gives A/B.settings below
// the root folder, next to the key A in A.settings.
std::filesystem::path SettingsStore::getFile() const
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= keyPath.size())
    {
        std::size_t end = keyPath.find('\\', start);
        if (end == std::string::npos)
            end = keyPath.size();
        if (end > start)
            parts.push_back(encodeComponent(std::string_view(keyPath).substr(start, end - start)));
        start = end + 1;
    }
    // A key path with no parts still needs a file name; the encoder gives this one only for a
    // component that is a single zero byte.
    if (parts.empty())
        parts.push_back("%00");
    std::filesystem::path p = rootFolder();
    for (std::size_t i = 0; i + 1 < parts.size(); ++i)
        p /= parts[i];
    p /= parts.back() + ".settings";
    return p;
}

// Layout: the magic, a 32-bit count, then for each entry a type byte, the name length, the name,
// the data length and the data. One DWord entry named "ab" takes 8 + 4 + 1 + 4 + 2 + 4 + 4 = 27
// bytes.
std::vector<std::uint8_t> SettingsStore::encode(const Entries& values)
{
    std::vector<std::uint8_t> out(magic, magic + sizeof magic);
    putU32(out, static_cast<std::uint32_t>(values.size()));
    for (const auto& [name, value] : values)
    {
        out.push_back(static_cast<std::uint8_t>(value.type));
        putU32(out, static_cast<std::uint32_t>(name.size()));
        out.insert(out.end(), name.begin(), name.end());
        putU32(out, static_cast<std::uint32_t>(value.data.size()));
        out.insert(out.end(), value.data.begin(), value.data.end());
    }
    return out;
}

// Accepts only a complete, exact file: any short field, unknown type, repeated name or leftover
// byte rejects the whole of it, so callers never get part of a list.
std::optional<SettingsStore::Entries> SettingsStore::decode(const std::vector<std::uint8_t>& in)
{
    if (in.size() < sizeof magic + 4 || std::memcmp(in.data(), magic, sizeof magic) != 0)
        return std::nullopt;
    std::size_t pos = sizeof magic;
    std::uint32_t count = 0;
    if (!getU32(in, pos, count))
        return std::nullopt;
    Entries entries;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        if (pos >= in.size() || !validType(in[pos]))
            return std::nullopt;
        Value v;
        v.type = static_cast<ValueType>(in[pos++]);
        std::uint32_t nameLength = 0, dataLength = 0;
        // The length is compared with the bytes that remain rather than added to pos, so a huge
        // length cannot overflow the sum.
        if (!getU32(in, pos, nameLength) || in.size() - pos < nameLength)
            return std::nullopt;
        std::string name(in.begin() + static_cast<std::ptrdiff_t>(pos),
                         in.begin() + static_cast<std::ptrdiff_t>(pos + nameLength));
        pos += nameLength;
        if (!getU32(in, pos, dataLength) || in.size() - pos < dataLength)
            return std::nullopt;
        v.data.assign(in.begin() + static_cast<std::ptrdiff_t>(pos),
                      in.begin() + static_cast<std::ptrdiff_t>(pos + dataLength));
        pos += dataLength;
        // Lookups stop at the first match, so a second entry of the same name could never be
        // reached.
        for (const auto& e : entries)
            if (e.first == name)
                return std::nullopt;
        entries.emplace_back(std::move(name), std::move(v));
    }
    if (pos != in.size())
        return std::nullopt;
    return entries;
}

// Absent key: empty list. Unreadable or corrupt file: nullopt.
std::optional<SettingsStore::Entries> SettingsStore::load() const
{
    bool exists = false;
    auto bytes = readWholeFile(getFile(), exists);
    if (!bytes)
    {
        if (!exists)
            return Entries{};
        return std::nullopt;
    }
    return decode(*bytes);
}

bool SettingsStore::keyExists() const
{
    std::error_code ec;
    // The error code overload turns a failed check into false. The content is not looked at, so a
    // corrupt file still counts as an existing key.
    return std::filesystem::is_regular_file(getFile(), ec);
}

// A missing value, a missing key and an unreadable file all give nullopt.
std::optional<SettingsStore::Value> SettingsStore::read(std::string_view name) const
{
    auto entries = load();
    if (!entries)
        return std::nullopt;
    for (auto& e : *entries)
        if (e.first == name)
            return std::move(e.second);
    return std::nullopt;
}

std::optional<std::string> SettingsStore::readString(std::string_view name) const
{
    auto v = read(name);
    if (!v || v->type != ValueType::String)
        return std::nullopt;
    return std::string(v->data.begin(), v->data.end());
}

std::optional<std::uint32_t> SettingsStore::readDWord(std::string_view name) const
{
    auto v = read(name);
    if (!v || v->type != ValueType::DWord || v->data.size() != 4)
        return std::nullopt;
    std::size_t pos = 0;
    std::uint32_t word = 0;
    // Cannot fail, as the size was checked above.
    getU32(v->data, pos, word);
    return word;
}

std::optional<std::vector<std::uint8_t>> SettingsStore::readBinary(std::string_view name) const
{
    auto v = read(name);
    if (!v || v->type != ValueType::Binary)
        return std::nullopt;
    return std::move(v->data);
}

// The only path that changes the file. The lock is held from before the load until after the
// rename, so concurrent writers of one key do not lose each other's edits.
template <typename Edit> bool SettingsStore::modify(Edit&& edit)
{
    const std::filesystem::path file = getFile();
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec)
        return false;
    // The lock sits on a file of its own, because the rename below replaces the settings file and
    // a lock on that would stay with the old one.
    FileLock lock(std::filesystem::path(file).concat(".lock"));
    if (!lock.isLocked())
        return false;

    auto entries = load();
    if (!entries)
    {
        // A file we cannot parse is kept aside, not overwritten, and the key starts afresh.
        bool exists = false;
        // load gives nullopt for unreadable and for unparsable files alike; reading the bytes
        // again tells them apart.
        if (!readWholeFile(file, exists) && exists)
            return false; // there but unreadable: leave it alone
        // Replaces a .corrupt file kept from an earlier time.
        std::filesystem::rename(file, std::filesystem::path(file).concat(".corrupt"), ec);
        if (ec)
            return false;
        entries = Entries{};
    }
    edit(*entries);
    const std::vector<std::uint8_t> bytes = encode(*entries);

    // In the same folder as the target, since a rename cannot cross file systems. mkstemp fills in
    // the X characters in place, so tmp then holds the real name.
    std::string tmp = file.string() + ".XXXXXX";
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0)
        return false;
    // The data must reach the disk before the rename, or a crash could leave the final name on
    // incomplete content.
    bool ok = writeAll(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
    // close stands first so that it runs even when the write failed.
    ok = (::close(fd) == 0) && ok;
    if (ok)
        ok = ::rename(tmp.c_str(), file.c_str()) == 0;
    if (!ok)
        ::unlink(tmp.c_str());
    return ok;
}

// Refuses bad arguments before any file is touched. An existing value is replaced where it stands,
// type included, and a new name goes to the end.
bool SettingsStore::write(std::string_view name, ValueType type, const void* data, std::size_t size)
{
    if (!validType(static_cast<std::uint8_t>(type)) || size > maxFileSize / 2 ||
        name.size() > maxFileSize / 2)
        return false;
    if (type == ValueType::DWord && size != 4)
        return false;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    return modify(
        [&](Entries& entries)
        {
            Value v;
            v.type = type;
            // data may be null when size is 0, which stores an empty value.
            if (size > 0)
                v.data.assign(bytes, bytes + size);
            for (auto& e : entries)
                if (e.first == name)
                {
                    e.second = std::move(v);
                    return;
                }
            entries.emplace_back(std::string(name), std::move(v));
        });
}

bool SettingsStore::writeString(std::string_view name, std::string_view text)
{
    return write(name, ValueType::String, text.data(), text.size());
}

bool SettingsStore::writeDWord(std::string_view name, std::uint32_t value)
{
    // Low byte first, as getU32 expects: 0x01020304 is stored as 4, 3, 2, 1.
    const std::uint8_t b[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                               static_cast<std::uint8_t>(value >> 16),
                               static_cast<std::uint8_t>(value >> 24)};
    return write(name, ValueType::DWord, b, 4);
}

bool SettingsStore::writeBinary(std::string_view name, const void* data, std::size_t size)
{
    return write(name, ValueType::Binary, data, size);
}

// Names come in stored order; the list is also empty when the file cannot be read or decoded.
std::vector<std::string> SettingsStore::getValueNames() const
{
    std::vector<std::string> names;
    if (auto entries = load())
        for (auto& e : *entries)
            names.push_back(e.first);
    return names;
}

} // namespace zeq
