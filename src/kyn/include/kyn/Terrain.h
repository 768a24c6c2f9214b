#pragma once

#include <cstddef>
#include <vector>

#include "kyn/Collide.h"
#include "kyn/Math.h"
#include "kyn/RigidBody.h"

namespace kynSDK {
class Simulation;
}

namespace kynTerrain {

class Shovel;

// Soil that shovels dig: nx × ny heights elementSize apart, centred on its geometry's frame,
// surface at 0, removable down to −maxDepth. Its geometry holds one height field; the terrain
// acts while it is added to a simulation (kynSDK::Simulation::add), and its geometry collides
// wherever it sits (on a body of the simulation, or alone). Counts of 0 or above MaxCount, and an
// element size that is not positive and finite, make an empty terrain (no shape, no heights)
// with one error log.
class Terrain : public kyn::Object {
public:
    static constexpr std::size_t MaxCount = 4096;

    Terrain(std::size_t nx, std::size_t ny, double elementSize, double maxDepth);
    kynCollide::Geometry* getGeometry() const { return geometry_.get(); }
    kynCollide::HeightField* getHeightField() const { return field_.get(); }
    // Zero for an empty terrain.
    std::size_t getNumElementsX() const { return field_ ? field_->getNumPointsX() : 0; }
    std::size_t getNumElementsY() const { return field_ ? field_->getNumPointsY() : 0; }
    double getElementSize() const { return elementSize_; }
    double getMaximumDepth() const { return maxDepth_; }
    // NaN out of range.
    double getHeight(std::size_t i, std::size_t j) const;

    // A shovel held already changes nothing.
    bool add(Shovel* shovel);
    const std::vector<kyn::ref_ptr<Shovel>>& getShovels() const { return shovels_; }

    // The terrains of a simulation, in the order of adding.
    static std::vector<Terrain*> findAll(const kynSDK::Simulation* simulation);

private:
    kyn::ref_ptr<kynCollide::Geometry> geometry_;
    kyn::ref_ptr<kynCollide::HeightField> field_;
    double elementSize_, maxDepth_;
    std::vector<kyn::ref_ptr<Shovel>> shovels_;
};

// A blade on a body (all in body coordinates): where its cutting edge moves below a terrain's
// surface along the cutting direction, the heights under the edge drop to it (never below
// −maxDepth), the removed volume adds to the soil volume, and the blade meets a resistance of
// the cutting resistance times the cut cross-section (the depth under the surface integrated
// along the edge), against its motion. The body does not collide with terrains that hold it.
class Shovel : public kyn::Object {
public:
    // The settings of a given shovel are copied.
    Shovel(kyn::RigidBody* body, const kyn::Line& topEdge, const kyn::Line& cuttingEdge, const kyn::Vec3& cuttingDirection,
           const Shovel* settings = nullptr);
    kyn::RigidBody* getRigidBody() const { return body_.get(); }
    const kyn::Line& getTopEdge() const { return top_; }
    const kyn::Line& getCuttingEdge() const { return cut_; }
    const kyn::Vec3& getCuttingDirection() const { return direction_; }
    // Soil resistance per area of cut cross-section, N/m² (default 20000); kept as given, a value
    // that is not positive and finite resists nothing.
    void setCuttingResistance(double pressure) { resistance_ = pressure; }
    double getCuttingResistance() const { return resistance_; }
    // The soil volume dug so far.
    double getSoilVolume() const { return soil_; }
    void setSoilVolume(double volume) { soil_ = volume; }
    // The resistance force of the last step.
    double getCurrentResistance() const { return force_; }
    void setCurrentResistance(double force) { force_ = force; }

private:
    kyn::ref_ptr<kyn::RigidBody> body_;
    kyn::Line top_, cut_;
    kyn::Vec3 direction_;
    double resistance_ = 20000;
    double soil_ = 0, force_ = 0;
};

}  // namespace kynTerrain
