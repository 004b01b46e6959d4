#pragma once

// A Wendrel plug-in with the resource archive mounted, prepared at 48 kHz, and its editor window.

#include "TapeEditorRig.h"

#include "products/Wendrel/WendrelProduct.h"
#include "products/Wendrel/editor/WendrelPluginUI.h"

namespace zeqtest
{

using WendrelEditorTest =
    TapeEditorTest<zeq::WendrelProcessor, zeq::wendrelProduct, zeq::WendrelPluginUI, zeq::WendrelParam>;

} // namespace zeqtest
