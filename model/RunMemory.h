#pragma once
// The memory a run will take, known from its parameters before it starts, and the memory this
// process may use, so that a run too large for the machine is refused with a word instead of
// swapping the machine to a halt or being killed halfway.

#include "model/SoilParameters.h"

#include <optional>
#include <string>
#include <string_view>

// Bytes a run of these parameters reaches at its peak: the field and its copies, and for the
// periodic solve the sparse factorisation, whose fill grows as cells · log(cells) (measured on
// grids of 15 000 to 240 000 cells: 1.3 to 1.9 kB a cell).
double EstimatedRunBytes(const CSoilParameters& parameters, bool periodic);

// The memory limit of cgroup v2's memory.max or v1's memory.limit_in_bytes text; nothing when
// unlimited ("max", or v1's near-2^63 value) or unreadable.
std::optional<double> MemoryLimitFrom(std::string_view text);
// The bytes this process may use: its cgroup's limit (the tightest of its ancestors), its
// address-space limit, else the machine's physical memory.
double UsableMemoryBytes();

// "48,2 Go", "350 Mo": a size for the messages.
std::string FormatBytes(double bytes);
// Empty when the run fits in `usable` bytes; else the French refusal, which names both sizes.
std::string MemoryRefusal(const CSoilParameters& parameters, bool periodic, double usable);
