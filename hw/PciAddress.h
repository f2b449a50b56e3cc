#pragma once
#include <cstdint>

// One PCI configuration access, in the order the driver's request carries it.
struct PciAddress {
    uint32_t bus = 0;
    uint32_t device = 0;
    uint32_t function = 0;
    uint32_t offset = 0;
};
