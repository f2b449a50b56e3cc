/*
 * Carries out the driver's request codes on a Linux host. Open opens the MSR file of every logical
 * processor, stored by Linux CPU number, and opens dev/mem without requiring it. IoControl decodes
 * each little-endian request buffer and sends it to the MSR, PCI configuration or physical-memory
 * helper. MSR requests use the file of whatever CPU CurrentCpu reports for the calling thread at
 * that moment, so the result depends on that thread's affinity.
 */
#include "HostDevice.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "../DriverRequests.h"
#include "../WinErrors.h"
#include "HostThreadCpus.h"

namespace platform {

namespace {

using driver::Le32;
using driver::Le64;
using driver::kReadMsr;
using driver::kWriteMsr;
using driver::kReadPciConfig;
using driver::kWritePciConfig;

constexpr uint32_t kAllOnes = 0xFFFFFFFFu;

// Maps the errno of a failed open to the interface's error codes; anything other than a missing
// file or a denial becomes a general failure.
uint32_t ErrorOfErrno(int error)
{
    switch (error) {
    case ENOENT: return kErrorFileNotFound;
    case EACCES:
    case EPERM: return kErrorAccessDenied;
    default: return kErrorGenFailure;
    }
}

// A mapping of physical memory, unmapped when it goes.
class Mapping {
public:
    // Maps a shared range of the file, so stores reach the device; it is read-only unless a write
    // is asked for. mmap needs a page-aligned start, which AccessPhysical supplies.
    Mapping(int fd, off_t start, size_t length, bool write)
        : m_length(length),
          m_address(mmap(nullptr, length, write ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, fd, start))
    {
    }
    // Unmaps only a mapping that succeeded; a failed one still holds MAP_FAILED.
    ~Mapping()
    {
        if (m_address != MAP_FAILED)
            munmap(m_address, m_length);
    }
    // Copying would unmap the same range twice.
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;

    bool Ok() const { return m_address != MAP_FAILED; }
    // There is no bounds check: the caller keeps offset plus width within the mapped length.
    volatile uint8_t* At(size_t offset) const { return static_cast<volatile uint8_t*>(m_address) + offset; }

private:
    size_t m_length;
    void* m_address;
};

// Makes one volatile load or store of exactly sizeof(T) bytes; a write keeps only the low bytes of
// value.
template <typename T>
void Access(volatile uint8_t* at, bool write, uint64_t& value)
{
    auto* p = reinterpret_cast<volatile T*>(at);
    if (write)
        *p = static_cast<T>(value);
    else
        value = *p;
}

}  // namespace

std::unique_ptr<HostDevice> HostDevice::Open(const std::filesystem::path& root, const HostTopology& topology,
                                             uint32_t& error)
{
    error = kErrorSuccess;
    // With no logical processors there is no MSR file to open.
    if (topology.Count() == 0) {
        error = kErrorGenFailure;
        return nullptr;
    }
    // Indexed by Linux CPU so MsrFileOfCurrentCpu can look up the thread's CPU directly. Gaps stay
    // as empty HostFd entries: online CPUs 0 and 4 give five entries, with 1 to 3 empty.
    std::vector<HostFd> msrFiles;
    for (size_t i = 0; i < topology.Count(); ++i) {
        const int cpu = topology.LinuxCpu(i);
        const auto file = root / "dev/cpu" / std::to_string(cpu) / "msr";
        HostFd fd(::open(file.c_str(), O_RDWR | O_CLOEXEC));
        // One MSR file that cannot be opened fails the whole device.
        if (!fd) {
            error = ErrorOfErrno(errno);
            return nullptr;
        }
        if (msrFiles.size() <= static_cast<size_t>(cpu))
            msrFiles.resize(static_cast<size_t>(cpu) + 1);
        msrFiles[static_cast<size_t>(cpu)] = std::move(fd);
    }
    // O_SYNC maps device memory uncached.
    HostFd memory(::open((root / "dev/mem").c_str(), O_RDWR | O_SYNC | O_CLOEXEC));
    // memory may be invalid here; AccessPhysical then fails every physical request while MSR and
    // PCI requests still work.
    return std::unique_ptr<HostDevice>(new HostDevice(root, std::move(msrFiles), std::move(memory)));
}

HostDevice::HostDevice(std::filesystem::path root, std::vector<HostFd> msrFiles, HostFd memory)
    : m_root(std::move(root)), m_msrFiles(std::move(msrFiles)), m_memory(std::move(memory))
{
}

bool HostDevice::IoControl(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                           uint32_t& bytesReturned)
{
    const auto* input = static_cast<const uint8_t*>(in);
    auto* output = static_cast<uint8_t*>(out);
    bytesReturned = 0;
    // Inputs are little-endian 32-bit fields. An MSR read takes the MSR number; an MSR write takes
    // the number, the low half and the high half. A PCI read takes bus, device, function and
    // offset, and a PCI write adds the value.
    switch (code) {
    case kReadMsr: {
        uint64_t value = 0;
        if (!input || inSize < 4 || !output || outSize < 8 || !ReadMsr(Le32(input), value))
            return false;
        std::memcpy(output, &value, 8);
        bytesReturned = 8;
        return true;
    }
    case kWriteMsr:
        if (!input || inSize < 12)
            return false;
        // Example: input fields 0x10, 0x5, 0x1 write 0x0000000100000005 to MSR 0x10.
        return WriteMsr(Le32(input), Le32(input + 4) | (static_cast<uint64_t>(Le32(input + 8)) << 32));
    case kReadPciConfig: {
        uint32_t value = 0;
        if (!input || inSize < 16 || !output || outSize < 4 ||
            !ReadPci(Le32(input), Le32(input + 4), Le32(input + 8), Le32(input + 12), value))
            return false;
        std::memcpy(output, &value, 4);
        bytesReturned = 4;
        return true;
    }
    case kWritePciConfig:
        if (!input || inSize < 20)
            return false;
        return WritePci(Le32(input), Le32(input + 4), Le32(input + 8), Le32(input + 12), Le32(input + 16));
    default: break;
    }

    // Any other code must name a physical-memory request, whose width and direction come from the
    // request table; its input starts with the 64-bit address.
    const driver::PhysicalRequest* request = driver::PhysicalRequestOf(code);
    if (!request || !input || inSize < 8)
        return false;
    const uint64_t address = Le64(input);
    if (!request->write) {
        uint64_t value = 0;
        // A read returns 8 bytes for every width, zero-extended because value starts at 0 and
        // narrower accesses fill only its low bytes.
        if (!output || outSize < 8 || !AccessPhysical(address, request->width, false, value))
            return false;
        std::memcpy(output, &value, 8);
        bytesReturned = 8;
        return true;
    }
    // The value follows the address: 8 bytes for a 64-bit write and 4 otherwise, so 16 or 12 bytes
    // in all.
    const uint32_t need = request->width == 8 ? 16 : 12;
    if (inSize < need)
        return false;
    uint64_t value = request->width == 8 ? Le64(input + 8) : Le32(input + 8);
    return AccessPhysical(address, request->width, true, value);
}

const HostFd* HostDevice::MsrFileOfCurrentCpu() const
{
    // A CPU outside the table, or one with an empty entry, yields null, which fails the MSR
    // request.
    const int cpu = CurrentCpu();
    if (cpu < 0 || static_cast<size_t>(cpu) >= m_msrFiles.size() || !m_msrFiles[static_cast<size_t>(cpu)])
        return nullptr;
    return &m_msrFiles[static_cast<size_t>(cpu)];
}

bool HostDevice::ReadMsr(uint32_t msr, uint64_t& value) const
{
    const HostFd* file = MsrFileOfCurrentCpu();
    // The msr device reads the register whose number is the file offset; a short transfer counts
    // as failure.
    return file && ::pread(file->Get(), &value, 8, static_cast<off_t>(msr)) == 8;
}

bool HostDevice::WriteMsr(uint32_t msr, uint64_t value) const
{
    const HostFd* file = MsrFileOfCurrentCpu();
    return file && ::pwrite(file->Get(), &value, 8, static_cast<off_t>(msr)) == 8;
}

std::filesystem::path HostDevice::PciConfigFile(uint32_t bus, uint32_t device, uint32_t function) const
{
    char name[16];
    // Example: bus 0, device 0x1f, function 3 give "0000:00:1f.3". Callers check the ranges first,
    // so the name fits the buffer.
    std::snprintf(name, sizeof name, "0000:%02x:%02x.%x", bus, device, function);
    return m_root / "sys/bus/pci/devices" / name / "config";
}

bool HostDevice::ReadPci(uint32_t bus, uint32_t device, uint32_t function, uint32_t offset, uint32_t& value) const
{
    // As on the bus: an absent function, or a register beyond its configuration space, reads all
    // ones; the low two offset bits do not select within the register.
    value = kAllOnes;
    // An out-of-range address reads as all ones and succeeds, like an absent device.
    if (bus > 255 || device > 31 || function > 7 || offset > 4095)
        return true;
    HostFd file(::open(PciConfigFile(bus, device, function).c_str(), O_RDONLY | O_CLOEXEC));
    // Only a missing file means an absent function and succeeds with all ones; any other open
    // failure is an error.
    if (!file)
        return errno == ENOENT;
    // Offset 0x10A reads the register at 0x108. A read past the end of a shorter config file
    // transfers nothing and leaves all ones; only an error fails.
    return ::pread(file.Get(), &value, 4, static_cast<off_t>(offset & ~3u)) >= 0;
}

bool HostDevice::WritePci(uint32_t bus, uint32_t device, uint32_t function, uint32_t offset, uint32_t value) const
{
    // Unlike reads, an out-of-range write fails, and so does a short one.
    if (bus > 255 || device > 31 || function > 7 || offset > 4095)
        return false;
    HostFd file(::open(PciConfigFile(bus, device, function).c_str(), O_WRONLY | O_CLOEXEC));
    return file && ::pwrite(file.Get(), &value, 4, static_cast<off_t>(offset & ~3u)) == 4;
}

bool HostDevice::AccessPhysical(uint64_t address, int width, bool write, uint64_t& value) const
{
    // dev/mem could not be opened, so every physical request fails.
    if (!m_memory)
        return false;
    const auto page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    // Example: with 4096-byte pages, address 0x1234 and width 4 map from 0x1000 at offset 0x234,
    // for a length of 0x238.
    const uint64_t start = address & ~(page - 1);
    const uint64_t end = address + static_cast<uint64_t>(width);
    // Rejects an end that wraps around or does not fit a signed 64-bit file offset.
    if (end < address || end > static_cast<uint64_t>(INT64_MAX))
        return false;
    // A regular file in place of /dev/mem (a test's fixture tree) ends somewhere; touching a mapping
    // beyond its end would kill the process.
    struct stat st {};
    if (fstat(m_memory.Get(), &st) != 0 || (S_ISREG(st.st_mode) && end > static_cast<uint64_t>(st.st_size)))
        return false;
    const size_t offset = static_cast<size_t>(address - start);
    Mapping mapping(m_memory.Get(), static_cast<off_t>(start), offset + static_cast<size_t>(width), write);
    if (!mapping.Ok())
        return false;

    // Device registers want one access of their own width; read() would copy byte by byte.
    volatile uint8_t* at = mapping.At(offset);
    // An aligned access is a single access of the full width, with width 8 taking the default
    // case. A misaligned one falls back to single bytes, low byte first.
    if (address % static_cast<uint64_t>(width) == 0) {
        switch (width) {
        case 1: Access<uint8_t>(at, write, value); break;
        case 2: Access<uint16_t>(at, write, value); break;
        case 4: Access<uint32_t>(at, write, value); break;
        default: Access<uint64_t>(at, write, value); break;
        }
        return true;
    }
    // A read ORs bytes into value, which relies on the caller having zeroed it.
    for (int i = 0; i < width; ++i) {
        if (write)
            at[i] = static_cast<uint8_t>(value >> (8 * i));
        else
            value |= static_cast<uint64_t>(at[i]) << (8 * i);
    }
    return true;
}

}  // namespace platform
