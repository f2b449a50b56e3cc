#pragma once
#include <string_view>

// Colour indices of message-log lines.
inline constexpr int kLogColourInfo = 1;
inline constexpr int kLogColourError = 22;
inline constexpr int kLogColourOutput = 24;

// Where the engine's messages go: the message log of the GUI, through a queue it drains.
// Implementations are callable from any thread and never wait for the UI.
class ILogSink {
public:
    virtual ~ILogSink() = default;
    // Appends one line; a negative result when it was not taken.
    virtual int AddLine(int colourIndex, std::string_view text) = 0;
};
