// Joint drift: the rows are linearised at the start of the step, so a turning link's attachment
// point would move on the tangent, not on its circle, and its joint would open by about ω²·r·h²
// a step, held back only as the rows relax. Here the drift that the bodies' velocities make
// over the step (the error where the motion takes the attachment frames, less the error the
// rows' linear model predicts) is taken away within the step: each position row's velocity
// target moves by −drift/h and the rows are solved again, so the step ends where the rows' model
// says. Velocities are the solver's throughout; nothing is moved after the step.
#include <algorithm>
#include <limits>

#include "Stages.h"

namespace kynSDK::dynamics {

namespace {

// Passes of measuring the drift at the velocities found and solving again. The drift is
// quadratic in the velocities, so each pass shrinks what is left by about the angle the bodies
// turn in a step.
constexpr int passes = 2;

// Sets each position row's target for the drift at the current velocities and returns how far
// the step would end from where the rows' model puts it (the largest miss of any row).
// placements: each solver body's carrier frame at the start of the step, and its inverse.
double retarget(World& w, const std::vector<std::array<AffineMatrix4x4, 2>>& placements)
{
    const double h = w.h;
    std::vector<AffineMatrix4x4> motion(w.solverBodies.size());
    for (std::size_t i = 0; i < w.carrier.size(); ++i)
        motion[i] = placements[i][1] * advance(placements[i][0].getRotate(), w.solverBodies[i], h);
    double largest = 0;
    const kyn::Constraint* joint = nullptr;
    AffineMatrix4x4 m1, m2;
    for (int i = 0; i < w.direct.size(); ++i) {
        const World::DirectRow& row = w.directRows[i];
        if (!row.joint || !w.direct.exact(i))
            continue;  // swept rows do not meet their targets exactly: there is no drift to take
        if (row.joint != joint) {
            joint = row.joint;
            m1 = w.jointPlacements[row.placement][0] * motion[w.direct.bodyA(i)];
            m2 = w.jointPlacements[row.placement][1] * motion[w.direct.bodyB(i)];
        }
        const double ahead = rowError(joint->getRowAxes()[row.index], m1, m2, row.holdsTwist);
        const double drift = ahead - row.error - h * w.direct.rowVelocity(i, w.solverBodies);
        const double modelled = row.error + h * (row.target - w.direct.rowSigma(i) * w.direct.impulse(i));
        const double miss = ahead - modelled;
        largest = std::max(largest, std::isfinite(miss) ? std::abs(miss) : std::numeric_limits<double>::infinity());
        if (std::isfinite(drift))
            w.direct.setTarget(i, row.target - drift / h);
    }
    return largest;
}

}  // namespace

void correctJointDrift(World& w)
{
    if (w.direct.size() == 0)
        return;
    std::vector<std::array<AffineMatrix4x4, 2>> placements(w.carrier.size());
    for (std::size_t i = 0; i < w.carrier.size(); ++i) {
        placements[i][0] = w.carrier[i]->getMatrix();
        placements[i][1] = placements[i][0].inverse();
    }
    double miss = retarget(w, placements);
    for (int pass = 0; pass < passes && miss > 0; ++pass) {
        // A pass that would leave the joints farther from their model than before is undone:
        // at turns of a large part of a radian a step the drift no longer follows the rows.
        const std::vector<SolverBody> before = w.solverBodies;
        const std::vector<double> impulses = w.direct.impulses();
        w.direct.solveExact(w.solverBodies);
        const double after = retarget(w, placements);
        if (!(after < miss)) {
            w.solverBodies = before;
            w.direct.setImpulses(impulses);
            break;
        }
        miss = after;
    }
}

}  // namespace kynSDK::dynamics
