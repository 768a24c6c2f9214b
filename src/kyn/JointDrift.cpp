// Joint drift: the rows are linearised at the start of the step, so a turning link's attachment
// point would move on the tangent, not on its circle, and its joint would open by about ω²·r·h²
// a step. Here the joints' exact rows are held at position level where the step ends: the rows
// are linearised again at the placements the found velocities reach, their blocks factorised
// again, and a Gauss–Newton pass changes the velocities (and the rows' impulses) so that every
// row ends where its model c·F = −(g + (h + τ)·v) puts it. Passes repeat while the joints miss
// that by more than a tolerance; a pass that leaves them farther from it is undone.
//
// The velocities so found move each body along the chord of its motion, which has a part across
// the rows at the end of the step (a pendulum's points towards the axis). Kept, that part is
// kinetic energy the joints do not allow, and the chain holds more energy than it was released
// with while it whips; the next step's rows would take it away again. So once the step's motion
// is fixed, the velocities the bodies keep are brought onto the rows at the step's end (each
// row's velocity becomes the one its model asks for), with the factorisation of the last pass.
// The motion stays as found: the change is taken off the bodies' moves (vp, wp).
#include <algorithm>
#include <limits>

#include "Stages.h"

namespace kynSDK::dynamics {

namespace {

// Passes along the directions of the start of the step; each shrinks the drift by about the
// angle the bodies turn in a step.
constexpr int startPasses = 2;
// Joints left farther than this from their model (m, or rad for rotation rows) are held along
// their directions where the step ends instead.
constexpr double endTolerance = 1e-6;
// Passes along the end directions at most: each is a factorisation of the joint blocks.
constexpr int endPasses = 6;
// Joints within this of their model take no further pass.
constexpr double tolerance = 1e-9;

struct Start {
    std::vector<std::array<AffineMatrix4x4, 2>> placements;  // each carrier at the start, and its inverse
};

// Where the bodies' current velocities take them: each carrier's motion over the step (start
// placement to end placement, in world) and solver bodies with the centre of mass and inverse
// inertia they have there.
void endState(const World& w, const Start& start, std::vector<AffineMatrix4x4>& motion, std::vector<SolverBody>& end)
{
    const double h = w.h;
    end = w.solverBodies;
    motion.assign(w.solverBodies.size(), AffineMatrix4x4());
    for (std::size_t i = 0; i < w.carrier.size(); ++i) {
        const SolverBody& s = w.solverBodies[i];
        motion[i] = start.placements[i][1] * advance(start.placements[i][0].getRotate(), s, h);
        end[i].cm = s.cm + (s.v + s.vp) * h;
        // Row-vector rotation R: world directions turn as u·R, so the inverse inertia becomes
        // Rᵀ·I⁻¹·R in column form.
        const Matrix3x3 r = motion[i].get3x3();
        end[i].invInertia = r.transpose() * s.invInertia * r;
    }
}

// Each exact row's miss (where the motion takes it less where its model puts it); the largest.
// With end set, each row also takes its direction at the end placements.
double measure(World& w, const std::vector<AffineMatrix4x4>& motion, const std::vector<SolverBody>* end,
               std::vector<double>& miss)
{
    const double h = w.h;
    double largest = 0;
    const kyn::Constraint* joint = nullptr;
    AffineMatrix4x4 m1, m2;
    miss.assign(w.direct.size(), 0.0);
    for (int i = 0; i < w.direct.size(); ++i) {
        const World::DirectRow& row = w.directRows[i];
        if (!row.joint || !w.direct.exact(i))
            continue;  // swept rows do not meet their targets exactly: there is no drift to take
        const int a = w.direct.bodyA(i), b = w.direct.bodyB(i);
        if (row.joint != joint) {
            joint = row.joint;
            m1 = w.jointPlacements[row.placement][0] * motion[a];
            m2 = w.jointPlacements[row.placement][1] * motion[b];
        }
        const auto& spec = joint->getRowAxes()[row.index];
        const double ahead = rowError(spec, m1, m2, row.holdsTwist);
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
        if (!end)
            continue;
        const Vec3 axis =
            m2.transform3x3(spec.axis == 0 ? Vec3::X_AXIS() : spec.axis == 1 ? Vec3::Y_AXIS() : Vec3::Z_AXIS());
        Direction dir;
        if (spec.rotational) {
            dir.setupAngular(axis, (*end)[a], (*end)[b]);
        } else {
            const Vec3 p1 = m1.getTranslate();
            const Vec3 ra = a == w.worldIndex ? Vec3() : p1 - (*end)[a].cm;
            const Vec3 rb = b == w.worldIndex ? Vec3() : p1 - (*end)[b].cm;
            dir.setup(axis, (*end)[a], (*end)[b], ra, rb);
        }
        w.direct.setDirection(i, dir);
    }
    return largest;
}

// One Gauss–Newton pass: the rows' misses taken away with the factorisation the solver holds;
// undone when it leaves the joints farther from their model. Returns the largest miss after it.
double pass(World& w, const Start& start, std::vector<AffineMatrix4x4>& motion, std::vector<SolverBody>& end,
            std::vector<double>& miss, double largest)
{
    std::vector<double> rhs(miss.size());
    for (std::size_t i = 0; i < miss.size(); ++i)
        rhs[i] = miss[i];
    const std::vector<SolverBody> before = w.solverBodies;
    const std::vector<double> impulses = w.direct.impulses();
    w.direct.solveCorrection(rhs, w.solverBodies);
    endState(w, start, motion, end);
    const double after = measure(w, motion, nullptr, miss);
    if (after < largest)
        return after;
    w.solverBodies = before;
    w.direct.setImpulses(impulses);
    endState(w, start, motion, end);
    return measure(w, motion, nullptr, miss);
}

}  // namespace

void correctJointDrift(World& w)
{
    w.jointsRelinearised = false;
    if (w.direct.size() == 0)
        return;
    Start start;
    start.placements.resize(w.carrier.size());
    for (std::size_t i = 0; i < w.carrier.size(); ++i) {
        start.placements[i][0] = w.carrier[i]->getMatrix();
        start.placements[i][1] = start.placements[i][0].inverse();
    }
    std::vector<AffineMatrix4x4> motion;
    std::vector<SolverBody> end;
    std::vector<double> miss;
    endState(w, start, motion, end);
    double largest = measure(w, motion, nullptr, miss);
    // First along the rows' directions at the start of the step, with the solve's own
    // factorisation: where these passes meet the model, the step keeps a swinging chain's energy.
    const std::vector<SolverBody> solved = w.solverBodies;
    const std::vector<double> solvedImpulses = w.direct.impulses();
    for (int k = 0; k < startPasses && largest > 0; ++k) {
        const double after = pass(w, start, motion, end, miss, largest);
        if (!(after < largest))
            break;
        largest = after;
    }
    if (largest > endTolerance) {
        // Links turning fast: the start directions no longer follow the motion. From the solve's
        // velocities again, the rows are linearised where the step ends, again after each pass.
        w.solverBodies = solved;
        w.direct.setImpulses(solvedImpulses);
        endState(w, start, motion, end);
        largest = measure(w, motion, &end, miss);
        for (int k = 0; k < endPasses && largest > tolerance; ++k) {
            w.direct.refactorize(end);
            const double after = pass(w, start, motion, end, miss, largest);
            if (!(after < largest))
                break;
            largest = measure(w, motion, &end, miss);
        }
    }
    // The rows' directions where the step ends, for the velocities the bodies keep.
    measure(w, motion, &end, miss);
    w.jointsRelinearised = true;
}

void projectJointVelocities(World& w)
{
    if (!w.jointsRelinearised)
        return;
    std::vector<double> targets(w.direct.size());
    for (int i = 0; i < w.direct.size(); ++i)
        targets[i] = w.directRows[i].target - w.direct.rowSigma(i) * w.direct.impulse(i);
    w.direct.project(targets, w.solverBodies, false);
}

}  // namespace kynSDK::dynamics
