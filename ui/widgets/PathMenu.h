#pragma once

#include "utils/files/Path.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>

namespace zeq
{

// A popup menu made from a folder tree of any volume: each sub-folder a sub-menu, each matching
// file an item whose id maps back to its path. The item of the current file and the sub-menus
// leading to it are ticked. Message thread only; built, shown and asked once.
class PathMenu
{
public:
    using Filter = std::function<bool(Path&)>;

    // Accepts every entry.
    static const Filter acceptAll;
    // Leaves out entries whose name begins with '.'.
    static const Filter skipHidden;

    explicit PathMenu(const Path& currentPath);

    // Appends the folder's tree: sub-folders first (each a sub-menu, empty ones too), then the
    // files whose extension is in the ';'-separated list (".*" or an empty list: every file).
    // Entries in natural, case-insensitive order of their paths without extension, then of the
    // whole paths. Each file item takes nextId, which then counts up, depth first.
    void addFolder(int& nextId, const Path& folder, const String& extensions, const Filter& filter);

    // Adds other's menu as a sub-menu and takes over its id-to-path entries (ids already known
    // keep their paths).
    void addSubMenu(const juce::String& name, const PathMenu& other, bool enabled,
                    std::unique_ptr<juce::Drawable> icon = {});

    // The path of an item id; empty for an id that is not a file item (or 0, dismissed).
    Path getPath(int id) const;

    // Whether a file's extension matches a list as addFolder reads it.
    static bool matchesExtensions(const Path& file, const String& extensions);

    juce::PopupMenu menu;

private:
    void addFolderInto(juce::PopupMenu& target, int& nextId, const Path& folder, const String& extensions,
                       const Filter& filter);

    std::map<int, Path> paths;
    Path currentPath;
};

} // namespace zeq
