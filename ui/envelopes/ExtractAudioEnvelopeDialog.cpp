#include "ui/envelopes/ExtractAudioEnvelopeDialog.h"

#include "ui/envelopes/EnvelopeAnalysis.h"
#include "ui/envelopes/EnvelopeSliceImport.h"
#include "ui/envelopes/MultiEnvelopeView.h"
#include "ui/widgets/AlertRunner.h"
#include "utils/files/Path.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace zeq
{

void runEnvelopeExtraction(MultiEnvelopeViewContent& content, const Path& path, EnvelopeExtractionMethod method)
{
    const std::vector<MultiPointEnvelope*> targets = content.getEnvelopes();
    switch (method)
    {
    case EnvelopeExtractionMethod::rms:
        extractAudioEnvelope(path, String("RMS"), targets);
        break;
    case EnvelopeExtractionMethod::peak:
        extractAudioEnvelope(path, String("Peak"), targets);
        break;
    case EnvelopeExtractionMethod::brightness:
        extractAudioEnvelope(path, String("Brightness"), targets);
        break;
    case EnvelopeExtractionMethod::pitchMod:
        extractAudioEnvelope(path, String("PitchMod"), targets);
        break;
    case EnvelopeExtractionMethod::transients:
        if (!importSlicesAsEnvelope(path, targets))
            showAlert(AlertRequest{juce::MessageBoxIconType::WarningIcon, "Loop import",
                                   String("couldn't import loop named %1. No Slice detected").arg(path).toJuce()});
        break;
    }
    content.updateLoopAndLayout();
}

void showExtractAudioEnvelopeDialog(MultiEnvelopeViewContent& content, const Path& path)
{
    // The window is shared by this call and its callback, and goes with the last of them.
    auto window = std::make_shared<juce::AlertWindow>("Extract Audio Envelope",
                                                      "Extract an audio envelope from a given sound file",
                                                      juce::MessageBoxIconType::QuestionIcon);
    window->addComboBox("Method", juce::StringArray::fromTokens("RMS Peak Brightness Transients PitchMod", false),
                        "Method");
    window->addButton("Ok", 1, juce::KeyPress(juce::KeyPress::returnKey));
    window->addButton("Cancel", 0);
    juce::Component::SafePointer<MultiEnvelopeViewContent> target(&content);
    juce::AlertWindow& shown = *window;
    shown.enterModalState(
        true,
        juce::ModalCallbackFunction::create(
            [target, path, window](int result) mutable
            {
                std::shared_ptr<juce::AlertWindow> own = std::move(window);
                if (result != 1 || target == nullptr || own == nullptr)
                    return;
                juce::ComboBox* chooser = own->getComboBoxComponent("Method");
                const int index = chooser != nullptr ? chooser->getSelectedItemIndex() : -1;
                own.reset();
                if (index >= 0 && index <= static_cast<int>(EnvelopeExtractionMethod::pitchMod))
                    runEnvelopeExtraction(*target, path, static_cast<EnvelopeExtractionMethod>(index));
            }),
        false);
}

} // namespace zeq
