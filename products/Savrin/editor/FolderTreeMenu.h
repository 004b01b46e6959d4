#pragma once

#include "utils/files/Path.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>

namespace zeq
{

// A popup menu of the files below a folder: one sub-menu per sub-folder, one item per file that
// passes the extension filter, the folders and the file of the current path ticked. Remembers
// the file of every item id.
class FolderTreeMenu
{
public:
    // Item ids count up from firstId.
    FolderTreeMenu(const Path& currentPath, int firstId);

    // Adds the tree below folder to menu. filter: ";"-separated extensions with their dot
    // (".wav;.aif"), compared in lower case; ".*" takes every file. Names beginning with "." are
    // left out.
    void addFolder(juce::PopupMenu& menu, const Path& folder, const juce::String& filter);

    // The file of an item id; a null Path for ids the menu does not hold.
    Path pathForId(int id) const;

private:
    bool accepts(const Path& file, const juce::StringArray& extensions) const;

    Path current;
    int nextId;
    std::map<int, Path> files;
};

} // namespace zeq
