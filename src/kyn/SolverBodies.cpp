// Solver bodies: mass properties and the velocities each body would reach over the step under
// gravity and its applied forces, before the rows act.
#include <cstring>

#include "Stages.h"

namespace kynSDK::dynamics {

namespace {

bool usable(double mass, const Matrix3x3& tensor, const Matrix3x3& inverse)
{
    return positive(mass) && tensor(0, 0) > 0 && tensor.determinant() > 0 &&
           tensor(0, 0) * tensor(1, 1) - tensor(0, 1) * tensor(1, 0) > 0 && std::isfinite(inverse(0, 0)) &&
           std::isfinite(inverse(1, 1)) && std::isfinite(inverse(2, 2));
}

// The tensor's inverse and whether the two are usable with the mass, taken from kept when it
// holds them for the same bits of tensor and mass.
bool inverseOf(double mass, const Matrix3x3& tensor, Matrix3x3& inverse, World::KeptInverse* kept)
{
    if (kept && kept->valid && std::memcmp(&kept->mass, &mass, sizeof mass) == 0 &&
        std::memcmp(&kept->tensor, &tensor, sizeof tensor) == 0) {
        inverse = kept->inverse;
        return kept->usable;
    }
    inverse = tensor.inverse();
    const bool ok = usable(mass, tensor, inverse);
    if (kept)
        *kept = {true, ok, mass, tensor, inverse};
    return ok;
}

// Mass, centre of mass and world inertia of a dynamic body, made usable; kept, when given, is
// the body's slot's KeptInverse.
Inertial inertialOf(World& w, RigidBody& body, bool withTensor, World::KeptInverse* kept = nullptr)
{
    RigidBody::Effective effective = body.getEffectiveMassProperties();
    AffineMatrix4x4 placement = body.getFrame()->getMatrix();
    Inertial in;
    in.cmOffset = effective.cmOffset;
    in.cm = in.cmOffset * placement;
    in.mass = effective.mass;
    Matrix3x3 tensor = effective.tensor.getMatrix();
    Matrix3x3 inverse;
    if (!inverseOf(in.mass, tensor, inverse, kept)) {
        w.warnOnce(&body, "Body '" + body.getName().str() +
                              "' has no positive finite mass and inertia; it moves with mass 1 and unit inertia");
        in.mass = 1;
        tensor = inverse = Matrix3x3();
    }
    Matrix3x3 r = (effective.cmRotation * placement.getRotate()).toMatrix();  // rows: the tensor's axes in world
    if (withTensor)
        in.tensor = r.transpose() * tensor * r;
    in.inverse = r.transpose() * inverse * r;
    return in;
}

// The angular velocity after a step of free rotation: one Newton step on
// I(ω₁ − ω₀) + h·ω₁ × Iω₁ = 0 from ω₀, with I the world inertia tensor. Taking the gyroscopic
// term implicitly makes torque-free bodies tumble as they should and keeps them stable at large
// steps.
Vec3 gyroscopic(const Matrix3x3& inertia, const Vec3& w0, double h)
{
    if (!(w0.length2() > 0))
        return w0;
    const Vec3 momentum = inertia.mulColumn(w0);
    auto skew = [](const Vec3& a) { return Matrix3x3(0, -a.z(), a.y(), a.z(), 0, -a.x(), -a.y(), a.x(), 0); };
    const Matrix3x3 jacobian = inertia + (skew(w0) * inertia + skew(momentum) * -1.0) * h;
    const Vec3 w1 = w0 - jacobian.inverse().mulColumn(w0.cross(momentum) * h);
    return std::isfinite(w1.length2()) ? w1 : w0;
}

// The half of the last step's acceleration reported ahead of the motion is taken back while the
// body (a group's first member) still has the velocities it reported.
void takeBackHalfKick(const World& w, const RigidBody& body, SolverBody& s)
{
    auto kicked = w.halfKicks.find(&body);
    if (kicked != w.halfKicks.end() && kicked->second.reported == body.getVelocity() &&
        kicked->second.reportedW == body.getAngularVelocity()) {
        s.v0 -= kicked->second.v;
        s.w0 -= kicked->second.w;
    }
}

void setUpDynamic(World& w, RigidBody& body, SolverBody& s, const Vec3& gravity)
{
    const int slot = static_cast<int>(&s - w.solverBodies.data());
    const Inertial in = inertialOf(w, body, true, &w.keptInverses[std::size_t(slot)]);
    s.cmOffset = in.cmOffset;
    s.cm = in.cm;
    s.invMass = 1 / in.mass;
    s.invInertia = in.inverse;
    s.v0 = body.getVelocity();
    s.w0 = body.getAngularVelocity();
    takeBackHalfKick(w, body, s);
    w.applied[slot] = {gravity + body.getForce() / in.mass, s.invInertia.mulColumn(body.getTorque())};
    s.v = s.v0 + w.applied[slot][0] * w.h;
    s.w = gyroscopic(in.tensor, s.w0, w.h) + w.applied[slot][1] * w.h;
}

void setUpBody(World& w, RigidBody& body, SolverBody& s, const Vec3& gravity)
{
    if (body.getMotionControl() != RigidBody::DYNAMICS) {
        s.cmOffset = body.getCmFrame()->getLocalTranslate();
        s.cm = s.cmOffset * body.getFrame()->getMatrix();
    }
    switch (body.getMotionControl()) {
    case RigidBody::STATIC:
        break;
    case RigidBody::KINEMATICS:
        s.v = s.v0 = body.getVelocity();
        s.w = s.w0 = body.getAngularVelocity();
        break;
    default:
        setUpDynamic(w, body, s, gravity);
    }
}

// The inertia of a point mass at offset d, per unit mass.
Matrix3x3 shiftOf(const Vec3& d)
{
    return Matrix3x3(d.y() * d.y() + d.z() * d.z(), -d.x() * d.y(), -d.x() * d.z(), -d.x() * d.y(),
                     d.x() * d.x() + d.z() * d.z(), -d.y() * d.z(), -d.x() * d.z(), -d.y() * d.z(),
                     d.x() * d.x() + d.y() * d.y());
}

// A member of a group: one without mass (a link welded to a massive one, as a description's
// massless links are) adds nothing to the group, where alone it would move with mass 1.
Inertial memberInertial(World& w, RigidBody& body)
{
    const RigidBody::Effective effective = body.getEffectiveMassProperties();
    if (effective.mass != 0)
        return inertialOf(w, body, true);
    Inertial in;
    in.cmOffset = effective.cmOffset;
    in.cm = in.cmOffset * body.getFrame()->getMatrix();
    in.mass = 0;
    in.tensor = in.inverse = Matrix3x3(0, 0, 0, 0, 0, 0, 0, 0, 0);
    return in;
}

// A group is one body: the parts' masses, centres and tensors combined, and their momenta,
// forces and torques summed about the common centre.
void setUpGroup(World& w, const Group& group, const Vec3& gravity)
{
    auto& parts = w.groupParts;
    const std::size_t first = parts.size();
    double mass = 0;
    Vec3 moment;
    for (int member : group.members) {
        parts.push_back(memberInertial(w, *w.bodies[member]));
        mass += parts.back().mass;
        moment += parts.back().cm * parts.back().mass;
    }
    if (!(mass > 0)) {
        // Every member without mass: the group moves as one body of mass 1 and unit inertia.
        w.warnOnce(&w.groups, "A merged body has no positive mass; it moves with mass 1 and unit inertia");
        parts[first].mass = mass = 1;
        parts[first].tensor = parts[first].inverse = Matrix3x3();
        moment = parts[first].cm;
    }
    const Vec3 cm = moment / mass;
    Matrix3x3 tensor(0, 0, 0, 0, 0, 0, 0, 0, 0);
    Vec3 momentum, angular, force, torque;
    for (std::size_t k = 0; k < group.members.size(); ++k) {
        const RigidBody& body = *w.bodies[group.members[k]];
        const Inertial& part = parts[first + k];
        const Vec3 d = part.cm - cm;
        tensor = tensor + part.tensor + shiftOf(d) * part.mass;
        momentum += body.getVelocity() * part.mass;
        angular += part.tensor.mulColumn(body.getAngularVelocity()) + d.cross(body.getVelocity() * part.mass);
        force += body.getForce();
        torque += body.getTorque() + d.cross(body.getForce());
    }
    const RigidBody& root = *w.bodies[group.members.front()];
    const int slot = w.slotOf[group.members.front()];
    SolverBody& s = w.solverBodies[slot];
    s.cm = cm;
    s.cmOffset = cm * root.getFrame()->getMatrix().inverse();
    s.invMass = 1 / mass;
    s.invInertia = tensor.inverse();
    s.v0 = momentum / mass;
    s.w0 = s.invInertia.mulColumn(angular);
    takeBackHalfKick(w, root, s);
    w.applied[slot] = {gravity + force / mass, s.invInertia.mulColumn(torque)};
    s.v = s.v0 + w.applied[slot][0] * w.h;
    s.w = gyroscopic(tensor, s.w0, w.h) + w.applied[slot][1] * w.h;
}

}  // namespace

void setUpSolverBodies(World& w, const Vec3& gravity)
{
    w.solverBodies.assign(w.solverCount + 1, SolverBody());  // the last one stands for the world
    w.worldIndex = w.solverCount;
    w.applied.assign(w.solverBodies.size(), {Vec3(), Vec3()});
    w.keptInverses.resize(w.solverBodies.size());
    for (std::size_t i = 0; i < w.bodies.size(); ++i)
        if (w.groupOf[i] < 0)
            setUpBody(w, *w.bodies[i], w.solverBodies[w.slotOf[i]], gravity);
}

void setUpGroups(World& w, const Vec3& gravity)
{
    w.groupParts.clear();
    for (const Group& group : w.groups)
        setUpGroup(w, group, gravity);
    w.halfKicks.clear();  // every body has taken back its part
}

}  // namespace kynSDK::dynamics
