#pragma once
#include <cstdint>
#include <vector>

// Package, core and thread numbering of every logical processor, derived from the APIC
// ids, with the reverse lookups. Dense indexes follow the order in which packages and
// cores first appear in the logical-processor list. Built once, read-only afterwards.
class Topology {
public:
    // How an APIC id splits into package, core and thread.
    struct Masks {
        bool leafB = false;  // APIC ids from CPUID leaf 0xB (x2APIC) instead of leaf 1
        uint32_t smtMask = 0;
        uint32_t smtShift = 0;
        uint32_t packageMask = 0xFFFFFFFFu;
        uint32_t packageShift = 0;
        uint32_t coreMask = 0;
    };

    struct ApicRecord {
        uint32_t apicId = 0;
        uint32_t packageId = 0;  // raw ids from the APIC id
        uint32_t coreId = 0;
        uint32_t smtId = 0;
        int package = 0;  // dense indexes
        int core = 0;
        int threadInCore = 0;
        int threadInPackage = 0;
        int logicalProcessor = 0;
    };

    // Fills theLogicalProcessorList, visits every logical processor and builds the tables.
    void Build();

    unsigned GetPackageCount() const;
    // package < 0: all packages; an unknown package: 0.
    unsigned GetCoreCount(int package) const;
    // core < 0: every core of the package; package < 0: the same query summed over packages.
    unsigned GetThreadCount(int package, int core) const;
    // Logical-processor index, or -1 when any index is out of range.
    int GetLogicalProcessor(uint32_t package, uint32_t core, uint32_t thread) const;
    // Index of the package's n-th logical processor (increasing index order), or -1.
    int GetPackageLogicalProcessor(uint32_t package, uint32_t n) const;

    const Masks& GetMasks() const { return m_masks; }
    const std::vector<ApicRecord>& GetRecords() const { return m_records; }

private:
    struct CoreNode {
        int index = 0;
        unsigned threadCount = 0;
        uint32_t coreId = 0;
    };
    struct PackageNode {
        int index = 0;
        unsigned threadCount = 0;
        uint32_t packageId = 0;
        std::vector<CoreNode> cores;
    };

    void ReadLeafBMasks();
    void ReadLegacyMasks(uint32_t maxLeaf);
    void ReadAMDMasks();
    void AddCurrentProcessor(int logicalProcessor);
    void BuildTables();
    unsigned ThreadsOfPackage(int package, int core) const;

    Masks m_masks;
    std::vector<ApicRecord> m_records;
    std::vector<PackageNode> m_packages;
    std::vector<std::vector<int>> m_packageThreads;
    std::vector<std::vector<std::vector<int>>> m_packageCoreThreads;
};
