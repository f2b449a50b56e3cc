/*
 * Creates a read-write mapped region, either anonymous or backed by a file. Each factory fills
 * every byte with a fixed value so that all pages exist before the sweep, and returns null with
 * `error` set on failure. The destructor unmaps the region and closes the file, if there is one.
 */
#include "MemoryRegion.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

std::string ErrorText(const std::string& what, int error)
{
    return what + ": " + std::strerror(error);
}

}  // namespace

std::unique_ptr<MemoryRegion> MemoryRegion::Anonymous(size_t bytes, std::string& error)
{
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
        // Shows whole megabytes, rounded down: 1.5 MB appears as 1 MB.
        error = ErrorText("cannot allocate " + std::to_string(bytes >> 20) + " MB", errno);
        return nullptr;
    }
    ::madvise(p, bytes, MADV_HUGEPAGE);
    std::memset(p, 0x5a, bytes);
    return std::unique_ptr<MemoryRegion>(new MemoryRegion(static_cast<uint8_t*>(p), bytes, -1));
}

std::unique_ptr<MemoryRegion> MemoryRegion::File(const std::filesystem::path& path, size_t bytes, std::string& error)
{
    // Refuses a symlink as the last path component; a new file is made owner-only, while an
    // existing file is reused.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error = ErrorText("cannot create " + path.string(), errno);
        return nullptr;
    }
    // Sets the file to exactly `bytes`, so the whole mapping is backed by the file.
    if (::ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
        error = ErrorText("cannot size " + path.string(), errno);
        ::close(fd);
        return nullptr;
    }
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        error = ErrorText("cannot map " + path.string(), errno);
        ::close(fd);
        return nullptr;
    }
    std::memset(p, 0x5a, bytes);
    // The descriptor stays open for the region's lifetime and is closed in the destructor.
    return std::unique_ptr<MemoryRegion>(new MemoryRegion(static_cast<uint8_t*>(p), bytes, fd));
}

MemoryRegion::~MemoryRegion()
{
    ::munmap(m_data, m_size);
    if (m_fd >= 0)
        ::close(m_fd);
}
