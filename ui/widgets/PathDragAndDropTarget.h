#pragma once

#include "utils/files/Path.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace zeq
{

// A mix-in for editor components that take dropped files and dragged engine paths: files from the
// operating system and items dragged inside the editor both arrive as one list of paths, so the
// component has one set of drop handlers. An engine path dragged inside the editor travels as
// the drag description: lines joined by line feeds, each the marker "zeq::Path", one separator
// character and the path. Message thread only.
class PathDragAndDropTarget : public juce::FileDragAndDropTarget, public juce::DragAndDropTarget
{
public:
    ~PathDragAndDropTarget() override = default;

    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void fileDragEnter(const juce::StringArray& files, int x, int y) override;
    void fileDragMove(const juce::StringArray& files, int x, int y) override;
    void fileDragExit(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;

    // What a component overrides; by default every drag is welcome and only the drop is handled.
    virtual bool isInterestedInPathDrag(const std::vector<Path>& paths);
    virtual void pathDragEnter(const std::vector<Path>& paths, int x, int y);
    virtual void pathDragMove(const std::vector<Path>& paths, int x, int y);
    virtual void pathDragExit(const std::vector<Path>& paths);
    virtual void pathsDropped(const std::vector<Path>& paths, int x, int y) = 0;
    virtual bool shouldDrawPathDragImage();

    bool isInterestedInDragSource(const SourceDetails& details) override;
    void itemDragEnter(const SourceDetails& details) override;
    void itemDragMove(const SourceDetails& details) override;
    void itemDragExit(const SourceDetails& details) override;
    void itemDropped(const SourceDetails& details) override;
    bool shouldDrawDragImageWhenOver() override;

    // File names in order, backslashes turned into slashes.
    static std::vector<Path> pathsFromFiles(const juce::StringArray& files);
    // Whether a drag description begins with the marker (exactly, letter case included).
    static bool isPathDescription(const juce::String& description);
    // One path per line of the description: the line's text after the marker and its separator
    // (which is not examined); a line too short for both gives an empty path.
    static std::vector<Path> pathsFromDescription(const juce::String& description);
};

} // namespace zeq
