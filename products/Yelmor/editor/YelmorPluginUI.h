#pragma once

#include "products/tapeeditor/TapePluginWindow.h"

namespace zeq
{

class YelmorEditor;

// The Yelmor editor window: the knob panel and the footer over a background picture that
// follows whether the tape settings are shown (656 pixels high, 435 without them); its picture
// name holds the folder. Message thread only.
class YelmorPluginUI : public TapePluginWindow
{
public:
    explicit YelmorPluginUI(Plugin& plugin);

    YelmorEditor* getKnobPanel() const noexcept;
};

} // namespace zeq
