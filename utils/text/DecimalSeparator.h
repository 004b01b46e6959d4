#pragma once

namespace zeq
{

// The user's decimal separator, used by the user-facing number formatter and
// accepted by the parsers. Read from the user's locale on first use
// ("." when the locale cannot be read); the process locale is never touched.
char decimalSeparator() noexcept;

// Overrides the separator (start-up and tests).
void setDecimalSeparator(char separator) noexcept;

// Reads the separator from the user's locale settings (LC_ALL / LC_NUMERIC /
// LANG) without changing the process locale; '.' when that fails.
char readUserDecimalSeparator() noexcept;

// Start-up step: reads the user's separator and stores it.
void initDecimalSeparator() noexcept;

} // namespace zeq
