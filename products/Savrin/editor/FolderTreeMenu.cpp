/*
 * Fills a popup menu by walking a folder depth first and records the path behind each item id. One
 * id counter and one file table serve the whole recursion, so pathForId can resolve a choice from
 * whichever sub-menu it came.
 */
#include "products/Savrin/editor/FolderTreeMenu.h"

#include <vector>

namespace zeq
{

FolderTreeMenu::FolderTreeMenu(const Path& currentPath, int firstId) : current(currentPath), nextId(firstId)
{
}

// The ".*" test comes first, so it also admits files with no extension; otherwise "Hit.WAV" passes
// a ".wav" filter because both sides are lowered.
bool FolderTreeMenu::accepts(const Path& file, const juce::StringArray& extensions) const
{
    const juce::String extension = file.extension().toJuce().toLowerCase();
    for (const juce::String& e : extensions)
        if (e == ".*" || (extension.isNotEmpty() && e == extension))
            return true;
    return false;
}

void FolderTreeMenu::addFolder(juce::PopupMenu& menu, const Path& folder, const juce::String& filter)
{
    juce::StringArray extensions;
    extensions.addTokens(filter.toLowerCase(), ";", "");
    extensions.removeEmptyStrings();

    std::vector<Path> entries;
    folder.list(entries);
    std::erase_if(entries, [](const Path& e) { return e.fileName().view().starts_with('.'); });
    Path::orderListing(entries, true, false);

    for (const Path& entry : entries)
    {
        if (!entry.info().isFolder)
            continue;
        juce::PopupMenu sub;
        // Sub-folders take their ids first: counting from 2, a sub-folder with three files uses 2
        // to 4 and the first file beside it gets 5.
        addFolder(sub, entry, filter);
        const Path name = entry.fileName();
        const std::string_view v = name.view();
        const juce::String shown = juce::String::fromUTF8(v.data(), int(v.substr(0, v.rfind('.')).size()));
        // The added slash keeps a folder "Tape" from being ticked when the current file lies in
        // "Tape 2".
        const bool ticked = current.startsWith(String(entry.toStdString() + "/"));
        menu.addSubMenu(shown, sub, true, nullptr, ticked);
    }
    for (const Path& entry : entries)
    {
        const PathInfo info = entry.info();
        if (info.isFolder || !info.isFile || !accepts(entry, extensions))
            continue;
        const int id = nextId++;
        files[id] = entry;
        menu.addItem(id, entry.fileNameWithoutExtension().toJuce(), true, current.startsWith(entry));
    }
}

Path FolderTreeMenu::pathForId(int id) const
{
    const auto found = files.find(id);
    return found != files.end() ? found->second : Path();
}

} // namespace zeq
