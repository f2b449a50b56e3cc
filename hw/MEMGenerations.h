#pragma once
#include <memory>

#include "MEM.h"

// Memory-controller generations: they differ only in the counts the factory gives them.
class GenericMEM final : public MEM {
public:
    GenericMEM(CPU* cpu, Uncore* uncore, IMSR* msr, const MEMLayout& layout);
    ~GenericMEM() override;
};

class TessarayMEM final : public MEM {
public:
    TessarayMEM(CPU* cpu, Uncore* uncore, IMSR* msr, const MEMLayout& layout);
    ~TessarayMEM() override;
};

class TessarayEPMEM final : public MEM {
public:
    TessarayEPMEM(CPU* cpu, Uncore* uncore, IMSR* msr, const MEMLayout& layout);
    ~TessarayEPMEM() override;
};

class OrvaleEPMEM final : public MEM {
public:
    OrvaleEPMEM(CPU* cpu, Uncore* uncore, IMSR* msr, const MEMLayout& layout);
    ~OrvaleEPMEM() override;
};

class PellumEPMEM final : public MEM {
public:
    PellumEPMEM(CPU* cpu, Uncore* uncore, IMSR* msr, const MEMLayout& layout);
    ~PellumEPMEM() override;
};

class DravikEPMEM final : public MEM {
public:
    DravikEPMEM(CPU* cpu, Uncore* uncore, IMSR* msr, const MEMLayout& layout);
    ~DravikEPMEM() override;
};

// The memory-controller model of the CPU's generation (stepping ignored), with empty
// tables; MEM::Discover fills them.
std::unique_ptr<MEM> CreateMEM(CPU* cpu, Uncore* uncore, IMSR* msr);
