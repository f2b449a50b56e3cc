/*
 * Supplies the entries of the main window's test lists and its core-count combos, and the core
 * counts a combo test suggests for its CPU, memory and Pmem parts, computed from the
 * configuration's per-combo fractions.
 */
#include "TestSelection.h"

#include <cmath>

#include "engine/TestConfig.h"

std::vector<std::string> CpuTestEntries()
{
    return {"1. TDP", "2. nTDP", "3. Core Non-AVX", "4. Core AVX2.0", "5. Core AVX-512", "6. Pmax", "7. Pmax.App"};
}

std::vector<std::string> MemTestEntries() { return {"1. Seq Read", "2. Seq Write", "3. Seq Read/Write"}; }

std::vector<std::string> PmemTestEntries() { return {"1. AD Read", "2. AD Write"}; }

std::vector<std::string> ComboTestEntries()
{
    return {"1. CoreNAv+MemRd",  "2. CoreNAv+MemRd+PmemWr", "3. MemRd+PmemWr",
            "4. MemRd+PmemRd ", "5. MemWr+PmemWr ",          "6. MemWr+PmemRd "};
}

std::vector<std::string> CoreCountEntries(unsigned maxCores)
{
    std::vector<std::string> entries;
    // The loop runs from 0 to maxCores inclusive, giving maxCores + 1 entries; maxCores 0 gives
    // the single entry "0".
    for (unsigned n = 0; n <= maxCores; ++n)
        entries.push_back(std::to_string(n));
    return entries;
}

std::array<int, 3> ComboCoreDefaults(unsigned maxCores, const CTestConfig& config, int comboIndex)
{
    std::array<int, 3> counts{};
    // No cores, or an index outside the configuration's combo columns, yields all three counts as
    // 0.
    if (maxCores == 0 || comboIndex < 0 || comboIndex >= CTestConfig::kComboColumns)
        return counts;
    for (int kind = 0; kind < 3; ++kind) {
        const double cores = std::floor(maxCores * config.m_comboCoreFraction[kind][comboIndex]);
        // A negative fraction would be a broken configuration; it suggests no cores.
        const unsigned n = cores > 0 ? static_cast<unsigned>(cores) : 0u;
        // Example: with maxCores 56 and a fraction of 0.5, floor gives 28 and 28 % 56 = 28. A
        // fraction of 1.0 gives 56 % 56 = 0.
        counts[static_cast<size_t>(kind)] = static_cast<int>(n % maxCores);
    }
    return counts;
}
