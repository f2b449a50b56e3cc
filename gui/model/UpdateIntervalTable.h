#pragma once
#include <array>

// The sampling periods of the Monitor, Graph and Data Log pages, in combo order (milliseconds).
inline constexpr std::array<int, 14> UpdateIntervalTable = {5000, 4000, 3000, 2000, 1000, 900, 800,
                                                            700,  600,  500,  400,  300,  200, 100};
