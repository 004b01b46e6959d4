#pragma once

#include "engine/proxy/ElementParameterValue.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace zeq
{

// The chorus voices as a picture: one sine curve per voice, two periods across the width, each
// shifted in phase by its share of a full turn. Voice 0 lies on top, thickest and in the accent;
// the later ones fade towards grey and thin out. Positive feedback darkens every curve, negative
// feedback lightens it. Follows "Voices" and "Feedback" only; paints no background.
class VoicesDisplay : public juce::Component
{
public:
    static constexpr std::uint32_t firstColour = 0xffd96f4a;
    static constexpr std::uint32_t lastColour = 0xffcccccc;
    static constexpr int minVoices = 2;
    static constexpr int maxVoices = 8;

    VoicesDisplay(EngineProxy& proxy, const Path& elementPath);
    ~VoicesDisplay() override;

    void paint(juce::Graphics& g) override;

    // The curves a voice count draws: none before the count is known (0), else the count held to
    // the parameter's range.
    static int shownVoices(int voices) noexcept;
    // Curve i of n (n already held to the range), tinted by the feedback (held to -1..1; a value
    // that is not a number tints nothing).
    static juce::Colour voiceColour(int i, int n, float feedback) noexcept;
    static float voiceThickness(int i, int n) noexcept;
    static juce::Path voicePath(int i, int n, int width, int height);

    int getVoices() const noexcept { return voicesWatcher.getLastValue(); }
    float getFeedback() const noexcept { return feedbackWatcher.getLastValue(); }

private:
    ElementParameterValue<int> voicesWatcher;
    ElementParameterValue<float> feedbackWatcher;
};

} // namespace zeq
