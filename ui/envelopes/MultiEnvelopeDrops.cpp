// Files dropped on the envelope editor replace the points: shape files, envelope files, MIDI
// files (a gate per note) and sound files (an analysis or their loop slices).

#include "engine/envelopes/MultiPointEnvelope.h"
#include "engine/samples/SampleReader.h"
#include "ui/envelopes/EnvelopeFiles.h"
#include "ui/envelopes/ExtractAudioEnvelopeDialog.h"
#include "ui/envelopes/MultiEnvelopeView.h"
#include "utils/files/Path.h"

#include <memory>

namespace zeq
{

namespace
{

String lowerExtension(const Path& path)
{
    return String::fromJuce(path.extension().toJuce().toLowerCase());
}

bool opensAsSound(const Path& path)
{
    return std::unique_ptr<SampleReader>(path.openSampleReader()) != nullptr;
}

bool keyDownNow(int keyCode)
{
    return juce::KeyPress::isKeyCurrentlyDown(keyCode);
}

MultiEnvelopeViewContent::KeyDownTest keyDownTest = &keyDownNow;

} // namespace

MultiEnvelopeViewContent::KeyDownTest MultiEnvelopeViewContent::installKeyDownTest(KeyDownTest test)
{
    KeyDownTest previous = keyDownTest;
    keyDownTest = test != nullptr ? test : &keyDownNow;
    return previous;
}

bool MultiEnvelopeViewContent::isInterestedInPathDrag(const std::vector<Path>& paths)
{
    if (!freeEditing || paths.empty())
        return false;
    const String ext = lowerExtension(paths.front());
    return ext == String(".shp") || ext == String(".env") || ext == String(".mid") || ext == String(".midi") ||
           opensAsSound(paths.front());
}

void MultiEnvelopeViewContent::pathDragEnter(const std::vector<Path>&, int, int)
{
    dragOver = true;
    repaint();
}

void MultiEnvelopeViewContent::pathDragMove(const std::vector<Path>&, int, int) {}

void MultiEnvelopeViewContent::pathDragExit(const std::vector<Path>&)
{
    dragOver = false;
    repaint();
}

void MultiEnvelopeViewContent::pathsDropped(const std::vector<Path>& paths, int, int)
{
    dragOver = false;
    if (!paths.empty() && freeEditing)
        importFile(paths.front());
    refitToViewport();
    repaint();
}

void MultiEnvelopeViewContent::importFile(const Path& path)
{
    const String ext = lowerExtension(path);
    std::vector<std::uint8_t> bytes;
    if (ext == String(".shp"))
    {
        ShapeFile shape;
        if (readWholeFile(path, bytes) && readShapeFile(bytes.data(), bytes.size(), shape))
            for (MultiPointEnvelope* env : getEnvelopes())
                applyShapeFile(shape, *env);
    }
    else if (ext == String(".env"))
    {
        EnvFile file;
        if (readWholeFile(path, bytes) &&
            readEnvFile(reinterpret_cast<const char*>(bytes.data()), bytes.size(), file))
            for (MultiPointEnvelope* env : getEnvelopes())
                applyEnvFile(file, *env);
    }
    else if (ext == String(".mid") || ext == String(".midi"))
    {
        std::vector<GateNote> notes;
        if (readWholeFile(path, bytes) && readMidiNotes(bytes.data(), bytes.size(), notes))
            for (MultiPointEnvelope* env : getEnvelopes())
                applyNotesAsGates(notes, *env);
    }
    else if (opensAsSound(path))
    {
        static constexpr struct
        {
            int key;
            EnvelopeExtractionMethod method;
        } methodKeys[] = {{'R', EnvelopeExtractionMethod::rms},
                          {'P', EnvelopeExtractionMethod::peak},
                          {'B', EnvelopeExtractionMethod::brightness},
                          {'T', EnvelopeExtractionMethod::transients},
                          {'M', EnvelopeExtractionMethod::pitchMod}};
        for (const auto& entry : methodKeys)
            if (keyDownTest(entry.key))
            {
                runEnvelopeExtraction(*this, path, entry.method);
                return;
            }
        // The dialog opens after the drop has finished, if the editor is still there.
        juce::Component::SafePointer<MultiEnvelopeViewContent> self(this);
        juce::MessageManager::callAsync(
            [self, path]
            {
                if (self != nullptr)
                    showExtractAudioEnvelopeDialog(*self, path);
            });
    }
}

} // namespace zeq
