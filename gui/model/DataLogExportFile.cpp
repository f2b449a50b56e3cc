#include "DataLogExportFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

namespace {

// Names tried beside the final one; a crashed save may have left the first ones behind.
constexpr int kTemporaryNames = 100;

// What stands under the final name, as the log files' replace rule sees it: 0 when nothing or a
// regular file with no other name is there.
int RefusalOf(const std::filesystem::path& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT ? 0 : errno;
    if (S_ISLNK(st.st_mode))
        return ELOOP;
    if (S_ISDIR(st.st_mode))
        return EISDIR;
    if (!S_ISREG(st.st_mode))
        return EINVAL;
    return st.st_nlink > 1 ? EMLINK : 0;
}

}  // namespace

DataLogExportFile::DataLogExportFile(std::filesystem::path finalPath) : m_final(std::move(finalPath)) {}

DataLogExportFile::~DataLogExportFile()
{
    if (!m_committed && !m_temporary.empty())
        ::unlink(m_temporary.c_str());
}

bool DataLogExportFile::Fail(int error)
{
    m_error = std::error_code(error ? error : EIO, std::generic_category());
    return false;
}

bool DataLogExportFile::Create()
{
    m_error.clear();
    if (const int refusal = RefusalOf(m_final))
        return Fail(refusal);
    for (int n = 0; n < kTemporaryNames; ++n) {
        std::filesystem::path candidate = m_final;
        candidate += n == 0 ? std::string(".part") : ".part" + std::to_string(n);
        // Exclusive: never a file someone else made or a link planted under the name.
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            m_temporary = std::move(candidate);
            return true;
        }
        if (errno != EEXIST)
            return Fail(errno);
    }
    return Fail(EEXIST);
}

bool DataLogExportFile::Commit()
{
    if (m_temporary.empty())
        return Fail(EBADF);
    if (::rename(m_temporary.c_str(), m_final.c_str()) != 0)
        return Fail(errno);
    m_committed = true;
    return true;
}
