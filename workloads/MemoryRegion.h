#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

// Memory a workload sweeps: an anonymous block, or a file mapped in shared mode (the Pmem
// scratch files). Every page is written once when it is made, so that later sweeps measure
// the memory, not page faults. Unmapped on destruction; a file stays for its owner to delete.
class MemoryRegion {
public:
    static std::unique_ptr<MemoryRegion> Anonymous(size_t bytes, std::string& error);
    static std::unique_ptr<MemoryRegion> File(const std::filesystem::path& path, size_t bytes, std::string& error);
    ~MemoryRegion();
    MemoryRegion(const MemoryRegion&) = delete;
    MemoryRegion& operator=(const MemoryRegion&) = delete;

    uint8_t* Data() const { return m_data; }
    size_t Size() const { return m_size; }

private:
    MemoryRegion(uint8_t* data, size_t size, int fd) : m_data(data), m_size(size), m_fd(fd) {}

    uint8_t* m_data;
    size_t m_size;
    int m_fd;
};
