// The solve: warm starts, then sweeps over the contact rows, the joint rows and the power line's
// rows, projected Gauss-Seidel; the impulses found become the rows' forces.
#include <algorithm>
#include <vector>

#include "Stages.h"

namespace kynSDK::dynamics {

namespace {

// The friction impulses (c1, c2) brought inside the row's friction model.
void boundFriction(const ContactRow& r, double& c1, double& c2)
{
    double load = std::max(0.0, r.pn);
    switch (r.friction) {
    case Friction::Cone: {
        double limit = r.mu1 * load, square = c1 * c1 + c2 * c2;
        // Most impulses lie well inside the cone: the square root (slow) is left out for them.
        // The margin keeps the test exact: square < limit² for sure, so √square ≤ limit.
        if (limit > 1e-150 && square <= limit * limit * (1 - 1e-12))
            break;
        double size = std::sqrt(square);
        if (size > limit) {
            c1 *= limit / size;
            c2 *= limit / size;
        }
        break;
    }
    case Friction::OrientedCone: {
        // An ellipse with half axes μ1·load and μ2·load, scaled towards its centre.
        double e1 = r.mu1 * load, e2 = r.mu2 * load;
        c1 = e1 > 0 ? c1 : 0;
        c2 = e2 > 0 ? c2 : 0;
        double q1 = e1 > 0 ? c1 / e1 : 0, q2 = e2 > 0 ? c2 / e2 : 0;
        double size = std::sqrt(q1 * q1 + q2 * q2);
        if (size > 1) {
            c1 /= size;
            c2 /= size;
        }
        break;
    }
    case Friction::Box:
        c1 = std::clamp(c1, -r.mu1 * r.previousNormal, r.mu1 * r.previousNormal);
        c2 = std::clamp(c2, -r.mu2 * r.previousNormal, r.mu2 * r.previousNormal);
        break;
    case Friction::ScaleBox:
    case Friction::OrientedScaleBox:
        c1 = std::clamp(c1, -r.mu1 * load, r.mu1 * load);
        c2 = std::clamp(c2, -r.mu2 * load, r.mu2 * load);
        break;
    }
}

void solveContactRow(ContactRow& r, SolverBody& a, SolverBody& b)
{
    if (r.n.k <= 0)
        return;
    double vn = r.n.velocity(a, b);
    double pn = std::max(r.lower, r.pn + (r.target - vn - r.sigma * r.pn) * r.normalMass);
    r.n.apply(a, b, pn - r.pn);
    r.pn = pn;

    double c1 = r.p1 - r.t1.velocity(a, b) * r.t1.invK;
    double c2 = r.p2 - r.t2.velocity(a, b) * r.t2.invK;
    boundFriction(r, c1, c2);
    r.t1.apply(a, b, c1 - r.p1);
    r.t2.apply(a, b, c2 - r.p2);
    r.p1 = c1;
    r.p2 = c2;
}

void solveJointRow(JointRow& r, SolverBody& a, SolverBody& b)
{
    const double velocity = r.angular ? r.dir.angularVelocity(a, b) : r.dir.velocity(a, b);
    double p = r.p + (r.target - velocity - r.sigma * r.p) * r.mass;
    p = std::max(r.lower, std::min(r.upper, p));
    if (r.angular)
        r.dir.applyAngular(a, b, p - r.p);
    else
        r.dir.apply(a, b, p - r.p);
    r.p = p;
}

}  // namespace

// Warm start from the previous step's normal impulses of points that persist.
void warmStartContacts(World& w)
{
    for (ContactRow& r : w.rows) {
        double kept = r.point->m_appliedImpulse;
        double start = std::isfinite(kept) ? std::max(r.lower, kept) : 0.0;
        if (r.sigma == 0 && r.target > 0)
            start = 0;
        r.pn = start;
        r.n.apply(w.solverBodies[r.a], w.solverBodies[r.b], start);
    }
}

// Joint rows start from their forces of the last step.
void warmStartJoints(World& w)
{
    for (JointRow& r : w.jointRows)
        r.dir.apply(w.solverBodies[r.a], w.solverBodies[r.b], r.p);
}

void prepareDirectRows(World& w)
{
    w.direct.factorize(w.solverBodies);
    w.direct.applyImpulses(w.solverBodies);
}

void preparePowerLine(World& w)
{
    const kyn::solver::PowerLineSolver::BodyIndex bodyIndex = [&](const RigidBody* body) { return w.solverIndex(body); };
    const kyn::solver::PowerLineSolver::Warn warn = [&](const void* object, const std::string& text) {
        w.warnOnce(object, text);
    };
    w.powerLine.prepare(w.solverBodies, w.h, bodyIndex, warn);
}

void solveRows(World& w, int iterations)
{
    auto& sb = w.solverBodies;
    iterations = std::max(1, iterations);
    // Joints alone: their exact solve is the whole solve.
    if (w.rows.empty() && w.jointRows.empty() && w.powerLine.empty() && !w.direct.sweeps()) {
        w.direct.solveExact(sb);
        return;
    }
    for (int it = 0; it < iterations; ++it) {
        for (ContactRow& r : w.rows)
            solveContactRow(r, sb[r.a], sb[r.b]);
        w.direct.sweepRest(sb);
        for (JointRow& r : w.jointRows)
            solveJointRow(r, sb[r.a], sb[r.b]);
        w.powerLine.iterate(sb);
        w.direct.solveExact(sb);
    }
}

// Overlap beyond what a contact's spring explains is a position error of the solve (or of a
// contact found late): taken away within the step by a move that carries no momentum, it leaves
// no velocity behind. Fed back through the velocity rows, the rows of one face would have to
// meet it while the solve is not converged, and a stack of boxes rocks on what they leave.
void correctContactDepth(World& w, int iterations)
{
    auto& sb = w.solverBodies;
    for (SolverBody& s : sb)
        s.vp = s.wp = Vec3();
    if (std::none_of(w.rows.begin(), w.rows.end(), [](const ContactRow& r) { return r.depthTarget > 0; }))
        return;
    // Only the rows with overlap to take away take part: the sweeps pass over no others.
    std::vector<ContactRow*> overlapping;
    for (ContactRow& r : w.rows) {
        r.pd = 0;
        if (r.depthTarget > 0 && r.n.k > 0)
            overlapping.push_back(&r);
    }
    for (int it = 0; it < std::max(1, iterations); ++it)
        for (ContactRow* row : overlapping) {
            ContactRow& r = *row;
            SolverBody &a = sb[r.a], &b = sb[r.b];
            const double v = r.n.d.dot(a.vp - b.vp) + r.n.angA.dot(a.wp) - r.n.angB.dot(b.wp);
            const double next = std::max(0.0, r.pd + (r.depthTarget - v) * r.n.invK);
            const double change = next - r.pd;
            a.vp += r.n.moveA * change;
            a.wp += r.n.turnA * change;
            b.vp -= r.n.moveB * change;
            b.wp -= r.n.turnB * change;
            r.pd = next;
        }
}

// Joint rows report their forces; contact points keep their impulses for the next warm start,
// and each manifold its total for box friction.
void recordForces(World& w)
{
    w.powerLine.finish(w.solverBodies, w.h);
    for (JointRow& r : w.jointRows)
        r.source->force = r.p / w.h;
    for (int i = 0; i < w.direct.size(); ++i)
        w.directRows[i].source->force = w.direct.impulse(i) / w.h;
    w.lastNormal.clear();
    for (ContactRow& r : w.rows) {
        r.point->m_appliedImpulse = r.pn;
        w.lastNormal[r.manifold] += std::max(0.0, r.pn);
    }
}

}  // namespace kynSDK::dynamics
