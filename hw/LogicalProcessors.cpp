/*
 * Builds the global table from logical processor index to processor group and affinity bit, using
 * the operating system's core records. Whether each core has one or two threads is guessed from
 * the first record. When some core mask fits neither shape, the guess is settled by a legacy count
 * that pins the thread to each processor in turn and reads its APIC id. ScopedPin serializes pin
 * sections on one recursive lock and restores the process mask on exit.
 */
#include "LogicalProcessors.h"

#include <chrono>
#include <optional>
#include <set>

#include "CpuId.h"
#include "MachineHelpers.h"
#include "platform/Platform.h"
#include "platform/WinErrors.h"

std::vector<LogicalProcessorEntry> theLogicalProcessorList;
bool theTwinlaneEnabled = false;

namespace {

constexpr unsigned kBuildFailed = 0xFFFFFFFFu;

// j with mask == 3 << 2j, for a core of two threads.
std::optional<int> PairStart(uint64_t mask)
{
    for (int j = 0; j < 32; ++j)
        if (mask == (3ull << (2 * j)))
            return 2 * j;
    return std::nullopt;
}

// c with mask == 1 << c, for a core of one thread.
std::optional<int> SingleBit(uint64_t mask)
{
    for (int c = 0; c < 64; ++c)
        if (mask == (1ull << c))
            return c;
    return std::nullopt;
}

bool CoreMaskFits(uint64_t mask)
{
    return theTwinlaneEnabled ? PairStart(mask).has_value() : SingleBit(mask).has_value();
}

}  // namespace

std::recursive_mutex& AffinityLock()
{
    static std::recursive_mutex lock;
    return lock;
}

unsigned BuildLogicalProcessorList()
{
    auto& processors = *platform::Current().processors;
    if (!processors.HasProcessorInformationEx())
        return kBuildFailed;
    std::vector<platform::ProcessorRelation> records;
    uint32_t error = 0;
    if (!processors.QueryProcessorRelations(records, error))
        return kBuildFailed;
    if (records.empty())
        return kBuildFailed;

    // More than one bit in the first record's mask sets the two-thread guess, which the loop below
    // checks against every core record.
    theTwinlaneEnabled = PopCount64(records.front().mask) > 1;

    bool ambiguous = false;
    for (const auto& r : records)
        if (r.relationship == platform::ProcessorRelation::kProcessorCore && !CoreMaskFits(r.mask))
            ambiguous = true;

    if (ambiguous) {
        unsigned logical = 1, cores = 1, packages = 1;
        // Codes 1 and 6 mean more logical processors than cores with several threads per core, and
        // 2 and 7 mean one per core; any other code leaves the guess unchanged.
        switch (CountProcessorsLegacy(logical, cores, packages)) {
        case 1:
        case 6: theTwinlaneEnabled = true; break;
        case 2:
        case 7: theTwinlaneEnabled = false; break;
        default: break;
        }
    }

    for (const auto& r : records) {
        if (r.relationship != platform::ProcessorRelation::kProcessorCore)
            continue;
        if (theTwinlaneEnabled) {
            const auto first = PairStart(r.mask);
            // A core mask that does not fit the chosen shape fails the whole build.
            if (!first)
                return kBuildFailed;
            theLogicalProcessorList.push_back({r.group, *first});
            theLogicalProcessorList.push_back({r.group, *first + 1});
        } else {
            const auto bit = SingleBit(r.mask);
            if (!bit)
                return kBuildFailed;
            theLogicalProcessorList.push_back({r.group, *bit});
        }
    }
    return processors.ActiveProcessorCount();
}

unsigned CountProcessorsLegacy(unsigned& logicalCount, unsigned& coreCount, unsigned& packageCount)
{
    logicalCount = coreCount = packageCount = 1;
    auto& processors = *platform::Current().processors;
    const uint64_t systemMask = processors.SystemAffinityMask();
    // A restricted process mask cannot pin to every processor, so the count stops with code 8 and
    // all three counts left at 1.
    if (processors.ProcessAffinityMask() != systemMask)
        return 8;

    auto coresPerPackage = [] {
        CPUIDResult leaf4;
        CPUIDLeaf4(leaf4, 0);
        return (leaf4.eax >> 26) + 1;
    };
    CPUIDResult leaf1;
    CPUIDLeaf1(leaf1);
    // For example, 16 logical processors per package over 8 cores gives 2 threads per core.
    const unsigned threadsPerCore = ((leaf1.ebx >> 16) & 0xFF) / coresPerPackage();

    unsigned counted = 0;
    std::set<uint8_t> coreIds;
    std::set<uint8_t> packageIds;
    for (int k = 0; k < 64; ++k) {
        const uint64_t bit = 1ull << k;
        if (bit > systemMask)
            break;
        if (!processors.SetThreadAffinityMask(bit))
            continue;
        platform::Current().clock->Sleep(std::chrono::milliseconds(1));
        CPUIDLeaf1(leaf1);
        const uint32_t apicId = leaf1.ebx >> 24;
        const unsigned cores = coresPerPackage();
        const unsigned logicalPerPackage = (leaf1.ebx >> 16) & 0xFF;
        const int threadShift = HighestSetBit(threadsPerCore);
        // XOR of the two shifted masks keeps the bits from the end of the thread field up to the
        // end of the core field, the core part of the APIC id.
        const auto coreMask = static_cast<uint8_t>((0xFFu << (HighestSetBit(cores) + threadShift)) ^ (0xFFu << threadShift));
        const auto coreId = static_cast<uint8_t>(apicId & coreMask);
        const auto packageId = static_cast<uint8_t>(apicId & (0xFFu << HighestSetBit(logicalPerPackage)));
        coreIds.insert(static_cast<uint8_t>(packageId | coreId));
        packageIds.insert(packageId);
        ++counted;
    }
    logicalCount = counted;
    coreCount = static_cast<unsigned>(coreIds.size());
    packageCount = static_cast<unsigned>(packageIds.size());

    // With several cores per package the result is 5 for one thread per core, 6 with extra logical
    // processors, otherwise 7. With one core per package, 4, 1 and 2 follow the same tests.
    if (coreCount > packageCount) {
        if (threadsPerCore == 1)
            return 5;
        return logicalCount > coreCount ? 6 : 7;
    }
    if (threadsPerCore == 1)
        return 4;
    return logicalCount > coreCount ? 1 : 2;
}

SavedAffinity SaveProcessAffinity()
{
    return {platform::Current().processors->ProcessAffinityMask()};
}

void RestoreProcessAffinity(SavedAffinity saved)
{
    platform::Current().processors->SetProcessAffinityMask(saved.mask);
}

bool PinThreadToLogicalProcessor(int index)
{
    if (index < 0 || static_cast<size_t>(index) >= theLogicalProcessorList.size())
        return false;
    const auto& entry = theLogicalProcessorList[static_cast<size_t>(index)];
    if (entry.bit < 0 || entry.bit > 63)
        return false;
    return platform::Current().processors->SetThreadGroupAffinity(entry.group, 1ull << entry.bit);
}

// m_lock is declared before m_saved, so the lock is held before the mask is saved, and no other
// section can change the mask between save and pin.
ScopedPin::ScopedPin(int logicalProcessor) : m_lock(AffinityLock()), m_saved(SaveProcessAffinity())
{
    m_pinned = PinThreadToLogicalProcessor(logicalProcessor);
}

ScopedPin::~ScopedPin()
{
    // Restores even if pinning failed; m_lock unlocks only after this body, once the mask is back.
    RestoreProcessAffinity(m_saved);
}
