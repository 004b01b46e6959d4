#pragma once

namespace zeq
{

extern const char* const outOfMemoryTitle;
extern const char* const outOfMemoryMessage;

// Tells the user that an action ran out of memory. Asynchronous from any thread: the warning box is
// shown by the message thread later, never as a modal loop here. False when no message thread runs.
bool postOutOfMemoryNotice();

} // namespace zeq
