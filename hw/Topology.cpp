/*
 * Derives each logical processor's package, core and thread from its APIC id. Build first picks
 * the bit masks from CPUID according to vendor: leaf 0xB, the legacy leaf 1 and 4 counts, or the
 * AMD extended leaves. It then pins the thread to each listed logical processor so CPUID reports
 * that processor's own APIC id, and records one ApicRecord each. BuildTables finally assigns dense
 * indexes and fills the reverse lookup tables. The query methods only read those tables and answer
 * 0 or −1 for out-of-range indexes.
 */
#include "Topology.h"

#include <mutex>

#include "CpuId.h"
#include "LogicalProcessors.h"

namespace {

// Bound on subleaf walks, in case a processor never reports the terminating level.
constexpr uint32_t kMaxSubleaves = 64;

// 0 for 0, else the smallest w with 2^w >= x.
uint32_t Width(uint32_t x)
{
    // Width(1) is 0, Width(2) is 1, Width(3) is 2 and Width(8) is 3; the result is capped at 32.
    uint32_t w = 0;
    while (w < 32 && (1ull << w) < x)
        ++w;
    return w;
}

uint32_t LowBits(uint32_t width)
{
    // The guard avoids a 32-bit shift by 32, which is undefined. For example, LowBits(3) is 0x7.
    return width >= 32 ? 0xFFFFFFFFu : ((1u << width) - 1);
}

}  // namespace

void Topology::Build()
{
    CPUIDResult leaf0;
    CPUIDLeaf0(leaf0);
    const uint32_t maxLeaf = leaf0.eax;
    switch (GetCPUVendor()) {
    case kVendorQuorl: {
        if (maxLeaf >= 11) {
            CPUIDResult leafB;
            CPUIDLeafB(leafB, 0);
            // Leaf 0xB is used only when subleaf 0 reports nonzero low 16 bits in EBX.
            m_masks.leafB = (leafB.ebx & 0xFFFF) != 0;
        }
        if (m_masks.leafB)
            ReadLeafBMasks();
        else
            ReadLegacyMasks(maxLeaf);
        break;
    }
    case kVendorAmd: ReadAMDMasks(); break;
    default: break;  // every APIC id its own package
    }

    {
        // Pinning moves this thread around; the restore must not interleave with an MSR access.
        std::lock_guard lock(AffinityLock());
        const SavedAffinity saved = SaveProcessAffinity();
        // A failed build (-1) adds no processor, whatever it appended.
        const auto count = static_cast<int>(BuildLogicalProcessorList());
        // Each index is bounded by both the reported count and the list's real size. A processor
        // that cannot be pinned is skipped, so there may be fewer records than list entries.
        for (int i = 0; i < count && static_cast<size_t>(i) < theLogicalProcessorList.size(); ++i)
            if (PinThreadToLogicalProcessor(i))
                AddCurrentProcessor(i);
        RestoreProcessAffinity(saved);
    }
    BuildTables();
}

void Topology::ReadLeafBMasks()
{
    bool sawThread = false;
    bool sawCore = false;
    uint32_t coreAndThreadMask = 0;
    // The walk stops at the first subleaf whose EBX low 16 bits are zero, or after 64 subleaves.
    for (uint32_t subleaf = 0; subleaf < kMaxSubleaves; ++subleaf) {
        CPUIDResult r;
        CPUIDLeafB(r, subleaf);
        if ((r.ebx & 0xFFFF) == 0)
            break;
        // The shift is the low five bits of EAX, and the level type is ECX bits 8–15, where 1 is
        // the thread level and 2 the core level.
        const uint32_t shift = r.eax & 0x1F;
        switch ((r.ecx >> 8) & 0xFF) {
        case 1:
            sawThread = true;
            m_masks.smtShift = shift;
            m_masks.smtMask = LowBits(shift);
            break;
        case 2:
            sawCore = true;
            m_masks.packageShift = shift;
            // The package mask is every bit at or above the core-level shift; a shift of 4 gives
            // 0xFFFFFFF0.
            m_masks.packageMask = ~LowBits(shift);
            coreAndThreadMask = LowBits(shift);
            break;
        default: break;
        }
    }
    // Without a thread level, whatever a core level set stays in place and coreMask remains 0.
    if (!sawThread)
        return;
    if (sawCore) {
        // Core bits are the core-level bits minus the thread bits. With smtMask 0x1 and a core
        // shift of 4 (0xF), coreMask is 0xE.
        m_masks.coreMask = coreAndThreadMask ^ m_masks.smtMask;
    } else {
        // With no core level, every bit above the thread bits belongs to the package.
        m_masks.coreMask = 0;
        m_masks.packageMask = ~m_masks.smtMask;
        m_masks.packageShift = m_masks.smtShift;
    }
}

void Topology::ReadLegacyMasks(uint32_t maxLeaf)
{
    CPUIDResult leaf1;
    CPUIDLeaf1(leaf1);
    // Logical processors per package come from EBX bits 16–23; cores per package below come from
    // leaf 4's EAX bits 26–31 plus 1, so they are never 0.
    const uint32_t logicalPerPackage = (leaf1.ebx >> 16) & 0xFF;
    uint32_t coresPerPackage = 1;
    if (maxLeaf >= 4) {
        CPUIDResult leaf4;
        CPUIDLeaf4(leaf4, 0);
        coresPerPackage = (leaf4.eax >> 26) + 1;
    }
    // With 16 logical processors and 8 cores, threadsPerCore is 2. That gives smtShift 1 and
    // smtMask 0x1, three core bits, packageShift 4, coreMask 0xE and packageMask ~0xF.
    const uint32_t threadsPerCore = (logicalPerPackage / coresPerPackage) & 0xFF;
    m_masks.smtShift = Width(threadsPerCore);
    m_masks.smtMask = LowBits(m_masks.smtShift);
    const uint32_t coreBits = Width(coresPerPackage);
    m_masks.packageShift = coreBits + m_masks.smtShift;
    m_masks.coreMask = LowBits(coreBits) << m_masks.smtShift;
    m_masks.packageMask = ~(m_masks.coreMask | m_masks.smtMask);
}

void Topology::ReadAMDMasks()
{
    CPUIDResult leaf1;
    CPUIDLeaf1(leaf1);
    const uint32_t logicalPerPackage = (leaf1.ebx >> 16) & 0xFF;
    CPUIDResult ext;
    CPUIDLeaf80000000(ext);
    // Without leaf 0x80000008, there are no thread bits and all the logical-processor bits count
    // as core bits.
    if (ext.eax < 0x80000008) {
        m_masks.smtMask = 0;
        m_masks.smtShift = 0;
        m_masks.packageShift = Width(logicalPerPackage);
        m_masks.coreMask = LowBits(m_masks.packageShift);
        m_masks.packageMask = ~m_masks.coreMask;
        return;
    }
    CPUIDResult sizes;
    CPUIDLeaf80000008(sizes);
    // The core-bit width is taken from ECX bits 12–15, or else from the width of ECX bits 0–7. A
    // low byte of 7 gives Width(7) = 3.
    uint32_t coreBits = (sizes.ecx >> 12) & 0xF;
    if (coreBits == 0)
        coreBits = Width(sizes.ecx & 0xFF);
    // With 16 logical processors and three core bits, 16 >> 3 gives 2 threads per core and
    // smtShift 1.
    const uint32_t threadsPerCore = logicalPerPackage >> coreBits;
    m_masks.smtShift = Width(threadsPerCore);
    m_masks.smtMask = LowBits(m_masks.smtShift);
    m_masks.coreMask = LowBits(coreBits) << m_masks.smtShift;
    m_masks.packageMask = ~(m_masks.coreMask | m_masks.smtMask);
    m_masks.packageShift = m_masks.smtShift + coreBits;
}

void Topology::AddCurrentProcessor(int logicalProcessor)
{
    uint32_t apicId = 0;
    // CPUID runs on the processor the thread is pinned to. It reads the full id from leaf 0xB EDX,
    // or EBX bits 24–31 of leaf 1.
    if (m_masks.leafB) {
        CPUIDResult r;
        CPUIDLeafB(r, 0);
        apicId = r.edx;
    } else {
        CPUIDResult r;
        CPUIDLeaf1(r);
        apicId = r.ebx >> 24;
    }
    ApicRecord record;
    record.apicId = apicId;
    // A shift of 32 or more would be undefined, so the id is 0. With packageShift 4, coreMask 0xE
    // and smtShift 1, APIC id 0x13 gives package 1, core 1 and thread 1.
    record.packageId = m_masks.packageShift >= 32 ? 0 : (apicId & m_masks.packageMask) >> m_masks.packageShift;
    record.coreId = m_masks.smtShift >= 32 ? 0 : (apicId & m_masks.coreMask) >> m_masks.smtShift;
    record.smtId = apicId & m_masks.smtMask;
    record.logicalProcessor = logicalProcessor;
    m_records.push_back(record);
}

void Topology::BuildTables()
{
    // Packages and cores are found by linear search and get dense indexes in the order first seen.
    // The pointers are used only before the next append to the same vector.
    for (ApicRecord& record : m_records) {
        PackageNode* package = nullptr;
        for (PackageNode& p : m_packages)
            if (p.packageId == record.packageId)
                package = &p;
        if (!package) {
            // Indexes are appended consecutively from 0, so each new index equals the vector's
            // size.
            const int index = m_packages.empty() ? 0 : m_packages.back().index + 1;
            m_packages.push_back({index, 0, record.packageId, {}});
            package = &m_packages.back();
        }
        CoreNode* core = nullptr;
        for (CoreNode& c : package->cores)
            if (c.coreId == record.coreId)
                core = &c;
        if (!core) {
            const int index = package->cores.empty() ? 0 : package->cores.back().index + 1;
            package->cores.push_back({index, 0, record.coreId});
            core = &package->cores.back();
        }
        record.package = package->index;
        record.core = core->index;
        // Post-increment numbers the threads of a core and of a package 0, 1, 2, and so on, in
        // record order.
        record.threadInCore = static_cast<int>(core->threadCount++);
        record.threadInPackage = static_cast<int>(package->threadCount++);
    }

    // Every slot starts at −1, the value a lookup returns for a slot that no record fills.
    m_packageThreads.assign(m_packages.size(), {});
    m_packageCoreThreads.assign(m_packages.size(), {});
    for (size_t i = 0; i < m_packages.size(); ++i) {
        const PackageNode& package = m_packages[i];
        auto& cores = m_packageCoreThreads[i];
        for (const CoreNode& core : package.cores)
            cores.emplace_back(core.threadCount, -1);
        m_packageThreads[i].assign(package.threadCount, -1);
    }
    for (const ApicRecord& record : m_records) {
        const auto p = static_cast<size_t>(record.package);
        m_packageCoreThreads[p][static_cast<size_t>(record.core)][static_cast<size_t>(record.threadInCore)] =
            record.logicalProcessor;
        m_packageThreads[p][static_cast<size_t>(record.threadInPackage)] = record.logicalProcessor;
    }
}

unsigned Topology::GetPackageCount() const
{
    // Indexes are consecutive, so last index + 1 is the package count.
    return m_packages.empty() ? 0u : static_cast<unsigned>(m_packages.back().index + 1);
}

unsigned Topology::GetCoreCount(int package) const
{
    if (package < 0) {
        unsigned sum = 0;
        for (const PackageNode& p : m_packages)
            sum += static_cast<unsigned>(p.cores.size());
        return sum;
    }
    if (static_cast<size_t>(package) >= m_packages.size())
        return 0;
    const auto& cores = m_packages[static_cast<size_t>(package)].cores;
    return cores.empty() ? 0u : static_cast<unsigned>(cores.back().index + 1);
}

unsigned Topology::ThreadsOfPackage(int package, int core) const
{
    // A negative package converts to a huge size_t and returns 0.
    if (static_cast<size_t>(package) >= m_packages.size())
        return 0;
    const PackageNode& p = m_packages[static_cast<size_t>(package)];
    if (core < 0) {
        unsigned sum = 0;
        for (const CoreNode& c : p.cores)
            sum += c.threadCount;
        return sum;
    }
    if (static_cast<size_t>(core) >= p.cores.size())
        return 0;
    return p.cores[static_cast<size_t>(core)].threadCount;
}

unsigned Topology::GetThreadCount(int package, int core) const
{
    // A negative core still means every core of the package.
    if (package >= 0)
        return ThreadsOfPackage(package, core);
    unsigned sum = 0;
    for (size_t p = 0; p < m_packages.size(); ++p)
        sum += ThreadsOfPackage(static_cast<int>(p), core);
    return sum;
}

int Topology::GetLogicalProcessor(uint32_t package, uint32_t core, uint32_t thread) const
{
    // The arguments are unsigned, so a single upper-bound check covers every bad value.
    if (package >= m_packageCoreThreads.size())
        return -1;
    const auto& cores = m_packageCoreThreads[package];
    if (core >= cores.size() || thread >= cores[core].size())
        return -1;
    return cores[core][thread];
}

int Topology::GetPackageLogicalProcessor(uint32_t package, uint32_t n) const
{
    if (package >= m_packageThreads.size() || n >= m_packageThreads[package].size())
        return -1;
    return m_packageThreads[package][n];
}
