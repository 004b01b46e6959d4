/*
 * Provides the two kinds of volume the file tests run on. TempFolderTest gives each test a real
 * folder that can be mounted as a drive, while MemoryVolume answers listings and reads from maps,
 * with a fixed entry order that a host file system would not promise. Both are reached through the
 * one shared VFSHolder, so it has to be reset around each test or mounted volumes would leak into
 * the next.
 */
#pragma once

#include "utils/files/NativeFS.h"
#include "utils/files/Path.h"
#include "utils/files/VFSHolder.h"
#include "utils/files/Volume.h"
#include "utils/xml/Streams.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace filestest
{

using zeq::Path;
using zeq::String;

inline std::string str(const zeq::String& s)
{
    return s.toStdString();
}

// Starts every test with an empty volume table.
inline void resetHolder()
{
    delete VFSHolder::instance();
}

// A fresh host folder per test, removed afterwards; the holder is emptied before and after.
class TempFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        resetHolder();
        // createTempFile only picks an unused name; the folder itself has to be created.
        root = juce::File::createTempFile("zeqfiles");
        root.createDirectory();
        host = Path(root.getFullPathName().toRawUTF8());
    }
    void TearDown() override
    {
        // The volumes go before the folder they are mounted over.
        resetHolder();
        root.deleteRecursively();
    }

    void writeFile(const std::string& relative, const std::string& content) const
    {
        const juce::File f = root.getChildFile(relative);
        f.getParentDirectory().createDirectory();
        // On failure ASSERT_TRUE leaves only this helper; the calling test runs on.
        ASSERT_TRUE(f.replaceWithData(content.data(), content.size()));
    }
    void makeFolder(const std::string& relative) const { root.getChildFile(relative).createDirectory(); }
    std::string readFile(const std::string& relative) const
    {
        // A missing file reads as empty text too.
        return root.getChildFile(relative).loadFileAsString().toStdString();
    }

    // Mounts a drive volume named name over the temporary folder.
    zeq::NativeFS* mountDrive(const char* name)
    {
        // With the name "C:", the host file lib/x.wav under root becomes "C:/lib/x.wav".
        auto* v = new zeq::NativeFS(String(name), host, 3);
        EXPECT_TRUE(VFSHolder::instance()->mount(v));
        return v;
    }

    juce::File root;
    Path host;
};

// A volume held in memory, listing entries in the order they were added; dot names included.
class MemoryVolume : public zeq::Volume
{
public:
    explicit MemoryVolume(const char* volumeName, zeq::VolumeKind k = zeq::VolumeKind::DiskImage)
        : Volume(String(volumeName), Path(volumeName), k, 0, 0, 0, true)
    {
        // The volume's root has the key "", so it can be listed before anything is added.
        folders.insert("");
    }

    // Give p without a trailing slash, since only lookups trim it. Adding "a/b/c" first adds "a",
    // then "a/b"; a repeated folder is not listed twice.
    void addFolder(const std::string& p)
    {
        addParents(p);
        if (folders.insert(p).second)
            order[parentOf(p)].push_back(p);
    }
    void addFile(const std::string& p, const std::string& content = "x")
    {
        addParents(p);
        // Adding an existing file again replaces its content but keeps its place in the listing.
        if (!files.count(p))
            order[parentOf(p)].push_back(p);
        files[p] = content;
    }

    void list(const Path& p, std::vector<Path>& out) override
    {
        // For an unknown folder, or the path of a file, nothing is appended; out is never cleared.
        const std::string key = trim(p.toStdString());
        if (!folders.count(key))
            return;
        for (const std::string& entry : order[key])
            out.push_back(rootPath().child(Path(p)).child(Path(nameOf(entry).c_str())));
    }
    zeq::PathInfo info(const Path& p) override
    {
        const std::string key = trim(p.toStdString());
        if (folders.count(key))
            return {true, true, false, true};
        if (files.count(key))
            return {true, false, true, true};
        return {false, false, false, true};
    }
    zeq::InputStream* createInputStream(const Path& p) override
    {
        const auto it = files.find(trim(p.toStdString()));
        if (it == files.end())
            return nullptr;
        // The memory stream keeps its own copy of the bytes, so later changes to the map do not
        // affect it.
        return new zeq::DefaultInputStream(
            new juce::MemoryInputStream(it->second.data(), it->second.size(), true), true);
    }
    // Writing, creating and deleting are refused: the content changes only through addFolder and
    // addFile.
    zeq::OutputStream* createOutputStream(const Path&, bool) override { return nullptr; }
    bool createFolder(const Path&, bool) override { return false; }
    bool deleteFile(const Path&, bool) override { return false; }

private:
    static std::string trim(std::string s)
    {
        // Makes "sub/" and "sub" the same key and turns "/" into the root's "".
        while (!s.empty() && s.back() == '/')
            s.pop_back();
        return s;
    }
    static std::string parentOf(const std::string& p)
    {
        const auto slash = p.rfind('/');
        return slash == std::string::npos ? std::string() : p.substr(0, slash);
    }
    static std::string nameOf(const std::string& p)
    {
        const auto slash = p.rfind('/');
        return slash == std::string::npos ? p : p.substr(slash + 1);
    }
    void addParents(const std::string& p)
    {
        const std::string parent = parentOf(p);
        // Ends the recursion with addFolder at the top level.
        if (!parent.empty())
            addFolder(parent);
    }

    std::set<std::string> folders;
    std::map<std::string, std::string> files;
    // Maps each folder to the full paths of its direct entries in the order added, which the
    // sorted containers above would lose.
    std::map<std::string, std::vector<std::string>> order;
};

} // namespace filestest
