#pragma once
#include <stdlib.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/TempFolder.h"

// LC_NUMERIC set to a locale whose decimal separator is a comma, for as long as this lives: an
// installed one, or de_DE compiled into a private folder when none is installed (that needs the
// locale sources of Debian's `locales` package). Active() is false when neither works here.
class CommaLocale {
public:
    // Set in CI, where a comma locale that cannot be had fails the test instead of skipping it:
    // the check must never stop running unseen.
    static constexpr const char* kMissingButRequired =
        "no locale with a decimal comma could be set up (KLF_REQUIRE_COMMA_LOCALE is set)";

    static bool Required()
    {
        const char* required = std::getenv("KLF_REQUIRE_COMMA_LOCALE");
        return required && *required && std::string(required) != "0";
    }

    CommaLocale()
    {
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"})
            if (Try(name))
                return;
        if (m_folder.Path().empty())
            return;
        const std::filesystem::path compiled = m_folder.Path() / "de_DE.UTF-8";
        const std::string command = "localedef -i de_DE -f UTF-8 '" + compiled.string() + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0 && !std::filesystem::exists(compiled))
            return;
        setenv("LOCPATH", m_folder.Path().c_str(), 1);
        m_locpath = true;
        Try("de_DE.UTF-8");
    }
    ~CommaLocale()
    {
        std::setlocale(LC_NUMERIC, "C");
        if (m_locpath)
            unsetenv("LOCPATH");
    }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    bool Active() const { return m_active; }

private:
    bool Try(const char* name)
    {
        if (!std::setlocale(LC_NUMERIC, name))
            return false;
        char text[16];
        std::snprintf(text, sizeof text, "%.1f", 1.5);
        m_active = std::string(text) == "1,5";
        if (!m_active)
            std::setlocale(LC_NUMERIC, "C");
        return m_active;
    }

    TempFolder m_folder{"klf-locale"};
    bool m_locpath = false;
    bool m_active = false;
};

// Skips the test when `comma` could not be set up, or fails it where a comma locale is required.
#define KLF_NEED_COMMA_LOCALE(comma)                                                                          \
    do {                                                                                                      \
        if (!(comma).Active()) {                                                                              \
            if (CommaLocale::Required())                                                                      \
                FAIL() << CommaLocale::kMissingButRequired;                                                   \
            GTEST_SKIP() << "no locale with a decimal comma can be set up here (install Debian's locales)";   \
        }                                                                                                     \
    } while (0)
