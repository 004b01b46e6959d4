#pragma once

#include "engine/omblix/OmblixParameters.h"
#include "products/tapeeditor/TapeEditorPanel.h"

#include <array>
#include <memory>

namespace zeq
{

class OmblixProcessor;
class ParamLabel;
class ParamSlider;
class SnapMenu;

// The main panel of the Omblix window, under the tool bar: gain, drive, output and mix knobs, the
// four heads (delay slider and label, level, pan), feedback with its head choice, the multiplier,
// ping-pong and spread, the head-time snap menu, meters and turning reels, and below them the tape
// settings with their preset bar, which a collapsed window cuts off. While the echo follows the host tempo
// the heads show their synced times and the synced multiplier; in ping-pong mode the pans give way to the
// spread. A section and its displays grey out while its switch is off. The monitoring curve is fed from the
// processor's FIFO every 20 ms; a click on a reel starts or stops both. Message thread only.
class OmblixEditor : public TapeEditorPanel
{
public:
    static constexpr int headCount = 4;
    using Heads = std::array<ParamSlider*, headCount>;
    using HeadLabels = std::array<ParamLabel*, headCount>;

    OmblixEditor(EngineProxy& proxy, const Path& elementPath);

    OmblixProcessor* getProcessor() const noexcept;
    const Heads& getFreeDelaySliders() const noexcept { return freeDelays; }
    const Heads& getSyncDelaySliders() const noexcept { return syncDelays; }
    const Heads& getPanKnobs() const noexcept { return pans; }
    const HeadLabels& getFreeDelayLabels() const noexcept { return freeDelayLabels; }
    const HeadLabels& getSyncDelayLabels() const noexcept { return syncDelayLabels; }
    ParamSlider* getSpreadKnob() const noexcept { return spread; }
    ParamSlider* getFreeMultiplierKnob() const noexcept { return freeMultiplier; }
    ParamSlider* getSyncMultiplierKnob() const noexcept { return syncMultiplier; }
    SnapMenu* getSnapMenu() const noexcept { return snapMenu; }

private:
    void showSynced(bool synced);
    void showPingPong(bool on);

    Heads freeDelays{};
    Heads syncDelays{};
    Heads pans{};
    ParamSlider* spread = nullptr;
    ParamSlider* freeMultiplier = nullptr;
    ParamSlider* syncMultiplier = nullptr;
    HeadLabels freeDelayLabels{};
    HeadLabels syncDelayLabels{};
    SnapMenu* snapMenu = nullptr;
    // They reach the children, which the panel deletes after them.
    std::unique_ptr<ElementParameterValue<bool>> syncWatcher;
    std::unique_ptr<ElementParameterValue<bool>> pingPongWatcher;
};

} // namespace zeq
