#include "DataLogExportFile.h"

#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "platform/TextFile.h"

namespace {

// Names tried beside the final one; a crashed save may have left the first ones behind.
constexpr int kTemporaryNames = 100;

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
    // The final name follows the log files' replace rule.
    if (const std::error_code refusal = platform::ReplaceRefusal(m_final))
        return Fail(refusal.value());
    for (int n = 0; n < kTemporaryNames; ++n) {
        std::filesystem::path candidate = m_final;
        candidate += n == 0 ? std::string(".part") : ".part" + std::to_string(n);
        // Exclusive: never a file someone else made or a link planted under the name.
        platform::TextFile made;
        if (made.Open(candidate, platform::TextFile::Mode::CreateNew)) {
            made.Close();
            m_temporary = std::move(candidate);
            return true;
        }
        if (made.Error() != std::errc::file_exists)
            return Fail(made.Error().value());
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
