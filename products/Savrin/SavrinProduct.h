#pragma once

#include "engine/savrin/SavrinProcessor.h"
#include "host/tapeproduct/TapeProductDefinition.h"
#include "host/tapeproduct/TapeProductPlugin.h"
#include "products/Savrin/SavrinRecord.h"

namespace zeq
{

class Element;

// A new colour processor with the product's default texture and speaker loaded; the element
// registry makes the processors of restored states with it too.
Element* createSavrinProcessor(const String& name);

// The files every new processor starts with, in the module's resource archive.
inline constexpr const char* savrinDefaultTexture = "$Resource/resource/noise/Machines/Tape 1.wav";
inline constexpr const char* savrinDefaultSpeaker = "$Resource/resource/fir/Speakers/Speaker M.wav";

// The Savrin product: its record, its engine's processor at "/Savrin" and its editor.
extern const TapeProduct savrinProduct;
TapeProductDefinition& savrinDefinition();
using SavrinPlugin = TapeProductPluginOf<SavrinProcessor, savrinProduct>;

} // namespace zeq
