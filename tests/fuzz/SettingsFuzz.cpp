// The per-user settings over arbitrary bytes: the store's file (decoded in memory, and read back
// through the store from its place), the search-folder list stored as text, and the user's
// favourite folders, which mount volumes. A decoded file encodes to bytes that decode the same; a
// search-folder list written and read again keeps its entries; every favourite mounted is
// unmounted again after each input. The settings folder is the target's scratch folder.
#include "support/FuzzScratch.h"
#include "support/FuzzSeeds.h"
#include "utils/files/SearchPaths.h"
#include "utils/files/VFSHolder.h"
#include "utils/files/Volume.h"
#include "utils/platform/SettingsStore.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{

const char* const company = "ZEQ Fuzz";
const char* const product = "Settings";

zeq::SettingsStore& store()
{
    static zeq::SettingsStore s("SOFTWARE\\ZEQ Fuzz\\Settings");
    return s;
}

std::string storeFile(const std::vector<std::pair<std::string, zeq::SettingsStore::Value>>& values)
{
    const std::vector<std::uint8_t> bytes = zeq::SettingsStore::encode(values);
    return std::string(bytes.begin(), bytes.end());
}

zeq::SettingsStore::Value value(zeq::SettingsStore::ValueType type, const std::string& bytes)
{
    return {type, std::vector<std::uint8_t>(bytes.begin(), bytes.end())};
}

void writeStoreFile(const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(store().getFile(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void unmountFavourites()
{
    std::vector<zeq::Path> roots;
    VFSHolder::instance()->listRootPaths(roots);
    for (const zeq::Path& root : roots)
        if (zeq::Volume* v = VFSHolder::instance()->findVolume(root); v != nullptr && v->isSaved())
            VFSHolder::instance()->unmount(v);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    const std::string folder = zeq::fuzz::scratchFolder("Settings").string();
    ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    std::filesystem::create_directories(store().getFile().parent_path());
    VFSHolder::instance()->mountDrives();
    using Type = zeq::SettingsStore::ValueType;
    const std::string favourites = "<Folders><Folder Name=\"Samples\" Path=\"" + folder +
                                   "\"/><DiskImage Name=\"Bank\" Path=\"/nowhere/bank.dat\"/>"
                                   "<Folder Name=\"Samples\" Path=\"$Samples/x\"/><Other/></Folders>";
    const std::string searchPaths = zeq::SearchPaths::toText({{zeq::String(folder.c_str()), true, false, true, false},
                                                              {zeq::String("/lib/banks"), false}})
                                        .toStdString();
    zeq::fuzz::writeSeeds(
        *argc, *argv,
        {{"store", storeFile({{"Folders", value(Type::String, favourites)},
                              {"SoundBanksFolders", value(Type::String, searchPaths)},
                              {"Gain", value(Type::Binary, std::string("\0\0\x80\x3f", 4))},
                              {"Count", value(Type::DWord, std::string("\x07\0\0\0", 4))}})},
         {"favourites", favourites},
         {"search-paths", searchPaths},
         {"legacy-search-paths", "/a/b;;C:/banks;relative"}});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<std::uint8_t> bytes(data, data + size);
    if (const auto decoded = zeq::SettingsStore::decode(bytes))
    {
        const auto again = zeq::SettingsStore::decode(zeq::SettingsStore::encode(*decoded));
        if (!again || again->size() != decoded->size())
            zeq::fuzz::fail("a decoded settings file does not decode again");
        for (std::size_t i = 0; i < decoded->size(); ++i)
            if ((*again)[i].first != (*decoded)[i].first || (*again)[i].second.type != (*decoded)[i].second.type ||
                (*again)[i].second.data != (*decoded)[i].second.data)
                zeq::fuzz::fail("a settings value changed on its way through the encoder");
    }
    // The same bytes as the store's file, read through the store.
    writeStoreFile(bytes);
    for (const std::string& name : store().getValueNames())
        store().read(name);

    // As a text value reads: up to its first zero byte.
    const std::string bytesText(reinterpret_cast<const char*>(data), size);
    const zeq::String text(bytesText.substr(0, bytesText.find('\0')));
    const std::vector<zeq::SearchPathEntry> entries = zeq::SearchPaths::fromText(text);
    std::vector<zeq::SearchPathEntry> back;
    if (!zeq::SearchPaths::parse(zeq::SearchPaths::toText(entries), back) || back.size() != entries.size())
        zeq::fuzz::fail("a search-folder list written and read again lost entries");

    // The text as the favourite folders (the file written directly: a store write waits for the disk).
    writeStoreFile(zeq::SettingsStore::encode({{"Folders", value(zeq::SettingsStore::ValueType::String, text.toStdString())}}));
    VFSHolder::instance()->loadFavorites(zeq::String(company), zeq::String(product));
    unmountFavourites();
    return 0;
}
