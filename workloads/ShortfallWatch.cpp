/*
 * Keeps the last window of per-period busy fractions in a ring with a running sum, so each Add
 * updates the mean in constant time. The gap between the start and end thresholds keeps a mean
 * near one of them from flipping the state every period.
 */
#include "ShortfallWatch.h"

#include <algorithm>

namespace {

constexpr double kShortBelow = 0.90;
constexpr double kBackAt = 0.97;

}  // namespace

ShortfallWatch::ShortfallWatch(int powerLevel, size_t windowSamples)
    : m_level(std::clamp(powerLevel, 0, 100) / 100.0), m_samples(std::max<size_t>(windowSamples, 1), 0.0)
{
}

ShortfallWatch::Change ShortfallWatch::Add(double busyFraction)
{
    // When the ring is full, the sample about to be overwritten leaves the sum first.
    if (m_count == m_samples.size())
        m_sum -= m_samples[m_next];
    else
        ++m_count;
    m_samples[m_next] = busyFraction;
    m_sum += busyFraction;
    m_next = (m_next + 1) % m_samples.size();
    // Judged only over a whole window: a start-up second is no shortfall.
    if (m_count < m_samples.size() || m_level <= 0.0)
        return Change::kNone;
    const double mean = Mean();
    if (!m_short && mean < kShortBelow * m_level) {
        m_short = true;
        return Change::kBegan;
    }
    if (m_short && mean >= kBackAt * m_level) {
        m_short = false;
        return Change::kEnded;
    }
    return Change::kNone;
}

double ShortfallWatch::Mean() const
{
    return m_count == 0 ? 0.0 : m_sum / static_cast<double>(m_count);
}
