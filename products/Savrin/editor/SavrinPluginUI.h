#pragma once

#include "products/tapeeditor/TapePluginWindow.h"

namespace zeq
{

class SavrinEditor;

// The Savrin editor window: the A/B tool bar, the knob panel and the footer over the background, 656 pixels
// high with the tape settings shown, 435 without them. Message thread only.
class SavrinPluginUI : public TapePluginWindow
{
public:
    explicit SavrinPluginUI(Plugin& plugin);

    SavrinEditor* getKnobPanel() const noexcept;
};

} // namespace zeq
