// Solver bodies: mass properties and the velocities each body would reach over the step under
// gravity and its applied forces, before the rows act.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <type_traits>
#include <utility>

#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <BulletCollision/CollisionShapes/btCylinderShape.h>

#include "Stages.h"

namespace kynSDK::dynamics {

namespace {

bool usable(double mass, const Matrix3x3& tensor, const Matrix3x3& inverse)
{
    return positive(mass) && tensor(0, 0) > 0 && tensor.determinant() > 0 &&
           tensor(0, 0) * tensor(1, 1) - tensor(0, 1) * tensor(1, 0) > 0 && std::isfinite(inverse(0, 0)) &&
           std::isfinite(inverse(1, 1)) && std::isfinite(inverse(2, 2));
}

// Whether a and b hold the same bits, compared a word at a time inline (memcmp of the tensor is a
// library call every step for every body).
template <class T>
bool sameBits(const T& a, const T& b)
{
    static_assert(sizeof(T) % sizeof(std::uint64_t) == 0 && std::is_trivially_copyable_v<T>);
    std::uint64_t x[sizeof(T) / sizeof(std::uint64_t)], y[sizeof(T) / sizeof(std::uint64_t)];
    std::memcpy(x, &a, sizeof x);
    std::memcpy(y, &b, sizeof y);
    std::uint64_t differ = 0;
    for (std::size_t i = 0; i < sizeof(T) / sizeof(std::uint64_t); ++i)
        differ |= x[i] ^ y[i];
    return differ == 0;
}

// Whether an inertia tensor t (a body's own, or turned into the world) has two equal principal
// moments (to rounding: 1e-9 of their mean, far below any difference of sizes a body is made
// with), and if so the axis of the third and the moments. The deviator B = t − tr(t)/3 of such a tensor has the eigenvalues (−d, −d, 2d),
// d the cube root of det(B)/2, and B + d = 3d·a·aᵀ. A tensor of three equal moments is not one:
// every axis is principal, and the step's exact rotation of its velocity is its free rotation.
inline bool symmetricTop(const Matrix3x3& t, Vec3& axis, double& across, double& along)
{
    const double mean = (t(0, 0) + t(1, 1) + t(2, 2)) / 3, equal = 1e-9 * mean;
    if (!(std::max({std::abs(t(0, 1)), std::abs(t(0, 2)), std::abs(t(1, 2)), std::abs(t(0, 0) - mean),
                    std::abs(t(1, 1) - mean), std::abs(t(2, 2) - mean)}) > equal))
        return false;  // a ball's: every axis principal (the cheapest test first)
    Matrix3x3 b = t;
    for (int i = 0; i < 3; ++i)
        b(i, i) -= mean;
    const double d = std::cbrt(b.determinant() / 2);
    if (!(std::abs(d) > equal))
        return false;
    int j = 0;
    for (int i = 0; i < 3; ++i) {
        b(i, i) += d;
        if (std::abs(b(i, i)) > std::abs(b(j, j)))
            j = i;
    }
    const Vec3 a = Vec3(b(0, j), b(1, j), b(2, j)).normal();
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k)
            if (!(std::abs(b(i, k) - 3 * d * a[i] * a[k]) <= equal))
                return false;
    axis = a;
    across = mean - d;
    along = mean + 2 * d;
    return true;
}

// The tensor's inverse and whether the two are usable with the mass, taken from kept when it
// holds them for the same bits of tensor and mass.
bool inverseOf(double mass, const Matrix3x3& tensor, Matrix3x3& inverse, World::KeptInverse* kept)
{
    if (kept && kept->valid && sameBits(kept->mass, mass) && sameBits(kept->tensor, tensor)) {
        inverse = kept->inverse;
        return kept->usable;
    }
    inverse = tensor.inverse();
    const bool ok = usable(mass, tensor, inverse);
    if (kept) {
        Vec3 axis;
        double across = 0, along = 0;
        const bool rod = symmetricTop(tensor, axis, across, along) && along < across;
        *kept = {true, ok, mass, tensor, inverse, rod};
    }
    return ok;
}

// Whether m's elements off the diagonal are all 0 (either sign): the bits of each but the sign,
// or'ed, without a branch for each.
bool diagonal(const Matrix3x3& m)
{
    std::uint64_t rest = 0;
    for (const auto& [i, j] : {std::pair{0, 1}, {0, 2}, {1, 0}, {1, 2}, {2, 0}, {2, 1}}) {
        const double e = m(i, j);
        std::uint64_t bits;
        std::memcpy(&bits, &e, sizeof bits);
        rest |= bits << 1;
    }
    return rest == 0;
}

// r.transpose() · m · r by the same operations, but where m is diagonal (a body's tensor about
// its principal axes, most often): the first product's terms of m's zeros, which add nothing to
// a sum that starts at +0, are left out.
Matrix3x3 turned(const Matrix3x3& r, const Matrix3x3& m)
{
    if (!diagonal(m))
        return r.transpose() * m * r;
    Matrix3x3 left;
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k)
            left(i, k) = 0.0 + r(k, i) * m(k, k);
    return left * r;
}

// turned(r, a) and turned(r, b) together, by the same operations: where both are diagonal (a
// tensor about its principal axes and its inverse) one pass reads r for both.
void turnedPair(const Matrix3x3& r, const Matrix3x3& a, const Matrix3x3& b, Matrix3x3& ra, Matrix3x3& rb)
{
    if (!diagonal(a) || !diagonal(b)) {
        ra = turned(r, a);
        rb = turned(r, b);
        return;
    }
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double sa = 0, sb = 0;
            for (int k = 0; k < 3; ++k) {
                sa += (0.0 + r(k, i) * a(k, k)) * r(k, j);
                sb += (0.0 + r(k, i) * b(k, k)) * r(k, j);
            }
            ra(i, j) = sa;
            rb(i, j) = sb;
        }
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
        turnedPair(r, tensor, inverse, in.tensor, in.inverse);
    else
        in.inverse = turned(r, inverse);
    return in;
}

Matrix3x3 skew(const Vec3& a)
{
    return Matrix3x3(0, -a.z(), a.y(), a.z(), 0, -a.x(), -a.y(), a.x(), 0);
}

// Whether every shape the body in `slot` collides with is round about the line through `cm`
// along `axis` (to rounding): a sphere centred on it, a cylinder or capsule whose own axis it is.
// A turn about that line then moves no point of its surface.
bool roundAbout(World& w, int slot, const Vec3& cm, const Vec3& axis)
{
    // Once a step, where a body first asks: the entries grouped by their solver body (counted,
    // then placed), so that each body reads its own alone.
    auto& start = w.slotEntryStart;
    if (start.empty()) {
        start.assign(w.solverBodies.size() + 1, 0);
        std::vector<int>& slots = w.entrySlots;
        slots.resize(w.entries.size());
        for (std::size_t i = 0; i < w.entries.size(); ++i) {
            const Entry* e = w.entries[i].get();
            slots[i] = e && e->body && e->inWorld && e->object ? w.solverIndex(e->body) : -1;
            if (slots[i] >= 0)
                ++start[std::size_t(slots[i]) + 1];
        }
        for (std::size_t k = 1; k < start.size(); ++k)
            start[k] += start[k - 1];
        std::vector<int> next(start.begin(), start.end() - 1);
        w.slotEntries.resize(std::size_t(start.back()));
        for (std::size_t i = 0; i < slots.size(); ++i)
            if (slots[i] >= 0)
                w.slotEntries[std::size_t(next[std::size_t(slots[i])]++)] = int(i);
    }
    for (int k = start[std::size_t(slot)]; k < start[std::size_t(slot) + 1]; ++k) {
        const std::size_t i = std::size_t(w.slotEntries[std::size_t(k)]);
        const btCollisionObject& object = *w.entries[i]->object;
        const btCollisionShape& shape = *object.getCollisionShape();
        const int type = shape.getShapeType();
        const btTransform& placed = object.getWorldTransform();
        const Vec3 centre = fromBt(placed.getOrigin()) - cm;
        const double rounding = 1e-9 * (w.entries[i]->reach + fromBt(placed.getOrigin()).length());
        if (type == CYLINDER_SHAPE_PROXYTYPE || type == CAPSULE_SHAPE_PROXYTYPE) {
            const int up = type == CAPSULE_SHAPE_PROXYTYPE ? static_cast<const btCapsuleShape&>(shape).getUpAxis()
                                                           : static_cast<const btCylinderShape&>(shape).getUpAxis();
            if (!(fromBt(placed.getBasis().getColumn(up)).cross(axis).length() <= 1e-9))
                return false;
        } else if (type != SPHERE_SHAPE_PROXYTYPE) {
            return false;
        }
        if (!(centre.cross(axis).length() <= rounding))
            return false;
    }
    return true;
}

// Whether the body in `slot`, of world inertia tensor `tensor`, is a rod round about its axis
// (two equal moments, the third the smallest, its shapes round about it), which its free rotation
// then turns exactly (stepTurn, Integrate.cpp); if so its step is set up so. Apart from freeTurn,
// which every body's set-up calls, to keep that short.
[[gnu::noinline]] bool turnsAsRod(World& w, int slot, const Matrix3x3& tensor)
{
    World::FreeTurn& free = w.freeTurns[std::size_t(slot)];
    if (!symmetricTop(tensor, free.axis, free.across, free.along) || !(free.along < free.across) ||
        !roundAbout(w, slot, w.solverBodies[std::size_t(slot)].cm, free.axis))
        return false;
    free.gyroscopic = free.symmetric = true;
    free.tensor = tensor;
    free.turn = Vec3();
    return true;
}

// The angular velocity a step of free rotation turns a body with, from ω₀, of world inertia
// tensor I and its inverse A at the start of the step. The body keeps its angular momentum
// L = Iω₀ in the world and its energy ½L·AL: the step is the midpoint rule on its angular
// momentum in its own axes (Euler's equations), which keeps both exactly. In the world at the
// start of the step the mean X of that momentum at the start and at the end solves
//     X = L + k·X × AX,
// and the body turns about AX by 2·atan(k·|AX|); k = tan(|ω₀|h/2)/|ω₀| makes that |ω₀|h for a
// body turning about a principal axis (X = L), whose step stays the exact rotation of its
// velocity (the body's tumbling in its own axes then runs fast by tan(x)/x, x = |ω₀|h/2: 0.2 %
// at 10 rad/s and h = 1/60). Where Newton's method on X does not converge (a step of a large
// part of a turn) the step turns the body at ω₀.
// Before, one implicit Euler step on I(ω₁ − ω₀) + h·ω₁ × Iω₁ = 0 with the inertia at the start
// took energy from every tumble, and since the inertia turns within the step, momentum too: a
// box turning over about its middle axis lost 5.5 % of its energy in 20 s at h = 1/1000 and
// 54 % at 1/60, and a fast top on a frictionless floor fell.
//
// Two kinds of body keep the one implicit Euler step the layer took before,
// I(ω₁ − ω₀) + h·ω₁ × Iω₁ = 0 by one Newton step, and report the velocity the solve finds:
// - bodies a joint holds (BodyKind::jointed): their rows hold the velocity the solve finds
//   (brought onto the rows where the step ends), which the momentum's end velocity would leave by
//   what the free rotation turns them with and the rows take away; a link thin about one axis
//   turns fast about it when free (a double pendulum's lower rod read 12 J more than its 20 J of
//   motion at 1/60);
// - bodies whose gyroscopic term changes their velocity over the step by no more than rounding
//   (turning about a principal axis but for the rounding of placement and velocity: wheels,
//   rolling bodies), where the two steps differ by rounding alone.
// Both move as before to the bit.
Vec3 freeTurn(World& w, int slot, const Matrix3x3& tensor, const Matrix3x3& inverse, const Vec3& w0)
{
    World::FreeTurn& free = w.freeTurns[std::size_t(slot)];
    // A body's own tensor tells once whether it may be a rod (a merged group's is made each step).
    const World::KeptInverse& kept = w.keptInverses[std::size_t(slot)];
    if (!w.kinds[std::size_t(slot)].jointed && (!kept.valid || kept.rod) && turnsAsRod(w, slot, tensor))
        return w0;
    const Vec3 momentum = tensor.mulColumn(w0);
    const Vec3 gyroscopic = w0.cross(momentum) * w.h;
    if (!(inverse.mulColumn(gyroscopic).length2() > 1e-28 * w0.length2()) || w.kinds[std::size_t(slot)].jointed) {
        if (gyroscopic == Vec3())
            return w0;
        const Matrix3x3 jacobian = tensor + (skew(w0) * tensor + skew(momentum) * -1.0) * w.h;
        const Vec3 w1 = w0 - jacobian.inverse().mulColumn(gyroscopic);
        return std::isfinite(w1.length2()) ? w1 : w0;
    }
    const double rate = w0.length(), half = 0.5 * rate * w.h, k = std::tan(half) / rate;
    Vec3 x = momentum;
    bool converged = false;
    for (int i = 0; i < 16 && !converged; ++i) {
        const Vec3 ax = inverse.mulColumn(x);
        const Vec3 residual = x - momentum - x.cross(ax) * k;
        const Matrix3x3 jacobian = Matrix3x3() + skew(ax * k) + skew(x * -k) * inverse;
        const Vec3 step = jacobian.inverse().mulColumn(residual);
        if (step == Vec3() && residual != Vec3())
            return w0;  // singular
        x = x - step;
        converged = step.length2() <= 1e-28 * x.length2();
    }
    const Vec3 axis = inverse.mulColumn(x);
    const double size = axis.length();
    double angle = 2 * std::atan(k * size);
    if (half > 0.5 * std::numbers::pi)  // more than half a turn: the rotation's angle past π
        angle += 2 * std::numbers::pi * std::round((2 * half - angle) / (2 * std::numbers::pi));
    const Vec3 turn = axis * (angle / (size * w.h));
    if (!converged || !std::isfinite(turn.length2()))
        return w0;
    free.gyroscopic = true;
    free.tensor = tensor;
    free.turn = turn - w0;
    return turn;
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
    s.w = freeTurn(w, slot, in.tensor, s.invInertia, s.w0) + w.applied[slot][1] * w.h;
}

void setUpBody(World& w, RigidBody& body, int slot, const Vec3& gravity)
{
    SolverBody& s = w.solverBodies[std::size_t(slot)];
    BodyKind& kind = w.kinds[std::size_t(slot)];
    if (body.getMotionControl() != RigidBody::DYNAMICS) {
        s.cmOffset = body.getCmFrame()->getLocalTranslate();
        s.cm = s.cmOffset * body.getFrame()->getMatrix();
    }
    switch (body.getMotionControl()) {
    case RigidBody::STATIC:
        kind.motion = BodyKind::Static;
        break;
    case RigidBody::KINEMATICS:
        s.v = s.v0 = body.getVelocity();
        s.w = s.w0 = body.getAngularVelocity();
        kind.motion = s.v == Vec3() && s.w == Vec3() ? BodyKind::KinematicAtRest : BodyKind::Kinematic;
        break;
    default:
        kind.motion = BodyKind::Dynamic;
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
    w.kinds[std::size_t(slot)].motion = BodyKind::Dynamic;
    s.cm = cm;
    s.cmOffset = cm * root.getFrame()->getMatrix().inverse();
    s.invMass = 1 / mass;
    s.invInertia = tensor.inverse();
    s.v0 = momentum / mass;
    s.w0 = s.invInertia.mulColumn(angular);
    takeBackHalfKick(w, root, s);
    w.applied[slot] = {gravity + force / mass, s.invInertia.mulColumn(torque)};
    s.v = s.v0 + w.applied[slot][0] * w.h;
    s.w = freeTurn(w, slot, tensor, s.invInertia, s.w0) + w.applied[slot][1] * w.h;
}

}  // namespace

void setUpSolverBodies(World& w, const Vec3& gravity)
{
    w.solverBodies.assign(w.solverCount + 1, SolverBody());  // the last one stands for the world
    w.worldIndex = w.solverCount;
    w.applied.assign(w.solverBodies.size(), {Vec3(), Vec3()});
    // Each body's kind: the joints first, which the free rotation of its set-up reads (the
    // world, and a body nothing sets up, stay Static).
    w.kinds.assign(w.solverBodies.size(), BodyKind());
    markJointedBodies(w);
    // Only the flags: a body's tensor and turn are read where its step sets gyroscopic.
    w.freeTurns.resize(w.solverBodies.size());
    for (World::FreeTurn& free : w.freeTurns)
        free.gyroscopic = free.symmetric = false;
    w.keptInverses.resize(w.solverBodies.size());
    w.slotEntryStart.clear();
    for (std::size_t i = 0; i < w.bodies.size(); ++i)
        if (w.groupOf[i] < 0)
            setUpBody(w, *w.bodies[i], w.slotOf[i], gravity);
}

void setUpGroups(World& w, const Vec3& gravity)
{
    w.groupParts.clear();
    for (const Group& group : w.groups)
        setUpGroup(w, group, gravity);
    w.halfKicks.clear();  // every body has taken back its part
}

}  // namespace kynSDK::dynamics
