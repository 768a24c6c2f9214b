// Joint drift: the rows are linearised at the start of the step, so a turning link's attachment
// point would move on the tangent, not on its circle, and its joint would open by about ω²·r·h²
// a step. Here the joints' exact rows are held at position level where the step ends: passes
// change the velocities (and the rows' impulses) until every row ends where its model
// c·F = −(g + (h + τ)·v) puts it.
// - First along the rows' directions of the start of the step, with the solve's factorisation:
//   the forces then act along the directions the solve used, and a swinging chain keeps its
//   energy (the velocities move each body along the chord of its motion, as SHAKE does).
// - Where that leaves a joint more than endTolerance from its model (links turning a large part
//   of a radian a step), the passes start again from the solve's velocities with the rows
//   linearised where the step ends (Gauss–Newton, one factorisation a pass). Robust at any
//   turn, these passes damp: forces across the end directions take a little of the motion.
// A pass that leaves the joints farther from their model is undone.
//
// The chord velocities have a part across the rows where the step ends (a pendulum's points
// towards the axis): kept, it is kinetic energy the joints do not allow, and a whipping chain
// would hold more energy than it was released with until the next step's rows take it away. So
// once the motion is fixed, the velocities the bodies keep are brought onto the rows at the
// step's end (projectJointVelocities); the motion stays as found.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>

#include "ListUtil.h"
#include "Stages.h"

namespace kynSDK::dynamics {

namespace {

// Passes along the directions of the start of the step; each shrinks the drift by about the
// angle the bodies turn in a step.
constexpr int startPasses = 2;
// Joints left farther than this from their model (m, or rad for rotation rows) are held along
// their directions where the step ends instead.
constexpr double endTolerance = 1e-5;
// Passes along the end directions at most: each is a factorisation of the joint blocks. Most
// steps that need them take one or two; the tip of a long chain whipping at 1/60 s may take ten.
constexpr int endPasses = 12;
// Tries of a pass's change, halved after each that does not bring the joints closer.
constexpr int halvings = 3;
// Joints within this of their model take no further pass.
constexpr double tolerance = 1e-9;

// A row of a rotation block: the frame's X, Y or Z axis in world (row-vector convention).
Vec3 axisOf(const AffineMatrix4x4& m, int axis) { return {m(axis, 0), m(axis, 1), m(axis, 2)}; }

// Where the bodies' current velocities take them: each carrier's motion over the step (start
// placement to end placement, in world) and solver bodies with the centre of mass and inverse
// inertia they have there. A body that stays where it is (BodyKind::stays: static, or kinematic
// at rest, and the world) has no motion: it is left out of its end placement, where the product
// with its placement's inverse would only round.
void endState(const World& w, std::vector<AffineMatrix4x4>& motion, std::vector<SolverBody>& end)
{
    const double h = w.h;
    motion.assign(w.solverBodies.size(), AffineMatrix4x4());
    for (std::size_t i = 0; i < w.carrier.size(); ++i) {
        if (w.kinds[i].stays())
            continue;  // its motion is none, its end entry its own
        const SolverBody& s = w.solverBodies[i];
        motion[i] = affineProduct(w.drift.placements[i][1], advance(w.drift.rotations[i], s, h));
        end[i].cm = s.cm + (s.v + s.vp) * h;
        // Row-vector rotation R: world directions turn as u·R, so the inverse inertia becomes
        // Rᵀ·I⁻¹·R in column form.
        const Matrix3x3 r = motion[i].get3x3();
        end[i].invInertia = r.transpose() * s.invInertia * r;
    }
}

// Each exact row's miss (where the motion takes it less where its model puts it); the largest.
// Each row's axis and its joint's first attachment point where the motion takes them are kept
// for takeEndDirections.
double measure(World& w, const std::vector<AffineMatrix4x4>& motion, std::vector<double>& miss)
{
    const double h = w.h;
    double largest = 0;
    const kyn::Constraint* joint = nullptr;
    AffineMatrix4x4 m1, m2;
    Vec3 axes[3], tilt, twist, apart;  // the joint's second frame's axes, its rotation errors, its offset
    miss.assign(w.direct.size(), 0.0);
    w.drift.axes.resize(std::size_t(w.direct.size()));
    w.drift.points.resize(std::size_t(w.direct.size()));
    for (int i = 0; i < w.direct.size(); ++i) {
        const World::DirectRow& row = w.directRows[i];
        if (!row.joint || !w.direct.exact(i))
            continue;  // swept rows do not meet their targets exactly: there is no drift to take
        const int a = w.direct.bodyA(i), b = w.direct.bodyB(i);
        if (row.joint != joint) {
            joint = row.joint;
            const auto& placed = w.jointPlacements[row.placement];
            m1 = w.kinds[a].stays() ? placed[0] : affineProduct(placed[0], motion[a]);
            m2 = w.kinds[b].stays() ? placed[1] : affineProduct(placed[1], motion[b]);
            for (int k = 0; k < 3; ++k)
                axes[k] = axisOf(m2, k);
            // As rowError and rotationErrorOf take them, once for the joint.
            tilt = axes[2].cross(axisOf(m1, 2));
            twist = row.holdsTwist ? rotationErrorOf(m1, m2, true) : Vec3();
            apart = m1.getTranslate() - m2.getTranslate();
        }
        const auto& spec = joint->getRowAxes()[row.index];
        const Vec3& axis = axes[spec.axis];
        const double ahead = spec.rotational ? (row.holdsTwist ? twist : tilt).dot(axis) : apart.dot(axis);
        const double modelled = row.error + h * (row.target - w.direct.rowSigma(i) * w.direct.impulse(i));
        const double m = ahead - modelled;
        // The velocity the row misses by (as the solve measures it): its target less the drift
        // per step, less its velocity and compliance term.
        const double velocity = w.direct.rowVelocity(i, w.solverBodies);
        const double drift = ahead - row.error - h * velocity;
        miss[i] = std::isfinite(drift)
                      ? row.target - drift / h - velocity - w.direct.rowSigma(i) * w.direct.impulse(i)
                      : 0.0;
        largest = std::max(largest, std::isfinite(m) ? std::abs(m) : std::numeric_limits<double>::infinity());
        w.drift.axes[std::size_t(i)] = axis;
        w.drift.points[std::size_t(i)] = m1.getTranslate();
    }
    return largest;
}

// A body turns over the step by the rotation θ = ω·h (world axes, applied after its start
// placement). A change δω of its angular velocity turns its end placement further by
// J(θ)·δω·h, J the left Jacobian of the rotation (δω along θ adds as it is, across it less and
// turned about θ: by sin t/t and (1 − cos t)/t at t = |θ|). So a row whose end placement moves
// with u·φ for a turn φ of the body moves with (Jᵀu)·δω·h, Jᵀu = u − a·θ×u + b·θ×(θ×u). These
// are a = (1 − cos t)/t² and b = (t − sin t)/t³.
std::array<double, 2> turnTerms(const Vec3& theta)
{
    const double t2 = theta.length2();
    if (t2 < 1e-8)  // the series, where the closed forms cancel
        return {0.5 - t2 / 24, 1.0 / 6 - t2 / 120};
    const double t = std::sqrt(t2);
    return {(1 - std::cos(t)) / t2, (t - std::sin(t)) / (t2 * t)};
}

Vec3 alongTurn(const Vec3& theta, const std::array<double, 2>& terms, const Vec3& u)
{
    const Vec3 across = theta.cross(u);
    return u - across * terms[0] + theta.cross(across) * terms[1];
}

// Each exact row takes its direction at the end placements of the last measure (whose motion
// gave end). alongStep: the direction of the row's end error against the bodies' velocities,
// for the passes (a body's turn over the step is the exact rotation of its angular velocity,
// see alongTurn); otherwise its plain direction there, for the velocities the bodies keep.
void takeEndDirections(World& w, const std::vector<SolverBody>& end, bool alongStep)
{
    std::vector<std::array<double, 2>>& terms = w.drift.turnTerms;
    if (alongStep) {
        terms.resize(w.solverBodies.size());
        for (std::size_t i = 0; i < terms.size(); ++i)
            terms[i] = turnTerms((w.solverBodies[i].w + w.solverBodies[i].wp) * w.h);
    }
    for (int i = 0; i < w.direct.size(); ++i) {
        const World::DirectRow& row = w.directRows[i];
        if (!row.joint || !w.direct.exact(i))
            continue;
        const int a = w.direct.bodyA(i), b = w.direct.bodyB(i);
        const Vec3& axis = w.drift.axes[std::size_t(i)];
        Direction& dir = w.direct.directionToSet(i);
        if (row.joint->getRowAxes()[row.index].rotational) {
            dir.setupAngular(axis, end[a], end[b]);
        } else {
            const Vec3& p1 = w.drift.points[std::size_t(i)];
            const Vec3 ra = a == w.worldIndex ? Vec3() : p1 - end[a].cm;
            const Vec3 rb = b == w.worldIndex ? Vec3() : p1 - end[b].cm;
            dir.setup(axis, end[a], end[b], ra, rb);
        }
        if (!alongStep)
            continue;
        const SolverBody &sa = w.solverBodies[std::size_t(a)], &sb = w.solverBodies[std::size_t(b)];
        dir.angA = alongTurn((sa.w + sa.wp) * w.h, terms[std::size_t(a)], dir.angA);
        dir.angB = alongTurn((sb.w + sb.wp) * w.h, terms[std::size_t(b)], dir.angB);
        dir.turnA = end[a].invInertia.mulColumn(dir.angA);
        dir.turnB = end[b].invInertia.mulColumn(dir.angB);
        dir.k = dir.response(dir);
        dir.invK = dir.k > 0 ? 1 / dir.k : 0;
    }
}

// One Gauss–Newton pass: the rows' misses taken away with the factorisation the solver holds;
// undone when it leaves the joints farther from their model. Returns the largest miss after it.
double pass(World& w, std::vector<AffineMatrix4x4>& motion, std::vector<SolverBody>& end,
            std::vector<double>& miss, double largest)
{
    // Misses the solver leaves alone (every block's within its tolerance) change nothing: the
    // joints stay where they are, as measured.
    if (!w.direct.correctionActs(miss))
        return largest;
    std::vector<double>& rhs = w.drift.rhs;
    rhs = miss;
    std::vector<SolverBody>& before = w.drift.before;
    before = w.solverBodies;
    std::vector<double>& impulses = w.drift.impulses;
    w.direct.impulses(impulses);
    // The full change first, then shorter ones: at large turns a step the linear model
    // overshoots.
    for (int k = 0; k < halvings; ++k) {
        if (!w.direct.solveCorrection(rhs, w.solverBodies))
            return largest;
        endState(w, motion, end);
        const double after = measure(w, motion, miss);
        if (after < largest)
            return after;
        w.solverBodies = before;
        w.direct.setImpulses(impulses);
        for (double& r : rhs)
            r *= 0.5;
    }
    endState(w, motion, end);
    return measure(w, motion, miss);
}

}  // namespace

void correctJointDrift(World& w)
{
    w.jointsRelinearised = false;
    if (w.direct.size() == 0)
        return;
    w.drift.placements.resize(w.carrier.size());
    w.drift.rotations.resize(w.carrier.size());
    for (std::size_t i = 0; i < w.carrier.size(); ++i) {
        if (w.kinds[i].stays())
            continue;
        w.drift.placements[i][0] = w.carrier[i]->getMatrix();
        w.drift.placements[i][1] = w.drift.placements[i][0].inverse();
        w.drift.rotations[i] = w.drift.placements[i][0].getRotate();
    }
    std::vector<AffineMatrix4x4>& motion = w.drift.motion;
    std::vector<SolverBody>& end = w.drift.end;
    end = w.solverBodies;  // the world's and the unmoved bodies' entries stay as they are
    std::vector<double>& miss = w.drift.miss;
    endState(w, motion, end);
    double largest = measure(w, motion, miss);
    // First along the rows' directions at the start of the step, with the solve's own
    // factorisation: where these passes meet the model, the step keeps a swinging chain's energy.
    // Misses the solver leaves alone take no pass (the solve's state is then what is kept).
    const bool passes = largest > 0 && w.direct.correctionActs(miss);
    std::vector<SolverBody>& solved = w.drift.solved;
    std::vector<double>& solvedImpulses = w.drift.solvedImpulses;
    if (passes) {
        solved = w.solverBodies;
        w.direct.impulses(solvedImpulses);
    }
    for (int k = 0; k < startPasses && passes && largest > 0; ++k) {
        const double after = pass(w, motion, end, miss, largest);
        if (!(after < largest))
            break;
        largest = after;
    }
    if (largest > endTolerance) {
        // Links turning fast: the start directions no longer follow the motion. From the solve's
        // velocities again, the rows are linearised where the step ends, again after each pass.
        if (passes) {
            w.solverBodies = solved;
            w.direct.setImpulses(solvedImpulses);
        }
        endState(w, motion, end);
        largest = measure(w, motion, miss);
        takeEndDirections(w, end, true);
        for (int k = 0; k < endPasses && largest > tolerance; ++k) {
            w.direct.refactorize();
            const double after = pass(w, motion, end, miss, largest);
            if (!(after < largest))
                break;
            largest = measure(w, motion, miss);
            takeEndDirections(w, end, true);
        }
    }
    // The rows' directions where the step ends, for the velocities the bodies keep (every
    // motion found above was measured).
    takeEndDirections(w, end, false);
    w.jointsRelinearised = true;
}

namespace {

// A row whose compliance term is below this part of its effective inverse mass holds like a
// rigid one: its velocity at the end of the step is what the solve's velocities make it.
constexpr double rigid = 1e-3;

bool isRigid(const World& w, int row)
{
    return w.direct.exact(row) && w.direct.rowSigma(row) <= rigid * w.direct.rowK(row);
}

// Solver bodies that report the second half of the step's acceleration (1), others (0): dynamic
// bodies (merged groups too) held by rigid exact joint rows, where neither they nor a body
// joined to them by such rows is on a row whose force the projection would not keep: no
// contact, no spring of the exact rows, no controller, range, slack or bounded row that acts
// this step (a range far from its bounds, a motor without effort or a spring at its rest length
// does not), no power-line coupling.
void kickedBodies(World& w, std::vector<char>& held)
{
    held.assign(w.solverBodies.size(), 0);
    for (int i = 0; i < w.direct.size(); ++i)
        if (isRigid(w, i))
            held[w.direct.bodyA(i)] = held[w.direct.bodyB(i)] = 1;
    auto exclude = [&](int a, int b) { held[a] = held[b] = 2; };
    for (int i = 0; i < w.direct.size(); ++i)
        if (!isRigid(w, i))
            exclude(w.direct.bodyA(i), w.direct.bodyB(i));
    for (const ContactRow& r : w.rows)
        exclude(r.a, r.b);
    // A row acts when its impulse changes its velocity by more than rounding against what
    // gravity gives over the step (a spring at its rest length holds a force of rounding size).
    const double acting = 1e-9 * w.h * std::max(w.gravity.length(), 1.0);
    for (const JointRow& r : w.jointRows)
        if (std::abs(r.p) * r.dir.k > acting)
            exclude(r.a, r.b);
    for (int body : w.powerLine.coupledBodies())
        held[body] = 2;
    held[w.worldIndex] = 0;
    // A body left out leaves out every body joined to it by rigid exact rows (not through the
    // world): the projection would pass part of their kicks onto it, and a robot standing still
    // on its feet would read a velocity (its feet's contacts are not among the rows projected on).
    kyn::detail::DisjointSets joined{w.drift.parent};
    joined.reset(held.size());
    const auto root = [&](int i) { return joined.find(i); };
    for (int i = 0; i < w.direct.size(); ++i) {
        const int a = w.direct.bodyA(i), b = w.direct.bodyB(i);
        if (isRigid(w, i) && a != w.worldIndex && b != w.worldIndex)
            joined.join(a, b);
    }
    std::vector<char>& leftOut = w.drift.leftOut;
    leftOut.assign(held.size(), 0);
    for (std::size_t i = 0; i < held.size(); ++i)
        if (held[i] == 2)
            leftOut[root(int(i))] = 1;
    for (std::size_t i = 0; i < held.size(); ++i)
        held[i] = held[i] == 1 && !leftOut[root(int(i))];
}

}  // namespace

void projectJointVelocities(World& w)
{
    if (!w.jointsRelinearised)
        return;
    // Each rigid row's velocity becomes the one its model asks for; blocks with a compliant row
    // keep their velocities as solved (the rows' springs move them).
    std::vector<double>& targets = w.drift.targets;
    targets.resize(std::size_t(w.direct.size()));
    bool any = false;
    for (int i = 0; i < w.direct.size(); ++i) {
        targets[i] = isRigid(w, i) ? w.directRows[i].target - w.direct.rowSigma(i) * w.direct.impulse(i)
                                   : std::numeric_limits<double>::quiet_NaN();
        any = any || isRigid(w, i);
    }
    if (!any)
        return;
    w.direct.project(targets, w.solverBodies);
    // Bodies that only such rows hold report their velocities at the end of the step, as a
    // second-order step would (velocity Verlet): the second half of the step's applied
    // acceleration is added after the motion, and brought onto the rows too. Semi-implicit
    // Euler's velocities lag by that half, and a chain measured with them holds more energy than
    // it was released with while it rises (by h/2 times the power of gravity). The next step
    // takes back what the half added (after the rows), so the motion is the same either way, and
    // a body let go by its joints falls on from the velocity it reported.
    std::vector<char>& held = w.drift.held;
    kickedBodies(w, held);
    std::vector<SolverBody>& projected = w.drift.before;
    projected = w.solverBodies;
    bool kicked = false;
    for (std::size_t slot = 0; slot < held.size(); ++slot) {
        if (!held[slot])
            continue;
        SolverBody& s = w.solverBodies[slot];
        const Vec3 v = w.applied[slot][0] * (0.5 * w.h), turn = w.applied[slot][1] * (0.5 * w.h);
        s.v += v;
        s.vp -= v;
        s.w += turn;
        s.wp -= turn;
        kicked = true;
    }
    if (!kicked)
        return;
    w.direct.project(targets, w.solverBodies);
    // Every body the kicks changed keeps its change for the next step to take back: a neighbour
    // through a joint takes part of a kicked body's kick too, and kept, that part would be an
    // acceleration from nowhere.
    for (std::size_t i = 0; i < w.bodies.size(); ++i) {
        const int slot = w.slotOf[i];
        const RigidBody& body = *w.bodies[i];
        const bool carries = w.groupOf[i] < 0 || w.groups[w.groupOf[i]].members.front() == int(i);
        if (!carries || body.getMotionControl() != RigidBody::DYNAMICS)
            continue;
        const SolverBody &s = w.solverBodies[slot], &before = projected[slot];
        if (s.v != before.v || s.w != before.w)
            w.halfKicks[&body] = World::HalfKick{s.v - before.v, s.w - before.w, s.v, s.w};
    }
}

}  // namespace kynSDK::dynamics
