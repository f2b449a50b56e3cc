/*
 * Tests the driver-backed IMSR client against a simulated machine. Each fixture test installs the
 * server profile, builds the logical processor list, opens the client and then inspects the
 * requests the simulated machine recorded. The seeded PCI function, configuration window and
 * register block give every read a known value. The tests check the code, input bytes and output
 * size each operation sends, the values that come back, width and pin checks that stop a request
 * before it is sent, affinity restore and serialised concurrent access. They also check the error
 * texts from service opening and, through a scripted device, how the reported byte count decides
 * success.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "hw/WindowsMSR.h"
#include "platform/WinErrors.h"
#include "support/SimMachineFixture.h"

using platform::sim::ServiceStep;

namespace {

// Serialises each word low byte first, so {0x10} becomes 10 00 00 00; this is the layout the
// recorded request input is compared against.
std::vector<uint8_t> Bytes32(std::initializer_list<uint32_t> words)
{
    std::vector<uint8_t> out;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(w >> (8 * i)));
    return out;
}

// Emits the low word and then the high word, so 0xFED10010 becomes 10 00 D1 FE 00 00 00 00.
std::vector<uint8_t> Bytes64(uint64_t v)
{
    return Bytes32({static_cast<uint32_t>(v), static_cast<uint32_t>(v >> 32)});
}

// The first vector is taken by value and extended, so neither argument the caller passed is
// modified.
std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class DriverClientTest : public SimMachineFixture {
protected:
    std::unique_ptr<IMSR> msr;

    void SetUp() override
    {
        InstallProfile("server");
        // 0xFFFFFFFF is the build's failure value, and the processor list must exist before any
        // MSR access can pin a thread.
        ASSERT_NE(BuildLogicalProcessorList(), 0xFFFFFFFFu);
        // Bus 1, device 30, function 3 gets a known dword at offset 0x84, which later tests read
        // back through both the configuration and the window paths.
        machine->AddPciFunction(1, 30, 3, 0x20358086);
        machine->SetPciDword(1, 30, 3, 0x84, 0xCAFEF00D);
        // The configuration window at 0x80000000 is what the MMCFG test composes its addresses
        // against.
        machine->SetConfigWindow(0x80000000, 256);
        machine->AddRegisterBlock(0xFED10000, 0x1000);
        // Eight known bytes at 0xFED10010: the low two are 0x7788 and the low one 0x88, which the
        // width tests rely on.
        machine->SetBlockValue(0xFED10010, 8, 0x1122334455667788ull);
        msr = CreateWindowsMSR();
        ASSERT_TRUE(msr->Open()) << msr->GetErrorText();
        // Recording starts only after Open, so a test sees just the requests it makes itself.
        machine->SetRecordRequests(true);
    }

    // Flags any count other than one; on an empty record it returns a default request so the
    // calling test can keep checking.
    platform::sim::RecordedRequest OnlyRequest()
    {
        auto requests = machine->RecordedRequests();
        EXPECT_EQ(requests.size(), 1u);
        return requests.empty() ? platform::sim::RecordedRequest{} : requests.front();
    }
};

// One operation to run, plus what it must return and the exact code, input bytes and output size
// it must send.
struct RequestCase {
    const char* name;
    std::function<bool(IMSR&)> call;
    bool expectedResult;
    uint32_t code;
    std::vector<uint8_t> input;
    uint32_t outSize;
};

TEST_F(DriverClientTest, EachOperationSendsItsCodeAndLayout)
{
    uint64_t u64 = 0;
    uint32_t u32 = 0;
    // Every read asks for 8 output bytes except the 32-bit PCI read, which asks for 4. Writes of
    // width 4, 2 and 1 send only the low data word, and width 8 sends both. ReadPCIConfig64 reuses
    // the 32-bit read code with an 8-byte output and is expected to return false.
    const std::vector<RequestCase> cases = {
        {"ReadMSR", [&](IMSR& m) { return m.ReadMSR(5, 0x10, u64); }, true, 0x222414, Bytes32({0x10}), 8},
        {"WriteMSR", [&](IMSR& m) { return m.WriteMSR(5, 0xC0000103, {0x11223344, 0x55667788}); }, true, 0x222418,
         Bytes32({0xC0000103, 0x11223344, 0x55667788}), 0},
        {"ReadPCIConfig", [&](IMSR& m) { return m.ReadPCIConfig(0, {1, 30, 3, 0x84}, u32); }, true, 0x222440,
         Bytes32({1, 30, 3, 0x84}), 4},
        {"ReadPCIConfig64", [&](IMSR& m) { return m.ReadPCIConfig64(0, {1, 30, 3, 0x84}, u64); }, false, 0x222440,
         Bytes32({1, 30, 3, 0x84}), 8},
        {"WritePCIConfig", [&](IMSR& m) { return m.WritePCIConfig(0, {1, 30, 3, 0x88}, 0xABCD); }, true, 0x222444,
         Bytes32({1, 30, 3, 0x88, 0xABCD}), 0},
        {"ReadPhysical4", [&](IMSR& m) { return m.ReadPhysical(LowHigh::Of(0xFED10010), 4, u64); }, true, 0x2225C0,
         Bytes64(0xFED10010), 8},
        {"ReadPhysical8", [&](IMSR& m) { return m.ReadPhysical(LowHigh::Of(0xFED10010), 8, u64); }, true, 0x2225C8,
         Bytes64(0xFED10010), 8},
        {"ReadPhysical2", [&](IMSR& m) { return m.ReadPhysical(LowHigh::Of(0xFED10010), 2, u64); }, true, 0x2225D0,
         Bytes64(0xFED10010), 8},
        {"ReadPhysical1", [&](IMSR& m) { return m.ReadPhysical(LowHigh::Of(0xFED10010), 1, u64); }, true, 0x2225D8,
         Bytes64(0xFED10010), 8},
        {"WritePhysical4", [&](IMSR& m) { return m.WritePhysical(LowHigh::Of(0xFED10020), 4, {0xAABBCCDD, 0x99}); },
         true, 0x2225C4, Concat(Bytes64(0xFED10020), Bytes32({0xAABBCCDD})), 0},
        {"WritePhysical8", [&](IMSR& m) { return m.WritePhysical(LowHigh::Of(0xFED10020), 8, {0xAABBCCDD, 0x99}); },
         true, 0x2225CC, Concat(Bytes64(0xFED10020), Bytes32({0xAABBCCDD, 0x99})), 0},
        {"WritePhysical2", [&](IMSR& m) { return m.WritePhysical(LowHigh::Of(0xFED10020), 2, {0xAABBCCDD, 0x99}); },
         true, 0x2225D4, Concat(Bytes64(0xFED10020), Bytes32({0xAABBCCDD})), 0},
        {"WritePhysical1", [&](IMSR& m) { return m.WritePhysical(LowHigh::Of(0xFED10020), 1, {0xAABBCCDD, 0x99}); },
         true, 0x2225DC, Concat(Bytes64(0xFED10020), Bytes32({0xAABBCCDD})), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The loop depends on this call starting a fresh record, because OnlyRequest requires
        // exactly one request per case.
        machine->SetRecordRequests(true);
        EXPECT_EQ(c.call(*msr), c.expectedResult);
        const auto r = OnlyRequest();
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.input, c.input);
        EXPECT_EQ(r.outSize, c.outSize);
    }
}

TEST_F(DriverClientTest, ReadsDeliverTheValuesAndOnlyTheWidthCounts)
{
    uint32_t config = 0;
    // The first argument 7 has no effect on the value delivered from bus 1, device 30, function 3.
    ASSERT_TRUE(msr->ReadPCIConfig(7, {1, 30, 3, 0x84}, config));
    EXPECT_EQ(config, 0xCAFEF00Du);

    uint32_t absent = 0;
    // No function exists at bus 9, device 9, function 1, yet the read succeeds and delivers all
    // ones.
    ASSERT_TRUE(msr->ReadPCIConfig(0, {9, 9, 1, 0}, absent));
    EXPECT_EQ(absent, 0xFFFFFFFFu);

    uint64_t buffer = 0;
    ASSERT_TRUE(msr->ReadPhysical(LowHigh::Of(0xFED10010), 2, buffer));
    EXPECT_EQ(buffer & 0xFFFF, 0x7788u);
    // A 2-byte read checks only the low 16 bits; the rest of the buffer holds whatever the device
    // returned.
    EXPECT_NE(buffer >> 16, 0u) << "bytes above the width are not promised to be zero";

    // A 1-byte write replaces only the lowest byte, so 0x...7788 becomes 0x...77EE when all 8
    // bytes are read back.
    ASSERT_TRUE(msr->WritePhysical(LowHigh::Of(0xFED10010), 1, {0xEE, 0}));
    ASSERT_TRUE(msr->ReadPhysical(LowHigh::Of(0xFED10010), 8, buffer));
    EXPECT_EQ(buffer, 0x11223344556677EEull);
}

TEST_F(DriverClientTest, ConfigWindowAddressIsComposedByOr)
{
    uint64_t buffer = 0;
    ASSERT_TRUE(msr->ReadMMCFG({0x80000000, 0}, 1, 30, 3, 0x84, 4, buffer));
    const auto r = OnlyRequest();
    // For this case the ORed fields give 0x80000000 | 0x100000 | 0xF0000 | 0x3000 | 0x84 =
    // 0x801F3084.
    EXPECT_EQ(r.input, Bytes64(0x80000000ull | (1u << 20) | (30u << 15) | (3u << 12) | 0x84));
    EXPECT_EQ(static_cast<uint32_t>(buffer), 0xCAFEF00Du);

    ASSERT_TRUE(msr->WriteMMCFG({0x80000000, 0}, 1, 30, 3, 0x90, 4, {0x12345678, 0}));
    uint32_t config = 0;
    // Reading through the ordinary configuration path shows that the window write reached the same
    // storage.
    ASSERT_TRUE(msr->ReadPCIConfig(0, {1, 30, 3, 0x90}, config));
    EXPECT_EQ(config, 0x12345678u);
}

TEST_F(DriverClientTest, BadWidthSendsNothing)
{
    uint64_t buffer = 0x1234;
    // Width 3 and width 16 are rejected before any request is built, and the read buffer stays
    // unchanged.
    EXPECT_FALSE(msr->ReadPhysical(LowHigh::Of(0xFED10010), 3, buffer));
    EXPECT_FALSE(msr->WritePhysical(LowHigh::Of(0xFED10010), 16, {1, 0}));
    EXPECT_TRUE(machine->RecordedRequests().empty());
    EXPECT_EQ(buffer, 0x1234u);
}

TEST_F(DriverClientTest, MsrAccessRunsOnTheNamedProcessorInEitherGroup)
{
    // The profile seeds MSR 0xC0000103 with each processor's own index. The server's 112
    // processors form two groups of 56, so 55/56 cross the group boundary and 63/64 cross a 64-bit
    // mask boundary.
    for (int lp : {0, 1, 55, 56, 63, 64, 111}) {
        uint64_t value = ~0ull;
        ASSERT_TRUE(msr->ReadMSR(lp, 0xC0000103, value)) << lp;
        EXPECT_EQ(value, static_cast<uint64_t>(lp));
    }
    ASSERT_TRUE(msr->WriteMSR(70, 0xC0000103, {0xBEEF, 0}));
    EXPECT_EQ(machine->GetMsr(70, 0xC0000103), 0xBEEFu);
    // Processor 71 still holds its seeded index, so the write reached processor 70 only.
    EXPECT_EQ(machine->GetMsr(71, 0xC0000103), 71u);
}

TEST_F(DriverClientTest, UnknownMsrFailsAndLeavesTheValue)
{
    uint64_t value = 42;
    // The read fails and the output is left as the caller set it.
    EXPECT_FALSE(msr->ReadMSR(3, 0xDEAD, value));
    EXPECT_EQ(value, 42u);
    EXPECT_FALSE(msr->WriteMSR(3, 0xDEAD, {1, 0}));
}

TEST_F(DriverClientTest, FailedPinSendsNoRequest)
{
    uint64_t value = 7;
    // 112 is one past the last processor, -1 is negative and 500 is far out of range; pinning
    // fails in each case, so nothing is sent.
    EXPECT_FALSE(msr->ReadMSR(112, 0xC0000103, value));
    EXPECT_FALSE(msr->ReadMSR(-1, 0xC0000103, value));
    EXPECT_FALSE(msr->WriteMSR(500, 0xC0000103, {1, 0}));
    EXPECT_TRUE(machine->RecordedRequests().empty());
    EXPECT_EQ(value, 7u);
}

TEST_F(DriverClientTest, AccessRestoresTheProcessAffinity)
{
    const uint64_t before = machine->ProcessAffinityMask();
    uint64_t value = 0;
    ASSERT_TRUE(msr->ReadMSR(80, 0xC0000103, value));
    EXPECT_EQ(machine->ProcessAffinityMask(), before);
    // After the access the thread is back on processor 0 and the process mask is unchanged.
    EXPECT_EQ(machine->CurrentProcessor(), 0) << "the thread is no longer pinned";
}

// Thread A is held inside its request until thread B has finished a whole access of its
// own (or 300 ms have passed). Without one lock around save, pin, request and restore,
// B's restore un-pins A and A's read lands on the wrong processor.
TEST_F(DriverClientTest, ConcurrentMsrAccessesEachLandOnTheirProcessor)
{
    std::mutex m;
    std::condition_variable cv;
    bool bDone = false;
    std::atomic<bool> holdA{true};
    const auto aThread = std::this_thread::get_id();
    std::thread::id bThread;
    std::atomic<bool> bStarted{false};
    // Recording is not needed here; the request hook drives the interleaving instead.
    machine->SetRecordRequests(false);
    machine->SetRequestHook([&](uint32_t) {
        // The hook runs for every request, but only thread A's first one is held, because exchange
        // clears holdA exactly once.
        if (std::this_thread::get_id() != aThread || !holdA.exchange(false))
            return;
        bStarted = true;
        cv.notify_all();
        std::unique_lock lock(m);
        // The timeout lets A continue when B is kept out by the client's lock and cannot set
        // bDone; without it the test would deadlock.
        cv.wait_for(lock, std::chrono::milliseconds(300), [&] { return bDone; });
    });

    uint64_t bValue = 0;
    std::thread b([&] {
        {
            std::unique_lock lock(m);
            // B starts its own access only once A is inside its request.
            cv.wait(lock, [&] { return bStarted.load(); });
        }
        EXPECT_TRUE(msr->ReadMSR(90, 0xC0000103, bValue));
        {
            std::lock_guard lock(m);
            bDone = true;
        }
        cv.notify_all();
    });
    uint64_t aValue = 0;
    EXPECT_TRUE(msr->ReadMSR(77, 0xC0000103, aValue));
    b.join();
    // Each value equals its processor index, so each read ran on the processor it named.
    EXPECT_EQ(aValue, 77u);
    EXPECT_EQ(bValue, 90u);
}

// ---- Open ----

struct OpenCase {
    // The service step made to fail, the error code it reports, and the text the client must then
    // give.
    ServiceStep step;
    uint32_t error;
    const char* text;
};

TEST(DriverOpenTest, EachServiceFailureGivesItsText)
{
    // The same step yields different texts for different error codes; any other code gives that
    // step's general message.
    const std::vector<OpenCase> cases = {
        {ServiceStep::OpenManager, platform::kErrorAccessDenied, "Access denied to service control manager."},
        {ServiceStep::OpenManager, 1, "Unable to open the service control manager."},
        {ServiceStep::CreateService, platform::kErrorAccessDenied, "Unable to create MSR service."},
        {ServiceStep::StartService, platform::kErrorFileNotFound, "MSR driver was not found."},
        {ServiceStep::StartService, platform::kErrorInvalidImageHash, "MSR driver not signed."},
        {ServiceStep::StartService, 1058, "MSR driver failed to start."},
        {ServiceStep::OpenDevice, platform::kErrorFileNotFound, "MSR file not found."},
        {ServiceStep::OpenDevice, platform::kErrorAccessDenied, "Could not create MSR file."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A fresh machine and platform for each case keep one case's failure from affecting the
        // next.
        auto machine = std::make_shared<platform::sim::SimMachine>(*platform::sim::FindProfile("server"));
        platform::Install(platform::sim::MakePlatform(machine));
        machine->FailServiceStep(c.step, c.error);
        auto msr = CreateWindowsMSR();
        EXPECT_FALSE(msr->Open());
        EXPECT_EQ(msr->GetErrorText(), c.text);
    }
}

TEST(DriverOpenTest, ExistingServiceIsOpenedAndARunningOneIsUsed)
{
    auto machine = std::make_shared<platform::sim::SimMachine>(*platform::sim::FindProfile("server"));
    platform::Install(platform::sim::MakePlatform(machine));
    auto first = CreateWindowsMSR();
    // The first Open registers and starts the service, and the check confirms the driver file name
    // it registered.
    ASSERT_TRUE(first->Open()) << first->GetErrorText();
    EXPECT_TRUE(machine->ServiceRunning());
    EXPECT_EQ(std::filesystem::path(machine->ServiceDriverPath()).filename(), "Probix64.sys");

    // A second run finds the service registered and running.
    auto second = CreateWindowsMSR();
    // This client finds the service already registered and running, and leaves the error text
    // empty.
    EXPECT_TRUE(second->Open()) << second->GetErrorText();
    EXPECT_EQ(second->GetErrorText(), "");

    // Because the service now exists, Open goes through OpenExistingService, so this failure
    // reaches the third client.
    machine->FailServiceStep(ServiceStep::OpenExistingService, platform::kErrorAccessDenied);
    auto third = CreateWindowsMSR();
    EXPECT_FALSE(third->Open());
    EXPECT_EQ(third->GetErrorText(), "Could not open the existing MSR service.");
}

// ---- byte-count rules, with a device that answers as told ----

class ScriptedDevice final : public platform::Device {
public:
    // Whatever the request, a successful call fills the whole output with 0x5A and reports
    // returnBytes, so the test controls the byte count alone.
    bool succeed = true;
    uint32_t returnBytes = 0;
    bool IoControl(uint32_t, const void*, uint32_t, void* out, uint32_t outSize, uint32_t& returned) override
    {
        if (!succeed)
            return false;
        if (out)
            std::memset(out, 0x5A, outSize);
        returned = returnBytes;
        return true;
    }
};

// Every service step reports 0, and OpenDevice hands out a ScriptedDevice while keeping a raw
// pointer to it; the client owns the device.
class ScriptedServices final : public platform::ServiceManager {
public:
    ScriptedDevice* device = nullptr;
    uint32_t OpenManager() override { return 0; }
    uint32_t CreateKernelService(const std::string&, const std::string&) override { return 0; }
    uint32_t OpenExistingService(const std::string&) override { return 0; }
    uint32_t StartService(const std::string&) override { return 0; }
    std::unique_ptr<platform::Device> OpenDevice(const std::string&, uint32_t&) override
    {
        auto d = std::make_unique<ScriptedDevice>();
        device = d.get();
        return d;
    }
};

TEST_F(SimMachineFixture, ByteCountsDecideSuccess)
{
    InstallProfile("server");
    ASSERT_NE(BuildLogicalProcessorList(), 0xFFFFFFFFu);
    auto services = std::make_shared<ScriptedServices>();
    auto p = platform::sim::MakePlatform(machine);
    // Only the service manager is replaced; the simulated processors still serve pinning.
    p.services = services;
    platform::Install(p);
    auto msr = CreateWindowsMSR();
    ASSERT_TRUE(msr->Open());
    ScriptedDevice& dev = *services->device;

    struct Case {
        uint32_t returned;
        bool readMsr, writeMsr, readPci, writePci, readPhys, writePhys;
    };
    // Reads succeed only when the count equals their output size: 8 for the MSR and physical
    // reads, 4 for the PCI read. MSR writes succeed at every count, while PCI and physical writes
    // need a count of 0.
    const Case cases[] = {
        {0, false, true, false, true, false, true},
        {4, false, true, true, false, false, false},
        {8, true, true, false, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.returned);
        dev.returnBytes = c.returned;
        uint64_t v64 = 0;
        uint32_t v32 = 0;
        EXPECT_EQ(msr->ReadMSR(1, 0x10, v64), c.readMsr);
        EXPECT_EQ(msr->WriteMSR(1, 0x10, {1, 0}), c.writeMsr);
        EXPECT_EQ(msr->ReadPCIConfig(0, {0, 0, 0, 0}, v32), c.readPci);
        EXPECT_EQ(msr->WritePCIConfig(0, {0, 0, 0, 0}, 1), c.writePci);
        EXPECT_EQ(msr->ReadPhysical({0x1000, 0}, 4, v64), c.readPhys);
        EXPECT_EQ(msr->WritePhysical({0x1000, 0}, 4, {1, 0}), c.writePhys);
    }
    // When IoControl fails, both the read and the write fail, and the read's output is left
    // unchanged.
    dev.succeed = false;
    uint64_t untouched = 99;
    EXPECT_FALSE(msr->ReadMSR(1, 0x10, untouched));
    EXPECT_FALSE(msr->WriteMSR(1, 0x10, {1, 0}));
    EXPECT_EQ(untouched, 99u);
}

}  // namespace
