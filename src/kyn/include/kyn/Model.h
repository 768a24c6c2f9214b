#pragma once

#include <vector>

#include "kyn/Collide.h"
#include "kyn/Frame.h"
#include "kyn/Math.h"
#include "kyn/RigidBody.h"
#include "kyn/Simulation.h"

// Suction grippers: cups on bodies whose lips seal against other bodies and pull them while the
// vacuum pump runs; and a deformer that bends a cup's mesh between two frames.

namespace kynModel {

// Atmospheric pressure; a vacuum level is a fraction of it.
inline constexpr double AtmosphericPressure = 101325;

class VacuumSystem : public kyn::Object {
public:
    // Kept as given; the dynamics uses it clamped to [0, 1] (NaN as 0).
    explicit VacuumSystem(double level = 0) : level_(level) {}
    void setVacuumLevel(double level) { level_ = level; }
    double getVacuumLevel() const { return level_; }
    double getEffectiveVacuumLevel() const;
    void setEnablePump(bool enable) { pump_ = enable; }
    bool getEnablePump() const { return pump_; }

private:
    double level_;
    bool pump_ = false;
};

// A cup on a body. Its lip is a circle of lipRadius about the point restingHeight along lipNormal
// from the body origin (body coordinates), facing along lipNormal. Each of lipPoints points on
// the lip measures its gap along the normal to the nearest other body, capped at sealGap.
class SuctionCup : public kyn::Object {
public:
    SuctionCup(kyn::RigidBody* body, double lipRadius, double restingHeight, unsigned lipPoints, const kyn::Vec3& lipNormal,
               double sealGap);
    kyn::RigidBody* getRigidBody() const { return body_.get(); }
    double getLipRadius() const { return radius_; }
    double getRestingHeight() const { return height_; }
    unsigned getNumLipPoints() const { return points_; }
    const kyn::Vec3& getLipNormal() const { return normal_; }
    double getSealGap() const { return sealGap_; }

    // Σ gap · 2πr/n over the lip points, as measured in the last step (0 before one).
    double getCurrentLeakageArea() const { return leakage_; }
    // The body the lip touched in the last step, else null.
    kyn::RigidBody* getGrippedBody() const { return gripped_.get(); }
    // The pull of the last step (0 with the pump off).
    double getCurrentForce() const { return force_; }

    // The lip points and the normal in world coordinates, from the body's current placement;
    // none when the cup cannot measure (no body, a size that is not positive and finite).
    std::vector<kyn::Vec3> getLipPoints() const;
    kyn::Vec3 getWorldLipNormal() const;
    // Set by the simulation each step.
    void setMeasurement(double leakage, kyn::RigidBody* gripped, double force)
    {
        leakage_ = leakage;
        gripped_ = gripped;
        force_ = force;
    }

private:
    kyn::ref_ptr<kyn::RigidBody> body_;
    double radius_, height_;
    unsigned points_;
    kyn::Vec3 normal_;
    double sealGap_;
    double leakage_ = 0, force_ = 0;
    kyn::observer_ptr<kyn::RigidBody> gripped_;
};

// The cups of one holder body and their vacuum system. The holder is kept by reference only: it
// stays in the assembly that holds it. While the pump runs each cup pulls the body its lip
// touches and its own body together with level · 101325 Pa · πr² · (1 − leakage/(2πr · sealGap)).
class SuctionGripper : public kynSDK::Assembly {
public:
    explicit SuctionGripper(kyn::RigidBody* holder) : holder_(holder) {}
    kyn::RigidBody* getHolder() const { return holder_.get(); }
    void setVacuumSystem(VacuumSystem* system) { vacuum_ = system; }
    VacuumSystem* getVacuumSystem() const { return vacuum_.get(); }
    // False for null or a cup held already.
    bool addSuctionCup(SuctionCup* cup);
    const std::vector<kyn::ref_ptr<SuctionCup>>& getSuctionCups() const { return cups_; }

private:
    kyn::ref_ptr<kyn::RigidBody> holder_;
    kyn::ref_ptr<VacuumSystem> vacuum_;
    std::vector<kyn::ref_ptr<SuctionCup>> cups_;
};

}  // namespace kynModel

namespace kynUtil {

// Bends a triangle mesh between two frames after every step. The placement of each vertex in
// both frames is taken when the interpolation is activated; after a step each vertex goes to the
// blend of its two placements, weighted by its position along the axis over the mesh's extent: 0
// at the cup end (lowest along the axis), 1 at the holder end. The deformed vertices are kept for
// a viewer; with the collision update on, the mesh itself takes them as well. The deformer keeps
// its two frames alive: nothing else need hold frames made only for it.
class TrimeshDeformer : public kynSDK::StepEventListener {
public:
    TrimeshDeformer(kynCollide::Trimesh* mesh, kynCollide::Geometry* geometry);
    // The axis is in the mesh's coordinates; a zero or non-finite axis deforms nothing.
    void activateDualFrameInterapolation(kyn::Frame* cupFrame, kyn::Frame* holderFrame, const kyn::Vec3& axis);
    void setEnableUpdateCollisionGeometry(bool enable) { updateCollision_ = enable; }
    bool getEnableUpdateCollisionGeometry() const { return updateCollision_; }
    kynCollide::Trimesh* getTrimesh() const { return mesh_.get(); }
    // The geometry whose frame the mesh's coordinates are in; null once it is gone.
    kynCollide::Geometry* getGeometry() const { return geometry_.get(); }
    // In the mesh's coordinates; the rest vertices until the first step after activation.
    const std::vector<kyn::Vec3>& getDeformedVertices() const { return deformed_; }
    // Places the vertices from the frames now (what a step does).
    void update();
    void post(const kyn::TimeStamp&) override { update(); }

private:
    kyn::ref_ptr<kynCollide::Trimesh> mesh_;
    kyn::observer_ptr<kynCollide::Geometry> geometry_;
    kyn::ref_ptr<kyn::Frame> cupFrame_, holderFrame_;
    std::vector<kyn::Vec3> rest_, inCup_, inHolder_, deformed_;
    std::vector<double> weight_;
    bool active_ = false;
    bool updateCollision_ = true;
};

}  // namespace kynUtil
