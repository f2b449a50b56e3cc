#pragma once
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "CPU.h"
#include "CPUSampler.h"
#include "GFXSampler.h"
#include "IMSR.h"
#include "MEM.h"
#include "MEMSampler.h"
#include "Topology.h"
#include "Uncore.h"

// The root of the hardware model: the driver client, the topology and, per socket, the
// processor model, uncore access, samplers and memory-controller model.
class System {
public:
    System();
    // Puts the performance-monitoring registers back before anything is freed.
    ~System();
    System(const System&) = delete;
    System& operator=(const System&) = delete;

    bool Init(bool programCounters, bool useFixedCounters);

    unsigned GetSocketCount() const;
    // Throw std::out_of_range("invalid vector<T> subscript") for a socket at or beyond the count.
    CPUSampler* GetCPUSampler(unsigned socket) const;
    MEMSampler* GetMEMSampler(unsigned socket) const;
    Uncore* GetUncore(unsigned socket) const;
    Topology* GetTopology() const;
    GFXSampler* GetGFXSampler() const;  // null when no socket has graphics
    std::string GetErrorText() const { return m_errorText; }

private:
    std::string m_errorText;
    std::unique_ptr<IMSR> m_msr;
    std::unique_ptr<Topology> m_topology;
    std::vector<std::unique_ptr<CPU>> m_cpus;
    std::vector<std::unique_ptr<MEM>> m_mems;
    std::vector<std::unique_ptr<CPUSampler>> m_cpuSamplers;
    std::vector<std::unique_ptr<MEMSampler>> m_memSamplers;
    std::vector<std::unique_ptr<Uncore>> m_uncores;
    std::unique_ptr<GFXSampler> m_gfxSampler;
};

// The performance-monitoring registers of every socket of the held System back to their saved
// values; nothing when no System is held.
void RestoreCountersOnAllSockets();

// Holds the process's one System.
class SystemHolder {
public:
    static SystemHolder& Get();

    // Creates and initialises the System; on failure writes "System init failed: %s\n" to
    // `errors` and keeps the failed System.
    bool StartSystem(bool programCounters, bool useFixedCounters);
    bool StartSystem(bool programCounters, bool useFixedCounters, std::ostream& errors);
    bool IsStarted() const { return m_started; }
    System* GetSystem() const { return m_system.get(); }

    // A signed 8.8 fixed-point number.
    static double FixedPointToDouble(uint16_t raw);

    // Tears the System down and forgets it (tests start several in one process).
    void ResetForTests();

    bool m_started = false;
    std::unique_ptr<System> m_system;
};
