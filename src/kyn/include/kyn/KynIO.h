#pragma once

#include <cstdint>
#include <string>

#include "kyn/Simulation.h"

// Scene files (".kyn", ".akyn"): one JSON text holding an assembly tree with its bodies,
// geometries, shapes, observer frames and joints, the simulation's materials, contact materials,
// disabled group pairs, time step and gravity. The format is described in src/kyn/README.md.
namespace kynIO {

// Files larger than this are refused unread.
constexpr std::uintmax_t MaxFileSize = 256u << 20;
// Deeper nesting of arrays and objects is refused before it is parsed (an assembly level takes
// two, a container of shapes two).
constexpr int MaxNesting = 512;
// Vertices, indices, points or heights of one shape beyond this are refused.
constexpr std::size_t MaxShapeValues = std::size_t(1) << 26;

// Reads the scene into the assembly (its name, UUID and transform, its parts) and the simulation
// (materials, contact materials, disabled pairs, time step, gravity; the assembly is added to it
// when it is not there). All or nothing: on any fault nothing is changed, false is returned, the
// reason is written to error (when given) and logged; never throws. The simulation may be null;
// the selection is accepted for callers that pass one and selects nothing: everything is read.
// Only regular files up to MaxFileSize are opened.
bool readFile(const std::string& path, kynSDK::Simulation* simulation, kynSDK::Assembly* assembly,
              std::uint32_t selection = 13, std::string* error = nullptr);
// The same for scene text in memory.
bool readString(const std::string& text, kynSDK::Simulation* simulation, kynSDK::Assembly* assembly,
                std::string* error = nullptr);

// Writes the assembly (and, when not null, the simulation's settings and materials); false when
// the file cannot be written. Numbers are written so that they read back equal to the last bit.
bool writeFile(const std::string& path, const kynSDK::Simulation* simulation, const kynSDK::Assembly* assembly);
std::string writeString(const kynSDK::Simulation* simulation, const kynSDK::Assembly* assembly);

}  // namespace kynIO
