#pragma once

// Switches the C library's numeric locale to one with a ',' decimal separator for a test's
// duration, building it from the system's locale sources when it is not installed.

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace zeqtest
{

class CommaLocale
{
public:
    CommaLocale()
    {
        previous = std::setlocale(LC_NUMERIC, nullptr);
        if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr)
        {
            const std::string dir = testing::TempDir() + "zeq_locales";
            const std::string command = "mkdir -p '" + dir + "' && localedef -i de_DE -f UTF-8 '" + dir +
                                        "/de_DE.UTF-8' >/dev/null 2>&1";
            if (std::system(command.c_str()) == 0)
            {
                setenv("LOCPATH", dir.c_str(), 1);
                std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
            }
        }
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "%.1f", 0.5);
        active = std::string(buffer) == "0,5";
    }
    ~CommaLocale() { std::setlocale(LC_NUMERIC, previous.c_str()); }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    bool active = false;

private:
    std::string previous;
};

} // namespace zeqtest
