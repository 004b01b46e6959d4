/*
 * Checks how a list of search folders travels between its forms: text, the preferences store and
 * an editable table. Parsing accepts both an XML document and a plain semicolon list, and saving
 * writes the XML form under a name in the shared Preferences, which must exist before a save or
 * load. The editor test fills a named list, drives the table cells by hand and reads the list back
 * after the editor is destroyed. The last test is separate and covers walking a tree of named XML
 * nodes along a slash-separated path.
 */
#include "FilesTestSupport.h"

#include "utils/files/PathNode.h"
#include "utils/files/SearchPaths.h"
#include "utils/prefs/Preferences.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

using namespace filestest;
using zeq::SearchPathEntry;
using zeq::SearchPaths;

namespace
{

// The default flags equal what the parser gives a folder element with nothing but a path, so
// entry("/only") can stand for such an element in the expected lists.
SearchPathEntry entry(const char* path, bool recursive = false, bool indexed = true,
                      bool needsToBeIndexed = true, bool automount = true)
{
    return SearchPathEntry{String(path), recursive, indexed, needsToBeIndexed, automount};
}

// SearchPaths::save and load take just a value name and go through the shared instance, so call
// this before either of them.
zeq::Preferences& settings()
{
    zeq::Preferences::create(String("test.zeq"), String("SearchPathsTest"));
    return *zeq::Preferences::instance();
}

} // namespace

TEST(SearchPathsText, LegacyListAndDocuments)
{
    EXPECT_TRUE(SearchPaths::fromText(String("")).empty());
    EXPECT_TRUE(SearchPaths::fromText(String()).empty());
    // The semicolon at the end closes the second path and adds no empty third entry.
    EXPECT_EQ(SearchPaths::fromText(String("/a/b;/c/d;")),
              (std::vector<SearchPathEntry>{entry("/a/b"), entry("/c/d")}));

    // Two of the five children survive: "/x" with its flags read from 1 and 0, and "/only" with
    // defaults. A folder with a missing or empty path is dropped, and so is an element with
    // another tag.
    const char* doc = "<SearchPaths>"
                      "<folder path=\"/x\" recursive=\"1\" indexed=\"0\"/>"
                      "<folder recursive=\"1\"/>"
                      "<folder path=\"/only\"/>"
                      "<folder path=\"\"/>"
                      "<other path=\"/ignored\"/>"
                      "</SearchPaths>";
    std::vector<SearchPathEntry> parsed;
    EXPECT_TRUE(SearchPaths::parse(String(doc), parsed));
    EXPECT_EQ(parsed, (std::vector<SearchPathEntry>{entry("/x", true, false), entry("/only")}));

    std::vector<SearchPathEntry> none;
    // Valid XML with the wrong root is refused by parse, which leaves the output empty. fromText
    // then treats the same text as a plain list and cuts it at the semicolon, tags included.
    EXPECT_FALSE(SearchPaths::parse(String("<Other>/a;/b</Other>"), none));
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(SearchPaths::fromText(String("<Other>/a;/b</Other>")),
              (std::vector<SearchPathEntry>{entry("<Other>/a"), entry("/b</Other>")}));
}

TEST(SearchPathsText, StoredFormRoundTrips)
{
    const std::vector<SearchPathEntry> list{entry("/one", true, false, true, false),
                                            entry("/two", false, true, false, true), entry("$Vol/three")};
    const String text = SearchPaths::toText(list);
    EXPECT_NE(text.view().find("<SearchPaths>"), std::string_view::npos);
    // Flags are written as the words true and false, while the document in the test above used 1
    // and 0. The reader has to understand both spellings.
    EXPECT_NE(text.view().find(
                  "<folder path=\"/one\" recursive=\"true\" indexed=\"false\" needsToBeIndexed=\"true\" "
                  "automount=\"false\"/>"),
              std::string_view::npos)
        << str(text);
    EXPECT_EQ(SearchPaths::fromText(text), list);

    zeq::Preferences& prefs = settings();
    SearchPaths::save(String("SoundBanksFolders"), list);
    EXPECT_EQ(prefs.getString(String("SoundBanksFolders"), String()), text);
    EXPECT_EQ(SearchPaths::load(String("SoundBanksFolders")), list);
    // A name that was never saved loads as an empty list, not as an error.
    EXPECT_TRUE(SearchPaths::load(String("NoSuchValue")).empty());
}

TEST(SearchPathsEditor, TableEditsTheList)
{
    zeq::Preferences& prefs = settings();
    // createTempFile picks an unused name without creating anything, so the folder has to be made
    // separately.
    const juce::File folder = juce::File::createTempFile("zeqsearch");
    folder.createDirectory();
    // The list must be stored before the editor is built, because the editor is given just the
    // name to load from.
    SearchPaths::save(String("EditorList"), {entry("/first"), entry("/second")});
    {
        SearchPaths editor(String("EditorList"));
        editor.setSize(700, 300);
        // Two entries plus the extra row at the bottom for adding a folder make three.
        EXPECT_EQ(editor.getNumRows(), 3);
        EXPECT_EQ(editor.getHeader().getNumColumns(true), 5);
        EXPECT_EQ(editor.getHeader().getColumnName(SearchPaths::pathColumn), juce::String("search path"));
        EXPECT_EQ(editor.getHeader().getColumnWidth(SearchPaths::automountColumn), 80);

        auto* recursive =
            dynamic_cast<juce::ToggleButton*>(editor.getCellComponent(SearchPaths::recursiveColumn, 1));
        ASSERT_NE(recursive, nullptr);
        EXPECT_EQ(recursive->getTooltip(),
                  juce::String("When enabled, the folder will be scanned recursively "
                               "(subfolders hierarchy). Use it with AutoMount"));
        // With notifications off, the toggle changes silently and the direct buttonClicked call is
        // what carries the edit into the list.
        recursive->setToggleState(true, juce::dontSendNotification);
        editor.buttonClicked(recursive);
        EXPECT_TRUE(editor.getEntries()[1].recursive);

        // The adding row takes a chosen folder.
        auto* adder =
            dynamic_cast<juce::FilenameComponent*>(editor.getCellComponent(SearchPaths::pathColumn, 2));
        ASSERT_NE(adder, nullptr);
        // Row 2 lies behind the two entries at 0 and 1, so there is nothing to delete and its cell
        // holds no button.
        EXPECT_EQ(dynamic_cast<juce::Button*>(editor.getCellComponent(SearchPaths::deleteColumn, 2)),
                  nullptr);
        adder->setCurrentFile(folder, false, juce::dontSendNotification);
        editor.filenameComponentChanged(adder);
        ASSERT_EQ(editor.getEntries().size(), 3u);
        EXPECT_EQ(str(editor.getEntries()[2].path), folder.getFullPathName().toStdString());

        // Choosing no folder on an existing row removes it.
        auto* firstRow =
            dynamic_cast<juce::FilenameComponent*>(editor.getCellComponent(SearchPaths::pathColumn, 0));
        ASSERT_NE(firstRow, nullptr);
        firstRow->setCurrentFile(juce::File(), false, juce::dontSendNotification);
        editor.filenameComponentChanged(firstRow);
        // Removing "/first" shifts the rest up: "/second" is now at 0 and the chosen folder at 1.
        // Cells fetched earlier may no longer fit their row, so each step asks for its cell again.
        ASSERT_EQ(editor.getEntries().size(), 2u);
        EXPECT_EQ(str(editor.getEntries()[0].path), "/second");

        // "X" deletes its row.
        auto* remove = dynamic_cast<juce::TextButton*>(editor.getCellComponent(SearchPaths::deleteColumn, 0));
        ASSERT_NE(remove, nullptr);
        EXPECT_EQ(remove->getButtonText(), juce::String("X"));
        EXPECT_EQ(remove->getTooltip(), juce::String("Delete this entry"));
        editor.buttonClicked(remove);
        ASSERT_EQ(editor.getEntries().size(), 1u);
    }
    // The editor saves on the way out.
    EXPECT_EQ(SearchPaths::load(String("EditorList")),
              (std::vector<SearchPathEntry>{SearchPathEntry{String(folder.getFullPathName().toRawUTF8())}}));
    folder.deleteRecursively();
    (void)prefs;
}

TEST(PathNodes, DeepestMatchAlongThePath)
{
    // parseXML drops text made of blanks alone, so the child indexes used below count elements.
    // "Deep" sits under "x" and nowhere under "Bank".
    const auto doc =
        juce::parseXML("<ROOT>"
                       "<PATH_NODE Name=\"Bank\">"
                       "  <PATH_NODE Name=\"Sub\"><PATH_NODE Name=\"file.wav\"><DESCRIPTION/></PATH_NODE>"
                       "  </PATH_NODE>"
                       "  <OTHER Name=\"Skip\"/>"
                       "</PATH_NODE>"
                       "<PATH_NODE Name=\"x\"><PATH_NODE Name=\"Deep\"/></PATH_NODE>"
                       "</ROOT>");
    ASSERT_NE(doc, nullptr);
    const juce::XmlElement* bank = doc->getChildElement(0);
    const juce::XmlElement* sub = bank->getChildElement(0);
    const juce::XmlElement* file = sub->getChildElement(0);

    EXPECT_EQ(zeq::findPathNode(doc.get(), String("Bank/Sub/file.wav")), file);
    EXPECT_EQ(zeq::findPathNode(doc.get(), String("Bank")), bank);
    // When even the first name fails, the start node itself comes back. A non-null result
    // therefore doesn't prove that the whole path matched.
    EXPECT_EQ(zeq::findPathNode(doc.get(), String("Nope")), doc.get());
    EXPECT_EQ(zeq::findPathNode(doc.get(), String("Bank/Deep/file.wav")), bank); // no skipping ahead
    EXPECT_EQ(zeq::findPathNode(doc.get(), String("bank/Sub")), doc.get());      // letter case counts
    EXPECT_EQ(zeq::findPathNode(doc.get(), String("Bank/Skip")), bank);          // only PATH_NODE children
    EXPECT_EQ(zeq::findPathNode(nullptr, String("Bank")), nullptr);
}
