/*
 * Implements TextFile over a stdio stream, plus the POSIX checks behind Replace and CreateNew.
 * Every failure goes through Fail, which records an errno-style code (EIO for 0) and returns
 * false. Write and Append use fopen; Replace opens without following links and inspects what it
 * opened before truncating; CreateNew relies on O_EXCL. WriteString turns each '\n' into "\r\n".
 */
#include "TextFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

bool TextFile::Fail(int error)
{
    m_error = std::error_code(error ? error : EIO, std::generic_category());
    return false;
}

bool TextFile::Open(const std::filesystem::path& path, Mode mode)
{
    Close();
    m_error.clear();
    if (mode == Mode::Replace)
        return OpenForReplace(path);
    if (mode == Mode::CreateNew)
        return OpenNew(path);
    // Binary: the line ends are ours to write.
    std::FILE* file = std::fopen(path.c_str(), mode == Mode::Write ? "wbe" : "abe");
    if (!file)
        return Fail(errno);
    m_file.reset(file);
    return true;
}

namespace {

// What Replace refuses to empty, by what stands there: 0 for a regular file with no other name.
int RefusalOf(const struct stat& st)
{
    if (!S_ISREG(st.st_mode))
        return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return st.st_nlink > 1 ? EMLINK : 0;  // a hard link planted to another file
}

}  // namespace

std::error_code ReplaceRefusal(const std::filesystem::path& path)
{
    struct stat st {};
    int error = 0;
    if (::lstat(path.c_str(), &st) != 0)
        error = errno == ENOENT ? 0 : errno;
    else
        error = S_ISLNK(st.st_mode) ? ELOOP : RefusalOf(st);
    return error ? std::error_code(error, std::generic_category()) : std::error_code();
}

std::FILE* OpenStreamForReplace(const std::filesystem::path& path, std::error_code& result)
{
    result.clear();
    // No O_TRUNC: what is there is looked at first. O_NONBLOCK: a pipe without a reader must not hang us.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        result = std::error_code(errno ? errno : EIO, std::generic_category());
        return nullptr;
    }
    struct stat st {};
    int error = 0;
    if (::fstat(fd, &st) != 0)
        error = errno;
    else
        error = RefusalOf(st);
    // Clearing the status flags drops O_NONBLOCK so writes block normally; truncation happens only
    // after the checks pass.
    if (error == 0 && (::fcntl(fd, F_SETFL, 0) != 0 || ::ftruncate(fd, 0) != 0))
        error = errno;
    std::FILE* file = error ? nullptr : ::fdopen(fd, "wb");
    if (!file) {
        error = error ? error : errno;
        ::close(fd);
        result = std::error_code(error ? error : EIO, std::generic_category());
    }
    return file;
}

bool TextFile::OpenForReplace(const std::filesystem::path& path)
{
    std::error_code error;
    std::FILE* file = OpenStreamForReplace(path, error);
    if (!file)
        return Fail(error.value());
    m_file.reset(file);
    return true;
}

bool TextFile::OpenNew(const std::filesystem::path& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return Fail(errno);
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file) {
        const int error = errno;
        ::close(fd);
        ::unlink(path.c_str());
        return Fail(error);
    }
    m_file.reset(file);
    return true;
}

bool TextFile::WriteString(std::string_view text)
{
    if (!m_file)
        return Fail(EBADF);
    // Cleared so that a short write which sets no errno becomes EIO in Fail.
    errno = 0;
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t newline = text.find('\n', from);
        const std::size_t end = newline == std::string_view::npos ? text.size() : newline;
        // Consecutive newlines write no empty chunk. For example, "a\n\nb" writes "a", "\r\n",
        // "\r\n", "b".
        if (end > from && std::fwrite(text.data() + from, 1, end - from, m_file.get()) != end - from)
            return Fail(errno);
        if (newline == std::string_view::npos)
            break;
        if (std::fwrite("\r\n", 1, 2, m_file.get()) != 2)
            return Fail(errno);
        from = newline + 1;
    }
    return true;
}

bool TextFile::Flush()
{
    if (!m_file)
        return Fail(EBADF);
    errno = 0;
    return std::fflush(m_file.get()) == 0 || Fail(errno);
}

bool TextFile::Close()
{
    if (!m_file)
        return true;
    errno = 0;
    // Releasing first keeps the Closer from closing the stream again; even a failed fclose leaves
    // the file closed.
    const bool closed = std::fclose(m_file.release()) == 0;
    return closed || Fail(errno);
}

}  // namespace platform
