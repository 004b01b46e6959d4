#include "utils/text/DecimalSeparator.h"

#include <atomic>
#include <clocale>
#include <langinfo.h>
#include <locale.h>

namespace zeq
{

namespace
{

std::atomic<char>& separatorSlot() noexcept
{
    static std::atomic<char> slot{readUserDecimalSeparator()};
    return slot;
}

} // namespace

char readUserDecimalSeparator() noexcept
{
    // A private locale object: the process locale (and setlocale) stays untouched.
    locale_t user = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
    if (user == static_cast<locale_t>(nullptr))
        return '.';
    char result = '.';
    // Only a one-byte ASCII separator can stand for itself in UTF-8 text; the
    // first byte of a multi-byte one would corrupt every number written.
    const char* radix = nl_langinfo_l(RADIXCHAR, user);
    if (radix != nullptr && radix[0] != '\0' && radix[1] == '\0' &&
        static_cast<unsigned char>(radix[0]) < 0x80)
        result = radix[0];
    freelocale(user);
    return result;
}

char decimalSeparator() noexcept
{
    return separatorSlot().load(std::memory_order_relaxed);
}

void setDecimalSeparator(char separator) noexcept
{
    separatorSlot().store(separator, std::memory_order_relaxed);
}

void initDecimalSeparator() noexcept
{
    setDecimalSeparator(readUserDecimalSeparator());
}

} // namespace zeq
