#pragma once

// What the scenes checked against physics share: a static ground slab to put bodies on, step
// counts, measured values recorded beside each case, and the shorter runs of the sanitizer build.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "kyn/kyn.h"

namespace kyn_test {

// Under the sanitizers, where a step costs ten times as much, the long runs (chains, and the
// pendulums' 100,000 steps at 1/1000 s) last a tenth of their time: the same code runs with the
// sanitizers watching it, and the plain build proves the accuracy limits over the whole run.
// Large tables likewise run a fixed part of their cases there (sanitizerBuild).
#ifdef QUARN_SANITIZER_BUILD
inline constexpr double kSanitizerTimeScale = 0.1;
inline constexpr bool sanitizerBuild = true;
#else
inline constexpr double kSanitizerTimeScale = 1;
inline constexpr bool sanitizerBuild = false;
#endif

// A measured value kept with the case (RecordProperty, in --gtest_output files).
inline void record(const std::string& key, double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    ::testing::Test::RecordProperty(key, text);
}

inline int steps(double seconds, double h) { return int(std::lround(seconds / h)); }

// The apex of the parabola through three heights a step apart, b the middle one: the highest
// point of a free flight, whose positions under semi-implicit Euler lie on one parabola.
inline double apexThrough(double a, double b, double c) { return b - (c - a) * (c - a) / (8 * (a - 2 * b + c)); }

// A simulation of step h on a static ground slab whose top face is z = 0, reaching `reach` from
// the origin along X and Y.
inline kyn::ref_ptr<kynSDK::Simulation> simulationOnGround(double h, double reach)
{
    kyn::ref_ptr<kynSDK::Simulation> sim = new kynSDK::Simulation;
    sim->setTimeStep(h);
    kyn::ref_ptr<kyn::RigidBody> ground = new kyn::RigidBody("ground");
    ground->setMotionControl(kyn::RigidBody::STATIC);
    ground->add(new kynCollide::Geometry(new kynCollide::Box(kyn::Vec3(reach, reach, 0.5))));
    ground->setPosition(kyn::Vec3(0, 0, -0.5));
    sim->add(ground);
    return sim;
}

// A static body of one shape, at `position` and turned by `rotation` (a floor part: a box, a mesh).
inline void addStaticPart(kynSDK::Simulation& sim, kynCollide::Shape* shape, const kyn::Vec3& position,
                          const kyn::Quat& rotation = kyn::Quat())
{
    kyn::ref_ptr<kyn::RigidBody> part = new kyn::RigidBody("floor");
    part->setMotionControl(kyn::RigidBody::STATIC);
    part->add(new kynCollide::Geometry(shape));
    part->setRotation(rotation);
    part->setPosition(position);
    sim.add(part);
}

// A written contact model as the model mapping sets up a pointwise elastic one: stiffness 1e10,
// dry friction mu solved directly on its cone, restitution e, no tangential restitution.
inline void setElasticModel(kyn::ContactMaterial& contact, double mu, double e)
{
    contact.setYoungsModulus(1e10);
    contact.setFrictionCoefficient(mu, kyn::ContactMaterial::BOTH_PRIMARY_AND_SECONDARY);
    kyn::ref_ptr<kyn::FrictionModel> friction = new kyn::IterativeProjectedConeFriction(kyn::FrictionModel::SPLIT);
    friction->setSolveType(kyn::FrictionModel::DIRECT);
    contact.setFrictionModel(friction.get());
    contact.setTangentialRestitution(0, kyn::ContactMaterial::BOTH_PRIMARY_AND_SECONDARY);
    contact.setRestitution(e);
}

// Standard gravity, as the simulation's default gravity pulls.
inline constexpr double standardGravity = 9.80665;

// A body's energy: kinetic (of its motion and its turning) and potential in standard gravity.
inline double energy(const kyn::RigidBody& body)
{
    const kyn::RigidBody::Effective e = body.getEffectiveMassProperties();
    const kyn::Vec3 w = body.getCmFrame()->transformVectorToLocal(body.getAngularVelocity());
    return e.mass * (standardGravity * body.getCmPosition().z() + 0.5 * body.getVelocity().length2()) +
           0.5 * w.dot(e.tensor.getMatrix().mulColumn(w));
}

// The energy of a body's flight under semi-implicit Euler at step h: a position lies between the
// velocity the body came into it with and the one it leaves with, half a step's gravity apart, and
// in free flight mgz + ½m·(their mean)² stays the same from step to step, where mgz + ½mv² falls
// by ½mg²h² a step (rising at v it stands ½mgh·v above the energy of its flight).
//
// A body that reports its velocity at the end of the step (Simulation::reportsEndVelocity, one
// that rigid joint rows alone hold) reports u, half a step's gravity past the velocity v it moved
// with: u is the mean above, and the flight energy of its motion is mgz + ½mu², as velocity
// Verlet keeps it. One measure for both: a body that changes how it reports from one step to the
// next (a jointed pair landing, on which a contact starts to act) reads the same across the
// change, and what the step itself gains shows whole.
inline double flightEnergy(const kyn::RigidBody& body, double h, bool endVelocity = false)
{
    if (endVelocity)
        return energy(body);
    const double m = body.getEffectiveMassProperties().mass;
    const kyn::Vec3 mean = body.getVelocity() - kyn::Vec3(0, 0, standardGravity * h / 2);
    return energy(body) + 0.5 * m * (mean.length2() - body.getVelocity().length2());
}

}  // namespace kyn_test
