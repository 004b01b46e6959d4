/*
 * Applies edits to samples held in memory and keeps the commands needed to take them back. execute
 * runs a new command and lists it; undo and redo then move commands between the two lists of the
 * sample's context. Contexts sit in a map keyed by the address of the reference, are made by the
 * first edit and go when the reference signals its destruction. The mutex guards that map alone,
 * so the lists themselves are worked on without it, from one thread. askSaveModified writes the
 * edited frames out and clears the modified mark once the file is in place.
 */
#include "engine/samples/SampleEditor.h"

#include "engine/samples/SamplePool.h"
#include "engine/samples/SamplePrompt.h"
#include "engine/samples/SampleRef.h"
#include "engine/samples/SampleWriter.h"
#include "utils/files/ReplacingFile.h"

#include <juce_core/juce_core.h>

namespace zeq
{

namespace
{
Path homeFolder()
{
    return Path(juce::File::getSpecialLocation(juce::File::userHomeDirectory).getFullPathName().toRawUTF8());
}

// Writes the sample as WAV into the file and puts it in place; false when any of it failed.
bool writeWav(MemorySample& sample, ReplacingFile& file)
{
    std::unique_ptr<SampleWriter> writer(SampleWriter::create(file.stream(), 0, sampleFileWav));
    if (writer == nullptr)
        return false;
    bool ok = writer->writeSample(sample);
    // close() stands left of && so that it runs even after writeSample has failed.
    ok = writer->close() && ok;
    // The writer works on the file's stream, so it goes before commit puts the file in place.
    writer.reset();
    return ok && file.commit();
}
} // namespace

SampleEditor& SampleEditor::instance()
{
    static SampleEditor editor;
    return editor;
}

SampleEditor::~SampleEditor()
{
    // No reference may call back into a half-destroyed editor.
    disconnectAll();
}

// Returns a shared copy, so a context stays alive for its caller even if the map entry is erased
// meanwhile. It inserts nothing: asking about an unedited sample makes no context.
std::shared_ptr<SampleEditor::SampleEditingContext> SampleEditor::findContext(SampleRef* ref) const
{
    std::lock_guard<std::mutex> l(mapLock);
    const auto it = contexts.find(ref);
    return it != contexts.end() ? it->second : nullptr;
}

std::shared_ptr<SampleEditor::SampleEditingContext> SampleEditor::getContext(SampleRef* ref)
{
    std::lock_guard<std::mutex> l(mapLock);
    // operator[] gives a null entry for a new reference; the test for null is what connects the
    // signal once and not at every edit.
    std::shared_ptr<SampleEditingContext>& entry = contexts[ref];
    if (entry == nullptr)
    {
        ref->destroyed.connect(this, &SampleEditor::onSampleRefDestroyed);
        entry = std::make_shared<SampleEditingContext>();
    }
    return entry;
}

// The key is an address, which a later reference may get again; without the erase it would inherit
// this history.
void SampleEditor::onSampleRefDestroyed(SampleRef* ref)
{
    std::shared_ptr<SampleEditingContext> gone;
    {
        std::lock_guard<std::mutex> l(mapLock);
        const auto it = contexts.find(ref);
        if (it == contexts.end())
            return;
        gone = std::move(it->second);
        contexts.erase(it);
    }
    // The commands and their saved frames go here, outside the lock.
}

bool SampleEditor::execute(SampleCommand* command)
{
    // Ownership is taken before the checks, so the early return and a throwing apply() both free
    // the command.
    std::shared_ptr<SampleCommand> owned(command);
    if (command == nullptr || command->sample == nullptr || command->sample->getMemorySample() == nullptr)
        return false;
    SampleRef* ref = command->sample;
    const std::shared_ptr<SampleEditingContext> context = getContext(ref);
    // Applied before it is listed: an edit that runs out of memory is not in the history.
    command->apply();
    context->undoList.push_back(std::move(owned));
    // The undone commands belong to the frames as they were before this edit and could not be
    // applied on top of it.
    context->redoList.clear();
    context->modified = true;
    ref->bumpEditVersion();
    return true;
}

bool SampleEditor::createCommand(SampleRef* ref, CommandType type, uint32_t start, uint32_t end)
{
    SampleCommand* command = nullptr;
    switch (type)
    {
    case silenceCommand:
        command = new SampleSilenceCommand(ref, start, end);
        break;
    case cropCommand:
        command = new SampleCropCommand(ref, start, end);
        break;
    case deleteCommand:
        command = new SampleDeleteCommand(ref, start, end);
        break;
    case fadeInCommand:
        command = new SampleFadeCommand(ref, true, 0.5f, 0.5f, start, end);
        break;
    case fadeOutCommand:
        command = new SampleFadeCommand(ref, false, 0.5f, 0.5f, start, end);
        break;
    case normalizeCommand:
        command = new SampleNormalizeCommand(ref, start, end);
        break;
    case reverseCommand:
        command = new SampleReverseCommand(ref, start, end);
        break;
    // A value outside the enum ends here, before a command exists. Otherwise the result is that of
    // execute, so a sample not in memory gives false as well.
    default:
        return false;
    }
    return execute(command);
}

void SampleEditor::undo(SampleRef* ref)
{
    const std::shared_ptr<SampleEditingContext> context = findContext(ref);
    if (context == nullptr || context->undoList.empty())
        return;
    std::shared_ptr<SampleCommand> command = context->undoList.back();
    // The lists change after undo() has returned: if it throws, the command is still listed as
    // applied.
    command->undo();
    context->undoList.pop_back();
    context->redoList.push_back(std::move(command));
    // Undoing also departs from what was saved: after edits A and B and a save, undoing B sets the
    // mark again, and with A still listed isModified gives true.
    context->modified = true;
    ref->bumpEditVersion();
}

void SampleEditor::redo(SampleRef* ref)
{
    const std::shared_ptr<SampleEditingContext> context = findContext(ref);
    if (context == nullptr || context->redoList.empty())
        return;
    std::shared_ptr<SampleCommand> command = context->redoList.back();
    // The same command object is applied again, so apply() has to work repeatedly, each time after
    // its own undo().
    command->apply();
    context->redoList.pop_back();
    context->undoList.push_back(std::move(command));
    context->modified = true;
    ref->bumpEditVersion();
}

bool SampleEditor::canUndo(SampleRef* ref) const
{
    const std::shared_ptr<SampleEditingContext> context = findContext(ref);
    return context != nullptr && !context->undoList.empty();
}

bool SampleEditor::canRedo(SampleRef* ref) const
{
    const std::shared_ptr<SampleEditingContext> context = findContext(ref);
    return context != nullptr && !context->redoList.empty();
}

// The pointer is good while the command stays in one of the lists; undo moves it to the other
// without freeing it.
SampleCommand* SampleEditor::lastUndoCommand(SampleRef* ref) const
{
    const std::shared_ptr<SampleEditingContext> context = findContext(ref);
    return context != nullptr && !context->undoList.empty() ? context->undoList.back().get() : nullptr;
}

// The next execute clears the redo list and with it frees the command returned here, unless
// someone else shares it.
SampleCommand* SampleEditor::lastRedoCommand(SampleRef* ref) const
{
    const std::shared_ptr<SampleEditingContext> context = findContext(ref);
    return context != nullptr && !context->redoList.empty() ? context->redoList.back().get() : nullptr;
}

void SampleEditor::undoNames(SampleRef* ref, std::vector<String>& names) const
{
    if (const std::shared_ptr<SampleEditingContext> context = findContext(ref))
        for (auto it = context->undoList.rbegin(); it != context->undoList.rend(); ++it)
            names.push_back((*it)->name());
}

void SampleEditor::redoNames(SampleRef* ref, std::vector<String>& names) const
{
    // The back of the list is what redo takes next. With A, B and C applied and two undone, the
    // list is C, B and the names come out as B, C.
    if (const std::shared_ptr<SampleEditingContext> context = findContext(ref))
        for (auto it = context->redoList.rbegin(); it != context->redoList.rend(); ++it)
            names.push_back((*it)->name());
}

bool SampleEditor::isModified(SampleRef* ref) const
{
    const std::shared_ptr<SampleEditingContext> context = findContext(ref);
    return context != nullptr && context->modified && !context->undoList.empty();
}

bool SampleEditor::askSaveModified(SampleRef* ref, String& savedPath)
{
    const std::shared_ptr<SampleEditingContext> context = findContext(ref);
    if (context == nullptr || !context->modified || context->undoList.empty())
        return false;
    SamplePrompt& prompt = SamplePrompt::current();
    const String question =
        String("The following sample has been changed:\n\n%1\n\nDo you want to save modifications?\n")
            .arg(ref->getPath());
    // The load state is read after the user has answered, since the sample may have been unloaded
    // while the prompt was open.
    if (!prompt.askOkCancel(String("Sample"), question) || !ref->isLoaded())
        return false;

    // One use of its own keeps the sample loaded while it is written.
    retainSample(ref, sampleInMemory);
    // There is no return between here and the release: a cancelled folder choice leaves the loop
    // by break, so the use taken above is given back.
    bool result = false;
    MemorySample* sample = ref->getMemorySample();
    if (sample != nullptr)
    {
        Path target = ref->getPath();
        bool elsewhere = false;
        auto file = std::make_unique<ReplacingFile>(target);
        // The sample's own file cannot be written (a read-only volume): the user picks a folder.
        while (file->stream() == nullptr)
        {
            Path folder;
            if (!prompt.chooseFolder(String("Browse the directory you want to save the sample in"),
                                     homeFolder(), folder))
            {
                // The null file tells the code after the loop that the user gave up and nothing is
                // to be written.
                file.reset();
                break;
            }
            // The user picks just the folder; the file name stays that of the sample.
            target = Path(folder).child(ref->getPath().fileName());
            file = std::make_unique<ReplacingFile>(target);
            if (file->stream() == nullptr)
                prompt.showWarning(String("Error"), String("Could not write in directory"));
            else
                elsewhere = true;
        }
        // Whatever the old file was, the sample is written as WAV; the readers go by content.
        if (file != nullptr && writeWav(*sample, *file))
        {
            // The undo list is kept, so edits can still be undone after a save.
            context->modified = false;
            if (elsewhere)
                savedPath = target;
            result = true;
        }
    }
    // This may be the last use and delete the reference, so ref and sample must not be touched
    // afterwards.
    releaseSample(ref, sampleInMemory);
    return result;
}

} // namespace zeq
