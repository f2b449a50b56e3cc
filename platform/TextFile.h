#pragma once
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>

namespace platform {

// Why TextFile's Replace mode would refuse what stands at `path` now (a link, a folder, anything but
// a regular file with no other name); empty when it would not, or when nothing is there.
std::error_code ReplaceRefusal(const std::filesystem::path& path);
// Opens `path` for writing as TextFile's Replace mode does (no link followed, only a regular file
// with no other name emptied), as a binary stream; null with `error` set when refused or failed.
std::FILE* OpenStreamForReplace(const std::filesystem::path& path, std::error_code& error);

// A text file written as the program's log and export files are: every "\n" lands as "\r\n".
// Failures are values; the last one is kept in Error().
class TextFile {
public:
    // Write empties an existing file, Append writes after its end. Replace is for files made in a
    // folder others may write to: it never follows a symbolic link at the last component and only
    // ever empties a regular file with no other name (a link, device, pipe or folder there is an
    // error, and left as it is). CreateNew makes a file that is not there yet: anything already at
    // the name (a link included, which is never followed) fails with EEXIST.
    enum class Mode { Write, Append, Replace, CreateNew };

    TextFile() = default;
    TextFile(TextFile&&) noexcept = default;
    TextFile& operator=(TextFile&&) noexcept = default;

    // Closes any file open before.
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
    bool OpenForReplace(const std::filesystem::path& path);
    bool OpenNew(const std::filesystem::path& path);

    std::unique_ptr<std::FILE, Closer> m_file;
    std::error_code m_error;
};

}  // namespace platform
