#pragma once
#include <cstdint>
#include <vector>

namespace platform {

struct CpuidRegs {
    uint32_t eax = 0;
    uint32_t ebx = 0;
    uint32_t ecx = 0;
    uint32_t edx = 0;
};

// One record of the operating system's logical-processor information.
struct ProcessorRelation {
    static constexpr uint32_t kProcessorCore = 0;
    static constexpr uint32_t kNumaNode = 1;
    static constexpr uint32_t kCache = 2;
    static constexpr uint32_t kProcessorPackage = 3;
    static constexpr uint32_t kGroup = 4;

    uint32_t relationship = kProcessorCore;
    uint16_t group = 0;  // group of the first group mask
    uint64_t mask = 0;   // first group mask
};

// Logical processors, processor groups, affinity and the instructions that run on the
// calling thread's current processor.
class Processors {
public:
    virtual ~Processors() = default;

    // False where the system has no extended logical-processor information.
    virtual bool HasProcessorInformationEx() const = 0;
    // All relationships, in the system's order; false with `error` set on failure.
    virtual bool QueryProcessorRelations(std::vector<ProcessorRelation>& out, uint32_t& error) = 0;
    // Active logical processors over all groups.
    virtual uint32_t ActiveProcessorCount() const = 0;

    // Masks of the process's primary group.
    virtual uint64_t ProcessAffinityMask() = 0;
    virtual uint64_t SystemAffinityMask() = 0;
    // Sets the process mask; every thread of the process takes it as its affinity.
    virtual bool SetProcessAffinityMask(uint64_t mask) = 0;
    // Affinity of the calling thread.
    virtual bool SetThreadGroupAffinity(uint16_t group, uint64_t mask) = 0;
    virtual bool SetThreadAffinityMask(uint64_t mask) = 0;  // in the process's primary group

    // Instructions executed on the processor the calling thread runs on.
    virtual CpuidRegs Cpuid(uint32_t leaf, uint32_t subleaf) = 0;
    virtual uint64_t ReadTimeStampCounter() = 0;
};

}  // namespace platform
