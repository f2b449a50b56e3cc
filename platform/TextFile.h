#pragma once
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>

namespace platform {

// A text file written as the program's log and export files are: every "\n" lands as "\r\n".
// Failures are values; the last one is kept in Error().
class TextFile {
public:
    enum class Mode { Write, Append };

    TextFile() = default;
    TextFile(TextFile&&) noexcept = default;
    TextFile& operator=(TextFile&&) noexcept = default;

    // Closes any file open before; Write empties an existing file, Append writes after its end.
    bool Open(const std::filesystem::path& path, Mode mode);
    bool IsOpen() const { return m_file != nullptr; }
    bool WriteString(std::string_view text);
    bool Flush();
    // Flushes and closes; false when the last buffered text could not be written.
    bool Close();

    std::error_code Error() const { return m_error; }

private:
    struct Closer {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    bool Fail(int error);

    std::unique_ptr<std::FILE, Closer> m_file;
    std::error_code m_error;
};

}  // namespace platform
