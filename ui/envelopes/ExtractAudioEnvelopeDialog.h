#pragma once

namespace zeq
{

class MultiEnvelopeViewContent;
class Path;

// The ways a sound file becomes an envelope, in the order the dialog lists them.
enum class EnvelopeExtractionMethod
{
    rms = 0,
    peak = 1,
    brightness = 2,
    transients = 3,
    pitchMod = 4
};

// Asks which analysis turns the file into the content's envelope, in an asynchronous alert
// window with a "Method" chooser, and returns at once. "Ok" runs the method chosen, if the
// content still exists; "Cancel" or closing changes nothing.
void showExtractAudioEnvelopeDialog(MultiEnvelopeViewContent& content, const Path& path);

// Runs one method on every envelope the content edits, then refreshes its layout. "Transients"
// that finds no loop in the file says so in a "Loop import" warning.
void runEnvelopeExtraction(MultiEnvelopeViewContent& content, const Path& path, EnvelopeExtractionMethod method);

} // namespace zeq
