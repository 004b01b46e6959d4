#pragma once

// An Omblix plug-in with its resource archive mounted, prepared at 48 kHz, and its editor window.

#include "TapeEditorRig.h"

#include "products/Omblix/OmblixProduct.h"
#include "products/Omblix/editor/OmblixPluginUI.h"

namespace zeqtest
{

class OmblixEditorTest
    : public TapeEditorTest<zeq::OmblixProcessor, zeq::omblixProduct, zeq::OmblixPluginUI, zeq::OmblixParam>
{
protected:
    void SetUp() override
    {
        TapeEditorTest::SetUp();
        // And no snapping.
        zeq::Preferences::instance()->setInt(zeq::String("snapMode"), 1);
    }
};

} // namespace zeqtest
