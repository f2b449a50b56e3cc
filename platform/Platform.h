#pragma once
#include <memory>

#include "Clock.h"
#include "KeyTree.h"
#include "Processors.h"
#include "ServiceManager.h"

namespace platform {

// What the operating system provides to the hardware layer: a simulated machine or the host.
struct Platform {
    std::shared_ptr<Processors> processors;
    std::shared_ptr<Clock> clock;
    std::shared_ptr<ServiceManager> services;
    std::shared_ptr<KeyTree> registry;
};

// The platform the process runs on. Installed once at start-up (tests install their own);
// until then it is the host.
Platform& Current();
void Install(Platform platform);

}  // namespace platform
