#pragma once
#include <cstdint>

// Register addresses the hardware model reads and the simulated machine answers; one list so
// the two cannot drift apart.
namespace msr {

inline constexpr uint32_t kTsc = 0x10;
inline constexpr uint32_t kPlatformId = 0x17;
inline constexpr uint32_t kPpin = 0x4F;
inline constexpr uint32_t kMicrocode = 0x8B;
inline constexpr uint32_t kPlatformInfo = 0xCE;
inline constexpr uint32_t kMperf = 0xE7;
inline constexpr uint32_t kAperf = 0xE8;
inline constexpr uint32_t kOCMailbox = 0x150;
inline constexpr uint32_t kPerfStatus = 0x198;
inline constexpr uint32_t kPerfCtl = 0x199;
inline constexpr uint32_t kThermStatus = 0x19C;
inline constexpr uint32_t kMiscEnable = 0x1A0;
inline constexpr uint32_t kThermMargin = 0x1A1;
inline constexpr uint32_t kTemperatureTarget = 0x1A2;
inline constexpr uint32_t kTurboRatioLimit = 0x1AD;
inline constexpr uint32_t kTurboRatioLimit1 = 0x1AE;
inline constexpr uint32_t kTurboRatioLimit2 = 0x1AF;
inline constexpr uint32_t kPackageThermStatus = 0x1B1;
inline constexpr uint32_t kBusNumber = 0x300;
inline constexpr uint32_t kFixedCounter0 = 0x309;  // fixed counters 1 and 2 follow
inline constexpr uint32_t kFixedCtrl = 0x38D;
inline constexpr uint32_t kGlobalCtrl = 0x38F;
inline constexpr uint32_t kPackageC3 = 0x3F8;
inline constexpr uint32_t kPackageC6 = 0x3F9;
inline constexpr uint32_t kCoreC3 = 0x3FC;
inline constexpr uint32_t kCoreC6 = 0x3FD;
inline constexpr uint32_t kCoreC7 = 0x3FE;
inline constexpr uint32_t kRaplUnit = 0x606;
inline constexpr uint32_t kPackageC2 = 0x60D;
inline constexpr uint32_t kPackagePowerLimit = 0x610;
inline constexpr uint32_t kPackageEnergy = 0x611;
inline constexpr uint32_t kPowerInfo = 0x614;
inline constexpr uint32_t kDramEnergy = 0x619;
inline constexpr uint32_t kDramPowerInfo = 0x61C;
inline constexpr uint32_t kUncoreRatioLimit = 0x620;
inline constexpr uint32_t kUncorePerfStatus = 0x621;
inline constexpr uint32_t kPP0Energy = 0x639;
inline constexpr uint32_t kPP1Energy = 0x641;  // the integrated graphics

}  // namespace msr

// The integrated graphics' register block: its base in the host bridge's configuration space,
// and offsets within it.
namespace gfxregs {

inline constexpr uint32_t kBlockBaseRegister = 0x48;
inline constexpr uint32_t kFrequencyOffset = 0x5948;
inline constexpr uint32_t kTemperatureOffset = 0x5980;

}  // namespace gfxregs

// Offsets in a memory channel's configuration space.
namespace dimmregs {

inline constexpr uint32_t kPresenceOffset = 0x80;      // slot n at + 4n
inline constexpr uint32_t kTemperatureOffset = 0x150;  // slot n at + 4n

}  // namespace dimmregs
