#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "CpuId.h"
#include "IMSR.h"
#include "LowHigh.h"

class Topology;

// The processor package of one socket: identification at construction, then register
// operations on its logical processors. Package operations run on the socket's first
// logical processor, core operations on the first thread of core i, thread operations on
// the socket's n-th logical processor. A failed read yields 0 in what derives from it; a
// read-modify-write writes nothing when its read fails.
class CPU {
public:
    CPU(int socket, IMSR* msr, Topology* topology);
    virtual ~CPU();
    CPU(const CPU&) = delete;
    CPU& operator=(const CPU&) = delete;

    virtual double ReadPackageEnergy();
    virtual double ReadPP0Energy();
    virtual double ReadPP1Energy();
    virtual double ReadDRAMEnergy();
    virtual double ReadTDP();
    virtual double ReadPackageVoltage();
    virtual double ReadPackageRatio();
    virtual double ReadDRAMPowerInfo();
    virtual double ReadPackageDTS();
    virtual int64_t ReadPackageTemperature();
    virtual uint32_t ReadPackageThermalStatus();
    virtual double ReadCoreVoltage(unsigned core);
    virtual int ReadCoreRatio(unsigned core);
    virtual int ReadCoreDTS(unsigned core);
    virtual uint32_t ReadCoreThermalStatus(unsigned core);
    virtual bool SetCoreTurbo(unsigned core, bool enable);
    virtual bool IsCoreTurboEnabled(unsigned core);
    virtual int ReadBusNumber(unsigned k);
    virtual int ReadUncoreRatio();
    virtual int ReadUncoreMinRatio();
    virtual int ReadUncoreMaxRatio();
    virtual bool WriteUncoreMaxRatio(unsigned ratio);
    virtual double ReadPL1();
    virtual double ReadPL1Window();
    virtual double ReadPL2();
    virtual double ReadPL2Window();
    virtual bool WritePL1(unsigned watts);
    virtual bool WritePL2(unsigned watts);
    virtual uint64_t ReadAPERF(unsigned n);
    virtual uint64_t ReadMPERF(unsigned n);
    virtual uint64_t ReadTSC(unsigned n);
    virtual uint64_t ReadCoreTSC(unsigned core);
    virtual uint64_t ReadFixedCounter(unsigned n, unsigned counter);
    virtual uint64_t ReadInstructionsRetired(unsigned n);
    virtual uint64_t ReadUnhaltedCycles(unsigned n);

    unsigned GetThreadCount() const { return m_threadCount; }
    unsigned GetCoreCount() const { return m_coreCount; }
    // The socket's n-th logical processor, or -1.
    int GetLogicalProcessor(unsigned n) const;
    bool HasPackageEnergy() const { return m_hasPackageEnergy; }
    bool HasPP0Energy() const { return m_hasPP0Energy; }
    bool HasUncoreRatioControl() const { return m_hasUncoreRatioControl; }
    bool HasGraphics() const { return m_hasGraphics; }
    double GetReferenceClock() const { return m_referenceClock; }
    std::string GetBrandString() const { return m_brand; }
    // Display model: extended model << 4 | model.
    int GetModelNumber() const { return (m_extModel << 4) | m_model; }

    // Turbo ratio limits, temperature target, identification.
    double GetMaxTurboFrequency();
    void GetTurboRatioGroup(int group, uint32_t& coreCount, double& ratio);
    double GetTurboRatioLimitByte(int reg, int index);
    int ReadTprochot();
    int ReadTCCOffset();
    int ReadTControl();
    int ReadPlatformId();
    uint32_t ReadMicrocodeRevision();
    uint64_t ReadPPIN();
    bool IsNonProductionPart();
    void ReadPlatformInfoRatios();
    bool PinToFirstLogicalProcessor();

    // Bits of the status the last ReadPackageThermalStatus stored; 0 or 1.
    uint32_t IsPackageThermalStatus() const { return StatusBit(0); }
    uint32_t IsPackageThermalLog() const { return StatusBit(1); }
    uint32_t IsPackagePROCHOT() const { return StatusBit(2); }
    uint32_t IsPackagePROCHOTLog() const { return StatusBit(3); }
    uint32_t IsPackageCritical() const { return StatusBit(4); }
    uint32_t IsPackageCriticalLog() const { return StatusBit(5); }
    uint32_t GetPackageStatusBit12() const { return StatusBit(12); }
    uint32_t GetPackageLogBit13() const { return StatusBit(13); }

    bool ClearPackageThermalLog();
    bool ClearCoreThermalLog(unsigned core);
    // Signed 8.8 fixed point.
    uint16_t ReadThermalMargin();

    // Overclocking mailbox (MSR 0x150); the caller owns the command protocol.
    void ReadOCMailbox(uint32_t& returnCode, uint32_t& busy, uint32_t& data, uint32_t& highWord);
    bool WriteOCMailbox(uint32_t data, uint32_t command);
    bool WriteCoreOCMailbox(unsigned core, uint32_t data, uint32_t command);

    // Type 2, 3, 4: core C3, C6, C7; type 5, 6, 7: package C2, C3, C6. Other types: 0.
    uint64_t ReadCoreCStateCounter(unsigned core, int type);
    uint64_t ReadPackageCStateCounter(int type);

    // Any register of the socket's n-th logical processor.
    uint64_t ReadMSR(unsigned n, uint32_t msr);
    bool WriteMSR(unsigned n, uint32_t msr, LowHigh value);

    // Identification, read directly by the samplers, pages and logs.
    CPUIDResult m_cpuidLeaf1;
    std::string m_brand;
    std::array<int, 8> m_busNumber{};
    uint32_t m_signature = 0;
    int m_family = 0;
    int m_model = 0;
    int m_stepping = 0;
    int m_processorType = 0;
    int m_extModel = 0;
    int m_extFamily = 0;
    int m_vendor = kVendorOther;
    std::string m_vendorString;
    std::string m_vendorName;
    double m_referenceClock = 133'330'000.0;
    double m_lastPackageDTS = 0;
    uint32_t m_tjMax = 0;
    uint32_t m_lastPackageThermalStatus = 0;
    uint32_t m_l1ICacheKB = 0;
    uint32_t m_l1DCacheKB = 0;
    uint32_t m_l2CacheKB = 0;
    uint32_t m_l3CacheKB = 0;
    double m_energyDivisor = 1;
    double m_dramEnergyDivisor = 1;
    double m_powerDivisor = 1;
    double m_timeDivisor = 1;
    bool m_twinlane = false;
    uint32_t m_maxNonTurboRatio = 0;
    uint32_t m_minOperatingRatio = 0;

protected:
    struct Capabilities {
        bool packageEnergy = false;
        bool pp0Energy = false;
        bool uncoreRatioControl = false;
        bool graphics = false;
    };
    // What a generation's constructor does after the base construction.
    void SetGeneration(const Capabilities& capabilities);

    int m_socket = 0;
    int m_firstLogicalProcessor = -1;
    Topology* m_topology = nullptr;
    IMSR* m_msr = nullptr;
    unsigned m_threadCount = 0;
    unsigned m_coreCount = 0;
    bool m_hasPackageEnergy = false;
    bool m_hasPP0Energy = false;
    bool m_hasUncoreRatioControl = false;
    bool m_hasGraphics = false;

private:
    void ReadIdentity();
    void ReadCaches();
    void ReadRaplUnits();
    uint32_t Generation() const { return m_signature & ~0xFu; }
    int CoreProcessor(unsigned core) const;
    // Reads start from zero, so a failed read yields 0.
    uint64_t Read(int logicalProcessor, uint32_t msr);
    uint64_t ReadPackage(uint32_t msr) { return Read(m_firstLogicalProcessor, msr); }
    // Read-modify-write: nothing is written when the read fails.
    template <typename Change>
    bool Modify(int logicalProcessor, uint32_t msr, Change change);
    uint32_t StatusBit(int bit) const { return (m_lastPackageThermalStatus >> bit) & 1u; }
};
