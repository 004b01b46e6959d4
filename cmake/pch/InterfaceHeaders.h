// The outside headers of the user-interface and host layers and the products: the library's and
// JUCE's interface modules.
#pragma once

#include "LibraryHeaders.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>
