/*
 * Turns times into short texts by choosing a unit and a number of decimals from the value's size,
 * then filling a "%1" pattern. formatRulerTime also has countSignificantDecimals trim trailing
 * zeros, on the value already scaled to its unit. No state is kept between calls.
 */
#include "ui/displays/TimeLabels.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zeq
{

namespace
{

String withNumber(const char* pattern, double value, int decimals)
{
    return String(pattern).arg(String::numberDoubleC(value, decimals));
}

String withNumber(const char* pattern, float value, int decimals)
{
    return String(pattern).arg(String::numberFloatC(value, decimals));
}

} // namespace

String formatDuration(float x)
{
    // Written as "not above zero" so that a value that is not a number lands here too.
    if (!(x > 0.0f))
        return String("0 s");
    // The decimals shrink as the number grows, which keeps about three digits: 0.0000123 gives
    // 12.3 us and 0.00025 gives 250 us.
    if (x < 0.00001f)
        return withNumber("%1 us", x * 1000000.0f, 2);
    if (x < 0.0001f)
        return withNumber("%1 us", x * 1000000.0f, 1);
    if (x < 0.001f)
        return withNumber("%1 us", x * 1000000.0f, 0);
    if (x < 0.01f)
        return withNumber("%1 ms", x * 1000.0f, 2);
    if (x < 0.1f)
        return withNumber("%1 ms", x * 1000.0f, 1);
    if (x < 1.0f)
        return withNumber("%1 ms", x * 1000.0f, 0);
    return withNumber("%1 s", x, 2);
}

String formatBeatPosition(double p, double b)
{
    if (!(p >= 0.0) || !std::isfinite(p) || !(b > 0.0) || !std::isfinite(b))
        return String("");
    const double bar = std::floor(p / b);
    // Casting a double outside the int range is undefined, and staying strictly below the maximum
    // leaves room for the + 1 below.
    if (!(bar < static_cast<double>(std::numeric_limits<int>::max())))
        return String("");
    // Rounding can leave the remainder a hair below zero when p lies just under a bar line.
    const double r = std::max(0.0, p - bar * b);
    const double beat = std::floor(r);
    if (!(beat < static_cast<double>(std::numeric_limits<int>::max())))
        return String("");
    // For p = 5.5 and b = 4, bar is 1, r is 1.5 and this is 2, which reads "2.2.3".
    const double sixteenth = std::floor((r - beat) * 4.0 + 0.5);
    return String("%1.%2.%3")
        .arg(static_cast<int>(bar) + 1)
        .arg(static_cast<int>(beat) + 1)
        .arg(static_cast<int>(sixteenth) + 1);
}

int countSignificantDecimals(double x, int n)
{
    if (!std::isfinite(x))
        return 0;
    for (int k = n; k >= 1; --k)
    {
        // 20.5 with n = 2 gives 2050, a multiple of 10, then 205, so the answer is 1.
        const double scaled = std::floor(x * std::pow(10.0, k) + 0.5);
        if (std::isfinite(scaled) && std::fmod(scaled, 10.0) != 0.0)
            return k;
    }
    return 0;
}

String formatRulerTime(double x, double s, double g)
{
    int n = 2;
    if (s >= 0.000001 && g > 0.01)
        n = (s >= 0.0001 && g > 0.1) ? 0 : 1;
    if (x >= 1.0 || x == 0.0)
        return withNumber("%1 s", x, countSignificantDecimals(x, n));
    if (x >= 0.001)
        return withNumber("%1 ms", x * 1000.0, countSignificantDecimals(x * 1000.0, n));
    if (x >= 0.000001)
        return withNumber("%1 us", x * 1000000.0, countSignificantDecimals(x * 1000000.0, n));
    return String("");
}

} // namespace zeq
