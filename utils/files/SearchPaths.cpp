/*
 * Turns the stored folder list into entries and back, and lets the user edit those entries in a
 * table that is its own model. The constructor loads the entries, cell components change them in
 * memory, and the destructor writes them out, so edits reach the settings store only when the
 * table is destroyed. Each cell component carries its row in its properties, and the two callbacks
 * use that to find the entry. Whatever changes the number of entries must therefore call
 * updateContent, which stamps the components again.
 */
#include "utils/files/SearchPaths.h"

#include "utils/prefs/Preferences.h"
#include "utils/xml/XmlHelpers.h"

#include <tinyxml2.h>

#include <algorithm>

namespace zeq
{

namespace
{

// The row background, filled at alpha 0.15 on odd rows and 0.2 on even ones.
const juce::Colour searchPathsRowColour(0xff8a9bb0);

// The stored form writes "true"/"false"; older lists may hold numbers. Both read back.
bool readFlag(const tinyxml2::XMLElement* e, const char* name, bool defaultValue)
{
    // Numbers are tried first: 0 is false and any other number, such as 2, is true. A missing or
    // unreadable attribute ends at defaultValue.
    if (const auto number = getOptionalIntAttribute(e, name))
        return *number != 0;
    bool flag = defaultValue;
    if (e->QueryBoolAttribute(name, &flag) == tinyxml2::XML_SUCCESS)
        return flag;
    return defaultValue;
}

juce::String toJuce(const String& s)
{
    return juce::String::fromUTF8(s.c_str(), (int)s.length());
}

} // namespace

// Both failure returns come before the first push_back, so out is untouched when the result is
// false and fromText can fill the same vector from the legacy form. Entries without a path are
// dropped, yet the document still counts as read.
bool SearchPaths::parse(const String& text, std::vector<SearchPathEntry>& out)
{
    tinyxml2::XMLDocument doc;
    if (doc.Parse(text.c_str(), text.length()) != tinyxml2::XML_SUCCESS)
        return false;
    const tinyxml2::XMLElement* root = doc.FirstChildElement("SearchPaths");
    if (root == nullptr)
        return false;
    for (const tinyxml2::XMLElement* f = root->FirstChildElement("folder"); f != nullptr;
         f = f->NextSiblingElement("folder"))
    {
        SearchPathEntry entry;
        entry.path = String(f->Attribute("path"));
        entry.recursive = readFlag(f, "recursive", false);
        entry.indexed = readFlag(f, "indexed", true);
        entry.automount = readFlag(f, "automount", true);
        entry.needsToBeIndexed = readFlag(f, "needsToBeIndexed", true);
        if (!entry.path.isEmpty())
            out.push_back(entry);
    }
    return true;
}

// A well-formed document with no folders returns an empty list here and is not tried as legacy
// text. In the legacy form "/a;;/b" gives two entries, /a and /b, both with the default flags of
// SearchPathEntry.
std::vector<SearchPathEntry> SearchPaths::fromText(const String& text)
{
    std::vector<SearchPathEntry> result;
    if (parse(text, result))
        return result;
    std::vector<String> pieces;
    text.split(';', pieces);
    for (const String& piece : pieces)
    {
        if (piece.isEmpty())
            continue;
        SearchPathEntry entry;
        entry.path = piece;
        result.push_back(entry);
    }
    return result;
}

String SearchPaths::toText(const std::vector<SearchPathEntry>& list)
{
    // The document owns every element made by NewElement, so nothing is freed by hand.
    tinyxml2::XMLDocument doc;
    tinyxml2::XMLElement* root = doc.NewElement("SearchPaths");
    doc.InsertEndChild(root);
    for (const SearchPathEntry& entry : list)
    {
        tinyxml2::XMLElement* f = doc.NewElement("folder");
        f->SetAttribute("path", entry.path.c_str());
        f->SetAttribute("recursive", entry.recursive ? "true" : "false");
        f->SetAttribute("indexed", entry.indexed ? "true" : "false");
        // The table has no column for this flag; writing it here is what carries it unchanged
        // through a load and save.
        f->SetAttribute("needsToBeIndexed", entry.needsToBeIndexed ? "true" : "false");
        f->SetAttribute("automount", entry.automount ? "true" : "false");
        root->InsertEndChild(f);
    }
    tinyxml2::XMLPrinter printer(nullptr, false, 0);
    doc.Print(&printer);
    return String(printer.CStr());
}

std::vector<SearchPathEntry> SearchPaths::load(const String& valueName)
{
    Preferences* prefs = Preferences::instance();
    if (prefs == nullptr)
        return {};
    return fromText(prefs->getString(valueName, String("")));
}

void SearchPaths::save(const String& valueName, const std::vector<SearchPathEntry>& list)
{
    if (Preferences* prefs = Preferences::instance())
        prefs->setString(valueName, toText(list));
}

// The TableListBox base receives this as its model before entries is constructed. The
// updateContent at the end builds the rows once the list and the columns both exist.
SearchPaths::SearchPaths(const String& name)
    : juce::TableListBox(juce::String(), this), valueName(name), entries(load(name))
{
    auto& header = getHeader();
    header.addColumn("search path", pathColumn, 370, 150, -1, juce::TableHeaderComponent::defaultFlags);
    // Only the visible flag is set, so these columns cannot be resized, dragged or sorted. The
    // order of the addColumn calls sets the display order, which differs from the order of the
    // ids.
    const int fixed = juce::TableHeaderComponent::visible;
    header.addColumn("indexed", indexedColumn, 60, 60, 60, fixed);
    header.addColumn("recursive", recursiveColumn, 60, 60, 60, fixed);
    header.addColumn("automount", automountColumn, 80, 80, 80, fixed);
    header.addColumn(juce::String(), deleteColumn, 30, 30, 30, fixed);
    updateContent();
}

SearchPaths::~SearchPaths()
{
    save(valueName, entries);
}

int SearchPaths::getNumRows()
{
    // The extra row is the blank one for adding a folder: with 3 entries there are 4 rows, and row
    // 3 is blank.
    return (int)entries.size() + 1;
}

void SearchPaths::paintRowBackground(juce::Graphics& g, int rowNumber, int, int, bool)
{
    g.fillAll(searchPathsRowColour.withAlpha(rowNumber % 2 != 0 ? 0.15f : 0.2f));
}

// Nothing is drawn because the cell contents are child components from refreshComponentForCell;
// the model interface still demands the method.
void SearchPaths::paintCell(juce::Graphics&, int, int, int, int, bool) {}

// JUCE hands over the component the cell held before, and this method must either return it or
// delete it. Reused components may last have served another row, so content and properties are set
// again on every call.
juce::Component* SearchPaths::refreshComponentForCell(int row, int columnId, bool, juce::Component* existing)
{
    const bool existingRow = row >= 0 && row < (int)entries.size();

    if (columnId == pathColumn)
    {
        auto* chooser = dynamic_cast<juce::FilenameComponent*>(existing);
        if (chooser == nullptr)
        {
            delete existing;
            chooser =
                new juce::FilenameComponent("Path", juce::File(), false, true, false, "*", juce::String(),
                                            "Click ... to add a new Soundbank folder location");
            chooser->addListener(this);
        }
        // juce::File expects an absolute path, so a stored relative path shows as an empty chooser
        // while its entry keeps the text. Suppressing the notification stops this refresh from
        // coming back through filenameComponentChanged as if the user had chosen something.
        const juce::String current = existingRow ? toJuce(entries[(size_t)row].path) : juce::String();
        chooser->setCurrentFile(juce::File::isAbsolutePath(current) ? juce::File(current) : juce::File(),
                                false, juce::dontSendNotification);
        chooser->getProperties().set("index", row);
        return chooser;
    }

    // The blank row has a chooser but no flags or delete button, since there is no entry behind it
    // yet.
    if (!existingRow || columnId < deleteColumn || columnId > automountColumn)
    {
        delete existing;
        return nullptr;
    }

    auto* button = dynamic_cast<juce::Button*>(existing);
    const bool wantToggle = columnId != deleteColumn;
    // A ToggleButton is also a Button, so the first cast alone would accept a toggle in the delete
    // column. The comparison replaces a component of the wrong kind.
    if (button == nullptr || (dynamic_cast<juce::ToggleButton*>(button) != nullptr) != wantToggle)
    {
        delete existing;
        if (wantToggle)
            button = new juce::ToggleButton();
        else
            button = new juce::TextButton("X");
        button->addListener(this);
    }
    const SearchPathEntry& entry = entries[(size_t)row];
    switch (columnId)
    {
    case recursiveColumn:
        button->setTooltip("When enabled, the folder will be scanned recursively (subfolders hierarchy). "
                           "Use it with AutoMount");
        button->setToggleState(entry.recursive, juce::dontSendNotification);
        break;
    case indexedColumn:
        button->setTooltip("When enabled, the folder will be available in the browser search");
        button->setToggleState(entry.indexed, juce::dontSendNotification);
        break;
    case automountColumn:
        button->setTooltip(
            "When enabled, all iso/zfb available in this directory will be mounted at startup");
        button->setToggleState(entry.automount, juce::dontSendNotification);
        break;
    default:
        button->setTooltip("Delete this entry");
        break;
    }
    button->getProperties().set("row", row);
    button->getProperties().set("col", columnId);
    return button;
}

// Erasing shifts the later rows down, so row numbers held by components are stale until the caller
// runs updateContent.
void SearchPaths::removeEmptyEntries()
{
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [](const SearchPathEntry& e) { return e.path.isEmpty(); }),
                  entries.end());
}

void SearchPaths::filenameComponentChanged(juce::FilenameComponent* component)
{
    const int row = component->getProperties()["index"];
    // An empty choice reads back as the working folder from the component: test its text instead.
    const bool none = component->getCurrentFileText().isEmpty();
    const String path(none ? "" : component->getCurrentFile().getFullPathName().toRawUTF8());
    if (row >= 0 && row < (int)entries.size())
    {
        // Only the path changes, so the flags of the row survive a new choice. Clearing the path
        // removes the entry.
        entries[(size_t)row].path = path;
        if (path.isEmpty())
        {
            removeEmptyEntries();
            updateContent();
        }
    }
    else if (row == (int)entries.size() && !path.isEmpty())
    {
        // A choice in the blank row becomes a new entry with default flags. With 2 entries, row 2
        // turns into the third entry and updateContent adds row 3 as the new blank.
        SearchPathEntry entry;
        entry.path = path;
        entries.push_back(entry);
        updateContent();
    }
}

void SearchPaths::buttonClicked(juce::Button* button)
{
    const int row = button->getProperties()["row"];
    const int col = button->getProperties()["col"];
    // A missing property converts to 0, which is a valid row but no column id, so the col test
    // rejects a button that was never stamped.
    if (row < 0 || row >= (int)entries.size() || col <= 0)
        return;
    SearchPathEntry& entry = entries[(size_t)row];
    switch (col)
    {
    case deleteColumn:
        // Deletion marks the entry by emptying its path and lets removeEmptyEntries erase it. The
        // entry reference must not be used after that call.
        entry.path = String("");
        removeEmptyEntries();
        updateContent();
        break;
    case recursiveColumn:
        entry.recursive = button->getToggleState();
        break;
    case indexedColumn:
        entry.indexed = button->getToggleState();
        break;
    case automountColumn:
        entry.automount = button->getToggleState();
        break;
    default:
        break;
    }
}

} // namespace zeq
