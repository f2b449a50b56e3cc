#pragma once
#include <cstdint>

namespace platform {

// An open driver device: one synchronous I/O control request at a time per call.
class Device {
public:
    virtual ~Device() = default;
    // False when the request fails. On success bytesReturned says how many bytes of `out`
    // the driver filled; on failure `out` is left as it was.
    virtual bool IoControl(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                           uint32_t& bytesReturned) = 0;
};

}  // namespace platform
