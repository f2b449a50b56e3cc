#pragma once
#include <cstdint>
#include <cstring>

// The driver's request codes and the little-endian fields of their buffers, shared by the
// client and by every device that answers it.
namespace platform::driver {

// Device type 0x22, buffered transfer, any access.
constexpr uint32_t RequestCode(uint32_t function)
{
    return (0x22u << 16) | (function << 2);
}

inline constexpr uint32_t kReadMsr = RequestCode(0x905);
inline constexpr uint32_t kWriteMsr = RequestCode(0x906);
inline constexpr uint32_t kReadPciConfig = RequestCode(0x910);
inline constexpr uint32_t kWritePciConfig = RequestCode(0x911);

struct PhysicalRequest {
    uint32_t code;
    int width;
    bool write;
};

inline constexpr PhysicalRequest kPhysicalRequests[] = {
    {RequestCode(0x970), 4, false}, {RequestCode(0x971), 4, true}, {RequestCode(0x972), 8, false},
    {RequestCode(0x973), 8, true},  {RequestCode(0x974), 2, false}, {RequestCode(0x975), 2, true},
    {RequestCode(0x976), 1, false}, {RequestCode(0x977), 1, true},
};

// The physical request of a code, or null.
constexpr const PhysicalRequest* PhysicalRequestOf(uint32_t code)
{
    for (const auto& r : kPhysicalRequests)
        if (r.code == code)
            return &r;
    return nullptr;
}

// The code of a physical read or write of `width` bytes; 0 for a width the driver has none for.
constexpr uint32_t PhysicalCode(int width, bool write)
{
    for (const auto& r : kPhysicalRequests)
        if (r.width == width && r.write == write)
            return r.code;
    return 0;
}

inline uint32_t Le32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline uint64_t Le64(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

}  // namespace platform::driver
