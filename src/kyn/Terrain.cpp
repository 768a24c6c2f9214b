/*
 * Builds a terrain as one geometry holding a height field, and sets up the shovels that cut it. A
 * refused terrain still has its geometry but no height field, so code that reaches for the field
 * must check it for null.
 */
#include "kyn/Terrain.h"

#include <spdlog/spdlog.h>

#include <cmath>
#include <limits>

#include "ListUtil.h"
#include "kyn/Simulation.h"

namespace kynTerrain {

Terrain::Terrain(std::size_t nx, std::size_t ny, double elementSize, double maxDepth)
    : geometry_(new kynCollide::Geometry), elementSize_(elementSize), maxDepth_(maxDepth)
{
    // Negative model integers arrive as huge sizes: refuse them before allocating anything.
    if (nx == 0 || ny == 0 || nx > MaxCount || ny > MaxCount || !(elementSize > 0) || !std::isfinite(elementSize)) {
        spdlog::error("Terrain of {} x {} heights with element size {} refused (counts from 1 to {}, a positive finite "
                      "element size); the terrain is empty",
                      nx, ny, elementSize, MaxCount);
        return;
    }
    // A maxDepth of 2 gives a floor of -2; a negative or NaN one gives 0, while maxDepth_ keeps
    // the value as passed.
    double floor = maxDepth >= 0 ? -maxDepth : 0.0;
    field_ = new kynCollide::HeightField(nx, ny, elementSize, floor);
    geometry_->add(field_.get());
}

double Terrain::getHeight(std::size_t i, std::size_t j) const
{
    return field_ ? field_->getHeight(i, j) : std::numeric_limits<double>::quiet_NaN();
}

bool Terrain::add(Shovel* shovel) { return kyn::detail::addHeld(*this, shovels_, shovel); }

// The pointers own nothing, so they last only as long as the terrains are held elsewhere; a null
// simulation gives an empty list.
std::vector<Terrain*> Terrain::findAll(const kynSDK::Simulation* simulation)
{
    std::vector<Terrain*> all;
    if (simulation)
        for (const auto& t : simulation->getTerrains())
            all.push_back(t.get());
    return all;
}

Shovel::Shovel(kyn::RigidBody* body, const kyn::Line& topEdge, const kyn::Line& cuttingEdge,
               const kyn::Vec3& cuttingDirection, const Shovel* settings)
    : body_(body), top_(topEdge), cut_(cuttingEdge), direction_(cuttingDirection)
{
    // Only the resistance carries over; edges and direction come from the arguments.
    if (settings)
        resistance_ = settings->resistance_;
}

}  // namespace kynTerrain
