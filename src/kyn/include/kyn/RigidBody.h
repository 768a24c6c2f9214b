#pragma once

#include <vector>

#include "kyn/Collide.h"
#include "kyn/Frame.h"
#include "kyn/Math.h"
#include "kyn/Object.h"

namespace kynSDK {
class Assembly;
class Simulation;
}  // namespace kynSDK

namespace kyn {

class RigidBody;

// Mass and inertia of a body. Each set bit of the auto-generate mask (1 mass, 2 centre of mass,
// 4 inertia tensor) takes that value from the body's geometries and their densities, readable at
// once; a cleared bit keeps the value set here (or the centre-of-mass frame placed by hand).
class MassProperties {
public:
    enum AutoGenerateFlags { MASS = 1, CM_OFFSET = 2, INERTIA = 4, AUTO_GENERATE_ALL = 7 };

    // With autoGenerate false the mass bit is cleared, with true it is set.
    void setMass(double mass, bool autoGenerate = false);
    double getMass() const;
    // The tensor about the centre of mass in the axes of the centre-of-mass frame.
    void setInertiaTensor(const SPDMatrix3x3& tensor, bool autoGenerate = false);
    SPDMatrix3x3 getInertiaTensor() const;
    void setAutoGenerateMask(unsigned mask) { mask_ = mask; }
    unsigned getAutoGenerateMask() const { return mask_; }

private:
    friend class RigidBody;
    explicit MassProperties(RigidBody* body) : body_(body) {}
    RigidBody* body_;
    double mass_ = 1;
    SPDMatrix3x3 tensor_;
    unsigned mask_ = AUTO_GENERATE_ALL;
};

class RigidBody : public Object {
public:
    enum MotionControl { STATIC = 1, KINEMATICS = 2, DYNAMICS = 3 };

    explicit RigidBody(const Name& name = Name());
    ~RigidBody() override;

    Frame* getFrame() const { return frame_.get(); }
    // Child of the body frame at the centre of mass; placed by the mass generation while its
    // bit is set.
    Frame* getCmFrame() const;
    MassProperties* getMassProperties() { return &mass_; }
    const MassProperties* getMassProperties() const { return &mass_; }

    void setLocalTransform(const AffineMatrix4x4& m) { frame_->setLocalMatrix(m); }
    AffineMatrix4x4 getLocalTransform() const { return frame_->getLocalMatrix(); }
    // World placement of the body frame.
    void setPosition(const Vec3& p);
    Vec3 getPosition() const { return frame_->getTranslate(); }
    void setRotation(const Quat& q);
    Quat getRotation() const { return frame_->getRotate(); }
    Vec3 getCmPosition() const;

    // The second flag is recorded nowhere. A geometry has one body: adding it here takes it off
    // the one before; a geometry held already changes nothing.
    bool add(kynCollide::Geometry* geometry, bool incremental = false);
    bool remove(kynCollide::Geometry* geometry);
    const std::vector<ref_ptr<kynCollide::Geometry>>& getGeometries() const { return geometries_; }
    kynCollide::Geometry* getGeometry(const Name& name) const;

    void setMotionControl(MotionControl control) { motionControl_ = control; }
    MotionControl getMotionControl() const { return motionControl_; }

    // World velocity of the centre of mass, and world angular velocity.
    void setVelocity(const Vec3& v) { velocity_ = v; }
    const Vec3& getVelocity() const { return velocity_; }
    void setAngularVelocity(const Vec3& w) { angularVelocity_ = w; }
    const Vec3& getAngularVelocity() const { return angularVelocity_; }
    // World force at the centre of mass and world torque, for the next step only.
    void addForce(const Vec3& f) { force_ += f; }
    void addTorque(const Vec3& t) { torque_ += t; }
    const Vec3& getForce() const { return force_; }
    const Vec3& getTorque() const { return torque_; }

    kynSDK::Assembly* getAssembly() const { return assembly_.get(); }

    // Generated mass properties of the geometries, about the body frame's origin in its axes:
    // mass, centre, tensor about that centre.
    struct Generated {
        double mass = 0;
        Vec3 centre;
        Matrix3x3 tensor = Matrix3x3(0, 0, 0, 0, 0, 0, 0, 0, 0);
    };
    Generated generateMassProperties() const;

    // Mass, centre-of-mass offset and tensor (in the centre-of-mass frame's axes) as the
    // auto-generate mask selects them, from one pass over the geometries; places the
    // centre-of-mass frame when its bit is set.
    struct Effective {
        double mass;
        Vec3 cmOffset;
        Quat cmRotation;  // of the centre-of-mass frame in the body frame
        SPDMatrix3x3 tensor;
    };
    Effective getEffectiveMassProperties() const;

    // Forces and torques last one step; the simulation clears them after it.
    void clearForces()
    {
        force_ = Vec3();
        torque_ = Vec3();
    }

private:
    friend class kynSDK::Assembly;
    friend class MassProperties;
    ref_ptr<Frame> frame_;
    ref_ptr<Frame> cmFrame_;
    MassProperties mass_{this};
    std::vector<ref_ptr<kynCollide::Geometry>> geometries_;
    // The last generated mass properties and what each geometry gave them: they are read
    // several times a step, and generated again only when a geometry, its shapes, placement or
    // density changed.
    struct MassSource {
        const kynCollide::Geometry* geometry;
        unsigned revision;
        bool sensor;
        bool mass;
        const void* material;
        double density;
        Vec3 translate;
        Quat rotate;
    };
    mutable std::vector<MassSource> massSources_;
    mutable Generated generated_;
    mutable bool generatedValid_ = false;
    mutable unsigned generation_ = 0;  // counts the generations
    // The last effective mass properties and what they were worked out from: the generation,
    // the values set by hand and the centre-of-mass frame as the working out left it.
    struct EffectiveSource {
        bool valid = false;
        unsigned generation = 0;
        unsigned mask = 0;
        double mass = 0;
        SPDMatrix3x3 tensor;
        Vec3 cmTranslate;
        Quat cmRotate;
    };
    mutable EffectiveSource effectiveSource_;
    mutable Effective effective_{};
    MotionControl motionControl_ = DYNAMICS;
    Vec3 velocity_, angularVelocity_, force_, torque_;
    observer_ptr<kynSDK::Assembly> assembly_;
};

// A frame fixed on a body (or static in the world when it has none) whose motion can be read:
// position, rotation, velocity of its origin, angular velocity, and the last step's change of
// them over the time step. The relative forms are taken against a reference frame, in its axes.
class ObserverFrame : public Object {
public:
    ObserverFrame(RigidBody* body, const AffineMatrix4x4& local);
    ~ObserverFrame() override;
    Frame* getFrame() const { return frame_.get(); }
    RigidBody* getRigidBody() const { return body_.get(); }

    Vec3 getPosition() const { return frame_->getTranslate(); }
    Quat getRotation() const { return frame_->getRotate(); }
    Vec3 getVelocity() const;
    Vec3 getAngularVelocity() const;
    // Zero before a step has run.
    const Vec3& getAcceleration() const { return acceleration_; }
    const Vec3& getAngularAcceleration() const { return angularAcceleration_; }

    Vec3 getPosition(const ObserverFrame& reference) const;
    Quat getRotation(const ObserverFrame& reference) const;
    Vec3 getVelocity(const ObserverFrame& reference) const;
    Vec3 getAngularVelocity(const ObserverFrame& reference) const;
    Vec3 getAcceleration(const ObserverFrame& reference) const;
    Vec3 getAngularAcceleration(const ObserverFrame& reference) const;

    kynSDK::Assembly* getAssembly() const { return assembly_.get(); }
    // Set by the simulation after each step.
    void setAccelerations(const Vec3& linear, const Vec3& angular)
    {
        acceleration_ = linear;
        angularAcceleration_ = angular;
    }

private:
    friend class kynSDK::Assembly;
    Vec3 inAxesOf(const ObserverFrame& reference, const Vec3& v) const;
    ref_ptr<Frame> frame_;
    ref_ptr<RigidBody> body_;
    Vec3 lastVelocity_, lastAngularVelocity_;
    Vec3 acceleration_, angularAcceleration_;
    observer_ptr<kynSDK::Assembly> assembly_;
};

}  // namespace kyn
