/*
 * Exercises the per-socket memory models that CreateMEM builds against a simulated machine. Each
 * test starts a machine profile, builds and discovers one model per socket through the fixture,
 * then checks either the model's tables or the exact configuration and physical requests the
 * simulator recorded. Request inputs are decoded with WindowAddress, Word and PhysicalAddressOf.
 * Recording has to be switched on before the calls being checked, and StopMachine has to run
 * before a second Start in the same test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <typeinfo>

#include "hw/MEMGenerations.h"
#include "platform/DriverRequests.h"
#include "platform/sim/MemorySubsystem.h"
#include "support/FailingMSR.h"
#include "support/ModelFixture.h"

namespace {

using platform::sim::MemorySubsystem;
using platform::sim::SimMachine;

// Base of the memory-mapped configuration window the server profile is expected to report;
// WindowAddress ORs bus, device, function and offset into it.
constexpr uint64_t kWindow = 0x80000000;
constexpr uint32_t kSocketBus[] = {0x3A, 0xAE};  // bus-number element 2 of the server's sockets

uint64_t WindowAddress(uint32_t bus, uint32_t device, uint32_t function, uint32_t offset)
{
    // Bus from bit 20 up, device at bit 15, function at bit 12, offset in the low 12 bits, as in
    // PCI Express enhanced configuration. For example, bus 0xAE, device 12, function 4, offset
    // 0x80 gives 0x8AE64080.
    return kWindow | (bus << 20) | (device << 15) | (function << 12) | offset;
}

uint32_t Word(const std::vector<uint8_t>& bytes, size_t at)
{
    uint32_t v = 0;
    // Reads four bytes in host byte order at byte offset at, and the caller keeps at + 4 within
    // bytes. Request inputs are read as consecutive 32-bit words this way.
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

class MemModelTest : public ModelFixture {
protected:
    // Entry s is the model for socket s, matching cpus[s] and uncores[s].
    std::vector<std::unique_ptr<MEM>> mems;

    // One discovered model per socket, through `driver` (the fixture's client by default).
    void CreateMemory(IMSR* driver = nullptr)
    {
        CreateModels();
        for (size_t s = 0; s < cpus.size(); ++s) {
            // Every model keeps the driver pointer, so a driver passed in, such as a FailingMSR,
            // must outlive mems.
            mems.push_back(CreateMEM(cpus[s].get(), uncores[s].get(), driver ? driver : msr.get()));
            // Discovery runs at once, so its register reads land in the recording only if
            // recording was enabled before the call.
            mems.back()->Discover();
        }
    }
    void StopMachine()
    {
        // The models are destroyed before Stop(), so none outlives the machine it reads through.
        mems.clear();
        Stop();
    }
    std::vector<platform::sim::RecordedRequest> Requests(uint32_t code) const
    {
        std::vector<platform::sim::RecordedRequest> out;
        // Keeps the recorded order, which the tests compare position by position.
        for (const auto& r : machine->RecordedRequests())
            if (r.code == code)
                out.push_back(r);
        return out;
    }
    uint64_t PhysicalAddressOf(const platform::sim::RecordedRequest& r) const
    {
        uint64_t address = 0;
        // The first eight bytes of a physical request's input hold the address.
        std::memcpy(&address, r.input.data(), 8);
        return address;
    }
};

template <class T>
bool IsA(const MEM& m)
{
    // Compares exact dynamic types, so a subclass of T does not match; this relies on MEM being
    // polymorphic.
    return typeid(m) == typeid(T);
}

TEST_F(MemModelTest, FactoryGivesEachGenerationItsCounts)
{
    struct Case {
        uint32_t signature;
        bool (*isClass)(const MEM&);
        // Expected capabilities and counts after Discover, compared field by field below.
        MEMLayout afterDiscovery;
    };
    const std::vector<Case> cases = {
        {0x206A7, IsA<TessarayMEM>, {true, false, 4, 3, 2, 0, 4}},
        {0x206D7, IsA<TessarayEPMEM>, {true, false, 0, 0, 2, 0, 0}},  // replaced by discovery
        {0x306C3, IsA<PellumEPMEM>, {true, true, 4, 3, 2, 4, 2}},
        {0x406F1, IsA<PellumEPMEM>, {true, true, 4, 3, 2, 4, 2}},
        {0x306E4, IsA<OrvaleEPMEM>, {true, false, 0, 0, 2, 0, 0}},  // replaced by discovery
        {0x50657, IsA<DravikEPMEM>, {true, true, 3, 3, 2, 4, 2}},
        {0x406E3, IsA<GenericMEM>, {true, false, 4, 3, 2, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.signature);
        // Each signature runs on a fresh legacy-ep machine with only its signature changed, so the
        // factory's choice depends on the signature alone.
        auto profile = Profile("legacy-ep");
        profile.signature = c.signature;
        Start(std::move(profile));
        CreateMemory();
        const MEM& m = *mems[0];
        EXPECT_TRUE(c.isClass(m));
        const MEMLayout& l = c.afterDiscovery;
        EXPECT_EQ(m.HasDRAMEnergy(), l.dramEnergy);
        EXPECT_EQ(m.HasDIMMDetail(), l.dimmDetail);
        EXPECT_EQ(m.m_channelCount, l.channelCount);
        EXPECT_EQ(m.m_slotCount, l.slotCount);
        EXPECT_EQ(m.m_mcCount, l.mcCount);
        EXPECT_EQ(m.m_mxbRowCount, l.mxbRowCount);
        EXPECT_EQ(m.m_mxbColumnCount, l.mxbColumnCount);
        // Both controller entries are expected for every signature, whatever mcCount holds.
        ASSERT_EQ(m.m_mcTable.size(), 2u);
        EXPECT_EQ(m.m_mcTable[0].channelTable.size(), static_cast<size_t>(l.channelCount));
        // This machine has no DIMMs: absent devices read all ones, a temperature of 255.
        EXPECT_EQ(m.m_dimmCount, 0);
        EXPECT_FALSE(m.m_mcTable[0].present || m.m_mcTable[1].present);
        // Stopping inside the loop lets the next iteration's Start build a new machine.
        StopMachine();
    }
}

TEST_F(MemModelTest, ServerDiscoveryFindsExactlyThePopulatedDimms)
{
    Start("server");
    CreateMemory();
    const auto seeds = platform::sim::ServerMemorySeeds();
    // Socket 0 has 7 populated DIMMs spread over both controllers; socket 1 has 3, all behind
    // controller 0.
    const int expectedCount[] = {7, 3};
    const bool expectedMC[2][2] = {{true, true}, {true, false}};
    for (size_t s = 0; s < 2; ++s) {
        SCOPED_TRACE(s);
        const MEM& m = *mems[s];
        EXPECT_EQ(m.m_dimmCount, expectedCount[s]);
        for (int mc = 0; mc < 2; ++mc) {
            EXPECT_EQ(m.m_mcTable[static_cast<size_t>(mc)].present, expectedMC[s][mc]);
            for (int ch = 0; ch < 3; ++ch) {
                for (int slot = 0; slot < 3; ++slot) {
                    bool populated = false;
                    // Population is recomputed from the simulator's own seeds, so the expectation
                    // follows the profile rather than a hand-written list.
                    for (const auto& d : seeds.populated[s])
                        populated |= d.mc == mc && d.channel == ch && d.slot == slot;
                    const DIMMInfo& dimm = m.m_mcTable[static_cast<size_t>(mc)]
                                               .channelTable[static_cast<size_t>(ch)]
                                               .dimmTable[static_cast<size_t>(slot)];
                    EXPECT_EQ(dimm.present, populated) << mc << ch << slot;
                    // Empty slots have a clear presence bit, so their temperature was consulted.
                    EXPECT_EQ(dimm.probed, !populated) << mc << ch << slot;
                }
            }
        }
    }

    // Socket 1 has no DIMMs behind controller 1: its buffer rows stay absent, without columns.
    const MEM& m1 = *mems[1];
    ASSERT_EQ(m1.m_mxbTable.size(), 4u);
    EXPECT_FALSE(m1.m_mxbTable[2].present);
    EXPECT_FALSE(m1.m_mxbTable[3].present);
    EXPECT_TRUE(m1.m_mxbTable[3].columnTable.empty());
    const MEM& m0 = *mems[0];
    struct Column {
        int row, column, device, channel, function;
    };
    for (const Column& c : {Column{0, 0, 16, 0, 4}, Column{0, 1, 16, 1, 5}, Column{1, 0, 16, 2, 0},
                            Column{1, 1, 16, 3, 1}, Column{2, 0, 30, 0, 4}, Column{3, 1, 30, 3, 1}}) {
        // Rows pair up by controller (row / 2): rows 0 and 1 sit on device 16, rows 2 and 3 on
        // device 30, and each column names a channel and a function.
        const MXBRow& row = m0.m_mxbTable[static_cast<size_t>(c.row)];
        EXPECT_TRUE(row.present);
        EXPECT_EQ(row.mc, c.row / 2);
        EXPECT_EQ(row.device, c.device);
        EXPECT_EQ(row.columnTable[static_cast<size_t>(c.column)].channel, c.channel);
        EXPECT_EQ(row.columnTable[static_cast<size_t>(c.column)].function, c.function);
    }
    // An absent row has no register to read.
    machine->SetRecordRequests(true);
    EXPECT_EQ(mems[1]->ReadMXBTemperature(2, 0), 0u);
    EXPECT_TRUE(machine->RecordedRequests().empty());
}

TEST_F(MemModelTest, RegistersAreAddressedOnEachSocketsOwnBus)
{
    Start("server");
    machine->SetRecordRequests(true);
    CreateMemory();
    // Presence of socket 1, controller 1, channel 1, slot 0 and its temperature fallback.
    std::vector<uint64_t> reads;
    for (const auto& r : Requests(platform::driver::PhysicalCode(4, false)))
        reads.push_back(PhysicalAddressOf(r));
    // Both addresses use 0xAE, socket 1's bus, so socket 1's discovery went through its own bus
    // and not socket 0's.
    EXPECT_NE(std::find(reads.begin(), reads.end(), WindowAddress(0xAE, 12, 4, 0x80)), reads.end());
    EXPECT_NE(std::find(reads.begin(), reads.end(), WindowAddress(0xAE, 12, 6, 0x150)), reads.end());

    // Re-enabling recording starts a fresh log, so the size check below counts only the
    // temperature read.
    machine->SetRecordRequests(true);
    // The model's value must equal the simulator's own temperature for socket 0, controller 1,
    // channel 1, slot 0.
    EXPECT_EQ(mems[0]->ReadDIMMTemperature(1, 1, 0),
              MemorySubsystem::Of(*machine)->DimmTemperature(0, 1, 1, 0));
    const auto temperature = Requests(platform::driver::PhysicalCode(4, false));
    ASSERT_EQ(temperature.size(), 1u);
    EXPECT_EQ(PhysicalAddressOf(temperature[0]), WindowAddress(kSocketBus[0], 12, 6, 0x150));

    // Counter 1 of socket 1's controller 0, channel 1: high, low, high through configuration requests.
    machine->SetRecordRequests(true);
    mems[1]->ReadChannelCounter(0, 1, 1);
    const auto halves = Requests(platform::driver::kReadPciConfig);
    ASSERT_EQ(halves.size(), 3u);
    // Each request input is four words: bus, device, function, offset. The two halves of counter 1
    // on this channel are at 0xA8 and 0xAC of device 10, function 6.
    const uint32_t expected[][4] = {{0xAE, 10, 6, 0xAC}, {0xAE, 10, 6, 0xA8}, {0xAE, 10, 6, 0xAC}};
    for (size_t i = 0; i < 3; ++i)
        for (size_t f = 0; f < 4; ++f)
            EXPECT_EQ(Word(halves[i].input, 4 * f), expected[i][f]) << i << "," << f;
}

TEST_F(MemModelTest, PresenceBitAndTemperatureDecideTogether)
{
    struct Case {
        bool presenceBit;
        uint32_t temperature;
        bool present, probed;
    };
    // Whether the bit is set or clear, only temperature 40 makes the slot present, and 0, 85 and
    // 255 never do. probed is true exactly when the bit was clear.
    const std::vector<Case> cases = {
        {true, 40, true, false}, {true, 85, false, false}, {true, 255, false, false}, {true, 0, false, false},
        {false, 40, true, true}, {false, 0, false, true},  {false, 85, false, true},
    };
    Start("server");
    // Only the CPU and uncore models are built here; each case builds its own memory model after
    // changing the registers.
    CreateModels();
    // Socket 0, controller 0, channel 0, slot 2 is empty in the profile.
    const uint32_t bus = kSocketBus[0];
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.presenceBit << " " << c.temperature);
        // Each case sets or clears bit 0x8000 of controller 0, channel 0's presence register, and
        // the hook below forces slot 2's temperature.
        machine->SetPciDword(bus, 10, 0, 0x88, c.presenceBit ? 0x8000 : 0);
        machine->SetPciHooks(bus, 10, 2, 0x158, [t = c.temperature](SimMachine&, uint32_t) { return t; });
        auto mem = CreateMEM(cpus[0].get(), uncores[0].get(), msr.get());
        mem->Discover();
        const DIMMInfo& dimm = mem->m_mcTable[0].channelTable[0].dimmTable[2];
        EXPECT_EQ(dimm.present, c.present);
        EXPECT_EQ(dimm.probed, c.probed);
        // Socket 0's seven other DIMMs are found in every case, and this slot adds one only when
        // present.
        EXPECT_EQ(mem->m_dimmCount, 7 + (c.present ? 1 : 0));
    }
}

TEST_F(MemModelTest, ThresholdsAndThermalSetup)
{
    Start("server");
    CreateMemory();
    const uint32_t bus = kSocketBus[0];
    MEM& m = *mems[0];
    // Three thresholds are packed one per byte, and ReadDIMMThreshold's first argument picks the
    // byte: 0 gives 70, 1 gives 75, 2 gives 85.
    machine->SetPciDword(bus, 10, 2, 0x124, 70 | (75 << 8) | (85 << 16));
    EXPECT_EQ(m.ReadDIMMThreshold(0, 0, 0, 1), 70u);
    EXPECT_EQ(m.ReadDIMMThreshold(1, 0, 0, 1), 75u);
    EXPECT_EQ(m.ReadDIMMThreshold(2, 0, 0, 1), 85u);
    // Every call from here uses an out-of-range argument (threshold 3, slot 2, controller 2,
    // channel 3), and the empty log shows that none of them reaches a register.
    machine->SetRecordRequests(true);
    EXPECT_EQ(m.ReadDIMMThreshold(3, 0, 0, 1), 0u);
    EXPECT_EQ(m.ReadDIMMThreshold(0, 0, 0, 2), 0u) << "slot 2 has no threshold register";
    EXPECT_EQ(m.ReadDIMMThreshold(0, 2, 0, 0), 0u) << "controller out of range";
    EXPECT_EQ(m.ReadDIMMTemperature(0, 3, 0), 0u) << "channel out of range";
    EXPECT_TRUE(machine->RecordedRequests().empty());

    uint32_t written = 0;
    // The read hook supplies the register's current contents, and the write hook captures what
    // SetupDIMMThermal stores so the value can be compared exactly.
    machine->SetPciHooks(
        bus, 10, 2, 0x150, [](SimMachine&, uint32_t) { return 0x26u; },
        [&written](SimMachine&, uint32_t value, uint32_t&) { written = value; });
    m.SetupDIMMThermal(0, 0, 0);
    EXPECT_EQ(written, 0x1F0000FFu);
}

TEST_F(MemModelTest, ChannelCounterJoinsItsHalvesWithoutTearing)
{
    Start("server");
    CreateMemory();
    auto memory = MemorySubsystem::Of(*machine);
    MEM& m = *mems[0];
    // 2 × 2^32 + 2^31 has high half 2 and low half 0x80000000, so a low half with its top bit set
    // must be joined without sign extension.
    memory->SetChannelCounter(0, 0, 0, 0, 2 * (1ull << 32) + (1ull << 31));
    EXPECT_EQ(m.ReadChannelCounter(0, 0, 0), 2 * (1ull << 32) + (1ull << 31));
    // Counter index 4 yields all ones, while controller 2 or channel 3 yields 0.
    EXPECT_EQ(m.ReadChannelCounter(0, 0, 4), ~0ull);
    EXPECT_EQ(m.ReadChannelCounter(2, 0, 0), 0u);
    EXPECT_EQ(m.ReadChannelCounter(0, 3, 0), 0u);

    // The counter carries into its high half between the reads: each request finds it
    // 100,000 transfers further (1 ms at half traffic).
    m.ProgramChannelCounters(0, 0);
    memory->SetTrafficLevel(0, 0.5);
    // Starting 150,000 below the carry, the first high read sees 2^32 - 50,000, and the low half
    // wraps before the next read.
    const uint64_t start = (1ull << 32) - 150'000;
    memory->SetChannelCounter(0, 0, 0, 0, start);
    // The hook's m is the machine, not the model; time advances 1 ms before each request is
    // served.
    machine->SetRequestHook([m = machine.get()](uint32_t) { m->AdvanceMicroseconds(1000); });
    const uint64_t value = m.ReadChannelCounter(0, 0, 0);
    machine->SetRequestHook({});
    // High 0, low 50,000 (carried), high 1: read again as high 1, low 350,000, high 1.
    EXPECT_EQ(value, (1ull << 32) + 350'000);
    // Six requests in all leave the counter 600,000 past start, which is 2^32 + 450,000.
    EXPECT_EQ(memory->ChannelCounter(0, 0, 0, 0), (1ull << 32) + 450'000);
}

TEST_F(MemModelTest, ProgrammingWritesTheCounterSetupInOrder)
{
    Start("server");
    CreateMemory();
    machine->SetRecordRequests(true);
    // Controller 1, channel 2 of socket 1.
    mems[1]->ProgramChannelCounters(1, 2);
    const auto writes = Requests(platform::driver::kWritePciConfig);
    // The offset and value of each write, in issue order; the sequence opens and closes with
    // writes to 0xF4.
    const uint32_t expected[][2] = {
        {0xF4, 0x30000},  {0xF4, 0x30100},  {0xF0, 0x400000}, {0xF0, 0x480000}, {0xD8, 0x400000},
        {0xD8, 0x400304}, {0xDC, 0x400000}, {0xDC, 0x400C04}, {0xE0, 0x400000}, {0xE0, 0x4000E3},
        {0xE4, 0x400000}, {0xE4, 0x4000E7}, {0xF4, 0x30102},  {0xF4, 0x30000},
    };
    ASSERT_EQ(writes.size(), std::size(expected));
    for (size_t i = 0; i < writes.size(); ++i) {
        // Every write goes to socket 1's bus, device 13, function 2; words 3 and 4 are the offset
        // and the value.
        EXPECT_EQ(Word(writes[i].input, 0), kSocketBus[1]);
        EXPECT_EQ(Word(writes[i].input, 4), 13u);
        EXPECT_EQ(Word(writes[i].input, 8), 2u);
        EXPECT_EQ(Word(writes[i].input, 12), expected[i][0]) << i;
        EXPECT_EQ(Word(writes[i].input, 16), expected[i][1]) << i;
    }

    // A generation without counter units programs and reads nothing.
    StopMachine();
    // legacy-ep's model has no counter units, so nothing below may be recorded.
    Start("legacy-ep");
    CreateMemory();
    machine->SetRecordRequests(true);
    mems[0]->ProgramChannelCounters(0, 0);
    EXPECT_EQ(mems[0]->ReadChannelCounter(0, 0, 0), 0u);
    EXPECT_TRUE(machine->RecordedRequests().empty());
}

TEST_F(MemModelTest, FailedReadsGiveZero)
{
    Start("server");
    FailingMSR failing(*msr);
    // Only physical reads fail here; configuration reads keep working until failPciRead is set.
    failing.failPhysicalReads = true;
    CreateMemory(&failing);
    MEM& m = *mems[0];
    // A presence register read as 0 sends every slot to the temperature, which reads 0 too.
    EXPECT_EQ(m.m_dimmCount, 0);
    EXPECT_TRUE(m.m_mcTable[0].channelTable[0].dimmTable[0].probed);
    EXPECT_EQ(m.ReadDIMMTemperature(0, 0, 0), 0u);

    MemorySubsystem::Of(*machine)->SetChannelCounter(0, 0, 0, 0, 123456);
    // Reads at 0xA4, which holds a half of counter 0, fail. The bool overload reports the failure,
    // and the value overload turns it into 0.
    failing.failPciRead = [](const PciAddress& a) { return a.offset == 0xA4; };
    uint64_t value = 99;
    EXPECT_FALSE(m.ReadChannelCounter(0, 0, 0, value));
    EXPECT_EQ(m.ReadChannelCounter(0, 0, 0), 0u);
    failing.failPciRead = {};
    // Once the predicate is cleared, the seeded 123456 comes back whole.
    EXPECT_TRUE(m.ReadChannelCounter(0, 0, 0, value));
    EXPECT_EQ(value, 123456u);
}

TEST_F(MemModelTest, WindowBaseOfZeroLeadsToNoPhysicalAccess)
{
    Start("server");
    // Zeroing this register on buses 0x00 and 0x80 leaves the uncore's m_mmcfgBase at 0, as the
    // assertion below confirms.
    for (uint32_t bus : {0x00u, 0x80u})
        machine->SetPciDword(bus, 5, 0, 0x90, 0);
    machine->SetRecordRequests(true);
    CreateMemory();
    ASSERT_EQ(uncores[0]->m_mmcfgBase, 0u);
    MEM& m = *mems[0];
    EXPECT_EQ(m.m_dimmCount, 0);
    m.SetupDIMMThermal(0, 0, 0);
    EXPECT_EQ(m.ReadDIMMTemperature(0, 0, 0), 0u);
    EXPECT_EQ(m.ReadDIMMThreshold(0, 0, 0, 0), 0u);
    EXPECT_EQ(m.ReadMXBTemperature(0, 0), 0u);
    EXPECT_EQ(machine->LowPhysicalReads(), 0u);
    // Nor anywhere else: the registers' offsets alone are no address.
    for (const auto& r : machine->RecordedRequests())
        EXPECT_EQ(platform::driver::PhysicalRequestOf(r.code), nullptr) << std::hex << r.code;
}

}  // namespace
