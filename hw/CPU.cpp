/*
 * Gives access to one socket's model-specific registers and CPUID identity, going through the IMSR
 * it is given. The constructor pins the thread to the socket's first logical processor to read
 * identity, caches, the temperature target and bus numbers, then reads the RAPL units.
 * SetGeneration is what sets the capability flags, the reference clock and the platform-info
 * ratios. Per-core accesses target thread 0 of that core through CoreProcessor, and per-thread
 * accesses target the package's n-th logical processor. Every field write goes through Modify, a
 * read-modify-write that writes nothing when the read fails.
 */
#include "CPU.h"

#include <cmath>
#include <cstring>

#include "LogicalProcessors.h"
#include "Topology.h"
#include "platform/RegisterAddresses.h"

namespace {

constexpr uint64_t kTurboDisableBit = 1ull << 38;
constexpr uint64_t kPowerLimitField = 0x7FFF;

constexpr uint64_t Bits(uint64_t value, int high, int low)
{
    // Takes bits high..low inclusive. A width of 64 would mean shifting by 64, which is undefined,
    // so the whole mask is used instead. Example: Bits(0xABCD, 11, 4) gives 0xBC.
    return (value >> low) & ((high - low >= 63) ? ~0ull : ((1ull << (high - low + 1)) - 1));
}

double Voltage(uint64_t perfStatus)
{
    // A 16-bit count of 1/8192 V: exact in single precision.
    return static_cast<double>(static_cast<float>(Bits(perfStatus, 47, 32)) / 8192.0f);
}

// 2^y * (1 + z / 4) time units.
double PowerLimitWindow(uint64_t y, uint64_t z, double timeDivisor)
{
    // Example: y 3, z 2 and a time divisor of 1024 give 8 x 1.5 / 1024 = 0.01171875.
    return std::ldexp(1.0, static_cast<int>(y)) * (1.0 + static_cast<double>(z) / 4.0) / timeDivisor;
}

uint64_t PowerLimitField(unsigned watts, double powerDivisor)
{
    // The scaled value is truncated and then masked to 15 bits. Example: 125 W with a power
    // divisor of 8 gives 1000; values above 0x7FFF keep only their low 15 bits.
    return static_cast<uint64_t>(static_cast<double>(watts) * powerDivisor) & kPowerLimitField;
}

std::string CpuidString(const uint32_t (&words)[4], size_t maxLength)
{
    char bytes[16];
    std::memcpy(bytes, words, sizeof bytes);
    // The four words are copied in memory order, and the text ends at the first NUL or at
    // maxLength, whichever comes first.
    return std::string(bytes, strnlen(bytes, maxLength));
}

}  // namespace

CPU::CPU(int socket, IMSR* msr, Topology* topology) : m_socket(socket), m_topology(topology), m_msr(msr)
{
    const auto s = static_cast<uint32_t>(socket);
    m_firstLogicalProcessor = m_topology->GetLogicalProcessor(s, 0, 0);
    m_threadCount = m_topology->GetThreadCount(socket, -1);
    m_coreCount = m_topology->GetCoreCount(socket);
    {
        // Every CPUID below must describe this socket.
        ScopedPin pin(m_firstLogicalProcessor);
        ReadIdentity();
        // True when the socket has more threads than cores.
        m_twinlane = m_coreCount < m_threadCount;
        ReadCaches();
        // Bits 23..16 of the temperature target; ReadPackageTemperature later subtracts the DTS
        // reading from this.
        m_tjMax = static_cast<uint32_t>(Bits(ReadPackage(msr::kTemperatureTarget), 23, 16));
        for (unsigned k = 0; k < m_busNumber.size(); ++k)
            m_busNumber[k] = ReadBusNumber(k);
    }
    // Called after the pin's scope ends, so this read does not depend on the pin.
    ReadRaplUnits();
}

CPU::~CPU() = default;

void CPU::ReadIdentity()
{
    CPUIDResult r;
    CPUIDLeaf80000000(r);
    // The brand leaves are read only when the highest extended leaf reaches 0x80000004; otherwise
    // nothing is appended to m_brand. Each of the three leaves adds up to 16 characters.
    if (r.eax >= 0x80000004) {
        for (uint32_t leaf = 0x80000002; leaf <= 0x80000004; ++leaf) {
            CPUIDEx(leaf, r, 0);
            m_brand += CpuidString({r.eax, r.ebx, r.ecx, r.edx}, 16);
        }
    }

    CPUIDLeaf0(r);
    // The words go in ebx, edx, ecx order, and the length limit of 12 keeps the zero fourth word
    // out of the text.
    m_vendorString = CpuidString({r.ebx, r.edx, r.ecx, 0}, 12);
    if (m_vendorString == "AuthenticAMD" || m_vendorString == "AMDisbetter!") {
        m_vendor = kVendorAmd;
        m_vendorName = "AMD";
    } else if (m_vendorString == "GenuineQuorl") {
        m_vendor = kVendorQuorl;
        m_vendorName = "Quorl";
    } else {
        m_vendor = kVendorOther;
        m_vendorName = "Unknown";
    }

    CPUIDLeaf1(m_cpuidLeaf1);
    const uint32_t eax = m_cpuidLeaf1.eax;
    m_stepping = static_cast<int>(Bits(eax, 3, 0));
    m_model = static_cast<int>(Bits(eax, 7, 4));
    m_family = static_cast<int>(Bits(eax, 11, 8));
    m_processorType = static_cast<int>(Bits(eax, 13, 12));
    m_extModel = static_cast<int>(Bits(eax, 19, 16));
    m_extFamily = static_cast<int>(Bits(eax, 23, 20));
    // Composed from the fields: the processor type and reserved bits are not part of it.
    m_signature = static_cast<uint32_t>((m_extFamily << 20) | (m_extModel << 16) | (m_family << 8) |
                                        (m_model << 4) | m_stepping);
}

void CPU::ReadCaches()
{
    for (uint32_t subleaf = 0; subleaf < 64; ++subleaf) {
        CPUIDResult r;
        CPUIDLeaf4(r, subleaf);
        // The scan stops at the first subleaf whose bits 7..4 are zero, and after 64 subleaves at
        // most.
        if (Bits(r.eax, 7, 4) == 0)
            break;
        // Line size x ways x sets. Example: 64 x 12 x 64 = 49152 bytes, which the shift turns into
        // 48. A product below 1024 is stored without the shift.
        uint64_t size = (Bits(r.ebx, 11, 0) + 1) * (Bits(r.ebx, 31, 22) + 1) * (static_cast<uint64_t>(r.ecx) + 1);
        if (size >= 1024)
            size >>= 10;
        const auto kb = static_cast<uint32_t>(size);
        const uint64_t type = Bits(r.eax, 4, 0);
        const uint64_t level = Bits(r.eax, 7, 5);
        if (type == 1 && level == 1)
            m_l1DCacheKB = kb;
        else if (type == 2 && level == 1)
            m_l1ICacheKB = kb;
        else if (type == 3 && level == 2)
            m_l2CacheKB = kb;
        else if (type == 3 && level == 3)
            m_l3CacheKB = kb;
    }
}

void CPU::ReadRaplUnits()
{
    const uint64_t units = ReadPackage(msr::kRaplUnit);
    // Each divisor is 2 raised to its unit field. Example: a power field of 3 gives 8, so a raw
    // 1000 reads as 125 W.
    m_powerDivisor = std::ldexp(1.0, static_cast<int>(Bits(units, 3, 0)));
    m_energyDivisor = std::ldexp(1.0, static_cast<int>(Bits(units, 12, 8)));
    m_timeDivisor = std::ldexp(1.0, static_cast<int>(Bits(units, 19, 16)));
    switch (Generation()) {
    case 0x306F0:
    case 0x406F0:
    case 0x40660:
    case 0x50650: m_dramEnergyDivisor = 65536.0; break;
    // Except for the four generations listed, DRAM energy uses the package energy divisor.
    default: m_dramEnergyDivisor = m_energyDivisor; break;
    }
}

void CPU::SetGeneration(const Capabilities& capabilities)
{
    m_hasPackageEnergy = capabilities.packageEnergy;
    m_hasPP0Energy = capabilities.pp0Energy;
    m_hasUncoreRatioControl = capabilities.uncoreRatioControl;
    m_hasGraphics = capabilities.graphics;
    // GetMaxTurboFrequency multiplies a ratio by this value, so a ratio of 35 gives 3.5e9.
    m_referenceClock = 100'000'000.0;
    ReadPlatformInfoRatios();
}

int CPU::GetLogicalProcessor(unsigned n) const
{
    return m_topology->GetPackageLogicalProcessor(static_cast<uint32_t>(m_socket), n);
}

int CPU::CoreProcessor(unsigned core) const
{
    return m_topology->GetLogicalProcessor(static_cast<uint32_t>(m_socket), core, 0);
}

uint64_t CPU::Read(int logicalProcessor, uint32_t msr)
{
    uint64_t value = 0;
    // ReadMSR's result is ignored; value starts at 0.
    m_msr->ReadMSR(logicalProcessor, msr, value);
    return value;
}

template <typename Change>
bool CPU::Modify(int logicalProcessor, uint32_t msr, Change change)
{
    uint64_t value = 0;
    if (!m_msr->ReadMSR(logicalProcessor, msr, value))
        return false;
    // The changed value is written only after a successful read, and the write's own result is
    // what this returns.
    return m_msr->WriteMSR(logicalProcessor, msr, LowHigh::Of(change(value)));
}

// ---------------- energy, power, voltage, ratio ----------------

double CPU::ReadPackageEnergy() { return static_cast<double>(Bits(ReadPackage(msr::kPackageEnergy), 31, 0)); }
// Raw low 32 bits of the counter, not divided by any energy divisor.
double CPU::ReadPP0Energy() { return static_cast<double>(Bits(ReadPackage(msr::kPP0Energy), 31, 0)); }
double CPU::ReadPP1Energy() { return static_cast<double>(Bits(ReadPackage(msr::kPP1Energy), 31, 0)); }
double CPU::ReadDRAMEnergy() { return static_cast<double>(Bits(ReadPackage(msr::kDramEnergy), 31, 0)); }

double CPU::ReadTDP()
{
    return static_cast<double>(Bits(ReadPackage(msr::kPowerInfo), 14, 0)) / m_powerDivisor;
}

double CPU::ReadPackageVoltage() { return Voltage(ReadPackage(msr::kPerfStatus)); }

double CPU::ReadPackageRatio() { return static_cast<double>(Bits(ReadPackage(msr::kPerfStatus), 12, 8)); }

double CPU::ReadDRAMPowerInfo()
{
    return static_cast<double>(Bits(ReadPackage(msr::kDramPowerInfo), 14, 0)) / m_powerDivisor;
}

// ---------------- temperatures ----------------

double CPU::ReadPackageDTS()
{
    // The reading is kept in m_lastPackageDTS as well as returned.
    m_lastPackageDTS = static_cast<double>(Bits(ReadPackage(msr::kPackageThermStatus), 22, 16));
    return m_lastPackageDTS;
}

int64_t CPU::ReadPackageTemperature()
{
    // Example: a TjMax of 100 and a DTS reading of 35 give 65.
    return static_cast<int64_t>(static_cast<double>(m_tjMax) - ReadPackageDTS());
}

uint32_t CPU::ReadPackageThermalStatus()
{
    m_lastPackageThermalStatus = static_cast<uint32_t>(ReadPackage(msr::kPackageThermStatus));
    return m_lastPackageThermalStatus;
}

double CPU::ReadCoreVoltage(unsigned core) { return Voltage(Read(CoreProcessor(core), msr::kPerfStatus)); }

int CPU::ReadCoreRatio(unsigned core) { return static_cast<int>(Bits(Read(CoreProcessor(core), msr::kPerfStatus), 15, 8)); }

int CPU::ReadCoreDTS(unsigned core)
{
    return static_cast<int>(Bits(Read(CoreProcessor(core), msr::kThermStatus), 22, 16));
}

uint32_t CPU::ReadCoreThermalStatus(unsigned core)
{
    return static_cast<uint32_t>(Read(CoreProcessor(core), msr::kThermStatus));
}

// ---------------- turbo, bus numbers, uncore ratio ----------------

bool CPU::SetCoreTurbo(unsigned core, bool enable)
{
    // Clearing bit 38 enables turbo and setting it disables turbo; IsCoreTurboEnabled reads the
    // same bit.
    return Modify(CoreProcessor(core), msr::kMiscEnable,
                  [enable](uint64_t v) { return enable ? (v & ~kTurboDisableBit) : (v | kTurboDisableBit); });
}

bool CPU::IsCoreTurboEnabled(unsigned core)
{
    return (Read(CoreProcessor(core), msr::kMiscEnable) & kTurboDisableBit) == 0;
}

int CPU::ReadBusNumber(unsigned k)
{
    const uint64_t value = ReadPackage(msr::kBusNumber);
    if (Generation() == 0x50650)
        return k < 6 ? static_cast<int>(Bits(value, 8 * static_cast<int>(k) + 7, 8 * static_cast<int>(k))) : 0;
    return static_cast<int>(Bits(value, 15, 8));
}

int CPU::ReadUncoreRatio() { return static_cast<int>(Bits(ReadPackage(msr::kUncorePerfStatus), 6, 0)); }
int CPU::ReadUncoreMinRatio() { return static_cast<int>(Bits(ReadPackage(msr::kUncoreRatioLimit), 14, 8)); }
int CPU::ReadUncoreMaxRatio() { return static_cast<int>(Bits(ReadPackage(msr::kUncoreRatioLimit), 6, 0)); }

bool CPU::WriteUncoreMaxRatio(unsigned ratio)
{
    return Modify(m_firstLogicalProcessor, msr::kUncoreRatioLimit, [ratio](uint64_t v) {
        // Only bits 14..8 and the upper 32 bits are kept, and the ratio's low 7 bits go into bits
        // 6..0. Example: 30 is written as 0x1E, and ratios above 127 lose their high bits.
        const uint64_t low = (v & 0x7F00) | (ratio & 0x7F);
        return (v & 0xFFFFFFFF00000000ull) | low;
    });
}

// ---------------- power limits ----------------

double CPU::ReadPL1()
{
    return static_cast<double>(Bits(ReadPackage(msr::kPackagePowerLimit), 14, 0)) / m_powerDivisor;
}

double CPU::ReadPL1Window()
{
    const uint64_t v = ReadPackage(msr::kPackagePowerLimit);
    // Window exponent in bits 21..17 and fraction in bits 23..22; PL2 uses the same layout 32 bits
    // higher.
    return PowerLimitWindow(Bits(v, 21, 17), Bits(v, 23, 22), m_timeDivisor);
}

double CPU::ReadPL2()
{
    return static_cast<double>(Bits(ReadPackage(msr::kPackagePowerLimit), 46, 32)) / m_powerDivisor;
}

double CPU::ReadPL2Window()
{
    const uint64_t v = ReadPackage(msr::kPackagePowerLimit);
    return PowerLimitWindow(Bits(v, 53, 49), Bits(v, 55, 54), m_timeDivisor);
}

bool CPU::WritePL1(unsigned watts)
{
    const uint64_t field = PowerLimitField(watts, m_powerDivisor);
    return Modify(m_firstLogicalProcessor, msr::kPackagePowerLimit,
                  [field](uint64_t v) { return (v & ~kPowerLimitField) | field; });
}

bool CPU::WritePL2(unsigned watts)
{
    // The field moves to bits 46..32, and only that field is replaced.
    const uint64_t field = PowerLimitField(watts, m_powerDivisor) << 32;
    return Modify(m_firstLogicalProcessor, msr::kPackagePowerLimit,
                  [field](uint64_t v) { return (v & ~(kPowerLimitField << 32)) | field; });
}

// ---------------- per-thread counters ----------------

uint64_t CPU::ReadAPERF(unsigned n) { return Read(GetLogicalProcessor(n), msr::kAperf); }
uint64_t CPU::ReadMPERF(unsigned n) { return Read(GetLogicalProcessor(n), msr::kMperf); }
uint64_t CPU::ReadTSC(unsigned n) { return Read(GetLogicalProcessor(n), msr::kTsc); }
uint64_t CPU::ReadCoreTSC(unsigned core) { return Read(CoreProcessor(core), msr::kTsc); }

uint64_t CPU::ReadFixedCounter(unsigned n, unsigned counter)
{
    // Only counters 0 to 2 are read, at consecutive addresses from kFixedCounter0; any other
    // number returns 0 without a read.
    if (counter > 2)
        return 0;
    return Read(GetLogicalProcessor(n), msr::kFixedCounter0 + counter);
}

uint64_t CPU::ReadInstructionsRetired(unsigned n) { return Read(GetLogicalProcessor(n), msr::kFixedCounter0); }
uint64_t CPU::ReadUnhaltedCycles(unsigned n) { return Read(GetLogicalProcessor(n), msr::kFixedCounter0 + 1); }

// ---------------- turbo ratio limits, temperature target, identification ----------------

double CPU::GetMaxTurboFrequency()
{
    return static_cast<double>(Bits(ReadPackage(msr::kTurboRatioLimit), 7, 0)) * m_referenceClock;
}

void CPU::GetTurboRatioGroup(int group, uint32_t& coreCount, double& ratio)
{
    const uint64_t ratios = ReadPackage(msr::kTurboRatioLimit);
    const uint64_t cores = ReadPackage(msr::kTurboRatioLimit + 1);
    // Both registers are read before this check, and a group outside 0..7 leaves coreCount and
    // ratio unchanged. Group g uses byte g of each register.
    if (group < 0 || group > 7)
        return;
    ratio = static_cast<double>(Bits(ratios, 8 * group + 7, 8 * group));
    coreCount = static_cast<uint32_t>(Bits(cores, 8 * group + 7, 8 * group));
}

double CPU::GetTurboRatioLimitByte(int reg, int index)
{
    if (reg < 0 || reg > 2 || index < 1 || index > 24)
        return 0;
    const uint64_t value = ReadPackage(msr::kTurboRatioLimit + static_cast<uint32_t>(reg));
    // The register is chosen by reg alone. Example: index 10 reads byte 1.
    const int byte = (index - 1) % 8;
    return static_cast<double>(Bits(value, 8 * byte + 7, 8 * byte));
}

int CPU::ReadTprochot() { return static_cast<int>(Bits(ReadPackage(msr::kTemperatureTarget), 23, 16)); }
int CPU::ReadTCCOffset() { return static_cast<int>(Bits(ReadPackage(msr::kTemperatureTarget), 31, 24)); }
int CPU::ReadTControl() { return static_cast<int>(Bits(ReadPackage(msr::kTemperatureTarget), 15, 8)); }
int CPU::ReadPlatformId() { return static_cast<int>(Bits(ReadPackage(msr::kPlatformId), 52, 50)); }
uint32_t CPU::ReadMicrocodeRevision() { return static_cast<uint32_t>(Bits(ReadPackage(msr::kMicrocode), 63, 32)); }
uint64_t CPU::ReadPPIN() { return ReadPackage(msr::kPpin); }
bool CPU::IsNonProductionPart() { return Bits(ReadPackage(msr::kPlatformInfo), 27, 27) != 0; }

void CPU::ReadPlatformInfoRatios()
{
    const uint64_t info = ReadPackage(msr::kPlatformInfo);
    m_maxNonTurboRatio = static_cast<uint32_t>(Bits(info, 15, 8));
    m_minOperatingRatio = static_cast<uint32_t>(Bits(info, 55, 48));
}

bool CPU::PinToFirstLogicalProcessor() { return PinThreadToLogicalProcessor(m_firstLogicalProcessor); }

// ---------------- thermal logs and margin ----------------

bool CPU::ClearPackageThermalLog()
{
    // Keeps the upper 32 bits and zeroes the lower 32.
    return Modify(m_firstLogicalProcessor, msr::kPackageThermStatus, [](uint64_t v) { return v & 0xFFFFFFFF00000000ull; });
}

bool CPU::ClearCoreThermalLog(unsigned core)
{
    return Modify(CoreProcessor(core), msr::kThermStatus, [](uint64_t v) { return v & 0xFFFFFFFF00000000ull; });
}

uint16_t CPU::ReadThermalMargin() { return static_cast<uint16_t>(Bits(ReadPackage(msr::kThermMargin), 15, 0)); }

// ---------------- overclocking mailbox ----------------

void CPU::ReadOCMailbox(uint32_t& returnCode, uint32_t& busy, uint32_t& data, uint32_t& highWord)
{
    const uint64_t v = ReadPackage(msr::kOCMailbox);
    returnCode = static_cast<uint32_t>(Bits(v, 39, 32));
    // busy and highWord overlap: bit 63 belongs to both.
    busy = static_cast<uint32_t>(Bits(v, 63, 63));
    data = static_cast<uint32_t>(Bits(v, 31, 0));
    highWord = static_cast<uint32_t>(Bits(v, 63, 32));
}

bool CPU::WriteOCMailbox(uint32_t data, uint32_t command)
{
    // Written directly, with no read first.
    return m_msr->WriteMSR(m_firstLogicalProcessor, msr::kOCMailbox, {data, command});
}

bool CPU::WriteCoreOCMailbox(unsigned core, uint32_t data, uint32_t command)
{
    return m_msr->WriteMSR(CoreProcessor(core), msr::kOCMailbox, {data, command});
}

// ---------------- C-state residency counters ----------------

uint64_t CPU::ReadCoreCStateCounter(unsigned core, int type)
{
    switch (type) {
    case 2: return Read(CoreProcessor(core), msr::kCoreC3);
    case 3: return Read(CoreProcessor(core), msr::kCoreC6);
    case 4: return Read(CoreProcessor(core), msr::kCoreC7);
    // Only core types 2, 3 and 4 are read; anything else gives 0.
    default: return 0;
    }
}

uint64_t CPU::ReadPackageCStateCounter(int type)
{
    switch (type) {
    case 5: return ReadPackage(msr::kPackageC2);
    case 6: return ReadPackage(msr::kPackageC3);
    case 7: return ReadPackage(msr::kPackageC6);
    // Only package types 5, 6 and 7 are read; anything else gives 0.
    default: return 0;
    }
}

// ---------------- any register ----------------

uint64_t CPU::ReadMSR(unsigned n, uint32_t msr) { return Read(GetLogicalProcessor(n), msr); }

bool CPU::WriteMSR(unsigned n, uint32_t msr, LowHigh value)
{
    // n is the package's n-th logical processor, and the value is written whole, without a read
    // first.
    return m_msr->WriteMSR(GetLogicalProcessor(n), msr, value);
}
