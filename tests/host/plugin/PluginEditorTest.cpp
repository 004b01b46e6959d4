/*
 * Tests PluginEditor with real JUCE components: the shared look-and-feel, the link to its plug-in,
 * the resizing of its content, and the files it offers when something is dragged out to another
 * application. The look-and-feel and the virtual file system are shared by the whole process, so
 * tests that change them put the default back or delete the holder, and editors are closed before
 * the file system under them goes. A dragged host file is offered as it is, while a file inside an
 * archive is first written to the temporary folder.
 */
#include "host/plugin/PluginEditor.h"
#include "HostTestSupport.h"
#include "ui/lookandfeel/ZeqLookAndFeel.h"
#include "utils/files/EmbeddedResource.h"
#include "utils/files/Path.h"
#include "utils/files/ResourceFS.h"
#include "utils/files/VFSHolder.h"
#include "utils/files/Volume.h"

#include <gtest/gtest.h>

#include <memory>

using zeq::hosttest::TestPlugin;

namespace
{

const std::string dragText = "contents of a file dragged out of the archive";

const juce::MemoryBlock& dragArchive()
{
    // Built once and kept until the process ends, so the data pointer given to
    // registerEmbeddedResource() stays valid.
    static const juce::MemoryBlock archive = []
    {
        juce::ZipFile::Builder builder;
        // The builder takes ownership of the stream, and the stream keeps its own copy of the
        // text. The entry name is what follows "$Resource/" in the dragged path.
        builder.addEntry(new juce::MemoryInputStream(dragText.data(), dragText.size(), true), 9,
                         "resource/zeq-editor-drag-test.txt", juce::Time());
        juce::MemoryOutputStream zip;
        builder.writeToStream(zip, nullptr);
        return zip.getMemoryBlock();
    }();
    return archive;
}

class PluginEditorTest : public ::testing::Test
{
protected:
    // As a fixture member it is created before the test body and destroyed after it, so JUCE is
    // running for the whole life of the plug-ins and editors inside.
    juce::ScopedJuceInitialiser_GUI gui;
};

// Gives the tests access to members that the base class does not make public.
class Editor : public zeq::PluginEditor
{
public:
    explicit Editor(zeq::Plugin& p, bool tooltips = false) : zeq::PluginEditor(p, tooltips) {}
    // The editor owns the component from here on, so the caller must not delete it.
    void setContent(juce::Component* c) { content.reset(c); }
    juce::TooltipWindow* tooltips() const { return tooltipWindow.get(); }
    zeq::Plugin* editedPlugin() const { return plugin; }
    zeq::EngineProxy* proxy() const { return engineProxy; }
};

juce::DragAndDropTarget::SourceDetails drag(const juce::String& text)
{
    return juce::DragAndDropTarget::SourceDetails(juce::var(text), nullptr, {});
}

// First in this file: the look-and-feel is installed by the first editor of the process only.
TEST_F(PluginEditorTest, FirstEditorInstallsTheLookAndFeelOnce)
{
    TestPlugin p;
    const juce::LookAndFeel* installed = nullptr;
    {
        Editor first(p);
        installed = &juce::LookAndFeel::getDefaultLookAndFeel();
        EXPECT_EQ(installed, &zeq::PluginEditor::getSharedLookAndFeel());
        EXPECT_EQ(&first.getLookAndFeel(), &zeq::PluginEditor::getSharedLookAndFeel());
    }

    juce::LookAndFeel_V4 other;
    juce::LookAndFeel::setDefaultLookAndFeel(&other);
    {
        Editor second(p);
        // Creating another editor leaves a default alone that was set in the meantime.
        EXPECT_EQ(&juce::LookAndFeel::getDefaultLookAndFeel(), &other);
    }
    // The second editor made no look-and-feel of its own: the shared one is the one installed.
    EXPECT_EQ(&zeq::PluginEditor::getSharedLookAndFeel(), installed);
    // The local look-and-feel is about to be destroyed, so it must not remain the default. Null
    // makes JUCE return to its built-in one.
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
}

TEST_F(PluginEditorTest, TiedToItsPlugin)
{
    TestPlugin p;
    Editor plain(p);
    EXPECT_EQ(plain.editedPlugin(), &p);
    EXPECT_EQ(plain.proxy(), p.engineProxy.get());
    EXPECT_EQ(plain.getAudioProcessor(), &p);
    EXPECT_EQ(plain.tooltips(), nullptr);

    Editor withTips(p, true);
    ASSERT_NE(withTips.tooltips(), nullptr);
    // Without a parent component the tooltip window is not a child of the editor.
    EXPECT_EQ(withTips.tooltips()->getParentComponent(), nullptr);
}

TEST_F(PluginEditorTest, ContentFollowsTheEditorSize)
{
    TestPlugin p;
    Editor empty(p);
    // An editor without content must also survive a resize.
    empty.setSize(300, 200);
    EXPECT_EQ(empty.getWidth(), 300);

    Editor editor(p);
    auto* content = new juce::Component();
    // The offset of 5, 7 is kept by each resize below, and only width and height follow the
    // editor.
    content->setBounds(5, 7, 10, 10);
    editor.addAndMakeVisible(content);
    editor.setContent(content);
    editor.setSize(400, 250);
    EXPECT_EQ(content->getBounds(), juce::Rectangle<int>(5, 7, 400, 250));
    editor.setSize(120, 90);
    EXPECT_EQ(content->getBounds(), juce::Rectangle<int>(5, 7, 120, 90));
}

TEST_F(PluginEditorTest, OnlyEnginePathsAreDraggedOut)
{
    TestPlugin p;
    Editor editor(p);
    // Each text fails at some part of the form "zeq::Path|" plus a path: the type name is missing,
    // cut short or unqualified, the separator is missing, or nothing follows it.
    for (const char* text :
         {"", "/tmp/file.txt", "zeq::Pat|/tmp/file.txt", "Path|/tmp/x", "zeq::Path", "zeq::Path|"})
    {
        juce::StringArray files;
        bool canMove = true;
        EXPECT_FALSE(editor.shouldDropFilesWhenDraggedExternally(drag(text), files, canMove)) << text;
        EXPECT_TRUE(files.isEmpty());
    }
}

TEST_F(PluginEditorTest, HostFileIsOfferedWithoutMoving)
{
    // Removes mounts left by earlier tests, so the next instance() call starts with a new holder.
    delete VFSHolder::instance();
    VFSHolder::instance()->mountDrives();

    const auto file = juce::File::createTempFile(".txt");
    ASSERT_TRUE(file.replaceWithText("host file"));
    const auto hostPath = file.getFullPathName();
    zeq::Path path(hostPath.toRawUTF8());
    ASSERT_NE(path.volume(), nullptr);
    EXPECT_EQ(path.volume()->kind, zeq::VolumeKind::HostDrive);

    TestPlugin p;
    {
        Editor editor(p);
        juce::StringArray files;
        bool canMove = true;
        EXPECT_TRUE(
            editor.shouldDropFilesWhenDraggedExternally(drag("zeq::Path|" + hostPath), files, canMove));
        EXPECT_EQ(files, juce::StringArray(hostPath));
        // canMove started as true, so the editor itself cleared it. Allowing a move would let the
        // drop target take away the user's own file.
        EXPECT_FALSE(canMove);
    }
    file.deleteFile();
    delete VFSHolder::instance();
}

TEST_F(PluginEditorTest, ArchiveFileIsOfferedAsATemporaryCopy)
{
    delete VFSHolder::instance();
    delete NativeResourceManagerHolder::instance();
    // The archive has to be registered before mountResourceArchive() can find it.
    zeq::registerEmbeddedResource(dragArchive().getData(), dragArchive().getSize());
    ASSERT_TRUE(
        VFSHolder::instance()->mountResourceArchive(zeq::String("com.test.editor"), true, zeq::Path("/x")));
    VFSHolder::instance()->mountDrives();

    // The copy is expected directly in the temporary folder under the bare file name, without the
    // "resource/" part.
    const juce::File expected = juce::File(juce::String::fromUTF8(zeq::Path::tempFolder().c_str()))
                                    .getChildFile("zeq-editor-drag-test.txt");
    // Removes a copy left by an earlier run, which could otherwise satisfy the content check
    // below.
    expected.deleteFile();

    TestPlugin p;
    {
        Editor editor(p);
        juce::StringArray files;
        bool canMove = false;
        EXPECT_TRUE(editor.shouldDropFilesWhenDraggedExternally(
            drag("zeq::Path|$Resource/resource/zeq-editor-drag-test.txt"), files, canMove));
        EXPECT_EQ(files, juce::StringArray(expected.getFullPathName()));
        // Moving is allowed here, because the target receives a temporary copy and the archive
        // keeps its entry.
        EXPECT_TRUE(canMove);
        EXPECT_EQ(expected.loadFileAsString().toStdString(), dragText);

        // A file the archive does not hold offers nothing.
        juce::StringArray none;
        canMove = false;
        EXPECT_FALSE(editor.shouldDropFilesWhenDraggedExternally(
            drag("zeq::Path|$Resource/resource/missing.txt"), none, canMove));
        EXPECT_TRUE(none.isEmpty());
    }
    expected.deleteFile();
    delete VFSHolder::instance();
}

} // namespace
