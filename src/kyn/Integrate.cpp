// Integration, semi-implicit Euler: positions move with the velocities the solve found, which
// the bodies keep, and each body turns by the rotation of its angular velocity over the step;
// merged groups place their members, angles count turns, observer frames measure their
// accelerations.
#include <cmath>

#include "Stages.h"

namespace kynSDK::dynamics {

// The frame's placement after the step, moving with the solver body's new velocities.
AffineMatrix4x4 advance(const kyn::Frame& frame, const SolverBody& s, double h)
{
    return advance(frame.getRotate(), s, h);
}

namespace {

// The exact rotation of a turn at rate over the step, |rate|·h about rate (the exponential map),
// the identity for none.
[[gnu::always_inline]] inline Quat exactTurn(const Vec3& rate, double h)
{
    Quat turn;
    const double size = rate.length();
    if (size > 0) {
        const double half = 0.5 * size * h;
        const Vec3 axis = rate * (std::sin(half) / size);
        turn = Quat(axis.x(), axis.y(), axis.z(), std::cos(half));
    }
    return turn;
}

// The body turns by the exact rotation of its step. The first-order update q + h/2·ω⊗q,
// normalised, turns it by 2·atan(|ω|h/2) instead: a wheel at 100 rad/s turned at 83 rad/s at
// h = 1/60, and its hinge's angle fell behind the hinge's speed. turn is set to the step's
// rotation (left alone for a body that does not turn). Inline in both overloads of advance
// (called for every body, twice a step where joints drift).
[[gnu::always_inline]] inline AffineMatrix4x4 turnAndMove(Quat q, const SolverBody& s, double h, Quat& turn)
{
    const Vec3 w = s.w + s.wp;
    if (w.length() > 0) {
        turn = exactTurn(w, h);
        q = (q * turn).normal();
    }
    Vec3 cm = s.cm + (s.v + s.vp) * h;
    return AffineMatrix4x4(q, cm - s.cmOffset * q);
}

}  // namespace

AffineMatrix4x4 advance(Quat q, const SolverBody& s, double h)
{
    Quat turn;
    return turnAndMove(q, s, h, turn);
}

AffineMatrix4x4 advance(Quat q, const SolverBody& s, double h, Quat& turn)
{
    return turnAndMove(q, s, h, turn);
}

// A body of two equal principal moments turning at ω, of momentum L = I₀ω, turns about its own
// axis a at Ω = (1/I_a − 1/I_t)·L·a, and that axis turns about L at |L|/I_t (ω = Ω·a + L/I_t):
// the exact free rotation, both rates constant. So its step is the turn about a by Ω·h, then about
// L by |L|·h/I_t. A thin rod spinning about its axis at 350 rad/s and tumbling at 10 rad/s turned
// by the one rotation of ω·h, 5.8 rad about an axis 1.6° off its own, which swings the axis round
// a narrow cone and back: its tumble stood still, and its end went on down through the rows that
// lifted it (they see the axis turn at linear order, at the tumble's rate). The spin about a moves
// no point of a shape round about it, and L/I_t turns the axis, at the start, at ω's part across it.
// The overlap's move turns such a body after that (its momentum, see endAngularVelocity).
Quat stepTurn(const World& w, int slot, const Vec3& rate, const Vec3& moved)
{
    const World::FreeTurn& free = w.freeTurns[std::size_t(slot)];
    if (!free.symmetric)
        return exactTurn(rate + moved, w.h);
    const Vec3 momentum = free.tensor.mulColumn(rate);
    const double spin = (1 / free.along - 1 / free.across) * momentum.dot(free.axis);
    const Quat turn = Quat(spin * w.h, free.axis) * Quat(momentum.length() * w.h / free.across, momentum);
    return moved == Vec3() ? turn : turn * exactTurn(moved, w.h);
}

// Members of a group sit in their held placement on the root, wherever they were moved to.
void placeMembers(World& w)
{
    for (const Group& group : w.groups) {
        const AffineMatrix4x4 root = w.bodies[group.members.front()]->getFrame()->getMatrix();
        for (std::size_t k = 1; k < group.members.size(); ++k)
            w.bodies[group.members[k]]->getFrame()->setMatrix(group.local[k] * root);
    }
}

void recordObserverVelocities(World& w)
{
    w.observedVelocity.clear();
    w.observedAngular.clear();
    for (const auto& o : w.observers) {
        w.observedVelocity.push_back(o->getVelocity());
        w.observedAngular.push_back(o->getAngularVelocity());
    }
}

namespace {

// A body that reports a half kick keeps the velocities it was given, so that the next step knows
// whether they were changed since.
void noteReported(World& w, const RigidBody& body)
{
    auto kicked = w.halfKicks.find(&body);
    if (kicked != w.halfKicks.end()) {
        kicked->second.reported = body.getVelocity();
        kicked->second.reportedW = body.getAngularVelocity();
    }
}

}  // namespace

namespace {

// The end angular velocity of a rod round about its axis (see endAngularVelocity), of momentum
// `momentum`. Apart from endAngularVelocity, which every body's integration calls.
[[gnu::noinline]] Vec3 rodEndVelocity(const World& w, int slot, const Vec3& momentum)
{
    const SolverBody& s = w.solverBodies[std::size_t(slot)];
    const World::FreeTurn& free = w.freeTurns[std::size_t(slot)];
    // Its free rotation keeps its momentum and energy, and L·a; the overlap's move then turns its
    // axis on, keeping its momentum across the axis and about it, L·a (so its spin: kept in the
    // world, a thin rod's tumble turned off its axis by the move became spin about it at
    // 1/I_a), then scaled to the energy the solve gave it, as endAngularVelocity scales.
    const double along = momentum.dot(free.axis);
    Vec3 axis = stepTurn(w, slot, s.w, Vec3()).rotate(free.axis), kept = momentum;
    if (s.wp != Vec3()) {
        axis = exactTurn(s.wp, w.h).rotate(axis);
        kept += axis * (along - momentum.dot(axis));
    }
    const Vec3 end = kept / free.across + axis * (along * (1 / free.along - 1 / free.across));
    const double solved = momentum.dot(s.invInertia.mulColumn(momentum)), turned = kept.dot(end);
    return turned > 0 ? end * std::sqrt(solved / turned) : end;
}

}  // namespace

// The angular velocity the body ends the step with, the step having turned it by turn. The solve
// works on the velocity the body turns with over the step; a body whose step took the gyroscopic
// term keeps the angular momentum the step leaves it, its own and what torques and rows gave it,
// L = I₀(ω − ω̄ + ω₀) (ω̄ its free rotation's velocity, the inertia the start of the step's, as the
// solve's), with its inertia turned with it, ω₁ = R·I₀⁻¹·Rᵀ·L, scaled to keep the energy
// ½L·I₀⁻¹L the solve gave it (it met the rows' impulses with I₀, and the rebounds count their
// energy so, see energyOffset). The turned inertia keeps that energy only where R is the free
// rotation of L itself; the body turns at the solved velocity, the free rotation of its own
// momentum plus what the rows gave it, and unscaled the rows' impulses changed its energy by
// other than the solve saw: a long box tumbling over the ground at restitution 1 gained 0.50 J of
// its 4.9 J at h = 1/60. The scale keeps L's direction; a free body's is 1 but for rounding.
Vec3 endAngularVelocity(const World& w, int slot, const Quat& turn)
{
    const SolverBody& s = w.solverBodies[std::size_t(slot)];
    const World::FreeTurn& free = w.freeTurns[std::size_t(slot)];
    if (!free.gyroscopic)
        return s.w;
    const Vec3 momentum = free.tensor.mulColumn(s.w - free.turn);
    if (free.symmetric)
        return rodEndVelocity(w, slot, momentum);
    const Vec3 end = turn.rotate(s.invInertia.mulColumn(turn.conj().rotate(momentum)));
    const double solved = momentum.dot(s.invInertia.mulColumn(momentum)), turned = momentum.dot(end);
    return turned > 0 ? end * std::sqrt(solved / turned) : end;
}

namespace {

// A body's placement after the step, turned by stepTurn at the velocity it moves with (the
// solve's and the overlap's move's); turn is set to the step's rotation.
[[gnu::always_inline]] inline AffineMatrix4x4 turnAndMove(const World& w, int slot, Quat q, Quat& turn)
{
    const SolverBody& s = w.solverBodies[std::size_t(slot)];
    if (!w.freeTurns[std::size_t(slot)].symmetric)
        return turnAndMove(q, s, w.h, turn);
    if ((s.w + s.wp).length() > 0) {
        turn = stepTurn(w, slot, s.w, s.wp);
        q = (q * turn).normal();
    }
    return AffineMatrix4x4(q, s.cm + (s.v + s.vp) * w.h - s.cmOffset * q);
}

}  // namespace

// Bodies outside groups; every body's applied forces are spent.
void integrateBodies(World& w)
{
    w.left.resize(w.bodies.size());
    for (std::size_t i = 0; i < w.bodies.size(); ++i) {
        RigidBody& body = *w.bodies[i];
        body.clearForces();
        if (w.groupOf[i] >= 0)
            continue;
        const SolverBody& s = w.solverBodies[w.slotOf[i]];
        // A static body, or a kinematic one without velocity, stays where it is (placed again
        // through its centre of mass, it could only round).
        const BodyKind kind = w.kinds[std::size_t(w.slotOf[i])];
        Quat turn;
        if (!kind.stays())
            body.getFrame()->setMatrix(turnAndMove(w, w.slotOf[i], body.getFrame()->getRotate(), turn));
        if (kind.dynamic()) {
            const Vec3 angular = endAngularVelocity(w, w.slotOf[i], turn);
            body.setVelocity(s.v);
            body.setAngularVelocity(angular);
            noteReported(w, body);
            w.left[i] = {&body, s.v, angular};
        }
    }
}

// Members of a group follow its root rigidly, each moving with the group at its centre.
void integrateGroups(World& w)
{
    std::size_t part = 0;
    for (const Group& group : w.groups) {
        const SolverBody& s = w.solverBodies[w.slotOf[group.members.front()]];
        Quat turn;
        const AffineMatrix4x4 root = turnAndMove(w, w.slotOf[group.members.front()],
                                                 w.bodies[group.members.front()]->getFrame()->getRotate(), turn);
        const Vec3 cm = s.cmOffset * root;
        const Vec3 angular = endAngularVelocity(w, w.slotOf[group.members.front()], turn);
        for (std::size_t k = 0; k < group.members.size(); ++k, ++part) {
            RigidBody& body = *w.bodies[group.members[k]];
            const AffineMatrix4x4 placement = group.local[k] * root;
            body.getFrame()->setMatrix(placement);
            body.setVelocity(s.v + angular.cross(w.groupParts[part].cmOffset * placement - cm));
            body.setAngularVelocity(angular);
            if (k == 0)
                noteReported(w, body);
        }
    }
}

// Rotational angles count the turns their joints make: at the start of the step, which also
// counts those of frames moved since the last step, and at its end.
void updateAngles(World& w)
{
    for (const auto& c : w.constraints)
        if (c)
            for (const auto& angle : c->getAttachmentPair()->getAngles())
                angle->update();
}

void setObserverAccelerations(World& w)
{
    for (std::size_t i = 0; i < w.observers.size(); ++i) {
        kyn::ObserverFrame& o = *w.observers[i];
        o.setAccelerations((o.getVelocity() - w.observedVelocity[i]) / w.h,
                           (o.getAngularVelocity() - w.observedAngular[i]) / w.h);
    }
}

}  // namespace kynSDK::dynamics
