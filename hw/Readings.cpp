/*
 * Counter stepping plus the rate, quotient and residency helpers built on a cell's last two
 * samples.
 */
#include "Readings.h"

#include <cmath>

double UpdateCounter(CounterReading& cell, uint64_t count, uint64_t time, DeltaForm form)
{
    cell.prevTime = cell.curTime;
    cell.prevCount = cell.curCount;
    cell.curTime = time;
    cell.curCount = count;
    const uint64_t prev = cell.prevCount;
    uint64_t d = 0;
    switch (form) {
    // Example: prev 10, count 5 gives 5 - 10 - 1, which wraps to 2^64 - 6.
    case DeltaForm::Standard: d = count >= prev ? count - prev : count - prev - 1; break;
    // Example: prev 0xFFFFFFF0, count 0x10 gives 0x10 - 0xFFFFFFF0 + 0xFFFFFFFF = 31.
    case DeltaForm::Energy: d = count >= prev ? count - prev : count - prev + 0xFFFFFFFFull; break;
    case DeltaForm::Strict: d = count > prev ? count - prev : count - prev - 1; break;
    }
    cell.lastDelta = static_cast<double>(d);
    return cell.lastDelta;
}

double RatePerSecond(const CounterReading& cell)
{
    const auto e = static_cast<double>(cell.curTime - cell.prevTime);
    // Example: 5000 events over 2,000,000 microseconds give 5000 / 2000 * 1000 = 2500 per second.
    return Quotient(cell.lastDelta, e / 1000) * 1000;
}

double Quotient(double numerator, double denominator)
{
    const double q = numerator / denominator;
    return std::isnan(q) ? 0 : q;
}

double ResidencyPercent(const CounterReading& cell)
{
    const auto e = static_cast<double>(cell.curTime - cell.prevTime);
    if (e == 0)
        return 0;
    // Example: a delta of 250 over 1000 ticks is 25 percent.
    return cell.lastDelta / e * 100;
}

void CPUReadings::AddThreads(int count)
{
    for (int i = 0; i < count; ++i)
        threads.push_back(std::make_unique<ThreadReadings>());
}

void MEMReadings::AddChannels(int count)
{
    for (int i = 0; i < count; ++i)
        channels.push_back(std::make_unique<ChannelReadings>());
}
