/*
 * Test double over IMSR whose failures are switched by two public flags and one predicate. These
 * are read on every call rather than copied at construction, so a test can turn failures on or off
 * between two calls on the same object. A failing call returns false before the real client is
 * reached. Nothing is forwarded in that case, so the simulator records no request for it.
 */
#pragma once
#include <functional>

#include "hw/IMSR.h"

// A driver client that passes every operation on to a real one, except the reads a test
// makes fail: a failed read leaves its output untouched, as the driver client does.
class FailingMSR final : public IMSR {
public:
    // The wrapper holds only a reference, so the wrapped client must outlive it.
    explicit FailingMSR(IMSR& real) : m_real(real) {}

    // Covers ReadMSR only, while writes always go through.
    bool failMsrReads = false;
    // Covers ReadPhysical, ReadMMCFG and ReadMMIO together, but not the physical writes.
    bool failPhysicalReads = false;
    // True for the PCI configuration reads that fail.
    std::function<bool(const PciAddress&)> failPciRead;

    bool ReadMSR(int lp, uint32_t msr, uint64_t& value) override
    {
        // The && short-circuits, so with the flag set the real client is never called and value
        // keeps whatever the caller put in it.
        return !failMsrReads && m_real.ReadMSR(lp, msr, value);
    }
    bool WriteMSR(int lp, uint32_t msr, LowHigh value) override { return m_real.WriteMSR(lp, msr, value); }
    bool ReadPCIConfig(int processor, const PciAddress& address, uint32_t& value) override
    {
        // An empty predicate converts to false, so without one no 32-bit configuration read fails.
        if (failPciRead && failPciRead(address))
            return false;
        return m_real.ReadPCIConfig(processor, address, value);
    }
    // The predicate is not consulted here, so 64-bit configuration reads always reach the real
    // client.
    bool ReadPCIConfig64(int processor, const PciAddress& address, uint64_t& value) override
    {
        return m_real.ReadPCIConfig64(processor, address, value);
    }
    bool WritePCIConfig(int processor, const PciAddress& address, uint32_t value) override
    {
        return m_real.WritePCIConfig(processor, address, value);
    }
    bool ReadPhysical(LowHigh address, int width, uint64_t& buffer) override
    {
        return !failPhysicalReads && m_real.ReadPhysical(address, width, buffer);
    }
    bool ReadMMCFG(LowHigh base, uint32_t bus, uint32_t device, uint32_t function, uint32_t offset, int width,
                   uint64_t& buffer) override
    {
        return !failPhysicalReads && m_real.ReadMMCFG(base, bus, device, function, offset, width, buffer);
    }
    bool ReadMMIO(LowHigh base, uint32_t bus, uint32_t device, uint32_t function, uint32_t offset, int width,
                  uint64_t& buffer) override
    {
        return !failPhysicalReads && m_real.ReadMMIO(base, bus, device, function, offset, width, buffer);
    }
    bool WritePhysical(LowHigh address, int width, LowHigh value) override
    {
        return m_real.WritePhysical(address, width, value);
    }
    bool WriteMMCFG(LowHigh base, uint32_t bus, uint32_t device, uint32_t function, uint32_t offset, int width,
                    LowHigh value) override
    {
        return m_real.WriteMMCFG(base, bus, device, function, offset, width, value);
    }
    // Always reports the client as supported, whatever the wrapped one says.
    bool Unsupported() override { return false; }

private:
    IMSR& m_real;
};
