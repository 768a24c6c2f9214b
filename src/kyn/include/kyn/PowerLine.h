#pragma once

#include <vector>

#include "kyn/Object.h"
#include "kyn/Simulation.h"

// Types that code holding the mapper's tables names already; their behaviour comes with the
// power line, drive train, vehicle and terrain parts of the layer.

namespace kynPowerLine {

// Where two units of a power line meet.
class Connector : public kyn::Object {};

// A group of units and connectors that acts as one part of a power line (gears, differentials).
class SubGraph : public kyn::Object {};

// One unit of a power line (a rotating shaft, an engine).
class Unit : public kyn::Object {};

// A power line is an assembly that also holds units and sub-graphs, in the order of adding.
class PowerLine : public kynSDK::Assembly {
public:
    using kynSDK::Assembly::add;
    // A unit or sub-graph held already changes nothing.
    bool add(Unit* unit);
    bool add(SubGraph* subGraph);
    // The unit of that name, else null; the empty name finds nothing.
    Unit* getUnit(const kyn::Name& name) const;
    const std::vector<kyn::ref_ptr<Unit>>& getUnits() const { return units_; }
    const std::vector<kyn::ref_ptr<SubGraph>>& getSubGraphs() const { return subGraphs_; }
    const std::vector<kyn::ref_ptr<Connector>>& getConnectors() const { return connectors_; }

private:
    std::vector<kyn::ref_ptr<Unit>> units_;
    std::vector<kyn::ref_ptr<SubGraph>> subGraphs_;
    std::vector<kyn::ref_ptr<Connector>> connectors_;
};

}  // namespace kynPowerLine

namespace kynTerrain {
class Terrain : public kyn::Object {};
}  // namespace kynTerrain

namespace kynVehicle {
class Track : public kynSDK::Assembly {};
}  // namespace kynVehicle
