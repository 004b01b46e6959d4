#pragma once

#include "utils/text/String.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace zeq
{

// One folder in which the loaders look for sound-bank files that are not where a document says.
struct SearchPathEntry
{
    String path;
    bool recursive = false;
    bool indexed = true;
    bool needsToBeIndexed = true;
    bool automount = true;

    bool operator==(const SearchPathEntry& other) const
    {
        return path == other.path && recursive == other.recursive && indexed == other.indexed &&
               needsToBeIndexed == other.needsToBeIndexed && automount == other.automount;
    }
};

// The user's search-path list, stored as one settings value ("SoundBanksFolders"), and the table
// through which an application edits it.
class SearchPaths : public juce::TableListBoxModel,
                    public juce::TableListBox,
                    public juce::FilenameComponentListener,
                    public juce::Button::Listener
{
public:
    // Reads the list from the process-wide settings store (empty without one).
    static std::vector<SearchPathEntry> load(const String& valueName);
    // Writes the list to the process-wide settings store.
    static void save(const String& valueName, const std::vector<SearchPathEntry>& entries);
    // True when the text is a "SearchPaths" document; appends its entries.
    static bool parse(const String& text, std::vector<SearchPathEntry>& out);
    // The whole stored-form reading: the document, or else the legacy ';' list.
    static std::vector<SearchPathEntry> fromText(const String& text);
    static String toText(const std::vector<SearchPathEntry>& entries);

    // Loads the list of that value; the destructor saves it back.
    explicit SearchPaths(const String& valueName);
    ~SearchPaths() override;

    const std::vector<SearchPathEntry>& getEntries() const noexcept { return entries; }

    // TableListBoxModel
    int getNumRows() override;
    void paintRowBackground(juce::Graphics& g, int rowNumber, int width, int height,
                            bool rowIsSelected) override;
    void paintCell(juce::Graphics& g, int rowNumber, int columnId, int width, int height,
                   bool rowIsSelected) override;
    juce::Component* refreshComponentForCell(int rowNumber, int columnId, bool isRowSelected,
                                             juce::Component* existingComponentToUpdate) override;

    // FilenameComponentListener
    void filenameComponentChanged(juce::FilenameComponent* component) override;
    // Button::Listener
    void buttonClicked(juce::Button* button) override;

    enum ColumnIds
    {
        pathColumn = 1,
        deleteColumn = 2,
        recursiveColumn = 3,
        indexedColumn = 4,
        automountColumn = 5
    };

private:
    void removeEmptyEntries();

    String valueName;
    std::vector<SearchPathEntry> entries;
};

} // namespace zeq
