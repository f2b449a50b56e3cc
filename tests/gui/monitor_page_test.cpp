/*
 * Integration tests of MonitorPage over a started simulated machine. Each test opens a machine
 * profile and builds the page with a RecordingTimer. It then changes hardware state through the
 * simulator (per-processor activity, memory traffic, MSR bits, DIMM PCI registers), advances time
 * and calls Tick, and checks the CPU tree, memory tree and grid the page exposes. Machine requests
 * can be recorded so MsrWrites can count MSR writes. Open must run before any page access, and
 * TearDown destroys the page before the fixture's own teardown.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "gui/model/MonitorPage.h"
#include "platform/RegisterAddresses.h"
#include "platform/sim/MemorySubsystem.h"
#include "platform/sim/ProcessorDynamics.h"
#include "support/StartedSystemFixture.h"

namespace {

// Microseconds per second, the unit AdvanceMicroseconds takes.
constexpr uint64_t kSecond = 1'000'000;
// MsrWrites counts only requests with this code whose first four input bytes hold the MSR number.
constexpr uint32_t kWriteMsrCode = 0x222418;
constexpr uint32_t kDimmThresholdOffset = 0x120;  // slot n's at + 4n

// The timer only records calls, so the tests see the period the page asked for without real
// timing.
class RecordingTimer : public MonitorTimer {
public:
    void Start(int periodMs) override { calls.push_back(periodMs); }
    void Stop() override { calls.push_back(0); }
    std::vector<int> calls;  // periods started, 0 for a stop
};

class MonitorPageTest : public StartedSystemFixture {
protected:
    RecordingTimer timer;
    std::unique_ptr<MonitorPage> page;

    void Open(const std::string& profile)
    {
        StartSystem(profile);
        OpenPage();
    }
    // Resetting the holder before starting lets a loop of cases open a different profile each
    // time; the start must succeed, or the assertion ends the test.
    void Open(platform::sim::MachineProfile profile)
    {
        InstallProfile(std::move(profile));
        SystemHolder::Get().ResetForTests();
        ASSERT_TRUE(SystemHolder::Get().StartSystem(true, true));
        OpenPage();
    }
    void OpenPage()
    {
        // The page is built on the running system and the recording timer; Initialise starts
        // monitoring, which the interval test sees as a 1000 ms Start.
        page = std::make_unique<MonitorPage>(TheSystem(), timer);
        page->Initialise();
    }
    void TearDown() override
    {
        // The page was constructed on the fixture's system, so it is destroyed before that system
        // is torn down.
        page.reset();
        StartedSystemFixture::TearDown();
    }
    void SetSocketActivity(int socket, double busy)
    {
        // Activity is set on each logical processor of the socket, so both threads of every core
        // are loaded.
        for (int lp = 0; lp < machine->ProcessorCount(); ++lp)
            if (machine->Processor(lp).socket == socket)
                platform::sim::SetActivity(*machine, lp, busy);
    }
    // The first tick measures from nothing; the second shows the step.
    MonitorChanges TickAfter(uint64_t us)
    {
        machine->AdvanceMicroseconds(us);
        return page->Tick();
    }
    // Adds bits to a register's stored value, as the hardware sets status and log flags.
    void RaiseMsrBits(int lp, uint32_t msr, uint64_t bits)
    {
        // OR-ing keeps the bits already held, such as the flags seeded in the profile.
        machine->SetMsr(lp, msr, machine->GetMsr(lp, msr) | bits);
    }
    void SetDimmRegister(int socket, int mc, int channel, uint32_t offset, uint32_t value)
    {
        using platform::sim::MemorySubsystem;
        // The register is addressed by the socket's bus, a device chosen from controller and
        // channel, and the channel's detail function.
        const auto memory = MemorySubsystem::Of(*machine);
        machine->SetPciDword(memory->Bus(socket), MemorySubsystem::Device(mc, channel),
                             MemorySubsystem::DetailFunction(channel), offset, value);
    }
    const MonitorRow& Cpu(int socket) const { return page->CpuTree().at(static_cast<size_t>(socket)); }
    // Rows are found by name; a missing row throws with the name, so the test fails there instead
    // of reading a wrong row.
    const MonitorRow& Mem(const std::string& name) const
    {
        for (const auto& row : page->MemTree())
            if (row.Name() == name)
                return row;
        throw std::runtime_error("no row " + name);
    }
    static std::vector<std::string> Names(const std::vector<MonitorRow>& rows)
    {
        std::vector<std::string> names;
        for (const auto& row : rows)
            names.push_back(row.Name());
        return names;
    }
    size_t MsrWrites(uint32_t msr) const
    {
        size_t count = 0;
        for (const auto& r : machine->RecordedRequests()) {
            uint32_t target = 0;
            // A request whose input is shorter than four bytes leaves target at 0.
            if (r.code == kWriteMsrCode && r.input.size() >= 4)
                std::memcpy(&target, r.input.data(), 4);
            count += r.code == kWriteMsrCode && target == msr;
        }
        return count;
    }
};

platform::sim::MachineProfile OneThreadPerCore()
{
    // This is the server profile cut to four single-thread cores per socket, with its processor
    // list cleared.
    auto profile = *platform::sim::FindProfile("server");
    profile.coresPerSocket = 4;
    profile.threadsPerCore = 1;
    profile.processors.clear();
    return profile;
}

TEST_F(MonitorPageTest, RowsFollowTheSocketsCoresThreadsAndMemoryOfEachMachine)
{
    struct Case {
        std::string what;
        platform::sim::MachineProfile profile;
        std::vector<std::string> cpuGroups;
        size_t children;
        std::vector<std::string> firstChildren;
        std::vector<std::string> memRows;
        std::vector<std::string> firstDimms;
        std::vector<std::string> grid;
        size_t gridColumns;
        bool expanded;
    };
    // Grid columns are the cores per socket plus two: 56 / 2 = 28 cores gives 30, and legacy-ep's
    // 24 / 2 = 12 gives 14. An empty memRows or firstDimms skips that check, and desktop-gfx with
    // one socket is the only case that opens expanded.
    const Case cases[] = {
        {"server", *platform::sim::FindProfile("server"), {"CPU_0", "CPU_1"}, 56, {"C0, T0", "C0, T1", "C1, T0"},
         {"MEM_0", "MEM_1", "PCH"}, {"CH0, SL0", "CH0, SL1", "CH1, SL0", "CH2, SL0", "CH3, SL0"},
         {" CPU0_T0", " CPU0_T1", " CPU1_T0", " CPU1_T1"}, 30, false},
        {"desktop-gfx", *platform::sim::FindProfile("desktop-gfx"), {"CPU_0"}, 8, {"C0, T0", "C0, T1", "C1, T0"},
         {"MEM_0", "GFX 0", "PCH"}, {}, {" CPU0_T0", " CPU0_T1"}, 6, true},
        {"one thread per core", OneThreadPerCore(), {"CPU_0", "CPU_1"}, 4,
         {"C0", "C1", "C2", "C3"}, {"MEM_0", "MEM_1", "PCH"}, {"CH0, SL0", "CH0, SL1", "CH1, SL0"},
         {" CPU0_T0", " CPU1_T0"}, 6, false},
        {"legacy-ep", *platform::sim::FindProfile("legacy-ep"), {"CPU_0", "CPU_1"}, 24, {"C0, T0", "C0, T1"},
         {"MEM_0", "MEM_1", "PCH"}, {},
         {" CPU0_T0", " CPU0_T1", " CPU1_T0", " CPU1_T1"}, 14, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case opens its own machine and tears it down at the end of the iteration.
        Open(c.profile);
        EXPECT_EQ(Names(page->CpuTree()), c.cpuGroups);
        for (size_t s = 0; s < page->CpuTree().size(); ++s) {
            const MonitorRow& group = page->CpuTree()[s];
            EXPECT_EQ(group.tag, kMonitorCpuTag + s);
            EXPECT_EQ(group.expanded, c.expanded);
            EXPECT_TRUE(group.items[3].bold);
            EXPECT_EQ(group.items[1].tooltip, "CPU " + std::to_string(s) + " Average Frequency");
            ASSERT_EQ(group.children.size(), c.children);
            const auto names = Names(group.children);
            // Only the first names are compared; the child count assertion above ensures there are
            // enough.
            EXPECT_TRUE(std::equal(c.firstChildren.begin(), c.firstChildren.end(), names.begin()));
            EXPECT_EQ(group.children[0].tag, group.tag);
            EXPECT_FALSE(group.children[0].items[3].bold);
            EXPECT_EQ(group.children[0].items[0].tooltip, "CORE_THREAD");
        }
        if (!c.memRows.empty()) {
            EXPECT_EQ(Names(page->MemTree()), c.memRows);
        }
        if (!c.firstDimms.empty()) {
            const auto dimms = Names(page->MemTree()[0].children);
            ASSERT_GE(dimms.size(), c.firstDimms.size());
            EXPECT_TRUE(std::equal(c.firstDimms.begin(), c.firstDimms.end(), dimms.begin()));
        }
        // Every machine ends its memory tree with a PCH row holding one child.
        EXPECT_EQ(page->MemTree().back().Name(), "PCH");
        EXPECT_EQ(page->MemTree().back().tag, kMonitorPchTag);
        ASSERT_EQ(page->MemTree().back().children.size(), 1u);
        std::vector<std::string> grid;
        for (const auto& row : page->Grid())
            grid.push_back(row.name);
        EXPECT_EQ(grid, c.grid);
        EXPECT_EQ(page->GridColumns().size(), c.gridColumns);
        page.reset();
        TearDown();
    }
}

TEST_F(MonitorPageTest, TickOnTheServerShowsTheLoadedSocketAndItsMemory)
{
    Open("server");
    page->ExpandAll(true);
    SetSocketActivity(0, 1.0);
    platform::sim::MemorySubsystem::Of(*machine)->SetTrafficLevel(0, 1.0);
    // The first tick gives the baseline; only later ticks show rates.
    page->Tick();
    // Long enough for the temperatures to settle.
    TickAfter(60 * kSecond);
    // These changes cover only the last second, after the temperatures have mostly settled.
    const MonitorChanges changes = TickAfter(kSecond);

    struct Expected {
        int socket;
        int item;
        const char* text;
        bool red;
    };
    // Loaded: base ratio 25 x 100 MHz, 205 W TDP, TjMax 92 - (idle DTS 50 - 35 degrees of load).
    // Idle: 41 W, 90 % of halted time in C6; its seeded flags: status bit 12, log bits 1, 3, 13.
    const Expected cpu[] = {
        {0, 1, "2500 MHz", false}, {0, 2, "1800 MHz", false}, {0, 3, "100.00 %", false}, {0, 5, "100.00 %", false},
        {0, 7, "0.00 %", false},   {0, 10, "77 C", false},    {0, 11, "15", false},      {0, 13, "205.0 W", false},
        {0, 14, "0x0", false},     {0, 15, "0x1", true},      {0, 16, "15.000", false},
        {1, 3, "0.00 %", false},   {1, 7, "90.00 %", false},  {1, 9, "90.00 %", false},  {1, 10, "45 C", false},
        {1, 13, "41.0 W", false},  {1, 14, "0x8", true},      {1, 15, "0xB", true},
    };
    // Socket 0 reads 77 C and DTS 15 = 92 - 77. Its log cell is red at 0x1 while its status is
    // 0x0.
    for (const auto& e : cpu) {
        SCOPED_TRACE(std::to_string(e.socket) + ":" + std::to_string(e.item));
        EXPECT_EQ(Cpu(e.socket).items[static_cast<size_t>(e.item)].text, e.text);
        EXPECT_EQ(Cpu(e.socket).items[static_cast<size_t>(e.item)].red, e.red);
    }
    EXPECT_TRUE(Cpu(0).items[17].alert);
    // Core 3 idles 3 degrees cooler than core 0 (DTS 50 + core mod 4).
    const MonitorRow& core3 = Cpu(0).children[6];
    EXPECT_EQ(core3.Name(), "C3, T0");
    EXPECT_EQ(core3.items[1].text, "2500 MHz");
    EXPECT_EQ(core3.items[3].text, "100.00 %");
    // 92 - (50 + 3 - 35) = 74 C, and the DTS grows by the same 3 to 18.
    EXPECT_EQ(core3.items[10].text, "74 C");
    EXPECT_EQ(core3.items[11].text, "18");
    // The second thread's row carries no core temperature.
    EXPECT_EQ(Cpu(0).children[7].items[10].text, "");
    EXPECT_EQ(Cpu(1).children[6].items[10].text, "42 C");  // idle: 92 - (47 + 3)

    // Six channels of 12.8 GB/s reads and 6.4 GB/s writes; DIMMs 40 degrees above idle, past
    // their temp_mid of 70, with the low and middle log bits.
    const MonitorRow& mem0 = Mem("MEM_0");
    // The loaded socket's memory draws 40.0 W against the idle socket's 8.0 W.
    EXPECT_EQ(mem0.items[13].text, "40.0 W");
    EXPECT_EQ(mem0.items[18].text, "76.8 GB");
    EXPECT_EQ(mem0.items[19].text, "38.4 GB");
    EXPECT_EQ(mem0.items[20].text, "0.0 MB");
    // The group shows the hottest DIMM at 74 C. Slot 0 at 70 C is red because it reaches its
    // threshold.
    EXPECT_EQ(mem0.items[10].text, "74 C");
    EXPECT_EQ(mem0.items[15].text, "0x3");
    EXPECT_TRUE(mem0.items[17].alert);
    EXPECT_EQ(mem0.children[0].items[10].text, "70 C");
    EXPECT_TRUE(mem0.children[0].items[10].red);
    EXPECT_EQ(mem0.children[0].items[18].text, "12.8 GB");
    EXPECT_EQ(mem0.children[0].items[19].text, "6.4 GB");
    // Slot 1 shares channel 0 with slot 0 and shows no bandwidth.
    EXPECT_EQ(mem0.children[1].items[18].text, "");
    EXPECT_EQ(Mem("MEM_1").items[13].text, "8.0 W");
    EXPECT_EQ(Mem("MEM_1").items[10].text, "32 C");
    EXPECT_EQ(Mem("MEM_1").items[18].text, "0.0 MB");
    EXPECT_FALSE(Mem("MEM_1").items[17].alert);

    // Grid rows 0 and 1 are socket 0's T0 and T1, rows 2 and 3 are socket 1's; cores[27] is the
    // last of 28 cores.
    EXPECT_EQ(page->Grid()[0].usage.caption, " 100 %");
    EXPECT_EQ(page->Grid()[1].cores[27].value, 100);
    EXPECT_EQ(page->Grid()[2].usage.caption, "   0 %");
    EXPECT_EQ(page->Grid()[3].cores[0].caption, "  0 %");
    // Only the temperatures still settling changed in the last second.
    EXPECT_FALSE(changes.cpuTree.empty());
    EXPECT_TRUE(changes.grid.empty());

    // The load stops: the socket falls back within a tick.
    SetSocketActivity(0, 0.0);
    TickAfter(kSecond);
    EXPECT_EQ(Cpu(0).items[3].text, "0.00 %");
    EXPECT_EQ(Cpu(0).items[13].text, "41.0 W");
    EXPECT_EQ(page->Grid()[0].usage.caption, "   0 %");
}

TEST_F(MonitorPageTest, ThrottlingOfAHotServerShowsOnPackageAndCoreUntilTheLogIsCleared)
{
    Open("server");
    page->ExpandAll(true);
    SetSocketActivity(0, 1.0);
    page->Tick();
    machine->AdvanceMicroseconds(30 * kSecond);
    // The hot package throttles: thermal status and PROCHOT with their logs, on the package and
    // on core 5 (logical processors 10 and 11).
    RaiseMsrBits(0, msr::kPackageThermStatus, 0x0F);
    RaiseMsrBits(10, msr::kThermStatus, 0x0F);
    page->Tick();

    const MonitorRow& package = Cpu(0);
    // Package and core both show 0x3 for status and log, all red, with the alert set.
    EXPECT_EQ(package.items[14].text, "0x3");
    EXPECT_TRUE(package.items[14].red);
    EXPECT_EQ(package.items[15].text, "0x3");
    EXPECT_TRUE(package.items[15].red);
    EXPECT_TRUE(package.items[17].alert);
    // Core 5's first thread is child 2 * 5 = 10.
    const MonitorRow& core5 = package.children[10];
    EXPECT_EQ(core5.Name(), "C5, T0");
    EXPECT_EQ(core5.items[14].text, "0x3");
    EXPECT_TRUE(core5.items[14].red);
    EXPECT_EQ(core5.items[15].text, "0x3");
    EXPECT_TRUE(core5.items[17].alert);
    EXPECT_EQ(core5.items[10].text, "76 C");  // 92 - (50 + 1 - 35)
    // Core 4, child 8, had no bits raised and stays clear.
    EXPECT_EQ(package.children[8].items[14].text, "0x0");
    EXPECT_FALSE(package.children[8].items[17].alert);
    EXPECT_FALSE(package.children[11].items[17].alert);  // second thread: no core cells

    // The flags reach the collapsed tree too.
    page->ExpandAll(false);
    // With the tree collapsed, every change is on a group row, and the package alert is still
    // refreshed.
    const MonitorChanges collapsed = page->Tick();
    for (const auto& change : collapsed.cpuTree)
        EXPECT_EQ(change.row.child, -1);
    EXPECT_TRUE(Cpu(0).items[17].alert);

    // Clearing writes every package's and core's status register once; the status bits stay
    // while the hardware holds them, the logs go.
    page->ExpandAll(true);
    machine->SetRecordRequests(true);
    page->ClearThermalLog();
    // There is one package write per socket; the 56 core writes are 28 cores times two sockets.
    EXPECT_EQ(MsrWrites(msr::kPackageThermStatus), 2u);
    EXPECT_EQ(MsrWrites(msr::kThermStatus), 56u);
    page->Tick();
    // Status stays 0x3 because the bits were held in the register, while the cleared log shows 0x0
    // and is no longer red.
    EXPECT_EQ(Cpu(0).items[14].text, "0x3");
    EXPECT_EQ(Cpu(0).items[15].text, "0x0");
    EXPECT_FALSE(Cpu(0).items[15].red);
    EXPECT_EQ(Cpu(0).children[10].items[15].text, "0x0");
    EXPECT_TRUE(Cpu(0).children[10].items[17].alert);  // status still set
    EXPECT_EQ(Cpu(1).items[15].text, "0x0");
    // Socket 1's seeded status 0x8 stays, and its log is cleared too.
    EXPECT_EQ(Cpu(1).items[14].text, "0x8");
}

TEST_F(MonitorPageTest, DimmLogsReachTheGroupAndADimmWithoutThresholdIsNeverRed)
{
    Open("server");
    page->ExpandAll(true);
    platform::sim::MemorySubsystem::Of(*machine)->SetTrafficLevel(0, 1.0);
    // Controller 0, channel 0, slot 0 loses its threshold register's contents.
    SetDimmRegister(0, 0, 0, kDimmThresholdOffset, 0);
    page->Tick();
    TickAfter(60 * kSecond);
    const MonitorRow& mem0 = Mem("MEM_0");
    // At 70 C, slot 0 stays plain with no threshold, while slot 1 at 71 C reaches its threshold
    // and turns red.
    EXPECT_EQ(mem0.children[0].items[10].text, "70 C");
    EXPECT_FALSE(mem0.children[0].items[10].red);
    EXPECT_EQ(mem0.children[1].items[10].text, "71 C");
    EXPECT_TRUE(mem0.children[1].items[10].red);

    // Cooled down and cleared, then one early DIMM logs an over-temperature: the group shows it.
    platform::sim::MemorySubsystem::Of(*machine)->SetTrafficLevel(0, 0.0);
    // Two idle minutes cool the DIMMs before the logs are cleared, so the group starts from 0x0
    // without an alert.
    machine->AdvanceMicroseconds(120 * kSecond);
    page->ClearThermalLog();
    page->Tick();
    EXPECT_EQ(mem0.items[15].text, "0x0");
    EXPECT_FALSE(mem0.items[17].alert);
    SetDimmRegister(0, 0, 1, dimmregs::kTemperatureOffset, 1u << 27);  // channel 1 slot 0: temp_mid logged
    // Collapsed, only the group row is written, yet it still shows the new log.
    page->ExpandAll(false);
    page->Tick();
    EXPECT_EQ(mem0.items[15].text, "0x2");
    EXPECT_TRUE(mem0.items[17].alert);
    page->ExpandAll(true);
    page->Tick();
    EXPECT_EQ(mem0.children[2].Name(), "CH1, SL0");
    EXPECT_EQ(mem0.children[2].items[15].text, "0x2");
    EXPECT_TRUE(mem0.children[2].items[15].red);
    // Child 6 keeps 0x0, so only the channel 1 slot 0 log changed.
    EXPECT_EQ(mem0.children[6].items[15].text, "0x0");
}

TEST_F(MonitorPageTest, GraphicsAndChipsetRowsOfTheDesktop)
{
    Open("desktop-gfx");
    page->Tick();
    TickAfter(kSecond);
    const MonitorRow& gfx = Mem("GFX 0");
    EXPECT_EQ(gfx.tag, kMonitorGfxTag);
    // Idle graphics: 18 steps of 16.666 MHz, 0x9A / 256 V, 0.5 W. Frequency and voltage stand in
    // columns of their own, with their units; temperature and power as the memory rows' columns.
    EXPECT_EQ(gfx.items[1].text, "300 MHz");
    EXPECT_EQ(gfx.items[12].text, "0.602 V");
    EXPECT_EQ(gfx.items[10].text, "38");
    EXPECT_EQ(gfx.items[13].text, "0.5");
    const std::vector<MonitorColumn> columns = MonitorMemColumns(page->Layout());
    // In the memory columns, frequency sits right after power and voltage right after frequency.
    EXPECT_EQ(MonitorColumnIndex(columns, 1), MonitorColumnIndex(columns, 13) + 1);
    EXPECT_EQ(MonitorColumnIndex(columns, 12), MonitorColumnIndex(columns, 13) + 2);
    // The chipset row shows its temperature with a unit.
    EXPECT_EQ(Mem("PCH").items[10].text, "45 C");
}

TEST_F(MonitorPageTest, IntervalStartStopAndViewCommands)
{
    Open("desktop-gfx");
    // Initialisation starts monitoring at 1000 ms.
    EXPECT_EQ(timer.calls, std::vector<int>{1000});
    EXPECT_TRUE(page->IsRunning());
    EXPECT_STREQ(page->StartStopText(), "Stop &Monitor");

    page->SelectInterval(13);  // running: at once
    // Index 13 selects 100 ms and is the last valid index, since 14 is ignored.
    EXPECT_EQ(timer.calls.back(), 100);
    page->StartStop();
    EXPECT_EQ(timer.calls.back(), 0);
    EXPECT_STREQ(page->StartStopText(), "Start &Monitor");
    const size_t calls = timer.calls.size();
    page->SelectInterval(0);  // stopped: only remembered
    EXPECT_EQ(timer.calls.size(), calls);
    // Index 0 selects 5000 ms, used at the next start.
    EXPECT_EQ(page->PeriodMs(), 5000);
    page->SelectInterval(14);  // beyond the table: ignored
    EXPECT_EQ(page->IntervalIndex(), 0);
    page->StartStop();
    EXPECT_EQ(timer.calls.back(), 5000);
    EXPECT_STREQ(page->StartStopText(), "Stop &Monitor");

    // All three reports share one height, which grows by 2 per step and stops at 18.
    const int bigger[] = {16, 18, 18};
    for (int height : bigger) {
        page->BiggerFont();
        for (auto report : {MonitorPage::kCpuReport, MonitorPage::kGridReport, MonitorPage::kMemReport})
            EXPECT_EQ(page->FontHeight(report), height);
    }
    // Shrinking goes down by 2 and stops at 12.
    const int smaller[] = {16, 14, 12, 12};
    for (int height : smaller) {
        page->SmallerFont();
        EXPECT_EQ(page->FontHeight(MonitorPage::kMemReport), height);
    }

    // One socket opens expanded; collapsing leaves the graphics row open.
    EXPECT_TRUE(Mem("MEM_0").expanded);
    page->ExpandAll(false);
    EXPECT_FALSE(Cpu(0).expanded);
    EXPECT_FALSE(Mem("MEM_0").expanded);
    EXPECT_FALSE(Mem("PCH").expanded);
    // Only the graphics row ignores ExpandAll(false).
    EXPECT_TRUE(Mem("GFX 0").expanded);
    page->ExpandAll(true);
    EXPECT_TRUE(Cpu(0).expanded);
    EXPECT_TRUE(Mem("PCH").expanded);
}

}  // namespace
