#pragma once
#include <memory>

#include "CPU.h"

// Processor generations: each sets the capability flags and the 100 MHz reference clock
// and reads the platform-information ratios; none changes an operation.
class TessarayCPU final : public CPU {
public:
    TessarayCPU(int socket, IMSR* msr, Topology* topology);
    ~TessarayCPU() override;
};

class TessarayEPCPU final : public CPU {
public:
    TessarayEPCPU(int socket, IMSR* msr, Topology* topology);
    ~TessarayEPCPU() override;
};

class PellumEPCPU final : public CPU {
public:
    PellumEPCPU(int socket, IMSR* msr, Topology* topology);
    ~PellumEPCPU() override;
};

class QuennorUCPU final : public CPU {
public:
    QuennorUCPU(int socket, IMSR* msr, Topology* topology);
    ~QuennorUCPU() override;
};

class DravikUCPU final : public CPU {
public:
    DravikUCPU(int socket, IMSR* msr, Topology* topology);
    ~DravikUCPU() override;
};

class DravikEPCPU final : public CPU {
public:
    DravikEPCPU(int socket, IMSR* msr, Topology* topology);
    ~DravikEPCPU() override;
};

class GenericQuorlCPU final : public CPU {
public:
    GenericQuorlCPU(int socket, IMSR* msr, Topology* topology);
    ~GenericQuorlCPU() override;
};

// The processor model of a socket, of the class its signature (stepping ignored) selects;
// processors of another vendor get GenericQuorlCPU.
std::unique_ptr<CPU> CreateCPU(int socket, IMSR* msr, Topology* topology);
