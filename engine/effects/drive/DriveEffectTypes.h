#pragma once

namespace zeq
{

class Element;
class String;

// The drive and distortion family's records in the element type registry (registerEffectTypes
// calls it).
void registerDriveEffectTypes();

// The creator of "Drive" and of its legacy keys: "AnalogDrive", "MildDrive" and "StrongDrive"
// give a Drive in mode 0, 1 and 2, any other key one in the default mode.
Element* createDrive(const String& key);

} // namespace zeq
