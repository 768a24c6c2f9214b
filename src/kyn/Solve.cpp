// The solve: warm starts, then sweeps over the contact rows, the joint rows and the power line's
// rows, projected Gauss-Seidel; the impulses found become the rows' forces.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include "ListUtil.h"
#include "Stages.h"

namespace kynSDK::dynamics {

namespace {

// The friction impulses (c1, c2) brought inside the row's friction model, with the normal impulse
// `normal` where the model bounds them by the current one. Kept inline in the
// sweeps of plain contacts (a call there costs a pile of boxes 3% of its step).
[[gnu::always_inline]] inline void boundFriction(const ContactRow& r, double normal, double& c1, double& c2)
{
    double load = std::max(0.0, normal);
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

// Inline: the sweeps of a resting face keep its bodies' velocities in registers through it.
template <class Body>
[[gnu::always_inline]] inline void solveFrictionRows(ContactRow& r, Body& a, Body& b)
{
    double c1 = r.p1 - r.t1.velocity(a, b) * r.t1.invK;
    double c2 = r.p2 - r.t2.velocity(a, b) * r.t2.invK;
    boundFriction(r, r.pn, c1, c2);
    r.t1.apply(a, b, c1 - r.p1);
    r.t2.apply(a, b, c2 - r.p2);
    r.p1 = c1;
    r.p2 = c2;
}

void solveContactRow(ContactRow& r, SolverBody& a, SolverBody& b)
{
    if (r.n.k <= 0)
        return;
    double vn = r.n.velocity(a, b);
    double pn = std::max(r.lower, r.pn + (r.target - vn - r.sigma * r.pn) * r.normalMass);
    r.n.apply(a, b, pn - r.pn);
    r.pn = pn;
    solveFrictionRows(r, a, b);
}

// The inverse of the block's matrix over its active rows (Gaussian elimination, partial pivots,
// every unit column carried through one elimination); rows and columns of inactive rows are 0.
// inverted is false when the block is singular there.
void invertActive(NormalBlock& block, int n)
{
    int idx[maxBlock], m = 0;
    for (int i = 0; i < n; ++i)
        if (block.active[i])
            idx[m++] = i;
    // M holds the active part of the matrix, then the unit columns of the active rows.
    double M[maxBlock][2 * maxBlock];
    double scale = 0;
    for (int i = 0; i < m; ++i) {
        for (int j = 0; j < m; ++j) {
            M[i][j] = block.matrix[idx[i]][idx[j]];
            M[i][m + j] = i == j ? 1 : 0;
        }
        scale = std::max(scale, std::abs(M[i][i]));
    }
    block.inverted = false;
    for (int c = 0; c < m; ++c) {
        int pivot = c;
        for (int i = c + 1; i < m; ++i)
            if (std::abs(M[i][c]) > std::abs(M[pivot][c]))
                pivot = i;
        if (!(std::abs(M[pivot][c]) > 1e-12 * scale))
            return;
        if (pivot != c)
            for (int j = c; j < 2 * m; ++j)
                std::swap(M[c][j], M[pivot][j]);
        for (int i = c + 1; i < m; ++i) {
            const double f = M[i][c] / M[c][c];
            for (int j = c; j < 2 * m; ++j)
                M[i][j] -= f * M[c][j];
        }
    }
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            block.inverse[r][c] = 0;
    for (int k = 0; k < m; ++k) {
        double x[maxBlock];
        for (int c = m - 1; c >= 0; --c) {
            double v = M[c][m + k];
            for (int j = c + 1; j < m; ++j)
                v -= M[c][j] * x[j];
            x[c] = v / M[c][c];
        }
        for (int r = 0; r < m; ++r)
            block.inverse[idx[r]][idx[k]] = x[r];
    }
    block.inverted = true;
}

// The normal rows of one manifold solved together: the impulse changes x that make every row meet
// its target at once, a small complementarity problem solved by active sets (a row at its lower
// bound must separate at least as fast as its target asks). Row by row, the corners of a face
// pass load back and forth and a stack's rows end every sweep short of their targets. miss[i] is
// what row i lacks of its target (target − velocity − σ·impulse), floor[i] the change that puts it
// at its lower bound. False when no active set is found; the caller then sweeps the rows one by one.
bool blockImpulses(NormalBlock& block, int n, const double* miss, const double* floor, double* x)
{
    // The common case, a face whose rows all push and go on pushing: the first attempt below,
    // taken without its bookkeeping.
    if (block.inverted && std::all_of(block.active, block.active + n, [](bool active) { return active; })) {
        bool pushing = true;
        for (int i = 0; i < n; ++i) {
            x[i] = 0;
            for (int j = 0; j < n; ++j)
                x[i] += block.inverse[i][j] * miss[j];
            pushing = pushing && !(x[i] - floor[i] < 0);
        }
        if (pushing)
            return true;
    }
    const auto& A = block.matrix;
    // From the rows off their bound at the last solve: a face keeps them over the sweeps, and the
    // inverse of their part of the matrix with them.
    bool in[maxBlock];
    for (int i = 0; i < n; ++i)
        in[i] = block.active[i];
    for (int attempt = 0; attempt < 2 * maxBlock + 2; ++attempt) {
        double rhs[maxBlock] = {};
        for (int i = 0; i < n; ++i) {
            rhs[i] = miss[i];
            for (int j = 0; j < n; ++j)
                if (!in[j])
                    rhs[i] -= A[i][j] * floor[j];
        }
        if (!std::equal(in, in + n, block.active)) {
            std::copy(in, in + n, block.active);
            invertActive(block, n);
        }
        if (!block.inverted)
            return false;
        for (int i = 0; i < n; ++i) {
            x[i] = 0;
            if (in[i])
                for (int j = 0; j < n; ++j)
                    if (in[j])
                        x[i] += block.inverse[i][j] * rhs[j];
        }
        for (int i = 0; i < n; ++i)
            if (!in[i])
                x[i] = floor[i];
        // The row furthest below its bound leaves the set; else the row at its bound that most
        // wants to push joins it.
        int worst = -1;
        double most = 0;
        for (int i = 0; i < n; ++i)
            if (in[i] && x[i] - floor[i] < most) {
                most = x[i] - floor[i];
                worst = i;
            }
        if (worst < 0)
            for (int i = 0; i < n; ++i)
                if (!in[i]) {
                    double residual = -miss[i];
                    for (int j = 0; j < n; ++j)
                        residual += A[i][j] * x[j];
                    if (residual < most * (1 + 1e-9) - 1e-14) {
                        most = residual;
                        worst = i;
                    }
                }
        if (worst < 0)
            return true;
        in[worst] = !in[worst];
    }
    return false;
}

// The same for rows whose bodies' velocities are a and b.
template <class Body>
bool blockImpulses(const ContactRow* rows, int n, NormalBlock& block, const Body& a, const Body& b, double* x)
{
    double miss[maxBlock] = {}, floor[maxBlock] = {};  // zeroed: GCC at -O3 cannot see that n bounds the reads
    for (int i = 0; i < n; ++i) {
        const ContactRow& r = rows[i];
        miss[i] = r.target - r.n.velocity(a, b) - r.sigma * r.pn;
        floor[i] = r.lower - r.pn;
    }
    return blockImpulses(block, n, miss, floor, x);
}

// The blocks of the manifolds whose normal rows are solved together: their matrices and
// inverses, once a step.
void prepareNormalBlocks(World& w)
{
    w.normalBlocks.clear();
    for (std::size_t i = 0; i < w.rows.size(); i += std::max(1, w.rows[i].block)) {
        ContactRow* rows = &w.rows[i];
        const int n = rows[0].block;
        if (n < 2)
            continue;
        rows[0].blockIndex = static_cast<int>(w.normalBlocks.size());
        NormalBlock& block = w.normalBlocks.emplace_back();
        for (int r = 0; r < n; ++r) {
            for (int c = 0; c < n; ++c) {
                const Direction &dr = rows[r].n, &dc = rows[c].n;
                if (rows[c].throughJoints()) {
                    // The row's velocity change from the bodies that the other row moves, joints
                    // answering.
                    double value = 0;
                    for (const JointAnswer::Moved& m : w.contactAnswers[std::size_t(rows[c].joints)].moved) {
                        if (m.body == rows[r].a)
                            value += dr.d.dot(m.v) + dr.angA.dot(m.w);
                        if (m.body == rows[r].b)
                            value -= dr.d.dot(m.v) + dr.angB.dot(m.w);
                    }
                    block.matrix[r][c] = value;
                } else {
                    block.matrix[r][c] = dr.d.dot(dc.moveA + dc.moveB) + dr.angA.dot(dc.turnA) + dr.angB.dot(dc.turnB);
                }
            }
            block.matrix[r][r] += rows[r].sigma;
        }
        invertActive(block, n);
    }
}

bool solveJointRow(JointRow& r, SolverBody& a, SolverBody& b);

// Controllers, ranges, slack and bounded rows on bodies that exact joint rows hold: a row swept
// on its own would see only its two bodies' masses (a light link spun about its own centre), while
// the joints answer each of its impulses at once with their own (the link swings about its
// hinge with the whole chain). Swept with that small mass, such a row gets a tiny part of its way
// each sweep: a range lets its joint run far past the stop and its position term then throws the
// link back out with more energy than it came in with. So each such row learns, once a step, what
// a unit impulse of it does once the exact rows have answered it, and its sweeps apply that: the
// row meets its target in one go, the exact rows stay met. The normal rows of some contacts take
// the same path (prepareContactResponses).

// Bodies that exact joint rows hold (the world never), in a list World keeps.
const std::vector<char>& heldBodies(World& w)
{
    std::vector<char>& held = w.responses.held;
    held.assign(w.solverBodies.size(), 0);
    for (int i = 0; i < w.direct.size(); ++i)
        if (w.direct.exact(i))
            held[w.direct.bodyA(i)] = held[w.direct.bodyB(i)] = 1;
    held[w.worldIndex] = 0;
    return held;
}

// What an impulse `unit` along dir between bodies a and b does once the exact joint rows have
// answered it, per unit of impulse; returns the row's velocity change per unit impulse (its
// effective inverse mass through the joints). scratch holds solver bodies at rest on return.
double answerThroughJoints(World& w, std::vector<SolverBody>& scratch, std::vector<double>& rhs, const Direction& dir,
                           bool angular, int a, int b, JointAnswer& answer)
{
    answer.moved.clear();
    answer.answers.clear();
    const double unit = dir.invK;  // an impulse that changes the row's own velocity by 1
    if (angular)
        dir.applyAngular(scratch[a], scratch[b], unit);
    else
        dir.apply(scratch[a], scratch[b], unit);
    for (int i = 0; i < w.direct.size(); ++i)
        rhs[i] = -w.direct.rowVelocity(i, scratch);
    std::vector<double>& before = w.responses.before;
    w.direct.impulses(before);
    w.direct.solveCorrection(rhs, scratch);
    for (int i = 0; i < w.direct.size(); ++i)
        if (const double change = w.direct.impulse(i) - before[i]; change != 0)
            answer.answers.emplace_back(i, change / unit);
    w.direct.setImpulses(before);
    const double k = (angular ? dir.angularVelocity(scratch[a], scratch[b]) : dir.velocity(scratch[a], scratch[b])) / unit;
    for (std::size_t i = 0; i < scratch.size(); ++i)
        if (scratch[i].v != Vec3() || scratch[i].w != Vec3()) {
            answer.moved.push_back({int(i), scratch[i].v / unit, scratch[i].w / unit});
            scratch[i].v = scratch[i].w = Vec3();
        }
    return k;
}

// Solver bodies for answerThroughJoints: the masses of sb, at rest, into a list that keeps its
// capacity.
void copyAtRest(const std::vector<SolverBody>& sb, std::vector<SolverBody>& scratch)
{
    scratch.assign(sb.begin(), sb.end());
    for (SolverBody& s : scratch)
        s.v = s.w = Vec3();
}

std::vector<SolverBody> restingCopy(const std::vector<SolverBody>& sb)
{
    std::vector<SolverBody> scratch;
    copyAtRest(sb, scratch);
    return scratch;
}

// Applies `change` of a row's impulse through the joints' answer.
void applyThroughJoints(World& w, const std::vector<JointAnswer::Moved>& moved,
                        const std::vector<std::pair<int, double>>& answers, double change)
{
    for (const JointAnswer::Moved& m : moved) {
        w.solverBodies[m.body].v += m.v * change;
        w.solverBodies[m.body].w += m.w * change;
    }
    for (const auto& [row, factor] : answers)
        w.direct.addImpulse(row, factor * change);
}

// A block of normal rows solved through the joints.
bool solveNormalBlockThroughJoints(World& w, ContactRow* rows, int n, NormalBlock& block)
{
    double x[maxBlock];
    if (!blockImpulses(rows, n, block, w.solverBodies[rows[0].a], w.solverBodies[rows[0].b], x))
        return false;
    for (int i = 0; i < n; ++i) {
        const JointAnswer& answer = w.contactAnswers[std::size_t(rows[i].joints)];
        applyThroughJoints(w, answer.moved, answer.answers, x[i]);
        rows[i].pn += x[i];
    }
    return true;
}

// A body's velocities, held in locals over the rows of one manifold.
struct Velocities {
    Vec3 v, w;
};

// One sweep over a block of normal rows on their own two bodies (distinct), and the friction rows
// of its points when withFriction: the bodies' velocities are read once and written once.
bool sweepNormalBlock(ContactRow* rows, int n, NormalBlock& block, SolverBody& a, SolverBody& b, bool withFriction)
{
    Velocities va{a.v, a.w}, vb{b.v, b.w};
    double x[maxBlock];
    if (!blockImpulses(rows, n, block, va, vb, x))
        return false;
    for (int i = 0; i < n; ++i) {
        rows[i].n.apply(va, vb, x[i]);
        rows[i].pn += x[i];
    }
    if (withFriction)
        for (int i = 0; i < n; ++i)
            solveFrictionRows(rows[i], va, vb);
    a.v = va.v;
    a.w = va.w;
    b.v = vb.v;
    b.w = vb.w;
    return true;
}

// Controllers and the like on held bodies: through the joints (see above). The answers and
// the lists they are worked out with keep their capacity from step to step.
void prepareJointResponses(World& w, const std::vector<char>& held)
{
    std::vector<SolverBody>& scratch = w.responses.bodies;
    std::vector<double>& rhs = w.responses.rhs;
    bool atRest = false;
    std::size_t used = 0;
    for (JointRow& r : w.jointRows) {
        r.throughJoints = false;
        r.answer = -1;
        if (!held[r.a] && !held[r.b])
            continue;
        if (!atRest) {
            copyAtRest(w.solverBodies, scratch);
            rhs.assign(std::size_t(w.direct.size()), 0.0);
            atRest = true;
        }
        if (w.jointAnswers.size() <= used)
            w.jointAnswers.resize(used + 1);
        JointAnswer& answer = w.jointAnswers[used];
        const double k = answerThroughJoints(w, scratch, rhs, r.dir, r.angular, r.a, r.b, answer);
        if (!(k > 0) || !std::isfinite(k))
            continue;
        answer.mass = 1 / k;
        r.answer = int(used++);
        r.throughJoints = true;
        r.mass = 1 / (k + r.sigma);
    }
}

// Springs that the step resolves (ω·h at most this, ω² the stiffness times the row's inverse
// mass through the joints) act with the force of their extension at the start of the step, as
// in semi-implicit Euler, which keeps an undamped spring's swing (amplitude high by about
// (ωh)²/8, period short by (ωh)²/24). As an implicit row, c·F = −(g + (h + τ)·v), the spring
// takes the position it reaches at the end of the step: that is a damper h/c besides its own
// τ/c, which took about ½(ωh)² of the spring's energy a step (an undamped 200 N/m spring on
// 2 kg let go 0.1 m from rest swung 0.00004 m after 10 s at h = 1/60, 0.062 m at 1/1000).
// Stiffer springs stay implicit rows, stable at any step.
constexpr double resolvedSpring = 0.5;

// Explicit springs are stable while the fastest motion they make together has ω·h below 2. Its
// ω² is at most the sum of the springs' own ω² (the trace of the springs' stiffness times their
// inverse masses through the joints, a positive semi-definite product; contacts and other rows
// only make the inverse masses smaller), so the springs on bodies that exact joint rows or the
// springs themselves join keep that sum at most this squared; where it is more, the stiffest of
// them stay implicit. One spring's ω alone can be far below the fastest: 25 springs of
// ωh = 0.45 side by side on one slider swing it at ωh = 2.25, and explicit they flung it off.
constexpr double coupledSprings = 1;

// The springs the step resolves: their damper τ/c stays implicit (the row meets
// c·F = −(g + τ·v), v at the end of the step), the spring part uses the extension g at the start.
// Without damping the row's impulse is fixed at −h·g/c within its force range. The warm start
// applied to the bodies is brought to the new impulse.
void keepSpringEnergy(World& w)
{
    const double h = w.h;
    // The resolved springs, each with its (ωh)² and its effective inverse mass.
    struct Resolved {
        JointRow* row;
        double turn2, k;
    };
    std::vector<Resolved> resolved;
    for (JointRow& r : w.jointRows) {
        if (!r.spring || !(r.compliance > 0))
            continue;
        const double k = r.throughJoints ? 1 / w.jointAnswers[std::size_t(r.answer)].mass : r.dir.k;
        const double turn2 = k * h * h / r.compliance;
        if (turn2 <= resolvedSpring * resolvedSpring)
            resolved.push_back({&r, turn2, k});
    }
    if (resolved.empty())
        return;
    if (resolved.size() > 1) {
        // Groups of bodies that can move (not the world, not a body no row moves) joined by
        // exact rows or resolved springs; in each, the stiffest springs stay implicit until the
        // sum of the others' (ωh)² is within bounds.
        const auto moves = [&](int i) {
            const SolverBody& b = w.solverBodies[std::size_t(i)];
            return i != w.worldIndex && (b.invMass > 0 || !(b.invInertia == Matrix3x3(0, 0, 0, 0, 0, 0, 0, 0, 0)));
        };
        std::vector<int> parent;
        kyn::detail::DisjointSets groups{parent};
        groups.reset(w.solverBodies.size());
        const auto join = [&](int a, int b) {
            if (moves(a) && moves(b))
                groups.join(a, b);
        };
        for (int i = 0; i < w.direct.size(); ++i)
            if (w.direct.exact(i))
                join(w.direct.bodyA(i), w.direct.bodyB(i));
        for (const Resolved& r : resolved)
            join(r.row->a, r.row->b);
        const auto group = [&](const Resolved& r) { return groups.find(moves(r.row->a) ? r.row->a : r.row->b); };
        std::stable_sort(resolved.begin(), resolved.end(),
                         [](const Resolved& x, const Resolved& y) { return x.turn2 < y.turn2; });
        std::vector<double> sum(w.solverBodies.size(), 0.0);
        std::size_t kept = 0;
        for (const Resolved& r : resolved) {
            double& total = sum[std::size_t(group(r))];
            if (total + r.turn2 <= coupledSprings * coupledSprings) {
                total += r.turn2;
                resolved[kept++] = r;
            }
        }
        resolved.resize(kept);
    }
    for (const Resolved& spring : resolved) {
        JointRow& r = *spring.row;
        // A damper far weaker than its spring (σ beyond 1e12 times the inverse mass) is left out.
        if (r.relaxation * spring.k * h > 1e-12 * r.compliance) {
            r.sigma = r.compliance / (h * r.relaxation);
            r.target = -r.error / r.relaxation;
            r.mass = 1 / (spring.k + r.sigma);
            continue;  // the warm start stays within the force range
        }
        const double p = std::clamp(-h * r.error / r.compliance, r.lower, r.upper);
        r.lower = r.upper = p;
        r.dir.apply(w.solverBodies[r.a], w.solverBodies[r.b], p - r.p);  // as warmStartJoints
        r.p = p;
    }
}

// A body at least this many times lighter than the heaviest body of its chain has its contacts'
// normal rows solved through the joints.
constexpr double lightBody = 10;

// The normal rows of contacts on light bodies of a chain (bodies that exact joint rows join),
// for the same reason: a 10 kg body locked on a 50 g foot standing on a floor, its contact swept
// with the foot's own mass, got 1/200 of its way each sweep; it sank 11 cm and was thrown off
// (100 kg: flew 1.3 m up). Through the joints the foot's rows meet their targets in one go.
// - Only light bodies: where a chain's bodies weigh alike, the sweeps with their own masses
//   converge, and each row through the joints costs a solve of its chain once a step and moves
//   every body of it each sweep (a track's belt, every node on the ground: 2.5 times the step).
// - A contact between two bodies of one chain keeps its own masses: through the joints it closes
//   a loop, whose rows may ask for what no motion gives (links that overlap at their joints
//   pushing apart), and met, its impulses grew without bound: an imported arm landing on a floor
//   opened its joints by 0.64 m.
// - The rows of one manifold are solved together (prepareNormalBlocks): swept one by one, the
//   corners of a foot passed the load back and forth and the body on it rocked.
void prepareContactResponses(World& w, const std::vector<char>& held)
{
    if (w.direct.size() == 0 || w.rows.empty())
        return;  // no contact to answer (a robot in the air allocates nothing here)
    // The chains: bodies joined by exact rows, not through the world or bodies that do not move.
    std::vector<int> parent;
    kyn::detail::DisjointSets chains{parent};
    chains.reset(w.solverBodies.size());
    const auto chain = [&](int i) { return chains.find(i); };
    for (int i = 0; i < w.direct.size(); ++i) {
        const int a = w.direct.bodyA(i), b = w.direct.bodyB(i);
        if (w.direct.exact(i) && held[a] && held[b] && w.solverBodies[a].invMass > 0 && w.solverBodies[b].invMass > 0)
            chains.join(a, b);
    }
    // The smallest inverse mass in each chain: its heaviest body.
    std::vector<double> heaviest(w.solverBodies.size(), std::numeric_limits<double>::infinity());
    for (std::size_t i = 0; i < w.solverBodies.size(); ++i)
        if (held[i] && w.solverBodies[i].invMass > 0)
            heaviest[chain(int(i))] = std::min(heaviest[chain(int(i))], w.solverBodies[i].invMass);
    auto light = [&](int body) {
        return held[body] && w.solverBodies[body].invMass > 0 &&
               w.solverBodies[body].invMass >= lightBody * heaviest[chain(body)];
    };
    std::vector<SolverBody> scratch;
    std::vector<double> rhs(w.direct.size());
    std::size_t used = 0;
    for (ContactRow& r : w.rows) {
        if ((!light(r.a) && !light(r.b)) || (held[r.a] && held[r.b]) || r.n.k <= 0)
            continue;
        if (scratch.empty())
            scratch = restingCopy(w.solverBodies);
        if (w.contactAnswers.size() < used + 3)
            w.contactAnswers.resize(used + 3);
        bool usable = true;
        const Direction* directions[3] = {&r.n, &r.t1, &r.t2};
        for (int i = 0; i < 3 && usable; ++i) {
            JointAnswer& answer = w.contactAnswers[used + std::size_t(i)];
            const double k = answerThroughJoints(w, scratch, rhs, *directions[i], false, r.a, r.b, answer);
            usable = k > 0 && std::isfinite(k);
            answer.mass = usable ? 1 / k : 0;
        }
        if (!usable)
            continue;
        r.joints = int(used);
        used += 3;
        r.normalMass = 1 / (1 / w.contactAnswers[std::size_t(r.joints)].mass + r.sigma);
    }
    // The manifolds whose normal rows all go through the joints: their rows make one block.
    for (std::size_t i = 0; i < w.rows.size();) {
        std::size_t end = i + 1;
        while (end < w.rows.size() && w.rows[end].manifold == w.rows[i].manifold)
            ++end;
        const int count = int(end - i);
        if (count >= 2 && count <= maxBlock && w.rows[i].block == 0 &&
            std::all_of(w.rows.begin() + std::ptrdiff_t(i), w.rows.begin() + std::ptrdiff_t(end),
                        [](const ContactRow& r) { return r.throughJoints(); }))
            w.rows[i].block = count;
        i = end;
    }
}

// A body this many times lighter than a body it touches has its contacts solved together with
// theirs (see prepareContactGroups).
constexpr double heavyOnLight = 4;

using GroupBlock = ContactGroups::Block;

// The velocity change of direction r between bodies ra and rb per unit impulse of direction c
// between bodies ca and cb (the bodies' masses alone).
double coupling(const Direction& r, int ra, int rb, const Direction& c, int ca, int cb)
{
    double value = 0;
    if (ra == ca)
        value += r.d.dot(c.moveA) + r.angA.dot(c.turnA);
    if (ra == cb)
        value -= r.d.dot(c.moveB) + r.angA.dot(c.turnB);
    if (rb == ca)
        value -= r.d.dot(c.moveA) + r.angB.dot(c.turnA);
    if (rb == cb)
        value += r.d.dot(c.moveB) + r.angB.dot(c.turnB);
    return value;
}

// Goodnight's sweep operator on row k of a group's matrix: afterwards the part of the swept rows
// is minus the inverse of the matrix's part there, and their part against the other rows that
// inverse times the matrix's part.
void sweepRow(GroupBlock& block, int m, int k)
{
    auto& a = block.a;
    const double d = a[k][k];
    for (int i = 0; i < m; ++i)
        if (i != k)
            for (int j = 0; j < m; ++j)
                if (j != k)
                    a[i][j] -= a[i][k] * a[k][j] / d;
    for (int i = 0; i < m; ++i)
        if (i != k)
            a[k][i] = a[i][k] /= d;
    a[k][k] = -1 / d;
    block.swept[std::size_t(k)] = true;
}

// The matrix swept on its rows that are not fixed, the largest remaining pivot (as a part of the
// row's own diagonal) first. A row whose pivot falls to rounding depends on those swept: a face
// of four points has eight friction rows, but its two bodies only three ways to slide and turn
// on it, and the velocities of the other five follow from those of three. Swept, it would divide
// by rounding; left out, its impulse stays as it is.
void sweepFree(GroupBlock& block, int m, const bool* fixed)
{
    for (int i = 0; i < m; ++i) {
        std::copy(block.matrix[i], block.matrix[i] + m, block.a[i]);
        block.swept[std::size_t(i)] = false;
        block.fixed[std::size_t(i)] = fixed[i];
    }
    for (;;) {
        int best = -1;
        double largest = 1e-9;
        for (int k = 0; k < m; ++k)
            if (!fixed[k] && !block.swept[std::size_t(k)] && block.a[k][k] > largest * block.matrix[k][k]) {
                largest = block.a[k][k] / block.matrix[k][k];
                best = k;
            }
        if (best < 0)
            return;
        sweepRow(block, m, best);
    }
}

// The points of a contact group, its faces' rows in order; returns their number.
template <class Row>
int groupRows(World& w, const ContactGroups::Group& g, Row** rows)
{
    int n = 0;
    for (int f = g.firstFace; f < g.firstFace + g.faces; ++f) {
        const auto [first, count] = w.contactGroups.faces[std::size_t(f)];
        for (int k = 0; k < count; ++k)
            rows[n++] = &w.rows[std::size_t(first + k)];
    }
    return n;
}

// Heavy bodies resting on light ones. Swept manifold by manifold, the contacts of a light body
// between a heavy one and the ground pass the load through it slowly: with masses M over m, each
// sweep leaves M/(M + m) of the error (a 981 kg cube on a 5.6 kg block: 84% after 30 sweeps), so
// the heavy body sank into the light one a little every step and passed through it within
// seconds; friction the same (a 7,850 kg cube resting off the block's centre crept sideways at
// 2 mm/s). So the contacts of a light body (one at least heavyOnLight times lighter than a body
// it touches) are solved together with those of the bodies it touches: the joined sets of such
// bodies on no joint, up to ContactGroups::maxPoints points, each a block of all its rows (normal
// and friction) solved exactly in each sweep, whatever the masses. A pile of bodies that weigh
// alike has no such groups, and its sweeps converge.
void prepareContactGroups(World& w)
{
    ContactGroups& cg = w.contactGroups;
    cg.faces.clear();
    cg.groups.clear();
    const auto& sb = w.solverBodies;
    // A manifold that may join a group: two distinct bodies on no joint, rows that move them.
    const auto eligible = [&](std::size_t first, std::size_t end) {
        const ContactRow& r = w.rows[first];
        return r.a != r.b && !w.jointed[r.a] && !w.jointed[r.b] &&
               std::all_of(w.rows.begin() + std::ptrdiff_t(first), w.rows.begin() + std::ptrdiff_t(end),
                           [](const ContactRow& row) { return row.n.k > 0; });
    };
    const auto manifoldEnd = [&](std::size_t i) {
        std::size_t end = i + 1;
        while (end < w.rows.size() && w.rows[end].manifold == w.rows[i].manifold)
            ++end;
        return end;
    };
    cg.light.assign(sb.size(), 0);
    bool anyLight = false;
    for (std::size_t i = 0, end; i < w.rows.size(); i = end) {
        end = manifoldEnd(i);
        const int a = w.rows[i].a, b = w.rows[i].b;
        const double ma = sb[a].invMass, mb = sb[b].invMass;
        if (ma > 0 && mb > 0 && (ma >= heavyOnLight * mb || mb >= heavyOnLight * ma) && eligible(i, end)) {
            cg.light[ma > mb ? a : b] = 1;
            anyLight = true;
        }
    }
    if (!anyLight)
        return;
    const auto touchesLight = [&](std::size_t i, std::size_t end) {
        return (cg.light[w.rows[i].a] || cg.light[w.rows[i].b]) && eligible(i, end);
    };
    // The manifolds that touch a light body join their moving bodies into sets.
    kyn::detail::DisjointSets sets{cg.parent};
    sets.reset(sb.size());
    for (std::size_t i = 0, end; i < w.rows.size(); i = end) {
        end = manifoldEnd(i);
        const int a = w.rows[i].a, b = w.rows[i].b;
        if (sb[a].invMass > 0 && sb[b].invMass > 0 && touchesLight(i, end))
            sets.join(a, b);
    }
    const auto setOf = [&](const ContactRow& r) { return sets.find(sb[r.a].invMass > 0 ? r.a : r.b); };
    // Each set's manifolds and points counted.
    std::vector<ContactGroups::Group>& groups = cg.groups;
    cg.groupOf.assign(sb.size(), -1);
    for (std::size_t i = 0, end; i < w.rows.size(); i = end) {
        end = manifoldEnd(i);
        if (!touchesLight(i, end))
            continue;
        int& group = cg.groupOf[std::size_t(setOf(w.rows[i]))];
        if (group < 0) {
            group = int(groups.size());
            groups.push_back({0, 0, 0});
        }
        groups[std::size_t(group)].faces += 1;
        groups[std::size_t(group)].points += int(end - i);
    }
    // Numbered again without the sets too large for a block (they keep their sweeps), and each
    // group's faces laid out together.
    std::vector<int>& kept = cg.kept;
    kept.assign(groups.size(), -1);
    int faces = 0, count = 0;
    for (std::size_t g = 0; g < groups.size(); ++g)
        if (groups[g].points <= ContactGroups::maxPoints) {
            const int first = faces;
            faces += groups[g].faces;
            kept[g] = count;
            groups[std::size_t(count++)] = {first, 0, 0};
        }
    groups.resize(std::size_t(count));
    cg.faces.resize(std::size_t(faces));
    for (std::size_t i = 0, end; i < w.rows.size(); i = end) {
        end = manifoldEnd(i);
        if (!touchesLight(i, end))
            continue;
        const int group = kept[std::size_t(cg.groupOf[std::size_t(setOf(w.rows[i]))])];
        if (group < 0)
            continue;
        ContactGroups::Group& g = groups[std::size_t(group)];
        cg.faces[std::size_t(g.firstFace + g.faces++)] = {int(i), int(end - i)};
        g.points += int(end - i);
        for (std::size_t k = i; k < end; ++k)
            w.rows[k].group = group;
    }
    // Each group's matrix, swept with every row free.
    cg.blocks.resize(groups.size());
    for (std::size_t g = 0; g < groups.size(); ++g) {
        GroupBlock& block = cg.blocks[g];
        const ContactRow* rows[ContactGroups::maxPoints];
        const int n = groupRows(w, groups[g], rows);
        const auto direction = [](const ContactRow& r, int k) -> const Direction& {
            return k == 0 ? r.n : k == 1 ? r.t1 : r.t2;
        };
        for (int r = 0; r < 3 * n; ++r) {
            const ContactRow& rr = *rows[r / 3];
            for (int c = 0; c < 3 * n; ++c) {
                const ContactRow& rc = *rows[c / 3];
                block.matrix[r][c] = coupling(direction(rr, r % 3), rr.a, rr.b, direction(rc, c % 3), rc.a, rc.b);
            }
        }
        for (int i = 0; i < n; ++i)
            block.matrix[3 * i][3 * i] += rows[i]->sigma;
        block.atFloor.fill(false);
        block.sliding = false;
        const bool none[GroupBlock::size] = {};
        sweepFree(block, 3 * n, none);
    }
}

// The friction rows of a contact, through the joints when its normal row is.
void solveFrictionRows(World& w, ContactRow& r)
{
    SolverBody &a = w.solverBodies[r.a], &b = w.solverBodies[r.b];
    if (!r.throughJoints()) {
        solveFrictionRows(r, a, b);
        return;
    }
    const JointAnswer* answers = &w.contactAnswers[std::size_t(r.joints)];
    double c1 = r.p1 - r.t1.velocity(a, b) * answers[1].mass;
    double c2 = r.p2 - r.t2.velocity(a, b) * answers[2].mass;
    boundFriction(r, r.pn, c1, c2);
    if (c1 != r.p1)
        applyThroughJoints(w, answers[1].moved, answers[1].answers, c1 - r.p1);
    if (c2 != r.p2)
        applyThroughJoints(w, answers[2].moved, answers[2].answers, c2 - r.p2);
    r.p1 = c1;
    r.p2 = c2;
}

void solveContactRow(World& w, ContactRow& r)
{
    SolverBody &a = w.solverBodies[r.a], &b = w.solverBodies[r.b];
    if (!r.throughJoints()) {
        solveContactRow(r, a, b);
        return;
    }
    const double pn = std::max(r.lower, r.pn + (r.target - r.n.velocity(a, b) - r.sigma * r.pn) * r.normalMass);
    const double change = pn - r.pn;
    r.pn = pn;
    if (change != 0) {
        const JointAnswer& answer = w.contactAnswers[std::size_t(r.joints)];
        applyThroughJoints(w, answer.moved, answer.answers, change);
    }
    solveFrictionRows(w, r);
}

// Returns whether the row's impulse changed.
bool solveJointRow(World& w, JointRow& r)
{
    if (!r.throughJoints)
        return solveJointRow(r, w.solverBodies[r.a], w.solverBodies[r.b]);
    SolverBody &a = w.solverBodies[r.a], &b = w.solverBodies[r.b];
    const double velocity = r.angular ? r.dir.angularVelocity(a, b) : r.dir.velocity(a, b);
    const double p = std::max(r.lower, std::min(r.upper, r.p + (r.target - velocity - r.sigma * r.p) * r.mass));
    const double change = p - r.p;
    r.p = p;
    if (change != 0) {
        const JointAnswer& answer = w.jointAnswers[std::size_t(r.answer)];
        applyThroughJoints(w, answer.moved, answer.answers, change);
    }
    return change != 0;
}

bool solveJointRow(JointRow& r, SolverBody& a, SolverBody& b)
{
    const double velocity = r.angular ? r.dir.angularVelocity(a, b) : r.dir.velocity(a, b);
    double p = r.p + (r.target - velocity - r.sigma * r.p) * r.mass;
    p = std::max(r.lower, std::min(r.upper, p));
    if (r.angular)
        r.dir.applyAngular(a, b, p - r.p);
    else
        r.dir.apply(a, b, p - r.p);
    const bool changed = p != r.p;
    r.p = p;
    return changed;
}

// One sweep of the joints' rows that are not solved exactly; returns whether an impulse changed
// (a block solved by sweeps counts as changed).
bool sweepJointRows(World& w)
{
    w.direct.sweepRest(w.solverBodies);
    bool changed = w.direct.sweeps();
    for (JointRow& r : w.jointRows)
        changed = solveJointRow(w, r) || changed;
    return changed;
}

// One sweep over the rows starting at `rows`: a block of a manifold's normal rows (see
// prepareNormalBlocks) with its friction rows, else a single row.
void sweepManifold(World& w, ContactRow* rows, bool withFriction)
{
    auto& sb = w.solverBodies;
    const ContactRow& r = rows[0];
    const int n = std::max(1, r.block);
    if (n > 1 && r.throughJoints()) {
        if (solveNormalBlockThroughJoints(w, rows, n, w.normalBlocks[r.blockIndex])) {
            for (int k = 0; k < n; ++k)
                solveFrictionRows(w, rows[k]);
            return;
        }
    } else if (n > 1 && r.a != r.b) {
        if (sweepNormalBlock(rows, n, w.normalBlocks[r.blockIndex], sb[r.a], sb[r.b], withFriction))
            return;
    }
    for (int k = 0; k < n; ++k)
        solveContactRow(w, rows[k]);
}

// The change of a point's friction impulse along direction 1 or 2 that brings it within the bound
// of the point's normal row at its lower bound.
double unloadedFriction(const ContactRow& r, int direction)
{
    double c1 = r.p1, c2 = r.p2;
    boundFriction(r, r.lower, c1, c2);
    return direction == 1 ? c1 - r.p1 : c2 - r.p2;
}

// One sweep over contact group g: its normal and friction rows solved together, a small mixed
// complementarity problem solved by active sets. A normal row at its lower bound is held there
// while the others would have it pull, and let go once it would push (as blockImpulses does for
// one face); the friction of a point without load is what its bound leaves it. A point whose
// friction the solve puts beyond its bound (the normal impulse found bounding it) is held at the
// bound while it does not slide yet, and the others are solved again; once a point slides, the
// group's normal rows are solved with the friction as it is and its friction rows swept point by
// point for the rest of the step: held at the bound the solve points at, the sliding points of a
// light block pushed it sideways and spun it (a plate sliding down a slope on a block threw the
// block off at 9 m/s). Rows held fixed change the free rows' sweep of the matrix. False where no
// active set is found: the caller then sweeps the group's faces one by one this time.
bool sweepGroup(World& w, std::size_t g, bool withFriction)
{
    auto& sb = w.solverBodies;
    ContactGroups& cg = w.contactGroups;
    GroupBlock& block = cg.blocks[g];
    ContactRow* rows[ContactGroups::maxPoints];
    const int n = groupRows(w, cg.groups[g], rows), m = 3 * n;
    double miss[GroupBlock::size] = {}, value[GroupBlock::size] = {}, x[GroupBlock::size] = {};
    bool fixed[GroupBlock::size] = {};
    for (int i = 0; i < n; ++i) {
        const ContactRow& r = *rows[i];
        const SolverBody &a = sb[r.a], &b = sb[r.b];
        miss[3 * i] = r.target - r.n.velocity(a, b) - r.sigma * r.pn;
        miss[3 * i + 1] = -r.t1.velocity(a, b);
        miss[3 * i + 2] = -r.t2.velocity(a, b);
        fixed[3 * i + 1] = fixed[3 * i + 2] = block.sliding;
    }
    // A normal row held at its lower bound (k, a multiple of 3) or let go; while the group sticks,
    // the friction of a point without load is what the bound leaves it (none, but with adhesion).
    const auto holdNormal = [&](int k, bool hold) {
        const ContactRow& r = *rows[k / 3];
        fixed[k] = hold;
        value[k] = hold ? r.lower - r.pn : 0;
        if (!block.sliding) {
            fixed[k + 1] = fixed[k + 2] = hold;
            value[k + 1] = hold ? unloadedFriction(r, 1) : 0;
            value[k + 2] = hold ? unloadedFriction(r, 2) : 0;
        }
    };
    for (int k = 0; k < m; k += 3)
        if (block.atFloor[std::size_t(k / 3)])
            holdNormal(k, true);
    bool solved = false, frictionFree = !block.sliding;
    for (int attempt = 0; attempt < 2 * m + 2 && !solved; ++attempt) {
        if (!std::equal(fixed, fixed + m, block.fixed.begin()))
            sweepFree(block, m, fixed);
        // The free rows' impulses, the fixed ones at their values; rows that depend on the free
        // ones keep theirs.
        for (int k = 0; k < m; ++k) {
            x[k] = value[k];
            if (!block.swept[std::size_t(k)])
                continue;
            double v = 0;
            for (int j = 0; j < m; ++j)
                v -= block.a[k][j] * (block.swept[std::size_t(j)] ? miss[j] : value[j]);
            x[k] = v;
        }
        // The normal row furthest below its bound goes to it; else the one at its bound that most
        // wants to push leaves it.
        int worst = -1;
        double most = 0;
        for (int k = 0; k < m; k += 3) {
            const ContactRow& r = *rows[k / 3];
            if (block.swept[std::size_t(k)] && x[k] - (r.lower - r.pn) < most) {
                most = x[k] - (r.lower - r.pn);
                worst = k;
            }
        }
        if (worst < 0)
            for (int k = 0; k < m; k += 3)
                if (fixed[k]) {
                    double residual = -miss[k];
                    for (int j = 0; j < m; ++j)
                        residual += block.matrix[k][j] * x[j];
                    if (residual < most * (1 + 1e-9) - 1e-14) {
                        most = residual;
                        worst = k;
                    }
                }
        if (worst >= 0) {
            holdNormal(worst, !fixed[worst]);
            continue;
        }
        // Friction within its bound at every point: the group sticks, and this is the solution.
        // Where a sliding point would need more, the group slides: its normal rows are solved
        // again with the friction as it is, and its friction rows are swept point by point (the
        // bound a point slides at depends on where its neighbours stick or slide).
        solved = true;
        for (int k = 1; k < m && frictionFree; k += 3) {
            const ContactRow& r = *rows[k / 3];
            double c1 = r.p1 + x[k], c2 = r.p2 + x[k + 1];
            const double free1 = c1, free2 = c2;
            boundFriction(r, r.pn + x[k - 1], c1, c2);
            if (c1 == free1 && c2 == free2)
                continue;
            solved = false;
            if (std::hypot(r.t1.velocity(sb[r.a], sb[r.b]), r.t2.velocity(sb[r.a], sb[r.b])) < slideSpeed) {
                // Not sliding yet: held at the bound the solve points at, the others solved again.
                fixed[k] = fixed[k + 1] = true;
                value[k] = c1 - r.p1;
                value[k + 1] = c2 - r.p2;
                continue;
            }
            frictionFree = false;
            block.sliding = true;
            for (int f = 1; f < m; f += 3) {
                fixed[f] = fixed[f + 1] = true;
                value[f] = value[f + 1] = 0;
            }
        }
    }
    if (!solved)
        return false;
    for (int i = 0; i < n; ++i) {
        ContactRow& r = *rows[i];
        SolverBody &a = sb[r.a], &b = sb[r.b];
        r.n.apply(a, b, x[3 * i]);
        r.t1.apply(a, b, x[3 * i + 1]);
        r.t2.apply(a, b, x[3 * i + 2]);
        r.pn += x[3 * i];
        r.p1 += x[3 * i + 1];
        r.p2 += x[3 * i + 2];
        block.atFloor[std::size_t(i)] = fixed[3 * i];
    }
    if (!frictionFree && withFriction)
        for (int i = 0; i < n; ++i)
            solveFrictionRows(*rows[i], sb[rows[i]->a], sb[rows[i]->b]);
    return true;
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
    const std::vector<char>& held = heldBodies(w);
    prepareJointResponses(w, held);
    keepSpringEnergy(w);
    prepareContactResponses(w, held);
    prepareNormalBlocks(w);
    prepareContactGroups(w);
    const ContactGroups& cg = w.contactGroups;
    std::vector<char>& unsolved = w.contactGroups.unsolved;  // by group, in this sweep
    unsolved.assign(cg.groups.size(), 0);
    // The warm starts met by the joints first: rows swept through the joints take the joints as
    // met.
    if (std::any_of(w.rows.begin(), w.rows.end(), [](const ContactRow& r) { return r.throughJoints(); }))
        w.direct.solveExact(sb);
    // The last third of the sweeps leave the friction of resting faces as it is. Each friction
    // row turns the bodies it pushes and so moves the normal speeds of its face; ended on friction,
    // the sweeps leave the normal rows of a stack short of their targets (about 1 mm/s), and that
    // residual, a little different each step, keeps a tall stack swaying. Ended on normal rows
    // alone, the normal rows meet their targets and the friction keeps what the earlier sweeps
    // found. Bodies on joints keep friction in every sweep.
    const int frictionSweeps = iterations - iterations / 3;
    for (int it = 0; it < iterations; ++it) {
        const bool withFriction = it < frictionSweeps;
        for (std::size_t g = 0; g < cg.groups.size(); ++g)
            unsolved[g] = !sweepGroup(w, g, withFriction);
        for (std::size_t i = 0; i < w.rows.size(); i += std::max(1, w.rows[i].block))
            if (w.rows[i].group < 0 || unsolved[std::size_t(w.rows[i].group)])
                sweepManifold(w, &w.rows[i], withFriction);
        const bool jointsChanged = sweepJointRows(w);
        w.powerLine.iterate(sb);
        const bool exactChanged = w.direct.solveExact(sb);
        // Joints alone: a sweep in which no impulse changed leaves the next ones the same
        // velocities to meet, so they would change nothing either.
        if (!jointsChanged && !exactChanged && w.rows.empty() && w.powerLine.empty())
            break;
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
