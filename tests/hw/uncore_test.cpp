/*
 * Tests the Uncore model made for each socket on simulated machines. It checks how the
 * configuration window base is found (m_mmcfgBase), the seven capability registers read through
 * it, the platform hub's identity, and the hub thermal readings and when they cannot be read.
 * ModelFixture's CreateModels builds one CPU and one Uncore per package after Start, so any PCI
 * dword a test plants must be set before that call to affect what the constructor reads.
 * ConfigReadsAt and LowPhysicalReads inspect what the driver was asked to do, not only the
 * results.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "support/ModelFixture.h"

namespace {

using platform::sim::MachineProfile;

constexpr uint32_t kReadPciCode = 0x222440;

struct UncoreCase {
    const char* profile;
    uint64_t windowBase;
    std::array<uint32_t, 7> capid;
    uint32_t pchDevice, pchVendor, pchStepping;
    bool thermalReadable;
};

class UncoreTest : public ModelFixture {
protected:
    // PCI configuration reads at this offset, of any function.
    size_t ConfigReadsAt(uint32_t offset) const
    {
        // Only PCI configuration read requests with a 16-byte input are counted. Their offset is
        // the last four bytes, and memcpy copies it out without an unaligned or aliased read.
        size_t n = 0;
        for (const auto& r : machine->RecordedRequests()) {
            uint32_t at = 0;
            if (r.code == kReadPciCode && r.input.size() == 16) {
                std::memcpy(&at, r.input.data() + 12, 4);
                n += at == offset;
            }
        }
        return n;
    }
};

TEST_F(UncoreTest, EveryProfileLocatesItsWindowCapabilitiesAndHub)
{
    const std::array<uint32_t, 7> server = {0x40000038, 0x1ED00F00, 0x0000C000, 0x7FFFF00F,
                                            0x0C000200, 0x00000004, 0x0FFFFFFF};
    const std::array<uint32_t, 7> ws = {0x40000010, 0x1ED00F00, 0x0000C000, 0x7FFFF00F,
                                        0x1C000000, 0x00000004, 0x0FFFFFFF};
    const std::array<uint32_t, 7> client = {0, 0x00000800, 0, 0, 0x10000000, 0, 0};
    const std::array<uint32_t, 7> legacy = {0x00000021, 0x1ED00F00, 0x00008000, 0x7FFFF00F, 0x00000200, 0, 0};
    // The thermally readable profiles all expect 45.0, 115.0, 0x136 and 0x64 from the four hub
    // readings, and the unreadable one expects 0 from each.
    const std::vector<UncoreCase> cases = {
        {"server", 0x80000000, server, 0xEC1F, 0x7A51, 9, true},
        {"ws", 0x80000000, ws, 0xEC2F, 0x7A51, 9, true},
        {"desktop", 0xE0000000, client, 0xEA1F, 0x7A51, 0x31, true},
        {"desktop-gfx", 0xE0000000, client, 0xE91F, 0x7A51, 0x31, true},
        {"legacy-ep", 0x80000000, legacy, 0xE81F, 0x7A51, 5, true},
        // Nothing there: the base register reads all ones and the window decodes nothing.
        {"other-vendor", 0xFC000000, {}, 0, 0, 0, false},
    };
    for (const UncoreCase& c : cases) {
        SCOPED_TRACE(c.profile);
        Start(c.profile);
        CreateModels();
        // Every socket's uncore is checked against the same case row.
        for (size_t s = 0; s < uncores.size(); ++s) {
            SCOPED_TRACE(s);
            Uncore& u = *uncores[s];
            EXPECT_EQ(u.m_mmcfgBase, c.windowBase);
            for (int n = 0; n < 7; ++n)
                EXPECT_EQ(u.ReadCAPID(n), c.capid[static_cast<size_t>(n)]) << "CAPID" << n;
            EXPECT_EQ(u.GetPCHDeviceId(), c.pchDevice);
            EXPECT_EQ(u.GetPCHVendorDevice(), c.pchVendor);
            EXPECT_EQ(u.GetPCHStepping(), c.pchStepping);
            EXPECT_EQ(u.IsPCHThermalReadable(), c.thermalReadable);
            EXPECT_EQ(u.ReadPCHTemperature(), c.thermalReadable ? 45.0 : 0.0);
            EXPECT_EQ(u.ReadPCHCriticalTrip(), c.thermalReadable ? 115.0 : 0.0);
            EXPECT_EQ(u.ReadPCHAlertHigh(), c.thermalReadable ? 0x136 : 0);
            EXPECT_EQ(u.ReadPCHAlertLow(), c.thermalReadable ? 0x64 : 0);
        }
        Stop();
    }
}

TEST_F(UncoreTest, CapabilitiesAreReadOnEachSocketsOwnBus)
{
    // Server: bus-number element 1 (0x17, 0x85); older generation: element 0 (0x7F, 0xFF).
    struct Case {
        const char* profile;
        uint32_t socket1Bus;
    };
    for (const Case& c : {Case{"server", 0x85}, Case{"legacy-ep", 0xFF}}) {
        SCOPED_TRACE(c.profile);
        Start(c.profile);
        // The dword is planted only on socket 1's bus, so socket 0 reading it would mean the wrong
        // bus was used.
        machine->SetPciDword(c.socket1Bus, 30, 3, 0x84, 0x5151);
        CreateModels();
        EXPECT_EQ(uncores[1]->ReadCAPID(0), 0x5151u);
        EXPECT_NE(uncores[0]->ReadCAPID(0), 0x5151u);
        Stop();
    }
}

TEST_F(UncoreTest, RoutingRuleMovesTheServerWindow)
{
    struct Case {
        uint32_t sizeCode;
        uint32_t targets;
        uint64_t base;
        size_t targetReads;
    };
    const std::vector<Case> cases = {
        {1, 0x00008000, 0x90000000, 1},  // factor 4, n 2: entry 3 marked, 3 / 2 = 1 step
        {0, 0x00000080, 0x90000000, 1},  // factor 8, n 1: entry 1 marked
        {2, 0x50000000, 0x90000000, 1},  // factor 2, n 4: none marked, top entry 5, 5 / 4 = 1
        {3, 0x00008000, 0x80000000, 0},  // rule not valid: base as read, no target list
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sizeCode);
        Start("server");
        // Both sockets' buses get the same rule, so both uncores must move to the same base.
        for (uint32_t bus : {0x17u, 0x85u}) {
            machine->SetPciDword(bus, 29, 1, 0xC0, (c.sizeCode << 1) | 1);
            machine->SetPciDword(bus, 29, 1, 0xEC, c.targets);
        }
        // Puts the simulated window at the expected base, so a CAPID read only succeeds if the
        // uncore really moved there.
        machine->SetConfigWindow(c.base, 256);
        machine->SetRecordRequests(true);
        CreateModels();
        EXPECT_EQ(uncores[0]->m_mmcfgBase, c.base);
        EXPECT_EQ(uncores[1]->m_mmcfgBase, c.base);
        // Each socket reads the target list at most once, so the two uncores together make twice
        // the per-socket count.
        EXPECT_EQ(ConfigReadsAt(0xEC), 2 * c.targetReads);
        EXPECT_EQ(uncores[1]->ReadCAPID(0), 0x40000038u) << "read through the moved window";
        Stop();
    }
}

TEST_F(UncoreTest, WindowAboveFourGigabytesKeepsItsHighBits)
{
    Start("server");
    for (uint32_t bus : {0x00u, 0x80u})
        machine->SetPciDword(bus, 5, 0, 0x90, 0xE0000001);
    for (uint32_t bus : {0x17u, 0x85u})
        machine->SetPciDword(bus, 29, 1, 0xEC, 0x00080000);  // entry 4: 4 / 2 = 2 steps
    machine->SetConfigWindow(0x100000000ull, 256);
    CreateModels();
    EXPECT_EQ(uncores[0]->m_mmcfgBase, 0x100000000ull);
    EXPECT_EQ(uncores[0]->ReadCAPID(4), 0x0C000200u);
    EXPECT_EQ(uncores[0]->GetPCHDeviceId(), 0xEC1Fu);
}

TEST_F(UncoreTest, BaseRegisterOffsetFollowsTheGeneration)
{
    struct Case {
        uint32_t signature;
        uint32_t used;
        uint32_t unused;
    };
    for (const Case& c : {Case{0x406F1, 0x90, 0x84}, Case{0x306F2, 0x84, 0x90}}) {
        SCOPED_TRACE(c.signature);
        MachineProfile p = Profile("legacy-ep");
        p.signature = c.signature;
        Start(std::move(p));
        // The decoy value at the other offset differs from the expected base, so reading the wrong
        // register would show in m_mmcfgBase.
        machine->SetPciDword(0x7F, 5, 0, c.used, 0xA4000001);
        machine->SetPciDword(0x7F, 5, 0, c.unused, 0xB0000001);
        machine->SetRecordRequests(true);
        CreateModels();
        EXPECT_EQ(uncores[0]->m_mmcfgBase, 0xA4000000u);
        EXPECT_EQ(ConfigReadsAt(0xEC), 0u) << "only the 0x50650 generation reads the target list";
        Stop();
    }
}

TEST_F(UncoreTest, HubTemperaturesAndWhenTheyCannotBeRead)
{
    Start("desktop-gfx");
    CreateModels();
    Uncore& u = *uncores[0];
    const uint64_t bar = 0xFE400000;
    struct Case {
        uint32_t raw;
        double celsius;
    };
    // The raw reading is halved and 50 subtracted: 0xAB = 171 gives 35.5 and 0x63 = 99 gives -0.5.
    // 0xE0AB reads the same as 0xAB, so the bits above the reading are dropped.
    for (const Case& c : {Case{0x0AB, 35.5}, Case{0x063, -0.5}, Case{0xE0AB, 35.5}}) {
        machine->SetBlockValue(bar, 4, c.raw);
        EXPECT_EQ(u.ReadPCHTemperature(), c.celsius) << std::hex << c.raw;
    }
    // 0x14A = 330 gives 330 / 2 - 50 = 115 degrees for the critical trip.
    machine->SetBlockValue(bar + 0x10, 4, 0x14A);
    EXPECT_EQ(u.ReadPCHCriticalTrip(), 115.0);
    EXPECT_EQ(u.ReadPCHThermalBAR(), 0xFE400000u);
    EXPECT_TRUE(u.IsPCHThermalEnabled());

    machine->SetPciDword(0, 20, 2, 0x04, 0);  // memory space off
    EXPECT_FALSE(u.IsPCHThermalReadable());
    EXPECT_EQ(u.ReadPCHTemperature(), 0.0);
    // Memory space is turned back on before the stepping is changed, so the zero alert below comes
    // from the stepping alone.
    machine->SetPciDword(0, 20, 2, 0x04, 6);
    machine->SetPciDword(0, 23, 0, 0x08, 0x01060101);  // stepping 1
    EXPECT_EQ(u.ReadPCHAlertHigh(), 0.0);
    // Stepping 2 makes the thermal block readable again.
    machine->SetPciDword(0, 23, 0, 0x08, 0x01060102);
    EXPECT_TRUE(u.IsPCHThermalReadable());

    machine->SetRecordRequests(true);
    // Indexes 7 and -1 lie outside the seven capability registers. They return 0 without any
    // driver request.
    EXPECT_EQ(u.ReadCAPID(7), 0u);
    EXPECT_EQ(u.ReadCAPID(-1), 0u);
    EXPECT_TRUE(machine->RecordedRequests().empty());
}

TEST_F(UncoreTest, AbsentThermalDeviceIsNeverRead)
{
    Start("desktop-gfx");
    // Both halves of the thermal base reading all ones marks the device absent, so no reading is
    // attempted and the temperature is 0.
    machine->SetPciDword(0, 20, 2, 0x10, 0xFFFFFFFF);
    machine->SetPciDword(0, 20, 2, 0x14, 0xFFFFFFFF);
    CreateModels();
    EXPECT_FALSE(uncores[0]->IsPCHThermalReadable());
    EXPECT_EQ(uncores[0]->ReadPCHTemperature(), 0.0);
}

TEST_F(UncoreTest, BasesThatReadZeroLeadToNoPhysicalReads)
{
    struct Case {
        const char* what;
        bool windowZero, thermalZero;
    };
    // One case zeroes the window base on both server sockets' buses, and the other zeroes the
    // thermal base. Either way, nothing may be read from low physical memory.
    for (const Case& c : {Case{"window base reads 0", true, false}, Case{"thermal base reads 0", false, true}}) {
        SCOPED_TRACE(c.what);
        Start("server");
        if (c.windowZero)
            for (uint32_t bus : {0x00u, 0x80u})
                machine->SetPciDword(bus, 5, 0, 0x90, 0);
        if (c.thermalZero) {
            machine->SetPciDword(0, 20, 2, 0x10, 0);
            machine->SetPciDword(0, 20, 2, 0x14, 0);
        }
        CreateModels();
        for (auto& u : uncores) {
            // The return values are ignored here, because these calls are made only to show they
            // issue no low physical read.
            for (int n = 0; n < 7; ++n)
                u->ReadCAPID(n);
            u->GetPCHDeviceId();
            u->GetPCHStepping();
            EXPECT_EQ(u->ReadPCHTemperature(), 0.0);
            EXPECT_EQ(u->ReadPCHCriticalTrip(), 0.0);
            EXPECT_EQ(u->ReadPCHAlertHigh(), 0.0);
            EXPECT_EQ(u->ReadPCHAlertLow(), 0.0);
            if (c.thermalZero) {
                EXPECT_FALSE(u->IsPCHThermalReadable());
            }
        }
        EXPECT_EQ(machine->LowPhysicalReads(), 0u);
        Stop();
    }
}

}  // namespace
