/*
 * Builds a popup menu by walking a folder tree depth first, noting the path behind each file item.
 * One id counter, passed by reference through the recursion, numbers the items, and the map filled
 * on the way turns a chosen id back into its path. Fill the menu, show it, then look up the id.
 */
#include "ui/widgets/PathMenu.h"

#include <vector>

namespace zeq
{

const PathMenu::Filter PathMenu::acceptAll = [](Path&)
{
    return true;
};

const PathMenu::Filter PathMenu::skipHidden = [](Path& entry)
{
    return !entry.fileName().view().starts_with('.');
};

PathMenu::PathMenu(const Path& current) : currentPath(current) {}

bool PathMenu::matchesExtensions(const Path& file, const String& extensions)
{
    if (extensions.isEmpty())
        return true;
    const String extension = file.extension().toLowerCase();
    std::vector<String> parts;
    extensions.split(';', parts);
    for (const String& part : parts)
    {
        if (part == ".*")
            return true;
        // A file without an extension matches only an empty list or ".*"; letter case is ignored
        // on both sides.
        if (!extension.isEmpty() && extension == part.toLowerCase())
            return true;
    }
    return false;
}

void PathMenu::addFolder(int& nextId, const Path& folder, const String& extensions, const Filter& filter)
{
    addFolderInto(menu, nextId, folder, extensions, filter);
}

void PathMenu::addFolderInto(juce::PopupMenu& target, int& nextId, const Path& folder,
                             const String& extensions, const Filter& filter)
{
    std::vector<Path> entries;
    folder.list(entries);
    Path::orderListing(entries, true, false);

    const bool fullNames = extensions.isEmpty();
    auto nameOf = [fullNames](const Path& entry)
    {
        return (fullNames ? entry.fileName() : entry.fileNameWithoutExtension()).toJuce();
    };
    const bool ticking = !currentPath.isEmpty();

    std::vector<Path> files;
    for (Path& entry : entries)
    {
        // Read before the filter runs, since the filter may change the entry.
        const bool isFolder = entry.info().isFolder;
        if (!filter(entry))
            continue;
        if (!isFolder)
        {
            files.push_back(entry);
            continue;
        }
        juce::PopupMenu sub;
        addFolderInto(sub, nextId, entry, extensions, filter);
        // The added slash stops mere name prefixes from ticking: with "a/Kick2/x.wav" current,
        // "a/Kick2" is ticked but "a/Kick" is not.
        const bool ticked = ticking && currentPath.startsWith(String(entry).append(String("/")));
        target.addSubMenu(nameOf(entry), sub, true, nullptr, ticked, 0);
    }
    // Files wait until the sub-folders are done: with nextId at 1 and two files in a sub-folder,
    // this folder's own start at 3.
    for (const Path& file : files)
    {
        if (!matchesExtensions(file, extensions))
            continue;
        const int id = nextId++;
        paths[id] = file;
        const bool ticked = ticking && currentPath.startsWith(file);
        target.addItem(id, nameOf(file), true, ticked);
    }
}

void PathMenu::addSubMenu(const juce::String& name, const PathMenu& other, bool enabled,
                          std::unique_ptr<juce::Drawable> icon)
{
    menu.addSubMenu(name, other.menu, enabled, std::move(icon), false, 0);
    // Ids must differ between the two menus, for instance by sharing one nextId: emplace keeps the
    // existing path of a repeated id.
    for (const auto& [id, path] : other.paths)
        paths.emplace(id, path);
}

Path PathMenu::getPath(int id) const
{
    auto it = paths.find(id);
    return it != paths.end() ? it->second : Path();
}

} // namespace zeq
