/*
 * Builds a throwaway tree under a fresh temporary folder, laid out like host system paths: sysfs
 * CPU topology text, per-CPU msr files, PCI config files and a dev/mem file, with raw reads and
 * writes at file offsets. The constructor creates the folder and the destructor removes it with
 * everything in it. Text files go through file streams, while sized files are made with open and
 * ftruncate and accessed with pread and pwrite. Apart from WriteText, each failure shown throws
 * std::runtime_error.
 */
#include "HostFixtureTree.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "platform/posix/HostFd.h"

namespace {

std::filesystem::path MakeTemporaryFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "klf-host-XXXXXX").string();
    // mkdtemp fills in the XXXXXX inside the buffer, so on success pattern holds the created name.
    // On failure the constructor throws, so a tree never exists without its root.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a fixture folder");
    return pattern;
}

platform::HostFd OpenFile(const std::filesystem::path& file, int flags)
{
    // O_CLOEXEC keeps the descriptor out of spawned processes. The 0644 mode applies only when
    // O_CREAT creates the file.
    platform::HostFd fd(::open(file.c_str(), flags | O_CLOEXEC, 0644));
    if (!fd)
        throw std::runtime_error("cannot open " + file.string());
    return fd;
}

}  // namespace

HostFixtureTree::HostFixtureTree() : m_root(MakeTemporaryFolder()) {}

HostFixtureTree::~HostFixtureTree()
{
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(m_root, ec);
}

void HostFixtureTree::AddCore(long package, long coreId, const std::vector<int>& cpus)
{
    std::string siblings;
    // For CPUs {4, 20} this builds "4,20", the list written for each of them.
    for (int cpu : cpus)
        siblings += (siblings.empty() ? "" : ",") + std::to_string(cpu);
    for (int cpu : cpus) {
        const std::string topology = "sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/";
        WriteText(topology + "physical_package_id", std::to_string(package) + "\n");
        WriteText(topology + "core_id", std::to_string(coreId) + "\n");
        WriteText(topology + "thread_siblings_list", siblings + "\n");
    }
}

void HostFixtureTree::SetOnline(const std::string& cpuList)
{
    WriteText("sys/devices/system/cpu/online", cpuList + "\n");
}

void HostFixtureTree::WriteText(const std::string& relative, const std::string& text)
{
    const auto file = m_root / relative;
    std::filesystem::create_directories(file.parent_path());
    // The truncating stream replaces whatever an earlier call wrote to the same file.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

void HostFixtureTree::AddMsrFile(int cpu)
{
    CreateFile(MsrFile(cpu), 0);
}

std::string HostFixtureTree::MsrFile(int cpu) const
{
    return "dev/cpu/" + std::to_string(cpu) + "/msr";
}

std::string HostFixtureTree::AddPciFunction(uint32_t bus, uint32_t device, uint32_t function, uint64_t size)
{
    char name[16];
    // For bus 0x3A, device 8 and function 2 this gives "0000:3a:08.2".
    std::snprintf(name, sizeof name, "0000:%02x:%02x.%x", bus, device, function);
    const std::string config = std::string("sys/bus/pci/devices/") + name + "/config";
    CreateFile(config, size);
    return config;
}

void HostFixtureTree::AddPhysicalMemory(uint64_t size)
{
    CreateFile("dev/mem", size);
}

void HostFixtureTree::CreateFile(const std::string& relative, uint64_t size)
{
    const auto file = m_root / relative;
    std::filesystem::create_directories(file.parent_path());
    auto fd = OpenFile(file, O_RDWR | O_CREAT | O_TRUNC);
    // After O_TRUNC, ftruncate extends the file to `size` zero bytes without writing them.
    if (ftruncate(fd.Get(), static_cast<off_t>(size)) != 0)
        throw std::runtime_error("cannot size " + file.string());
}

void HostFixtureTree::WriteAt(const std::string& relative, uint64_t offset, uint64_t value, int width)
{
    auto fd = OpenFile(m_root / relative, O_WRONLY);
    // Writes the first `width` bytes of value's memory, which are its low bytes on a little-endian
    // host. A short write counts as a failure.
    if (pwrite(fd.Get(), &value, static_cast<size_t>(width), static_cast<off_t>(offset)) != width)
        throw std::runtime_error("cannot write " + relative);
}

uint64_t HostFixtureTree::ReadAt(const std::string& relative, uint64_t offset, int width) const
{
    auto fd = OpenFile(m_root / relative, O_RDONLY);
    // Starting from zero leaves the upper bytes clear when width is below 8.
    uint64_t value = 0;
    if (pread(fd.Get(), &value, static_cast<size_t>(width), static_cast<off_t>(offset)) != width)
        throw std::runtime_error("cannot read " + relative);
    return value;
}
