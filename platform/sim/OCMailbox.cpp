/*
 * Simulates a per-package mailbox MSR. Install defines the MSR at package scope and routes reads
 * and writes to Read and Write, which pick the package from the writing processor's socket. A
 * write with the run bit records the command and executes it at once. The next busyReads reads
 * then return the written command word, and later reads return the return code and response.
 * Writes landing in that busy window are counted and dropped. FailNextCommand, Commands and the
 * voltage map let tests inject failures and inspect results.
 */
#include "OCMailbox.h"

namespace platform::sim {

namespace {

constexpr uint64_t kRunBusy = 1ull << 63;
constexpr const char* kAttachmentKey = "oc-mailbox";

}  // namespace

// Key is private, so only Install can build a mailbox.
OCMailbox::OCMailbox(Key, size_t packages, int busyReads) : m_busyReads(busyReads), m_packages(packages) {}

std::shared_ptr<OCMailbox> OCMailbox::Install(SimMachine& machine, int busyReads)
{
    auto mailbox = std::make_shared<OCMailbox>(Key(), static_cast<size_t>(machine.Profile().sockets), busyReads);
    machine.DefineMsr(kMsr, RegisterScope::Package);
    machine.SetMsrHooks(
        kMsr,
        [mailbox](SimMachine& m, int lp, uint64_t& value) { return mailbox->Read(m.Processor(lp), value); },
        [mailbox](SimMachine& m, int lp, uint64_t value) { return mailbox->Write(m.Processor(lp), value); });
    machine.Attach(kAttachmentKey, mailbox);
    return mailbox;
}

std::shared_ptr<OCMailbox> OCMailbox::Of(const SimMachine& machine)
{
    return machine.Attached<OCMailbox>(kAttachmentKey);
}

void OCMailbox::SetBusyReads(int reads)
{
    std::lock_guard lock(m_mutex);
    // Applies to commands written afterwards; a countdown already running keeps its count.
    m_busyReads = reads;
}

void OCMailbox::FailNextCommand(int socket, uint8_t returnCode)
{
    std::lock_guard lock(m_mutex);
    m_packages.at(static_cast<size_t>(socket)).nextFailure = returnCode;
}

std::vector<OCMailbox::Command> OCMailbox::Commands() const
{
    std::lock_guard lock(m_mutex);
    return m_commands;
}

uint64_t OCMailbox::DroppedWrites() const
{
    std::lock_guard lock(m_mutex);
    return m_droppedWrites;
}

std::optional<uint32_t> OCMailbox::VoltageSetting(int socket, uint32_t domain, int core) const
{
    std::lock_guard lock(m_mutex);
    const auto& voltages = m_packages.at(static_cast<size_t>(socket)).voltages;
    auto it = voltages.find({domain, core});
    if (it == voltages.end())
        return std::nullopt;
    return it->second;
}

bool OCMailbox::PerCoreOverride(int socket) const
{
    std::lock_guard lock(m_mutex);
    return m_packages.at(static_cast<size_t>(socket)).perCoreOverride;
}

bool OCMailbox::Read(const SimLogicalProcessor& lp, uint64_t& value)
{
    std::lock_guard lock(m_mutex);
    Package& package = m_packages.at(static_cast<size_t>(lp.socket));
    // For example with two busy reads, the first two reads after a command show the command word
    // with bit 63 set, and the third shows the result.
    if (package.busyReadsLeft > 0) {
        --package.busyReadsLeft;
        value = package.busyValue;
    } else {
        value = package.doneValue;
    }
    return true;
}

bool OCMailbox::Write(const SimLogicalProcessor& lp, uint64_t value)
{
    std::lock_guard lock(m_mutex);
    Package& package = m_packages.at(static_cast<size_t>(lp.socket));
    if (package.busyReadsLeft > 0) {
        ++m_droppedWrites;
        return true;
    }
    if (!(value & kRunBusy)) {
        package.doneValue = value;
        return true;
    }
    const auto command = static_cast<uint32_t>(value >> 32);
    const auto data = static_cast<uint32_t>(value);
    m_commands.push_back({lp.socket, lp.core, command, data});
    uint8_t returnCode = 0;
    const uint32_t response = Execute(package, lp, command, data, returnCode);
    package.busyValue = value;
    package.doneValue = (static_cast<uint64_t>(returnCode) << 32) | response;
    package.busyReadsLeft = m_busyReads;
    return true;
}

uint32_t OCMailbox::Execute(Package& package, const SimLogicalProcessor& lp, uint32_t command, uint32_t data,
                            uint8_t& returnCode)
{
    if (package.nextFailure) {
        // An injected failure consumes the command without executing it; the response is 0.
        returnCode = *package.nextFailure;
        package.nextFailure.reset();
        return 0;
    }
    const uint32_t domain = (command >> 8) & 0xFF;
    // Per-core settings apply to the core domain once per-core override is on.
    const int core = domain == 0 && package.perCoreOverride ? lp.core : kAllCores;
    switch (command & 0xFF) {
    case kPerCoreVoltage:
        package.perCoreOverride = (data & 0x8) != 0;
        return data;
    case kSetVoltage:
        package.voltages[{domain, core}] = data;
        return data;
    case kGetVoltage: {
        auto it = package.voltages.find({domain, core});
        return it == package.voltages.end() ? 0 : it->second;
    }
    default:
        returnCode = kInvalidCommand;
        return 0;
    }
}

}  // namespace platform::sim
