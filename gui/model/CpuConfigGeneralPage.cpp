/*
 * Builds the General page's per-socket power-limit texts, checks them, stores socket 0's pair into
 * the configuration and writes changed limits to the processors. Each SocketLimits keeps the
 * loaded integer beside the edit text. Store and WriteChangedLimits both fall back to that integer
 * through FieldValue, and WriteChangedLimits also compares against it.
 */
#include "CpuConfigGeneralPage.h"

#include <string>

#include "engine/TestConfig.h"
#include "hw/System.h"

namespace {

// The edit text starts as the decimal form of the loaded value, so an untouched field reads back
// equal to it.
CpuConfigGeneralPage::SocketLimits Limits(int pl1, int pl2)
{
    return {std::to_string(pl1), std::to_string(pl2), pl1, pl2};
}

}  // namespace

CpuConfigGeneralPage::CpuConfigGeneralPage(const CTestConfig& config, System* system)
    : m_uncoreInTdp(config.m_bUncoreInTdpTest != 0), m_system(system)
{
    m_limits.push_back(Limits(config.m_nPowerLimit1, config.m_nPowerLimit2));
    if (!m_system)
        return;
    // Socket 0 was filled from the configuration above, so the loop starts at 1; a null system
    // leaves only that pair.
    for (unsigned s = 1; s < m_system->GetSocketCount(); ++s) {
        CPU& cpu = *m_system->GetCPUSampler(s)->GetCPU();
        // Whole watts, cut towards zero, as socket 0's stored limits are.
        m_limits.push_back(Limits(static_cast<int>(cpu.ReadPL1()), static_cast<int>(cpu.ReadPL2())));
    }
}

std::optional<FieldFailure> CpuConfigGeneralPage::Validate(const FieldCheck& check) const
{
    if (!AreControlsEnabled() || !check)
        return std::nullopt;
    // Sockets are checked in order, PL1 before PL2. Every socket uses the same two control ids, so
    // the failure names only page 0 and the edit id.
    for (const SocketLimits& limits : m_limits) {
        for (const auto& [text, id] : {std::pair{&limits.pl1Text, kPl1EditId}, std::pair{&limits.pl2Text, kPl2EditId}}) {
            std::string message = check(*text, kPowerLimitRange);
            if (!message.empty())
                return FieldFailure{0, id, std::move(message)};
        }
    }
    return std::nullopt;
}

void CpuConfigGeneralPage::Store(CTestConfig& config) const
{
    config.m_bUncoreInTdpTest = m_uncoreInTdp ? 1 : 0;
    if (!AreControlsEnabled())
        return;
    // front() exists because the constructor always pushes socket 0's pair.
    const SocketLimits& socket0 = m_limits.front();
    config.m_nPowerLimit1 = FieldValue(socket0.pl1Text, socket0.loadedPl1);
    config.m_nPowerLimit2 = FieldValue(socket0.pl2Text, socket0.loadedPl2);
}

void CpuConfigGeneralPage::WriteChangedLimits() const
{
    if (!m_system)
        return;
    const unsigned sockets = m_system->GetSocketCount();
    // Stops at the smaller of the socket count and the number of pairs held.
    for (unsigned s = 0; s < sockets && s < m_limits.size(); ++s) {
        const SocketLimits& limits = m_limits[s];
        const int pl1 = FieldValue(limits.pl1Text, limits.loadedPl1);
        const int pl2 = FieldValue(limits.pl2Text, limits.loadedPl2);
        CPU& cpu = *m_system->GetCPUSampler(s)->GetCPU();
        // Example: a processor reporting 95.6 W loads as 95. If its text still reads "95", nothing
        // is written and the fraction stays. An unreadable text falls back to the loaded value and
        // also writes nothing.
        if (pl1 != limits.loadedPl1)
            cpu.WritePL1(static_cast<unsigned>(pl1));
        if (pl2 != limits.loadedPl2)
            cpu.WritePL2(static_cast<unsigned>(pl2));
    }
}
