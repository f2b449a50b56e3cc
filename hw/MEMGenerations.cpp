/*
 * Defines the generation classes, which only forward to MEM, and the factory that picks one by the
 * CPU signature with its low four bits cleared and hands it a fixed MEMLayout.
 */
#include "MEMGenerations.h"

#include "CPU.h"

GenericMEM::GenericMEM(CPU* cpu, Uncore* uncore, IMSR* msr, const MEMLayout& layout) : MEM(cpu, uncore, msr, layout) {}
GenericMEM::~GenericMEM() = default;

TessarayMEM::TessarayMEM(CPU* cpu, Uncore* uncore, IMSR* msr, const MEMLayout& layout) : MEM(cpu, uncore, msr, layout)
{
}
TessarayMEM::~TessarayMEM() = default;

TessarayEPMEM::TessarayEPMEM(CPU* cpu, Uncore* uncore, IMSR* msr, const MEMLayout& layout)
    : MEM(cpu, uncore, msr, layout)
{
}
TessarayEPMEM::~TessarayEPMEM() = default;

OrvaleEPMEM::OrvaleEPMEM(CPU* cpu, Uncore* uncore, IMSR* msr, const MEMLayout& layout) : MEM(cpu, uncore, msr, layout)
{
}
OrvaleEPMEM::~OrvaleEPMEM() = default;

PellumEPMEM::PellumEPMEM(CPU* cpu, Uncore* uncore, IMSR* msr, const MEMLayout& layout) : MEM(cpu, uncore, msr, layout)
{
}
PellumEPMEM::~PellumEPMEM() = default;

DravikEPMEM::DravikEPMEM(CPU* cpu, Uncore* uncore, IMSR* msr, const MEMLayout& layout) : MEM(cpu, uncore, msr, layout)
{
}
DravikEPMEM::~DravikEPMEM() = default;

std::unique_ptr<MEM> CreateMEM(CPU* cpu, Uncore* uncore, IMSR* msr)
{
    // DRAM energy, DIMM detail, channels per controller, slots per channel, controllers,
    // buffer rows, buffer columns.
    switch (cpu->m_signature & ~0xFu) {
    // Masking drops the stepping, so 0x206A7 selects this case as 0x206A0; this layout has no
    // buffer rows but four columns.
    case 0x206A0: return std::make_unique<TessarayMEM>(cpu, uncore, msr, MEMLayout{true, false, 4, 3, 2, 0, 4});
    case 0x206D0: return std::make_unique<TessarayEPMEM>(cpu, uncore, msr, MEMLayout{true, true, 4, 3, 2, 0, 4});
    // Four signatures share one PellumEPMEM layout: four buffer rows of two columns each.
    case 0x306C0:
    case 0x306F0:
    case 0x40660:
    case 0x406F0: return std::make_unique<PellumEPMEM>(cpu, uncore, msr, MEMLayout{true, true, 4, 3, 2, 4, 2});
    case 0x306E0: return std::make_unique<OrvaleEPMEM>(cpu, uncore, msr, MEMLayout{true, true, 4, 3, 2, 4, 2});
    // The only layout with three channels per controller instead of four.
    case 0x50650: return std::make_unique<DravikEPMEM>(cpu, uncore, msr, MEMLayout{true, true, 3, 3, 2, 4, 2});
    // Any other signature gets the generic model with no DIMM detail and no buffer grid.
    default: return std::make_unique<GenericMEM>(cpu, uncore, msr, MEMLayout{true, false, 4, 3, 2, 0, 0});
    }
}
