/*
 * Builds an OS description from version data under a root and checks CPUID for system-enabled
 * XSAVE; the constructor runs both.
 */
#include "OSInfo.h"

#include "CpuId.h"
#include "platform/posix/OsVersion.h"

namespace {

constexpr uint32_t kOsxsaveBit = 1u << 27;  // CPUID leaf 1 ECX: the system has enabled XSAVE

const char* Bitness(const std::string& machine)
{
    // Any machine name containing 64, such as x86_64 or aarch64, counts as 64-bit.
    if (machine.find("64") != std::string::npos || machine == "s390x")
        return ", 64-bit";
    // Matches four-character names of the form i?86, such as i686.
    const bool x86 = machine.size() == 4 && machine[0] == 'i' && machine.substr(2) == "86";
    if (x86 || machine.rfind("arm", 0) == 0)
        return ", 32-bit";
    return "";
}

}  // namespace

COSInfo::COSInfo(std::filesystem::path root) : m_root(std::move(root))
{
    Detect();
    m_xstateAvailable = LookupXStateFunctions() == 0;
}

COSInfo::~COSInfo() = default;

void COSInfo::Assign(const COSInfo& other)
{
    // Only kind and description are copied; root and the XState flag stay as they were.
    m_kind = other.m_kind;
    m_description = other.m_description;
}

void COSInfo::Detect()
{
    const platform::OsVersion version = platform::ReadOsVersion(m_root);
    if (version.kernelRelease.empty())
        return;
    m_description += version.distribution.empty() ? "Linux" : version.distribution;
    m_description += Bitness(version.machine);
    m_description += " [" + version.kernelRelease + "]";
}

int COSInfo::LookupXStateFunctions()
{
    CPUIDResult leaf1;
    CPUIDLeaf1(leaf1);
    return (leaf1.ecx & kOsxsaveBit) ? 0 : -1;
}
