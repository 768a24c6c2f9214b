// Digging: shovels whose cutting edge moves along its cutting direction below a terrain's surface
// lower the heights under the edge to it and meet a resistance against that motion.
#include <algorithm>
#include <limits>

#include "Stages.h"

namespace kynSDK::dynamics {

namespace {

// A terrain's height field and its frame.
struct Field {
    kynCollide::HeightField& field;
    double e, floor;
    std::size_t nx, ny;
    AffineMatrix4x4 toTerrain;

    // The height of the cell under a point (terrain frame), NaN outside the terrain.
    double cell(const Vec3& q, std::size_t& i, std::size_t& j) const
    {
        double fi = std::round(q.x() / e + (double(nx) - 1) / 2), fj = std::round(q.y() / e + (double(ny) - 1) / 2);
        if (!(fi >= 0 && fi < double(nx) && fj >= 0 && fj < double(ny)))
            return std::numeric_limits<double>::quiet_NaN();
        i = std::size_t(fi);
        j = std::size_t(fj);
        return field.getHeight(i, j);
    }
};

// The cut of one pass of an edge from a to b over the field.
struct Cut {
    double section = 0, removed = 0;
    Vec3 where;  // the section's moment about the origin
};

// Samples at most half an element apart along the edge lower the heights to it.
Cut cutAlong(const Field& f, const Vec3& a, const Vec3& b, const Vec3& dir)
{
    const double length = (b - a).length();
    const int samples = int(std::min(1000.0, std::ceil(length / (f.e / 2)))) + 1;
    const double spacing = length / std::max(1, samples - 1);
    const Vec3 ahead = f.toTerrain.transform3x3(dir) * f.e;
    Cut cut;
    for (int k = 0; k < samples; ++k) {
        Vec3 p = a + (b - a) * (samples > 1 ? double(k) / (samples - 1) : 0.5);
        Vec3 q = p * f.toTerrain;
        std::size_t i = 0, j = 0, ia = 0, ja = 0;
        double height = f.cell(q, i, j);
        if (std::isnan(height))
            continue;
        double level = std::max(q.z(), f.floor);
        // The blade meets the soil it is about to enter: the deeper of its cell and the next.
        double front = f.cell(q + ahead, ia, ja);
        double depth = std::max(height, std::isnan(front) ? height : front) - level;
        if (depth > 0) {
            cut.section += depth * spacing;
            cut.where += p * (depth * spacing);
        }
        if (level < height) {
            cut.removed += (height - level) * f.e * f.e;
            f.field.setHeight(i, j, level);
        }
    }
    return cut;
}

void dig(const World& w, const Field& f, kynTerrain::Shovel& shovel)
{
    shovel.setCurrentResistance(0);
    RigidBody* body = shovel.getRigidBody();
    Vec3 direction = shovel.getCuttingDirection();
    if (!body || !(direction.length() > 0) || !std::isfinite(direction.length()))
        return;
    const AffineMatrix4x4 placement = body->getFrame()->getMatrix();
    const Vec3 a = shovel.getCuttingEdge().p1() * placement, b = shovel.getCuttingEdge().p2() * placement;
    const Vec3 dir = body->getFrame()->transformVectorToWorld(direction.normal());
    if (!std::isfinite((b - a).length()))
        return;
    // The edge's speed along the cutting direction, at its middle.
    const Vec3 middle = (a + b) * 0.5;
    const Vec3 speed = body->getVelocity() + body->getAngularVelocity().cross(middle - body->getCmPosition());
    if (!(speed.dot(dir) > 1e-9))
        return;
    const Cut cut = cutAlong(f, a, b, dir);
    shovel.setSoilVolume(shovel.getSoilVolume() + cut.removed);
    double pressure = shovel.getCuttingResistance();
    if (!(cut.section > 0) || !positive(pressure))
        return;
    double force = pressure * cut.section;
    if (body->getMotionControl() == RigidBody::DYNAMICS) {
        // No more than stops the edge within the step.
        double mass = body->getEffectiveMassProperties().mass;
        if (positive(mass) && positive(w.h))
            force = std::min(force, mass * speed.dot(dir) / w.h);
        const Vec3 push = dir * -force;
        body->addForce(push);
        body->addTorque((cut.where / cut.section - body->getCmPosition()).cross(push));
    }
    shovel.setCurrentResistance(force);
}

}  // namespace

void digTerrains(World& w)
{
    for (const auto& t : w.terrains) {
        kynTerrain::Terrain* terrain = t.get();
        kynCollide::HeightField* field = terrain ? terrain->getHeightField() : nullptr;
        if (!field)
            continue;
        const Field f{*field, field->getElementSize(), field->getLowest(), field->getNumPointsX(),
                      field->getNumPointsY(), terrain->getGeometry()->getFrame()->getMatrix().inverse()};
        for (const auto& shovel : terrain->getShovels())
            dig(w, f, *shovel);
    }
}

}  // namespace kynSDK::dynamics
