#pragma once

// A Yelmor plug-in with its resource archive and the host's files mounted, prepared at 48 kHz, and
// its editor window.

#include "TapeEditorRig.h"

#include "products/Yelmor/YelmorProduct.h"
#include "products/Yelmor/editor/YelmorPluginUI.h"

namespace yelmortest
{

using zeqtest::descendantsOf;
using zeqtest::pressOn;
using zeqtest::shownIn;
using zeqtest::tooltipOf;
using zeqtest::withTooltip;

class YelmorEditorTest : public zeqtest::TapeEditorTest<zeq::YelmorProcessor, zeq::yelmorProduct,
                                                        zeq::YelmorPluginUI, zeq::YelmorParam>
{
protected:
    YelmorEditorTest() : TapeEditorTest(true) {}
};

} // namespace yelmortest
