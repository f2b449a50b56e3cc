#pragma once
#include <string>

// Limits of an integer field of a dialog: its range and the most characters it takes.
struct IntegerFieldLimits {
    int minimum;
    int maximum;
    int maxChars;
};

// The Data Log page's settings, edited in "KLF Log Settings"; kept for the life of the process only.
struct LogSettings {
    static constexpr IntegerFieldLimits kStopAfterLimits{0, 999'999, 6};
    static constexpr IntegerFieldLimits kMaxRecordsLimits{1, 99'999'999, 8};
    static constexpr int kDefaultMaxRecords = 10'000;

    // Folder of exported files; any text, an empty one meaning the current folder.
    std::string m_strLogPath = DefaultLogFolder();
    // Stop logging after this many seconds; 0 = until stopped by hand.
    int m_nStopAfterSec = 0;
    // Most rows a list keeps.
    int m_nMaxRecords = kDefaultMaxRecords;

    // Both numbers within their limits.
    bool IsValid() const;

    // The user's home folder: $HOME, else the password database's; empty when neither is known.
    static std::string DefaultLogFolder();
};
