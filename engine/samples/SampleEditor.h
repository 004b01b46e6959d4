#pragma once

#include "engine/samples/SampleCommands.h"
#include "utils/signals/Signal.h"
#include "utils/text/String.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace zeq
{

class SampleRef;

// The keeper of the edits of samples held in memory: per sample reference an undo list, a redo
// list and a modified mark. Used from the message thread; a reference that goes away takes its
// edit history with it.
class SampleEditor : public Trackable
{
public:
    enum CommandType
    {
        silenceCommand = 0,
        cropCommand = 1,
        deleteCommand = 2,
        fadeInCommand = 3,
        fadeOutCommand = 4,
        normalizeCommand = 5,
        reverseCommand = 6
    };

    struct SampleEditingContext
    {
        std::vector<std::shared_ptr<SampleCommand>> undoList; // applied, oldest first
        std::vector<std::shared_ptr<SampleCommand>> redoList; // undone, the first undone first
        bool modified = false;
    };

    // The process-wide editor.
    static SampleEditor& instance();

    SampleEditor() = default;
    ~SampleEditor() override;

    SampleEditor(const SampleEditor&) = delete;
    SampleEditor& operator=(const SampleEditor&) = delete;

    // Takes the command over, applies it and puts it on the undo list of its sample (emptying the
    // redo list); the sample counts as modified and its edit version moves on. False, and the
    // command dropped, when its sample is not held in memory.
    bool execute(SampleCommand* command);
    // Executes the command of the type for frames [start, end); fades are linear. False for a
    // type outside the list.
    bool createCommand(SampleRef* ref, CommandType type, uint32_t start, uint32_t end);
    // The newest applied command undone and moved to the redo list, and the reverse; nothing
    // when the list is empty.
    void undo(SampleRef* ref);
    void redo(SampleRef* ref);
    bool canUndo(SampleRef* ref) const;
    bool canRedo(SampleRef* ref) const;
    // The newest command of the list, or null; the editor keeps it.
    SampleCommand* lastUndoCommand(SampleRef* ref) const;
    SampleCommand* lastRedoCommand(SampleRef* ref) const;
    // Appends the names of the commands, newest first.
    void undoNames(SampleRef* ref, std::vector<String>& names) const;
    void redoNames(SampleRef* ref, std::vector<String>& names) const;
    // Edited since it was last saved, with an edit left to undo.
    bool isModified(SampleRef* ref) const;

    // When the sample was edited: asks the user through the sample prompt whether to save it and
    // writes it as WAV over its own file, or, when that cannot be written, into a folder the user
    // chooses (savedPath is then the new file). The file is written under a temporary name and
    // takes the old one's place only once complete. True only when the sample was written; any
    // failure keeps the modified mark and the file that was there.
    bool askSaveModified(SampleRef* ref, String& savedPath);

private:
    std::shared_ptr<SampleEditingContext> findContext(SampleRef* ref) const;
    std::shared_ptr<SampleEditingContext> getContext(SampleRef* ref);
    void onSampleRefDestroyed(SampleRef* ref);

    // A reference may be destroyed on another thread than the one editing.
    mutable std::mutex mapLock;
    std::map<SampleRef*, std::shared_ptr<SampleEditingContext>> contexts;
};

} // namespace zeq
