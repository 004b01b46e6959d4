/*
 * Routes two kinds of drag, files from outside the program and items dragged within it, into one
 * set of path callbacks. File names are converted directly, while a dragged item carries its paths
 * as text, one marked path per line. A subclass therefore handles only the path callbacks, whose
 * defaults accept every drag and ignore its movement. Nothing is stored between callbacks: each
 * one parses its paths afresh.
 */
#include "ui/widgets/PathDragAndDropTarget.h"

namespace zeq
{

namespace
{

// Code that starts a drag must begin each line with this text and one separator character, because
// pathOffset is fixed to its length.
constexpr const char* pathMarker = "zeq::Path";
// The marker's 9 characters and the separator.
constexpr int pathOffset = 10;

} // namespace

std::vector<Path> PathDragAndDropTarget::pathsFromFiles(const juce::StringArray& files)
{
    std::vector<Path> paths;
    paths.reserve(static_cast<std::size_t>(files.size()));
    for (const auto& file : files)
        paths.emplace_back(String::fromJuce(file));
    return paths;
}

bool PathDragAndDropTarget::isPathDescription(const juce::String& description)
{
    // Only the start of the text is tested, so the first line decides for the whole description.
    return description.startsWith(pathMarker);
}

std::vector<Path> PathDragAndDropTarget::pathsFromDescription(const juce::String& description)
{
    // "zeq::Path /a" and "zeq::Path /b" on two lines give /a and /b. The first 10 characters of
    // each line are dropped without checking them. The result has at least one entry: an empty
    // description gives one empty path, and a trailing newline adds another.
    std::vector<Path> paths;
    int start = 0;
    for (;;)
    {
        const int end = description.indexOfChar(start, '\n');
        const juce::String line = description.substring(start, end < 0 ? description.length() : end);
        // Counted in characters, so a separator outside ASCII is skipped whole.
        paths.emplace_back(String::fromJuce(line.substring(pathOffset)));
        // The test follows the append so that the last line, which has no newline after it, is
        // kept.
        if (end < 0)
            break;
        start = end + 1;
    }
    return paths;
}

bool PathDragAndDropTarget::isInterestedInFileDrag(const juce::StringArray& files)
{
    return isInterestedInPathDrag(pathsFromFiles(files));
}

void PathDragAndDropTarget::fileDragEnter(const juce::StringArray& files, int x, int y)
{
    pathDragEnter(pathsFromFiles(files), x, y);
}

void PathDragAndDropTarget::fileDragMove(const juce::StringArray& files, int x, int y)
{
    pathDragMove(pathsFromFiles(files), x, y);
}

void PathDragAndDropTarget::fileDragExit(const juce::StringArray& files)
{
    pathDragExit(pathsFromFiles(files));
}

void PathDragAndDropTarget::filesDropped(const juce::StringArray& files, int x, int y)
{
    pathsDropped(pathsFromFiles(files), x, y);
}

bool PathDragAndDropTarget::isInterestedInPathDrag(const std::vector<Path>&)
{
    // Accepts by default; a target that takes only certain paths overrides this, and both kinds of
    // drag then obey it.
    return true;
}

void PathDragAndDropTarget::pathDragEnter(const std::vector<Path>&, int, int) {}

void PathDragAndDropTarget::pathDragMove(const std::vector<Path>&, int, int) {}

void PathDragAndDropTarget::pathDragExit(const std::vector<Path>&) {}

bool PathDragAndDropTarget::shouldDrawPathDragImage()
{
    return true;
}

bool PathDragAndDropTarget::isInterestedInDragSource(const SourceDetails& details)
{
    const juce::String text = details.description.toString();
    // Refusing unmarked items here keeps other in-program drags away from the path callbacks.
    if (!isPathDescription(text))
        return false;
    return isInterestedInPathDrag(pathsFromDescription(text));
}

void PathDragAndDropTarget::itemDragEnter(const SourceDetails& details)
{
    const juce::String text = details.description.toString();
    if (isPathDescription(text))
        pathDragEnter(pathsFromDescription(text), details.localPosition.x, details.localPosition.y);
}

void PathDragAndDropTarget::itemDragMove(const SourceDetails& details)
{
    const juce::String text = details.description.toString();
    if (isPathDescription(text))
        pathDragMove(pathsFromDescription(text), details.localPosition.x, details.localPosition.y);
}

void PathDragAndDropTarget::itemDragExit(const SourceDetails& details)
{
    const juce::String text = details.description.toString();
    if (isPathDescription(text))
        pathDragExit(pathsFromDescription(text));
}

void PathDragAndDropTarget::itemDropped(const SourceDetails& details)
{
    // Drops reach only a target that declared interest, so the marker is not tested again.
    pathsDropped(pathsFromDescription(details.description.toString()), details.localPosition.x,
                 details.localPosition.y);
}

bool PathDragAndDropTarget::shouldDrawDragImageWhenOver()
{
    // JUCE asks this while an item is over the target; returning false from the path version hides
    // the drag image there.
    return shouldDrawPathDragImage();
}

} // namespace zeq
