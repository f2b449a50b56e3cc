#pragma once
#include <cstddef>
#include <vector>

// Watches the busy share one load thread reaches against the level asked for, one sample a
// period. A share that stays well below the level (its mean over the window under 90 % of the
// level) is a shortfall, told once; it is over when the mean is back at 97 % of the level. A level
// of 0 is never short.
class ShortfallWatch {
public:
    enum class Change { kNone, kBegan, kEnded };

    // `windowSamples`: how many periods the mean covers (50 of 100 ms: 5 s).
    explicit ShortfallWatch(int powerLevel, size_t windowSamples = 50);

    // One period's busy fraction (0 to 1); whether a shortfall began or ended with it.
    Change Add(double busyFraction);
    // The mean busy fraction over the window (or the periods so far).
    double Mean() const;
    bool Short() const { return m_short; }

private:
    double m_level;  // 0 to 1
    std::vector<double> m_samples;
    size_t m_next = 0;
    size_t m_count = 0;
    double m_sum = 0.0;
    bool m_short = false;
};
