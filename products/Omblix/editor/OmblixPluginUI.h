#pragma once

#include "products/tapeeditor/TapePluginWindow.h"

namespace zeq
{

class OmblixEditor;
class ParamButton;

// The Omblix editor window: the A/B tool bar, the knob panel and the footer over a background picture, 656
// pixels high with the tape settings shown and 435 without; the expand button switches and remembers the
// size, the host-sync button switches the heads to synced times. Message thread only.
class OmblixPluginUI : public TapePluginWindow
{
public:
    explicit OmblixPluginUI(Plugin& plugin);
    ~OmblixPluginUI() override;

    // The children, for tests.
    OmblixEditor* getKnobPanel() const noexcept;
    ParamButton* getSyncButton() const noexcept { return syncButton; }

private:
    ParamButton* syncButton = nullptr;
};

} // namespace zeq
