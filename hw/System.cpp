/*
 * Builds and owns the per-socket hardware model, and holds one such model for the whole process.
 * Init opens the driver client and builds the topology. Then, for each package in turn, it creates
 * the processor model, uncore access, counter sampler, memory-controller model and memory sampler,
 * each later object taking pointers to earlier ones. The destructor restores counters first and
 * then frees everything in a fixed order. SystemHolder keeps the System even when Init fails, and
 * RestoreCountersOnAllSockets walks its sockets.
 */
#include "System.h"

#include <iostream>
#include <stdexcept>

#include "CPUGenerations.h"
#include "LogicalProcessors.h"
#include "MEMGenerations.h"
#include "WindowsMSR.h"

namespace {

constexpr const char* kNoPackageText = "No processor package was found.";

// Returns a non-owning pointer, so ownership stays in the vector. With two sockets, socket 1 is
// returned and socket 2 throws.
template <class T>
T* At(const std::vector<std::unique_ptr<T>>& items, unsigned socket)
{
    if (socket >= items.size())
        throw std::out_of_range("invalid vector<T> subscript");
    return items[socket].get();
}

}  // namespace

System::System() = default;

System::~System()
{
    // The performance-monitoring registers get their saved values back while every model still exists.
    for (const auto& sampler : m_cpuSamplers)
        sampler->RestoreCounters();
    // The explicit clears fix the teardown order rather than leaving it to reverse declaration
    // order.
    m_cpus.clear();
    m_mems.clear();
    m_cpuSamplers.clear();
    m_memSamplers.clear();
    m_uncores.clear();
    m_topology.reset();
    m_msr.reset();
    m_gfxSampler.reset();
}

bool System::Init(bool programCounters, bool useFixedCounters)
{
    // The topology object exists before Open is tried, so a failed Open returns with it created
    // but unbuilt and with the driver's message in m_errorText.
    m_msr = CreateWindowsMSR();
    m_topology = std::make_unique<Topology>();
    if (!m_msr->Open()) {
        m_errorText = m_msr->GetErrorText();
        return false;
    }
    // Build pins the thread to each logical processor, and the package count it yields decides how
    // many sockets are modelled.
    m_topology->Build();
    const unsigned sockets = m_topology->GetPackageCount();
    // Every consumer reads socket 0, so a model without sockets is a failed start.
    if (sockets == 0) {
        m_errorText = kNoPackageText;
        return false;
    }
    for (unsigned s = 0; s < sockets; ++s) {
        // Each pass appends exactly one entry to every per-socket vector, so index s in all of
        // them refers to the same package.
        const int socket = static_cast<int>(s);
        m_cpus.push_back(CreateCPU(socket, m_msr.get(), m_topology.get()));
        CPU* cpu = m_cpus.back().get();
        m_uncores.push_back(std::make_unique<Uncore>(socket, cpu, m_msr.get()));
        Uncore* uncore = m_uncores.back().get();
        // Only the first socket that reports graphics gets a sampler; later sockets never replace
        // it.
        if (!m_gfxSampler && cpu->HasGraphics())
            m_gfxSampler = std::make_unique<GFXSampler>(cpu, m_msr.get());

        auto cpuSampler = std::make_unique<CPUSampler>(cpu, uncore, m_msr.get());
        // Fixed counters select mode 2 and any other request selects mode 1. The mode is set
        // before SetupCounters is called.
        cpuSampler->SetCounterMode(useFixedCounters ? 2 : 1);
        cpuSampler->SetupCounters(programCounters);
        m_cpuSamplers.push_back(std::move(cpuSampler));

        m_mems.push_back(CreateMEM(cpu, uncore, m_msr.get()));
        MEM* mem = m_mems.back().get();
        // Discover runs before the memory sampler is built on this model.
        mem->Discover();

        auto memSampler = std::make_unique<MEMSampler>(cpu, mem, m_msr.get());
        memSampler->SetupCounters();
        // Total memory is sampled once, through socket 0's sampler only.
        if (s == 0)
            memSampler->SampleTotalMemory();
        m_memSamplers.push_back(std::move(memSampler));
    }
    return true;
}

unsigned System::GetSocketCount() const
{
    // Returns 0 until Init has created a topology.
    return m_topology ? m_topology->GetPackageCount() : 0;
}

CPUSampler* System::GetCPUSampler(unsigned socket) const { return At(m_cpuSamplers, socket); }
MEMSampler* System::GetMEMSampler(unsigned socket) const { return At(m_memSamplers, socket); }
Uncore* System::GetUncore(unsigned socket) const { return At(m_uncores, socket); }
Topology* System::GetTopology() const { return m_topology.get(); }
GFXSampler* System::GetGFXSampler() const { return m_gfxSampler.get(); }

SystemHolder& SystemHolder::Get()
{
    // Destroyed at exit, which tears the System down with it. That teardown pins threads, so
    // the pinning lock is made first and therefore outlives the holder.
    AffinityLock();
    static SystemHolder holder;
    return holder;
}

bool SystemHolder::StartSystem(bool programCounters, bool useFixedCounters)
{
    return StartSystem(programCounters, useFixedCounters, std::cerr);
}

bool SystemHolder::StartSystem(bool programCounters, bool useFixedCounters, std::ostream& errors)
{
    // The flag is set before Init runs, so IsStarted is true even after a failed start. A second
    // call destroys the earlier System and replaces it.
    m_started = true;
    m_system = std::make_unique<System>();
    if (m_system->Init(programCounters, useFixedCounters))
        return true;
    errors << "System init failed: " << m_system->GetErrorText() << "\n" << std::flush;
    return false;
}

double SystemHolder::FixedPointToDouble(uint16_t raw)
{
    // The low byte is the fraction and bits 8–14 the integer part; bit 15 subtracts 128. For
    // example, 0x0180 gives 1 + 0.5 = 1.5, and 0xFF80 gives 127.5 − 128 = −0.5.
    double value = (raw & 0xFF) / 256.0 + ((raw >> 8) & 0x7F);
    if (raw & 0x8000)
        value -= 128;
    return value;
}

void RestoreCountersOnAllSockets()
{
    const System* system = SystemHolder::Get().GetSystem();
    // With no System, or with zero sockets, the loop does nothing.
    const unsigned socketCount = system ? system->GetSocketCount() : 0;
    for (unsigned s = 0; s < socketCount; ++s)
        system->GetCPUSampler(s)->RestoreCounters();
}

void SystemHolder::ResetForTests()
{
    // Destroying the System restores the counters before the flag and the list are cleared.
    m_system.reset();
    m_started = false;
    // The next System builds the list afresh.
    theLogicalProcessorList.clear();
}
