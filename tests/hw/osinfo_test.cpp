/*
 * Checks COSInfo's description, kind and extended-state test, plus ReadOsVersion's parsing,
 * against a fake file tree. Each test writes a kernel release, os-release text and an architecture
 * under a per-process temporary root, and COSInfo reads from that root instead of the running
 * system.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "hw/OSInfo.h"
#include "platform/posix/OsVersion.h"
#include "support/SimMachineFixture.h"

namespace {

namespace fs = std::filesystem;

class OSInfoTest : public SimMachineFixture {
protected:
    fs::path root;

    void SetUp() override
    {
        InstallProfile("desktop");
        // The process id keeps concurrent test processes from sharing a root.
        root = fs::temp_directory_path() / ("klf-osinfo-" + std::to_string(::getpid()));
        // Removed first so that files left by an earlier run cannot leak in.
        fs::remove_all(root);
    }
    void TearDown() override
    {
        fs::remove_all(root);
        SimMachineFixture::TearDown();
    }
    void Write(const std::string& relative, const std::string& text)
    {
        fs::create_directories((root / relative).parent_path());
        std::ofstream(root / relative) << text;
    }
    void Fixture(const std::string& release, const std::string& osRelease, const std::string& arch)
    {
        // Each call starts from an empty root; an empty release or osRelease means that file is
        // not written at all.
        fs::remove_all(root);
        fs::create_directories(root);
        if (!release.empty())
            Write("proc/sys/kernel/osrelease", release + "\n");
        if (!osRelease.empty())
            Write("etc/os-release", osRelease);
        Write("proc/sys/kernel/arch", arch + "\n");
    }
};

TEST_F(OSInfoTest, DescriptionNamesDistributionBitnessAndKernel)
{
    struct Case {
        const char* osRelease;
        const char* arch;
        const char* description;
    };
    // A description is the name, then the bitness, then the kernel release in brackets. x86_64,
    // aarch64 and riscv64 give 64-bit, i686 and armv7l give 32-bit, and mips gives none.
    // PRETTY_NAME is preferred over NAME plus VERSION, outer quotes and backslash escapes are
    // removed, comment lines are skipped, and with no os-release the name is Linux.
    const std::vector<Case> cases = {
        {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n", "x86_64",
         "Debian GNU/Linux 12 (bookworm), 64-bit [6.1.0-18-amd64]"},
        {"PRETTY_NAME='Tiny \"quoted\" Linux'\n", "i686", "Tiny \"quoted\" Linux, 32-bit [6.1.0-18-amd64]"},
        {"# comment\nNAME=Fedora\nVERSION=\"39 (Server \\\"Edition\\\")\"\n", "aarch64",
         "Fedora 39 (Server \"Edition\"), 64-bit [6.1.0-18-amd64]"},
        {"PRETTY_NAME=\"Some OS\"\n", "armv7l", "Some OS, 32-bit [6.1.0-18-amd64]"},
        {"PRETTY_NAME=\"Some OS\"\n", "mips", "Some OS [6.1.0-18-amd64]"},
        {"", "riscv64", "Linux, 64-bit [6.1.0-18-amd64]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        Fixture("6.1.0-18-amd64", c.osRelease, c.arch);
        const COSInfo info(root);
        EXPECT_EQ(info.GetDescription(), c.description);
        EXPECT_EQ(info.GetKind(), COSInfo::kUnnamed);
    }
}

TEST_F(OSInfoTest, UnreadableKernelReleaseLeavesTheDescriptionEmpty)
{
    // Without a kernel release file the description is empty, even though a name is available.
    Fixture("", "PRETTY_NAME=\"Debian\"\n", "x86_64");
    EXPECT_EQ(COSInfo(root).GetDescription(), "");
}

TEST_F(OSInfoTest, OsReleaseFallsBackToTheVendorCopy)
{
    Fixture("5.10.0", "", "x86_64");
    // With no etc/os-release, the copy under usr/lib is read instead.
    Write("usr/lib/os-release", "PRETTY_NAME=\"Vendor Copy\"\n");
    EXPECT_EQ(COSInfo(root).GetDescription(), "Vendor Copy, 64-bit [5.10.0]");
}

TEST_F(OSInfoTest, AssignCopiesKindAndDescription)
{
    Fixture("5.10.0", "PRETTY_NAME=\"A\"\n", "x86_64");
    const COSInfo a(root);
    Fixture("6.6.0", "PRETTY_NAME=\"B\"\n", "x86_64");
    COSInfo b(root);
    // b was built from a different tree, so Assign must overwrite both its description and its
    // kind.
    b.Assign(a);
    EXPECT_EQ(b.GetDescription(), "A, 64-bit [5.10.0]");
    EXPECT_EQ(b.GetKind(), a.GetKind());
}

TEST_F(OSInfoTest, ExtendedStateFollowsTheSystemsXsaveEnable)
{
    Fixture("6.1.0", "", "x86_64");
    EXPECT_TRUE(COSInfo(root).IsXStateAvailable());

    auto profile = *platform::sim::FindProfile("desktop");
    auto base = profile.cpuid;
    profile.cpuid = [base](const platform::sim::SimMachine& m, int lp, uint32_t leaf, uint32_t subleaf) {
        auto r = base(m, lp, leaf, subleaf);
        // Clearing ECX bit 27 of leaf 1 hides OSXSAVE, the flag showing that the system enabled
        // extended state.
        if (leaf == 1)
            r.ecx &= ~(1u << 27);
        return r;
    };
    InstallProfile(std::move(profile));
    EXPECT_FALSE(COSInfo(root).IsXStateAvailable());
    // Without that flag, LookupXStateFunctions reports -1.
    EXPECT_EQ(COSInfo::LookupXStateFunctions(), -1);
}

TEST_F(OSInfoTest, VersionProviderReadsTotalMemory)
{
    Fixture("6.1.0", "", "x86_64");
    Write("proc/meminfo", "MemFree:  100 kB\nMemTotal:       16318976 kB\n");
    const platform::OsVersion v = platform::ReadOsVersion(root);
    // MemTotal is given in kB and converted to bytes; the MemFree line before it is skipped.
    EXPECT_EQ(v.totalMemoryBytes, 16318976ull * 1024);
    EXPECT_EQ(v.machine, "x86_64");
    EXPECT_EQ(v.kernelRelease, "6.1.0");
    // A missing tree gives 0 rather than an error.
    EXPECT_EQ(platform::ReadOsVersion(root / "missing").totalMemoryBytes, 0u);
}

}  // namespace
