#pragma once

namespace zeq
{

// Whether the string pool has been built (by initStringPool or a first use); asks without
// building it.
bool stringPoolReady() noexcept;

} // namespace zeq
