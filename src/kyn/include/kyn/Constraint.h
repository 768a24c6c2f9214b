#pragma once

#include <initializer_list>
#include <limits>
#include <vector>

#include "kyn/Frame.h"
#include "kyn/Math.h"
#include "kyn/Object.h"
#include "kyn/RigidBody.h"

namespace kynSDK {
class Assembly;
class Simulation;
}  // namespace kynSDK

namespace kyn {

class Constraint;

// Something that acts between bodies; it has a name.
class Interaction : public Object {};

// One side of a joint: a frame parented to the body's frame, or free in the world when the
// body is null.
class Attachment : public Referenced {
public:
    Attachment(RigidBody* body, Frame* frame);
    RigidBody* getRigidBody() const { return body_.get(); }
    Frame* getFrame() const { return frame_.get(); }

private:
    observer_ptr<RigidBody> body_;
    ref_ptr<Frame> frame_;
};

class AttachmentPair;

// A degree of freedom of a joint: translation along the second attachment frame's Z axis, or
// the rotation of the first attachment frame about it. Rotational angles count turns: they
// continue across ±π. An angle watches its pair without owning it: once the pair is gone its
// value and speed read 0.
class Angle : public Referenced {
public:
    enum Type { TRANSLATIONAL = 0, ROTATIONAL = 1 };
    Angle(AttachmentPair* pair, Type type) : pair_(pair), type_(type) {}
    Type getType() const { return type_; }
    // The current value from the attachment frames: a rotational angle adds the whole turns
    // counted by update() since its first update, and those since the last one (a jump of more
    // than half a turn crosses ±π).
    double getValue() const;
    // The rate of change from the bodies' velocities.
    double getSpeed() const;
    // Counts the turns of a rotational angle up to the frames' current placement; the dynamics
    // calls it at the start and at the end of every step.
    void update();
    // Drops the reading kept from the last update: the next read measures the frames again.
    void forgetReading() { readValid_ = false; }

private:
    double geometric() const;  // the rotational angle in (−π, π]
    double turnsTo(double now) const;

    observer_ptr<AttachmentPair> pair_;
    Type type_;
    double last_ = std::numeric_limits<double>::quiet_NaN();  // geometric angle at the last update
    double turns_ = 0;                                          // whole turns counted
    // The geometric angle the last update read and Frame::changes() then: while no frame has
    // changed since, it is the angle now (the dynamics reads each angle three times a step).
    double read_ = std::numeric_limits<double>::quiet_NaN();
    std::uint64_t readAt_ = 0;
    bool readValid_ = false;
};

class AttachmentPair : public Referenced {
public:
    AttachmentPair(RigidBody* b1, Frame* f1, RigidBody* b2, Frame* f2);
    Attachment* getAttachment(int i) const { return i == 0 ? first_.get() : i == 1 ? second_.get() : nullptr; }
    const std::vector<ref_ptr<Angle>>& getAngles() const { return angles_; }
    Angle* getAngle(int i) const { return i >= 0 && i < int(angles_.size()) ? angles_[i].get() : nullptr; }

private:
    friend class Constraint;
    ref_ptr<Attachment> first_, second_;
    std::vector<ref_ptr<Angle>> angles_;
};

// The kind of a joint, one for each concrete joint class; code that treats the kinds apart
// switches on it without a default, so the compiler lists each place a new kind needs.
// LastConstraintKind is the last one (kinds are numbered from 0).
enum class ConstraintKind {
    Hinge,
    Prismatic,
    Cylindrical,
    Lock,
    SlackHinge,
    SlackPrismatic,
    SlackCylindrical,
    SlackLock,
    // A power line's drive of a rotational unit (kynPowerLine::VelocityConstraint).
    PowerLineVelocity,
};
inline constexpr ConstraintKind LastConstraintKind = ConstraintKind::PowerLineVelocity;

// The kind of a controller on a joint angle; None for elementary constraints that are not one
// of them (a joint's own rows, a power line's connectors, a bare BasicControllerConstraint).
enum class ControllerKind { None, TargetSpeed, Range, Lock, Friction };
inline constexpr ControllerKind LastControllerKind = ControllerKind::Friction;

// A group of solver rows with compliance, damping (a relaxation time) and force range each.
class ElementaryConstraint : public Object {
public:
    explicit ElementaryConstraint(int rows);
    virtual ControllerKind getControllerKind() const { return ControllerKind::None; }

    int getNumRows() const { return int(rows_.size()); }
    // Values are kept as given, NaN and infinity included; a row index out of range changes
    // nothing and reads NaN (or an empty range).
    void setCompliance(double c, int row);
    void setCompliance(double c);
    double getCompliance(int row) const;
    void setDamping(double t, int row);
    void setDamping(double t);
    double getDamping(int row) const;
    void setForceRange(double lower, double upper, int row);
    void setForceRange(const RangeReal& range, int row) { setForceRange(range.lower(), range.upper(), row); }
    void setForceRange(const RangeReal& range);
    RangeReal getForceRange(int row) const;
    // The force the row applied in the last step.
    double getCurrentForce(int row) const;
    void setEnable(bool enable) { enable_ = enable; }
    bool getEnable() const { return enable_; }
    bool isEnabled() const { return enable_; }

    struct Row {
        double compliance = 1e-10;
        double damping = 2.0 / 60;
        double lower = -std::numeric_limits<double>::infinity();
        double upper = std::numeric_limits<double>::infinity();
        double force = 0;
    };
    Row* row(int i) { return i >= 0 && i < int(rows_.size()) ? &rows_[i] : nullptr; }

private:
    std::vector<Row> rows_;
    bool enable_ = true;
};

// The pair and angle a controller works on. A controller may outlive its joint: the pair is
// watched and reads null once the joint is gone; the angle is kept and then reads 0.
class ConstraintAngleBasedData {
public:
    ConstraintAngleBasedData(AttachmentPair* pair, Angle* angle) : pair_(pair), angle_(angle) {}
    AttachmentPair* getAttachmentPair() const { return pair_.get(); }
    Angle* getAngle() const { return angle_.get(); }

private:
    observer_ptr<AttachmentPair> pair_;
    ref_ptr<Angle> angle_;
};

// A one-row elementary constraint on one angle of a joint.
class BasicControllerConstraint : public ElementaryConstraint {
public:
    explicit BasicControllerConstraint(const ConstraintAngleBasedData& data) : ElementaryConstraint(1), data_(data) {}
    const ConstraintAngleBasedData& getData() const { return data_; }

private:
    ConstraintAngleBasedData data_;
};

// Drives the angle's speed: with compliance c the force is (speed − current speed)/c within the
// force range.
class TargetSpeedController : public BasicControllerConstraint {
public:
    ControllerKind getControllerKind() const override { return ControllerKind::TargetSpeed; }
    using BasicControllerConstraint::BasicControllerConstraint;
    void setSpeed(double speed) { speed_ = speed; }
    double getSpeed() const { return speed_; }
    // At speed 0 it holds the position it had when the speed became 0.
    void setLockedAtZeroSpeed(bool locked) { locked_ = locked; }
    bool getLockedAtZeroSpeed() const { return locked_; }

private:
    double speed_ = 0;
    bool locked_ = false;
};

// Pushes the angle back inside [lower, upper].
class RangeController : public BasicControllerConstraint {
public:
    ControllerKind getControllerKind() const override { return ControllerKind::Range; }
    explicit RangeController(const ConstraintAngleBasedData& data);
    void setRange(const RangeReal& range) { range_ = range; }
    void setRange(double lower, double upper) { range_ = RangeReal(lower, upper); }
    const RangeReal& getRange() const { return range_; }

private:
    RangeReal range_;
};

// A spring towards a position of the angle.
class LockController : public BasicControllerConstraint {
public:
    ControllerKind getControllerKind() const override { return ControllerKind::Lock; }
    using BasicControllerConstraint::BasicControllerConstraint;
    void setPosition(double position) { position_ = position; }
    double getPosition() const { return position_; }

private:
    double position_ = 0;
};

// Resists motion of the angle with a force up to the wider of ±μ·N (N the joint's normal force
// of the last step) and the minimum static range.
class FrictionController : public BasicControllerConstraint {
public:
    ControllerKind getControllerKind() const override { return ControllerKind::Friction; }
    using BasicControllerConstraint::BasicControllerConstraint;
    void setFrictionCoefficient(double mu) { mu_ = mu; }
    double getFrictionCoefficient() const { return mu_; }
    void setMinimumStaticFrictionForceRange(const RangeReal& range) { minimum_ = range; }
    const RangeReal& getMinimumStaticFrictionForceRange() const { return minimum_; }

private:
    double mu_ = 0;
    RangeReal minimum_;
};

// A joint between two bodies (or a body and the world) through an attachment pair. Its joint
// rows are its elementary constraints' rows counted in order.
class Constraint : public Interaction {
public:
    enum SolveType { DIRECT = 1, ITERATIVE = 4, DIRECT_AND_ITERATIVE = 5 };
    ~Constraint() override;
    virtual ConstraintKind getKind() const = 0;

    // The second is null when that side is the world.
    RigidBody* getBodyAt(int i) const;
    AttachmentPair* getAttachmentPair() const { return pair_.get(); }
    void setEnable(bool enable) { enable_ = enable; }
    bool getEnable() const { return enable_; }
    bool isEnabled() const { return enable_; }
    void setSolveType(int type) { solveType_ = type; }
    int getSolveType() const { return solveType_; }
    // Whether the geometries of the two joined bodies touch each other (on by default). Off,
    // an enabled valid joint between two bodies keeps their pairs out of the contacts, as if
    // they were one body, from the next step.
    void setEnableContacts(bool enable) { contacts_ = enable; }
    bool getEnableContacts() const { return contacts_; }

    int getNumElementaryConstraints() const { return int(elementary_.size()); }
    ElementaryConstraint* getElementaryConstraint(int i) const;
    int getNumDOF() const;
    // Per joint row; an index past the rows changes nothing and reads NaN.
    void setCompliance(double c, int dof);
    double getCompliance(int dof) const;
    void setDamping(double t, int dof);
    double getDamping(int dof) const;
    // On every joint row.
    void setForceRange(const RangeReal& range);
    void setCompliance(double c);
    void setDamping(double t);

    // Names the controller and adds it after those held; false for null or one held already.
    bool addSecondaryConstraint(const Name& name, ElementaryConstraint* controller);
    int getNumSecondaryConstraints() const { return int(secondary_.size()); }
    ElementaryConstraint* getSecondaryConstraint(int i) const;
    ElementaryConstraint* getSecondaryConstraint(const Name& name) const;

    // Whether the dynamics can use it: two distinct sides, at least one of them a body.
    bool isValid() const;
    kynSDK::Assembly* getAssembly() const { return assembly_.get(); }

    // What each joint row holds, in order: a translation along or a rotation about an axis of
    // the second attachment frame (0 normal X, 1 cross Y, 2 main Z).
    struct RowAxis {
        bool rotational;
        int axis;
    };
    const std::vector<RowAxis>& getRowAxes() const { return axes_; }

    // Free play of the joint rows: translations along each axis of the second attachment frame
    // may move within ± the distance, rotations within ± the angle. Zero for joints without
    // slack.
    double getSlackDistance(int axis) const { return axis >= 0 && axis < 3 ? slack_[axis] : 0.0; }
    double getSlackAngle() const { return slackAngle_; }

protected:
    Constraint(RigidBody* b1, Frame* f1, RigidBody* b2, Frame* f2);
    // An elementary constraint of the given rows, in the order of the joint rows.
    void addElementary(std::initializer_list<RowAxis> rows);
    // The motor, range, lock and friction controllers of one angle.
    void addBuiltIns(int angle);
    void makeAngles(std::initializer_list<Angle::Type> types);
    void setSlack(double normal, double cross, double main, double angle);
    double slack_[3] = {0, 0, 0};
    double slackAngle_ = 0;

private:
    friend class kynSDK::Assembly;
    ElementaryConstraint::Row* jointRow(int dof) const;
    ref_ptr<AttachmentPair> pair_;
    std::vector<ref_ptr<ElementaryConstraint>> elementary_;
    std::vector<ref_ptr<ElementaryConstraint>> secondary_;
    std::vector<RowAxis> axes_;
    bool enable_ = true;
    bool contacts_ = true;
    int solveType_ = DIRECT;
    observer_ptr<kynSDK::Assembly> assembly_;
};

// A joint with one free degree of freedom and its built-in controllers.
class Constraint1DOF : public Constraint {
public:
    TargetSpeedController* getMotor1D() const;
    RangeController* getRange1D() const;
    LockController* getLock1D() const;
    FrictionController* getFrictionController() const;
    double getAngle() const;
    double getCurrentSpeed() const;

protected:
    using Constraint::Constraint;
};

// A joint with two free degrees of freedom: 0 translational, 1 rotational.
class Constraint2DOF : public Constraint {
public:
    enum DOF { FIRST = 0, SECOND = 1, TRANSLATIONAL = 0, ROTATIONAL = 1 };
    TargetSpeedController* getMotor1D(DOF dof) const;
    RangeController* getRange1D(DOF dof) const;
    LockController* getLock1D(DOF dof) const;
    FrictionController* getFrictionController(DOF dof) const;
    double getAngle(DOF dof) const;
    double getCurrentSpeed(DOF dof) const;

protected:
    using Constraint::Constraint;
};

// Rows: [along normal, cross, main], [around normal], [around cross]; free about main.
class Hinge : public Constraint1DOF {
public:
    ConstraintKind getKind() const override { return ConstraintKind::Hinge; }
    Hinge(RigidBody* b1, Frame* f1, RigidBody* b2, Frame* f2);
};

// Rows: [around normal, cross, main], [along normal], [along cross]; free along main.
class Prismatic : public Constraint1DOF {
public:
    ConstraintKind getKind() const override { return ConstraintKind::Prismatic; }
    Prismatic(RigidBody* b1, Frame* f1, RigidBody* b2, Frame* f2);
};

// Rows: [around normal, cross], [along normal, cross]; free along and about main.
class CylindricalJoint : public Constraint2DOF {
public:
    ConstraintKind getKind() const override { return ConstraintKind::Cylindrical; }
    CylindricalJoint(RigidBody* b1, Frame* f1, RigidBody* b2, Frame* f2);
};

// Rows: [along normal, cross, main], [around normal, cross, main].
class LockJoint : public Constraint {
public:
    ConstraintKind getKind() const override { return ConstraintKind::Lock; }
    LockJoint(RigidBody* b1, Frame* f1, RigidBody* b2, Frame* f2);
};

// Joints with free play in their rows: each row is free within ± its slack and rigid at the
// bounds. Values are kept as given; a slack that is not positive acts as none, an infinite one
// frees the row.
class SlackHingeJoint : public Hinge {
public:
    ConstraintKind getKind() const override { return ConstraintKind::SlackHinge; }
    using Hinge::Hinge;
    // Distances along (normal, cross, main) and the angle about normal and cross.
    void setSlackParameters(const Vec3& distances, double angle);
    Vec3 getSlackDistances() const { return {slack_[0], slack_[1], slack_[2]}; }
};

class SlackLockJoint : public LockJoint {
public:
    ConstraintKind getKind() const override { return ConstraintKind::SlackLock; }
    using LockJoint::LockJoint;
    void setSlackParameters(const Vec3& distances, double angle);
    Vec3 getSlackDistances() const { return {slack_[0], slack_[1], slack_[2]}; }
};

class SlackPrismaticJoint : public Prismatic {
public:
    ConstraintKind getKind() const override { return ConstraintKind::SlackPrismatic; }
    using Prismatic::Prismatic;
    // Distances along (normal, cross) and the angle about all three axes.
    void setSlackParameters(const Vec2& distances, double angle);
    Vec2 getSlackDistances() const { return {slack_[0], slack_[1]}; }
};

class SlackCylindricalJoint : public CylindricalJoint {
public:
    ConstraintKind getKind() const override { return ConstraintKind::SlackCylindrical; }
    using CylindricalJoint::CylindricalJoint;
    void setSlackParameters(const Vec2& distances, double angle);
    Vec2 getSlackDistances() const { return {slack_[0], slack_[1]}; }
};

// A connection between two bodies inside a merged body.
class EdgeInteraction : public Referenced {
public:
    EdgeInteraction(RigidBody* b1, RigidBody* b2) : first_(b1), second_(b2) {}
    RigidBody* getRigidBody(int i) const { return i == 0 ? first_.get() : i == 1 ? second_.get() : nullptr; }

private:
    observer_ptr<RigidBody> first_, second_;
};

// Bodies welded together: in a simulation they move as one rigid body, held in the relative
// placement they have when the simulation first steps with them, and never collide with each
// other.
class MergedBody : public Object {
public:
    class EmptyEdgeInteraction : public EdgeInteraction {
    public:
        using EdgeInteraction::EdgeInteraction;
    };
    // False for null or an edge held already.
    bool add(EdgeInteraction* edge);
    // False for an edge not held. Its bodies move apart from the next step, with the
    // velocities they have.
    bool remove(EdgeInteraction* edge);
    const std::vector<ref_ptr<EdgeInteraction>>& getEdgeInteractions() const { return edges_; }
    kynSDK::Assembly* getAssembly() const { return assembly_.get(); }

private:
    friend class kynSDK::Assembly;
    std::vector<ref_ptr<EdgeInteraction>> edges_;
    observer_ptr<kynSDK::Assembly> assembly_;
};

}  // namespace kyn
