#include "utils/text/CharClass.h"

namespace zeq::text
{

int naturalCompare(const char* a, const char* b, bool caseSensitive) noexcept
{
    const auto* x = reinterpret_cast<const unsigned char*>(a);
    const auto* y = reinterpret_cast<const unsigned char*>(b);
    auto ch = [](const unsigned char* p)
    {
        return static_cast<char>(*p);
    };
    bool firstStep = true;
    for (;;)
    {
        bool skippedA = false;
        bool skippedB = false;
        while (isCSpace(ch(x)))
        {
            ++x;
            skippedA = true;
        }
        while (isCSpace(ch(y)))
        {
            ++y;
            skippedB = true;
        }
        if (skippedA != skippedB && !firstStep && *x != 0 && *y != 0)
            return skippedA ? -1 : 1;
        firstStep = false;

        if (isDigit(ch(x)) && isDigit(ch(y)))
        {
            if (*x == '0' || *y == '0')
            {
                // A run with a leading zero reads as a fraction: left-aligned.
                for (;;)
                {
                    const bool dx = isDigit(ch(x));
                    const bool dy = isDigit(ch(y));
                    if (!dx && !dy)
                        break;
                    if (!dx)
                        return -1;
                    if (!dy)
                        return 1;
                    if (*x != *y)
                        return *x < *y ? -1 : 1;
                    ++x;
                    ++y;
                }
            }
            else
            {
                // Integer runs: the longer run is the greater, else the first difference.
                int difference = 0;
                for (;;)
                {
                    const bool dx = isDigit(ch(x));
                    const bool dy = isDigit(ch(y));
                    if (!dx && !dy)
                    {
                        if (difference != 0)
                            return difference;
                        break;
                    }
                    if (!dx)
                        return -1;
                    if (!dy)
                        return 1;
                    if (difference == 0 && *x != *y)
                        difference = *x < *y ? -1 : 1;
                    ++x;
                    ++y;
                }
            }
        }

        char cx = ch(x);
        char cy = ch(y);
        if (cx == 0 && cy == 0)
            return 0;
        if (!caseSensitive)
        {
            cx = asciiUpper(cx);
            cy = asciiUpper(cy);
        }
        if (cx != cy)
        {
            const bool ax = isLatin1AlphaNumeric(cx);
            const bool ay = isLatin1AlphaNumeric(cy);
            if (ax != ay)
                return ax ? 1 : -1;
            return static_cast<signed char>(cx) < static_cast<signed char>(cy) ? -1 : 1;
        }
        ++x;
        ++y;
    }
}

} // namespace zeq::text
