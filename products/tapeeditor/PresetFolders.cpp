/*
 * Finds preset folders on disk and walks their trees for files with a given extension. A step from
 * the current preset first settles which tree it lies in, then moves file by file through that
 * tree; outside both trees it falls back to the depth-first search for a first preset. An empty
 * Path means that nothing was found.
 */
#include "products/tapeeditor/PresetFolders.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace zeq
{

Path userDocumentsFolder()
{
    const juce::File documents = juce::File::getSpecialLocation(juce::File::userDocumentsDirectory);
    return Path(String::fromJuce(documents.getFullPathName()));
}

Path userPresetFolder(const char* product, bool tape)
{
    return userDocumentsFolder().child(
        Path(String("ZEQ/%1/%2/").arg(product).arg(tape ? "Tape User Presets" : "User Presets")));
}

bool ensureFolderExists(const Path& folder)
{
    if (folder.info().isFolder)
        return true;
    return folder.createFolder(true);
}

namespace
{

bool isHiddenName(const Path& entry)
{
    return entry.fileName().view().starts_with('.');
}

bool hasExactExtension(const Path& file, const String& extension)
{
    return file.extension() == extension;
}

} // namespace

Path firstPresetFile(const Path& folder, const String& extension)
{
    std::vector<Path> entries;
    folder.list(entries);
    Path::orderListing(entries, true, false);
    for (const Path& entry : entries)
    {
        if (isHiddenName(entry))
            continue;
        const PathInfo info = entry.info();
        if (info.isFolder)
        {
            // A sub-folder without a match does not end the search; the loop goes on with the next
            // entry. A folder whose own name carries the extension is entered, not returned.
            Path inside = firstPresetFile(entry, extension);
            if (!inside.isEmpty())
                return inside;
        }
        else if (hasExactExtension(entry, extension))
            return entry;
    }
    return Path();
}

Path adjacentPresetFile(const Path& current, const Path& factoryFolder, const Path& userFolder,
                        const String& extension, bool backwards)
{
    // Stays null when current is empty or lies in neither tree. The factory tree is tested first.
    const Path* root = nullptr;
    if (!current.isEmpty() && !factoryFolder.isEmpty() && current.indexOf(factoryFolder.c_str()))
        root = &factoryFolder;
    else if (!current.isEmpty() && !userFolder.isEmpty() && current.indexOf(userFolder.c_str()))
        root = &userFolder;
    if (root == nullptr)
    {
        Path first = firstPresetFile(factoryFolder, extension);
        return first.isEmpty() ? firstPresetFile(userFolder, extension) : first;
    }
    // Every step starts at the last file found, so other files are stepped over.
    Path at = current;
    // Bounds the walk: after 100000 files without a match the result is empty.
    for (int guard = 0; guard < 100000; ++guard)
    {
        Path found;
        const bool stepped = backwards ? at.findPreviousFile(found, *root, true, true)
                                       : at.findNextFile(found, *root, true, true);
        // A step that returns its own starting point would repeat until the guard ran out, so it
        // counts as the end of the tree.
        if (!stepped || found.isEmpty() || found == at)
            return Path();
        if (hasExactExtension(found, extension))
            return found;
        at = found;
    }
    return Path();
}

} // namespace zeq
