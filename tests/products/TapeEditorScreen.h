#pragma once

// The X server's screen as a test sees it: pixels read back from the root window, and pointer
// input made by the server's test extension, so that an editor shown by a loaded plug-in module
// (whose components the test cannot reach) is looked at and used as a user would.

#include <cstdint>
#include <vector>

namespace zeqtest::screen
{

// Whether the display opens and has the test extension.
bool available();

// The ARGB pixels of the screen area, row by row; empty when the display does not open.
std::vector<std::uint32_t> grab(int x, int y, int width, int height);

// Makes X errors of the process non-fatal (logged by the server's reply only). Two UI libraries
// share the process (the host's and the module's) and each installs and removes its handler; a
// window of one that the other asks about after it went must not end the test.
void tolerateErrors();

// Pointer input: move, press or release the left button.
void moveTo(int x, int y);
void press(bool down);

} // namespace zeqtest::screen
