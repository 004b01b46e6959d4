/*
 * Checks the sample editor against real files: edits on pooled samples, their undo and redo
 * history, and saving the result. Each test writes a sound file into a temporary folder, acquires
 * a reference to it, runs commands and then looks at the history, the file or the questions asked.
 * A scripted prompt answers in place of a user, and drives mounted over host folders make writes
 * fail on purpose. A test has to release the references it acquires, since the teardown expects an
 * empty pool.
 */
#include "engine/samples/SampleEditor.h"
#include "SampleBuilders.h"
#include "SampleFiles.h"
#include "engine/samples/SamplePool.h"
#include "engine/samples/SamplePrompt.h"
#include "engine/samples/SampleRef.h"
#include "utils/files/NativeFS.h"
#include "utils/files/VFSHolder.h"
#include "utils/xml/Streams.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace zeq;
using namespace samplefiles;

namespace
{
// Answers the editor's questions as the test scripts them and records what was asked.
class ScriptedPrompt : public SamplePrompt
{
public:
    bool askOkCancel(const String& title, const String& message) override
    {
        // Title and message become one string, so a test can compare a whole dialogue, in the
        // order the editor held it, with a plain list.
        asked.push_back(title.toStdString() + ": " + message.toStdString());
        return answerOk;
    }
    bool chooseFolder(const String& title, const Path&, Path& chosen) override
    {
        asked.push_back("choose: " + title.toStdString());
        // An empty queue plays the user who cancels: chosen stays as it was. Otherwise each call
        // uses up one folder, so a test lists its answers in the order they will be needed.
        if (folders.empty())
            return false;
        chosen = folders.front();
        folders.pop_front();
        return true;
    }
    void showWarning(const String& title, const String& message) override
    {
        asked.push_back(title.toStdString() + ": " + message.toStdString());
    }

    bool answerOk = true;
    std::deque<Path> folders;
    std::vector<std::string> asked;
};

// An output stream that passes on a number of bytes and then fails, as a full disk does.
class FailingStream : public OutputStream
{
public:
    FailingStream(OutputStream* target, size_t allowed) : inner(target), left(allowed) {}
    ~FailingStream() override { delete inner; }
    void flush() override { inner->flush(); }
    // Once a write has failed, seeking fails too, so a writer cannot go back and patch a header as
    // if all were well. Seeking back before that returns nothing to the allowance.
    bool setPosition(int64_t p) override { return !failed && inner->setPosition(p); }
    int64_t getPosition() override { return inner->getPosition(); }
    bool write(const void* data, size_t count) override
    {
        // A write that does not fit fails whole, with no part of it reaching the target. With 1000
        // bytes allowed, a write of 600 passes and one of 500 fails, as only 400 are left; the
        // flag stays set, so even a single byte is refused afterwards.
        if (count > left)
            failed = true;
        if (failed)
            return false;
        left -= count;
        return inner->write(data, count);
    }

private:
    OutputStream* inner;
    size_t left;
    bool failed = false;
};

// A drive over a folder whose files cannot be written (readOnly) or whose writes fail after a
// number of bytes.
class TestDrive : public NativeFS
{
public:
    TestDrive(const char* name, const Path& root, bool ro, size_t allowed)
        : NativeFS(String(name), root, 3), readOnly(ro), allowedBytes(allowed)
    {
    }
    OutputStream* createOutputStream(const Path& p, bool append) override
    {
        // Returning before the base class is called means that a read-only drive neither creates
        // nor truncates the file.
        if (readOnly)
            return nullptr;
        OutputStream* real = NativeFS::createOutputStream(p, append);
        // The allowance counts per stream, not per drive: each stream opened starts again with the
        // full allowedBytes. The wrapper owns the real stream and deletes it.
        return real != nullptr ? new FailingStream(real, allowedBytes) : nullptr;
    }

private:
    bool readOnly;
    size_t allowedBytes;
};

// Starts with the dialogue's title because ScriptedPrompt records title and message joined; %1
// takes the path of the sample.
const char* const changedQuestion =
    "Sample: The following sample has been changed:\n\n%1\n\nDo you want to save modifications?\n";

std::string question(const Path& path)
{
    return String(changedQuestion).arg(path).toStdString();
}

// Members are destroyed in reverse order of declaration, so the editor goes first and the folder
// with its files last. The prompt has to stay declared before promptScope, which is built from it.
class EditorTest : public ::testing::Test
{
protected:
    void SetUp() override { promptScope = std::make_unique<ScopedSamplePrompt>(prompt); }
    void TearDown() override
    {
        // The prompt and the drives are registered outside the fixture, so they are taken back
        // here; two tests mount a drive named R: and must not meet each other's.
        promptScope.reset();
        for (Volume* v : drives)
            VFSHolder::instance()->unmount(v);
        EXPECT_EQ(SamplePool::instance().size(), 0u);
    }

    // A 16-bit stereo WAV of 1000 frames (or AIFF).
    std::string write(const std::string& name, int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16)
    {
        const std::string file = folder.file(name);
        // The name may contain a folder, as in "full/c.wav", and libsndfile does not create
        // missing folders itself.
        std::filesystem::create_directories(std::filesystem::path(file).parent_path());
        // EXPECT and not ASSERT, because the ASSERT macros return without a value and so do not
        // compile in a function that returns one.
        EXPECT_TRUE(writeSoundFile(file, {format, 2, 1000}));
        return file;
    }

    // Makes a host folder reachable under a drive name, so that "F:/c.wav" is the file c.wav in
    // hostFolder. The default allowance of SIZE_MAX bytes amounts to no limit.
    Volume* mount(const char* name, const std::string& hostFolder, bool readOnly, size_t allowed = SIZE_MAX)
    {
        std::filesystem::create_directories(hostFolder);
        auto* drive = new TestDrive(name, Path(hostFolder.c_str()), readOnly, allowed);
        EXPECT_TRUE(VFSHolder::instance()->mount(drive));
        drives.push_back(drive);
        return drive;
    }

    std::vector<std::string> leftovers(const std::string& hostFolder) const
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(hostFolder))
            names.push_back(e.path().filename().string());
        // Directory iteration has no specified order; sorting makes the list comparable.
        std::sort(names.begin(), names.end());
        return names;
    }

    TempFolder folder;
    ScriptedPrompt prompt;
    std::unique_ptr<ScopedSamplePrompt> promptScope;
    std::vector<Volume*> drives;
    SampleEditor editor;
};

std::vector<float> framesOfFile(const std::string& file)
{
    auto reader = readerOfFile(file);
    EXPECT_NE(reader, nullptr);
    // Without a reader the result is empty, so the caller's comparison fails instead of the test
    // run crashing on a null pointer.
    if (reader == nullptr)
        return {};
    std::unique_ptr<MemorySample> sample(reader->loadToMemory());
    return framesOf(*sample);
}
} // namespace

TEST_F(EditorTest, AnUneditedSampleHasNoHistory)
{
    SampleRef* ref = acquireSample(Path(write("a.wav").c_str()), sampleInMemory);
    EXPECT_FALSE(editor.isModified(ref));
    EXPECT_FALSE(editor.canUndo(ref));
    EXPECT_FALSE(editor.canRedo(ref));
    EXPECT_EQ(editor.lastUndoCommand(ref), nullptr);
    std::vector<String> names;
    editor.undoNames(ref, names);
    editor.redoNames(ref, names);
    EXPECT_TRUE(names.empty());
    // Undo and redo with nothing to undo or redo change nothing.
    editor.undo(ref);
    editor.redo(ref);
    EXPECT_EQ(ref->getEditVersion(), 0u);
    String saved;
    // With no edits the editor returns false before it reaches the prompt, hence no recorded
    // question below.
    EXPECT_FALSE(editor.askSaveModified(ref, saved));
    EXPECT_TRUE(prompt.asked.empty());
    releaseSample(ref, sampleInMemory);
}

TEST_F(EditorTest, HistoryNamesVersionsAndTheModifiedMark)
{
    SampleRef* ref = acquireSample(Path(write("a.wav").c_str()), sampleInMemory);
    ASSERT_TRUE(editor.createCommand(ref, SampleEditor::silenceCommand, 0, 10));
    ASSERT_TRUE(editor.createCommand(ref, SampleEditor::reverseCommand, 0, 100));
    ASSERT_TRUE(editor.createCommand(ref, SampleEditor::fadeInCommand, 0, 100));
    // A command value the editor refuses: the version of 3 on the next line counts the accepted
    // edits alone.
    EXPECT_FALSE(editor.createCommand(ref, (SampleEditor::CommandType)7, 0, 10));
    EXPECT_EQ(ref->getEditVersion(), 3u);
    std::vector<String> names;
    editor.undoNames(ref, names);
    // Undo names run from the newest edit to the oldest.
    EXPECT_EQ(names, (std::vector<String>{String("FadeIn"), String("Reverse"), String("Silence")}));
    EXPECT_EQ(editor.lastUndoCommand(ref)->name(), "FadeIn");
    EXPECT_TRUE(editor.isModified(ref));

    editor.undo(ref);
    editor.undo(ref);
    names.clear();
    editor.redoNames(ref, names);
    // Redo names start with the edit that comes back next. FadeIn was undone first and Reverse
    // second, so Reverse leads.
    EXPECT_EQ(names, (std::vector<String>{String("Reverse"), String("FadeIn")}));
    EXPECT_EQ(editor.lastRedoCommand(ref)->name(), "Reverse");
    editor.undo(ref);
    // Everything undone: not modified, whatever the mark says.
    EXPECT_FALSE(editor.isModified(ref));
    EXPECT_TRUE(editor.canRedo(ref));
    editor.redo(ref);
    EXPECT_TRUE(editor.isModified(ref));
    // Undo and redo raise the version as edits do, so it never returns to an earlier number: 3
    // edits, 3 undos and 1 redo make 7.
    EXPECT_EQ(ref->getEditVersion(), 7u);
    // A new edit empties the redo list.
    ASSERT_TRUE(editor.createCommand(ref, SampleEditor::normalizeCommand, 0, 1000));
    EXPECT_FALSE(editor.canRedo(ref));
    releaseSample(ref, sampleInMemory);
}

TEST_F(EditorTest, SavingWritesTheEditsOverTheFile)
{
    const std::string file = write("a.wav");
    SampleRef* ref = acquireSample(Path(file.c_str()), sampleInMemory);
    editor.createCommand(ref, SampleEditor::reverseCommand, 0, 1000);
    editor.createCommand(ref, SampleEditor::deleteCommand, 0, 100);
    // Taken before the save, so the file is compared with what the edits produced.
    const std::vector<float> edited = framesOf(*ref->getMemorySample());
    // A preset text tells a string the save left alone from one it cleared.
    String saved("unchanged");
    ASSERT_TRUE(editor.askSaveModified(ref, saved));
    EXPECT_EQ(saved, "unchanged") << "written to its own path";
    EXPECT_EQ(prompt.asked, std::vector<std::string>{question(ref->getPath())});
    EXPECT_EQ(framesOfFile(file), edited);
    EXPECT_FALSE(editor.isModified(ref));
    EXPECT_EQ(leftovers(folder.path().string()), std::vector<std::string>{"a.wav"});
    // Saved, nothing more is offered; one undo later the sample differs again.
    EXPECT_FALSE(editor.askSaveModified(ref, saved));
    editor.undo(ref);
    EXPECT_TRUE(editor.isModified(ref));
    EXPECT_TRUE(editor.askSaveModified(ref, saved));
    releaseSample(ref, sampleInMemory);
}

TEST_F(EditorTest, WithASingleEditSaveThenUndoCountsAsUnmodified)
{
    SampleRef* ref = acquireSample(Path(write("a.wav").c_str()), sampleInMemory);
    editor.createCommand(ref, SampleEditor::silenceCommand, 0, 10);
    String saved;
    ASSERT_TRUE(editor.askSaveModified(ref, saved));
    // In the test before, one undo after saving still left an edit in the list; here it empties
    // the list.
    editor.undo(ref);
    EXPECT_FALSE(editor.isModified(ref));
    editor.redo(ref);
    EXPECT_TRUE(editor.isModified(ref));
    releaseSample(ref, sampleInMemory);
}

TEST_F(EditorTest, DecliningChangesNothing)
{
    const std::string file = write("a.wav");
    const std::string before = readFile(file);
    SampleRef* ref = acquireSample(Path(file.c_str()), sampleInMemory);
    editor.createCommand(ref, SampleEditor::silenceCommand, 0, 1000);
    prompt.answerOk = false;
    String saved;
    EXPECT_FALSE(editor.askSaveModified(ref, saved));
    EXPECT_EQ(prompt.asked.size(), 1u);
    EXPECT_TRUE(saved.isNull());
    EXPECT_EQ(readFile(file), before);
    EXPECT_TRUE(editor.isModified(ref));
    // Without any prompt installed the engine declines on its own and shows nothing.
    promptScope.reset();
    // TearDown resets promptScope a second time, which does nothing on an empty unique_ptr.
    EXPECT_FALSE(editor.askSaveModified(ref, saved));
    EXPECT_EQ(readFile(file), before);
    EXPECT_TRUE(editor.isModified(ref));
    releaseSample(ref, sampleInMemory);
}

TEST_F(EditorTest, AnEditedAiffIsSavedInTheWavLayoutUnderItsName)
{
    const std::string file = write("b.aif", SF_FORMAT_AIFF | SF_FORMAT_PCM_16);
    SampleRef* ref = acquireSample(Path(file.c_str()), sampleInMemory);
    editor.createCommand(ref, SampleEditor::fadeOutCommand, 500, 1000);
    String saved;
    ASSERT_TRUE(editor.askSaveModified(ref, saved));
    EXPECT_EQ(readFile(file).substr(0, 4), "RIFF");
    auto reader = readerOfFile(file);
    ASSERT_NE(reader, nullptr);
    // The reader is handed the name b.aif and still reports WAV, so the contents decide and not
    // the extension.
    EXPECT_EQ(infoOf(*reader).formatCode, sampleFormatWav);
    EXPECT_EQ(framesOfFile(file), framesOf(*ref->getMemorySample()));
    releaseSample(ref, sampleInMemory);
}

TEST_F(EditorTest, AFailedWriteKeepsTheFileAndTheMark)
{
    const std::string hostFolder = (folder.path() / "full").string();
    // Written through the host path before the drive is mounted, so the limit on the drive does
    // not touch it.
    const std::string file = write("full/c.wav");
    const std::string before = readFile(file);
    // At 16 bits the audio alone takes 1000 frames * 2 channels * 2 bytes = 4000 bytes, so a limit
    // of 1000 stops the save partway.
    mount("F:", hostFolder, false, 1000);
    SampleRef* ref = acquireSample(Path("F:/c.wav"), sampleInMemory);
    ASSERT_NE(ref->getMemorySample(), nullptr);
    editor.createCommand(ref, SampleEditor::silenceCommand, 0, 1000);
    String saved;
    EXPECT_FALSE(editor.askSaveModified(ref, saved));
    EXPECT_EQ(readFile(file), before);
    EXPECT_TRUE(editor.isModified(ref));
    EXPECT_TRUE(saved.isNull());
    EXPECT_EQ(leftovers(hostFolder), std::vector<std::string>{"c.wav"}) << "no temporary file left";
    releaseSample(ref, sampleInMemory);
}

TEST_F(EditorTest, AFileThatCannotBeWrittenIsSavedInAChosenFolder)
{
    const std::string resourceFolder = (folder.path() / "resource").string();
    write("resource/d.wav");
    mount("R:", resourceFolder, true);
    const std::string lockedFolder = (folder.path() / "locked").string();
    mount("L:", lockedFolder, true);
    const std::string target = (folder.path() / "target").string();
    std::filesystem::create_directories(target);

    SampleRef* ref = acquireSample(Path("R:/d.wav"), sampleInMemory);
    ASSERT_NE(ref->getMemorySample(), nullptr);
    editor.createCommand(ref, SampleEditor::reverseCommand, 0, 1000);
    // The first answer lies on a read-only drive and the second is a plain host folder, so the
    // editor has to report the failure and ask again.
    prompt.folders = {Path("L:"), Path(target.c_str())};
    String saved;
    ASSERT_TRUE(editor.askSaveModified(ref, saved));
    const std::vector<std::string> expected = {
        question(ref->getPath()), "choose: Browse the directory you want to save the sample in",
        "Error: Could not write in directory", "choose: Browse the directory you want to save the sample in"};
    EXPECT_EQ(prompt.asked, expected);
    const Path written = Path(target.c_str()).child(Path("d.wav"));
    // Saved away from its own path, the sample's new location comes back in the string, which a
    // save in place leaves alone.
    EXPECT_EQ(Path(saved), written);
    EXPECT_EQ(framesOfFile(written.toStdString()), framesOf(*ref->getMemorySample()));
    EXPECT_FALSE(editor.isModified(ref));
    releaseSample(ref, sampleInMemory);
}

TEST_F(EditorTest, CancellingTheFolderChoiceSavesNothing)
{
    const std::string resourceFolder = (folder.path() / "resource").string();
    write("resource/d.wav");
    mount("R:", resourceFolder, true);
    SampleRef* ref = acquireSample(Path("R:/d.wav"), sampleInMemory);
    editor.createCommand(ref, SampleEditor::reverseCommand, 0, 1000);
    String saved;
    // No folder is scripted, so the choice counts as cancelled. The two recorded entries are the
    // save question and the folder choice.
    EXPECT_FALSE(editor.askSaveModified(ref, saved));
    EXPECT_EQ(prompt.asked.size(), 2u);
    EXPECT_TRUE(saved.isNull());
    EXPECT_TRUE(editor.isModified(ref));
    EXPECT_EQ(ref->getMemoryUses(), 1u) << "the use taken for the save is given back";
    releaseSample(ref, sampleInMemory);
}

TEST_F(EditorTest, AReferenceThatGoesTakesItsHistory)
{
    const Path path(write("e.wav").c_str());
    SampleRef* ref = acquireSample(path, sampleInMemory);
    editor.createCommand(ref, SampleEditor::silenceCommand, 0, 10);
    EXPECT_TRUE(editor.isModified(ref));
    // This was the only use, so the reference goes, and its history has to go with it.
    releaseSample(ref, sampleInMemory);
    // A new reference of the same file (perhaps at the same address) starts unedited.
    SampleRef* again = acquireSample(path, sampleInMemory);
    EXPECT_FALSE(editor.isModified(again));
    EXPECT_FALSE(editor.canUndo(again));
    releaseSample(again, sampleInMemory);
}
