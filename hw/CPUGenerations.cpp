/*
 * Builds the processor model of one socket. CreateCPU constructs a throwaway base CPU to learn the
 * vendor and signature, masks off the stepping, and maps the remaining generation to a class. Each
 * generation's constructor differs only in the capability set it passes to SetGeneration. Every
 * construction, the probe included, receives the same socket, register interface and topology, so
 * the base construction runs twice per socket.
 */
#include "CPUGenerations.h"

// Capabilities in the order: package energy, PP0 energy, uncore ratio control, graphics.
TessarayCPU::TessarayCPU(int socket, IMSR* msr, Topology* topology) : CPU(socket, msr, topology)
{
    SetGeneration({true, true, false, false});
}
TessarayCPU::~TessarayCPU() = default;

TessarayEPCPU::TessarayEPCPU(int socket, IMSR* msr, Topology* topology) : CPU(socket, msr, topology)
{
    SetGeneration({true, true, false, false});
}
TessarayEPCPU::~TessarayEPCPU() = default;

PellumEPCPU::PellumEPCPU(int socket, IMSR* msr, Topology* topology) : CPU(socket, msr, topology)
{
    // No PP0 energy here, so HasPP0Energy is false and the sampler's SamplePP0Power leaves the
    // pp0Power cell as it was.
    SetGeneration({true, false, true, false});
}
PellumEPCPU::~PellumEPCPU() = default;

QuennorUCPU::QuennorUCPU(int socket, IMSR* msr, Topology* topology) : CPU(socket, msr, topology)
{
    SetGeneration({true, true, true, true});
}
QuennorUCPU::~QuennorUCPU() = default;

DravikUCPU::DravikUCPU(int socket, IMSR* msr, Topology* topology) : CPU(socket, msr, topology)
{
    SetGeneration({true, true, true, true});
}
DravikUCPU::~DravikUCPU() = default;

DravikEPCPU::DravikEPCPU(int socket, IMSR* msr, Topology* topology) : CPU(socket, msr, topology)
{
    SetGeneration({true, false, true, false});
}
DravikEPCPU::~DravikEPCPU() = default;

GenericQuorlCPU::GenericQuorlCPU(int socket, IMSR* msr, Topology* topology) : CPU(socket, msr, topology)
{
    SetGeneration({true, false, false, false});
}
GenericQuorlCPU::~GenericQuorlCPU() = default;

std::unique_ptr<CPU> CreateCPU(int socket, IMSR* msr, Topology* topology)
{
    uint32_t generation = 0;
    int vendor = kVendorOther;
    {
        // The base object identifies the processor and never leaves this function.
        const CPU probe(socket, msr, topology);
        // Only the low nibble, the stepping, is dropped: a signature of 0x306C3 becomes 0x306C0
        // and selects PellumEPCPU.
        generation = probe.m_signature & ~0xFu;
        vendor = probe.m_vendor;
    }
    // Any other vendor gets the same class as an unlisted generation of this vendor.
    if (vendor != kVendorQuorl)
        return std::make_unique<GenericQuorlCPU>(socket, msr, topology);
    switch (generation) {
    case 0x206A0: return std::make_unique<TessarayCPU>(socket, msr, topology);
    case 0x206D0:
    case 0x306A0:
    case 0x306E0: return std::make_unique<TessarayEPCPU>(socket, msr, topology);
    case 0x306C0:
    case 0x306F0:
    case 0x40660:
    case 0x406F0: return std::make_unique<PellumEPCPU>(socket, msr, topology);
    case 0x306D0: return std::make_unique<QuennorUCPU>(socket, msr, topology);
    case 0x406E0: return std::make_unique<DravikUCPU>(socket, msr, topology);
    case 0x50650: return std::make_unique<DravikEPCPU>(socket, msr, topology);
    default: return std::make_unique<GenericQuorlCPU>(socket, msr, topology);
    }
}
