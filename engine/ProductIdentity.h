#pragma once

// The product as the banner, the log files and the About box name it.
inline constexpr const char* kProductTitle = "Quorl\u00AE Kalefor for DVK-ZHM";
inline constexpr const char* kProductVersion = "v1.8";
inline constexpr const char* kReleaseDate = "7/24/2018";
