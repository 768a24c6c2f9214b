// The solve: warm starts, then sweeps over the contact rows, the joint rows and the power line's
// rows, projected Gauss-Seidel; the impulses found become the rows' forces.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <limits>
#include <numeric>
#include <type_traits>
#include <vector>

#include "ContactFriction.h"
#include "ListUtil.h"
#include "Stages.h"

namespace kynSDK::dynamics {

namespace {

// The sweeps that follow whether an impulse changed (see solveRows) take the functions below
// with `track`; the others leave the comparisons out (a pile's sweeps never stop early, and the
// comparisons cost it a few per cent of its step).

// The friction rows of a point; returns whether either impulse changed (tracked).
template <bool track, class A, class B>
[[gnu::always_inline]] inline bool frictionChanged(ContactRow& r, A& a, B& b)
{
    if constexpr (!track) {
        solveFrictionRows(r, a, b);
        return false;
    } else {
        const double p1 = r.p1, p2 = r.p2;
        solveFrictionRows(r, a, b);
        return (r.p1 != p1) | (r.p2 != p2);
    }
}

// Returns whether an impulse of the row changed (tracked).
template <bool track>
bool solveContactRow(ContactRow& r, SolverBody& a, SolverBody& b)
{
    if (r.n.k <= 0)
        return false;
    double vn = r.n.velocity(a, b);
    double pn = std::max(r.lower, r.pn + (r.target - vn - r.sigma * r.pn) * r.normalMass);
    r.n.apply(a, b, pn - r.pn);
    const bool changed = track && pn != r.pn;
    r.pn = pn;
    return frictionChanged<track>(r, a, b) | changed;
}

// The least-norm inverse of the symmetric positive semidefinite m × m matrix A whose rank falls
// short of m, into P (by columns, as NormalBlock::inverse over the rows idx): its eigenvectors by
// Jacobi's rotations, the eigenvalues within 1e-9 of the largest taken as 0. False when A has no
// such inverse (not semidefinite, not finite).
bool leastNormInverse(double A[maxBlock][maxBlock], int m, const int* idx, double P[maxBlock][maxBlock])
{
    double V[maxBlock][maxBlock];
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < m; ++j)
            V[i][j] = i == j ? 1 : 0;
    for (int sweep = 0; sweep < 32; ++sweep) {
        double off = 0, diagonal = 0;
        for (int p = 0; p < m; ++p) {
            diagonal += A[p][p] * A[p][p];
            for (int q = p + 1; q < m; ++q)
                off += A[p][q] * A[p][q];
        }
        if (!(off > 1e-32 * diagonal))
            break;
        for (int p = 0; p < m; ++p)
            for (int q = p + 1; q < m; ++q) {
                if (A[p][q] == 0)
                    continue;
                // The turn in the plane of p and q that makes A[p][q] zero.
                const double theta = (A[q][q] - A[p][p]) / (2 * A[p][q]);
                const double t = (theta >= 0 ? 1 : -1) / (std::abs(theta) + std::sqrt(theta * theta + 1));
                const double c = 1 / std::sqrt(t * t + 1), s = t * c;
                for (int k = 0; k < m; ++k) {
                    const double kp = A[k][p], kq = A[k][q];
                    A[k][p] = c * kp - s * kq;
                    A[k][q] = s * kp + c * kq;
                }
                for (int k = 0; k < m; ++k) {
                    const double pk = A[p][k], qk = A[q][k];
                    A[p][k] = c * pk - s * qk;
                    A[q][k] = s * pk + c * qk;
                }
                A[p][q] = A[q][p] = 0;
                for (int k = 0; k < m; ++k) {
                    const double kp = V[k][p], kq = V[k][q];
                    V[k][p] = c * kp - s * kq;
                    V[k][q] = s * kp + c * kq;
                }
            }
    }
    double largest = 0;
    for (int i = 0; i < m; ++i)
        largest = std::max(largest, A[i][i]);
    if (!(largest > 0) || !std::isfinite(largest))
        return false;
    for (int i = 0; i < m; ++i)
        if (A[i][i] < -1e-9 * largest)
            return false;
    for (int r = 0; r < m; ++r)
        for (int c = 0; c < m; ++c) {
            double sum = 0;
            for (int i = 0; i < m; ++i)
                if (A[i][i] > 1e-9 * largest)
                    sum += V[r][i] * V[c][i] / A[i][i];
            P[idx[c]][idx[r]] = sum;
        }
    return true;
}

// The inverse of the block's matrix over its active rows (Gaussian elimination, partial pivots,
// every unit column carried through one elimination); rows and columns of inactive rows are 0.
// Where the active rows are fewer freedoms than rows (four rigid rows of one face, which a rigid
// body moves three ways) the least-norm inverse: swept one by one, those rows would share the
// load by their order and tilt the body. inverted is false when neither is found.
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
    block.leastNorm = false;
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            block.inverse[r][c] = 0;
    for (int c = 0; c < m; ++c) {
        int pivot = c;
        for (int i = c + 1; i < m; ++i)
            if (std::abs(M[i][c]) > std::abs(M[pivot][c]))
                pivot = i;
        if (!(std::abs(M[pivot][c]) > 1e-12 * scale)) {
            double A[maxBlock][maxBlock];
            for (int i = 0; i < m; ++i)
                for (int j = 0; j < m; ++j)
                    A[i][j] = block.matrix[idx[i]][idx[j]];
            block.inverted = block.leastNorm = leastNormInverse(A, m, idx, block.inverse);
            return;
        }
        if (pivot != c)
            for (int j = c; j < 2 * m; ++j)
                std::swap(M[c][j], M[pivot][j]);
        for (int i = c + 1; i < m; ++i) {
            const double f = M[i][c] / M[c][c];
            for (int j = c; j < 2 * m; ++j)
                M[i][j] -= f * M[c][j];
        }
    }
    for (int k = 0; k < m; ++k) {
        double x[maxBlock];
        for (int c = m - 1; c >= 0; --c) {
            double v = M[c][m + k];
            for (int j = c + 1; j < m; ++j)
                v -= M[c][j] * x[j];
            x[c] = v / M[c][c];
        }
        for (int r = 0; r < m; ++r)
            block.inverse[idx[k]][idx[r]] = x[r];
    }
    block.inverted = true;
}

// Whether the impulse changes x of a block with a least-norm inverse meet the active rows'
// targets (rhs): they do where the targets are ones a rigid motion meets (a face's points closing
// gaps that lie on one plane), within 1 µm/s and rounding; else the least-norm x misses some row's
// target (rebounds of unequal speeds at the corners of a tilted face) and the rows are swept.
bool meetsTargets(const NormalBlock& block, int n, const bool* in, const double* rhs, const double* x)
{
    double largest = 0;
    for (int i = 0; i < n; ++i)
        if (in[i])
            largest = std::max(largest, std::abs(rhs[i]));
    for (int i = 0; i < n; ++i) {
        if (!in[i])
            continue;
        double residual = -rhs[i];
        for (int j = 0; j < n; ++j)
            if (in[j])
                residual += block.matrix[i][j] * x[j];
        if (!(std::abs(residual) <= 1e-6 + 1e-9 * largest))
            return false;
    }
    return true;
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
        // Two rows at a time, side by side: each lane adds its row's products in the same order.
        int i = 0;
        for (; i + 1 < n; i += 2) {
            Pair sum{0, 0};
            for (int j = 0; j < n; ++j)
                sum += Pair{block.inverse[j][i], block.inverse[j][i + 1]} * Pair{miss[j], miss[j]};
            x[i] = sum[0];
            x[i + 1] = sum[1];
        }
        for (; i < n; ++i) {
            x[i] = 0;
            for (int j = 0; j < n; ++j)
                x[i] += block.inverse[j][i] * miss[j];
        }
        bool pushing = true;
        for (int k = 0; k < n && pushing; ++k)
            pushing = !(x[k] - floor[k] < 0);
        if (pushing)
            return !block.leastNorm || meetsTargets(block, n, block.active, miss, x);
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
                        x[i] += block.inverse[j][i] * rhs[j];
        }
        if (block.leastNorm && !meetsTargets(block, n, in, rhs, x))
            return false;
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
template <class A, class B>
[[gnu::always_inline]] inline bool blockImpulses(const ContactRow* rows, int n, NormalBlock& block, const A& a, const B& b,
                                                 double* x)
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
// inverses, once a step. Returns the work a sweep does on the blocks beyond their rows' (see
// countWork), n² each; their set-up counts rowWork an entry made and maxBlock more inverted.
std::uint64_t prepareNormalBlocks(World& w)
{
    std::uint64_t sweepWork = 0;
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
                const Direction& dr = rows[r].n;
                block.matrix[r][c] = rows[c].throughJoints()
                    ? responseThroughJoints(dr, rows[r].a, rows[r].b, w.contactAnswers[std::size_t(rows[c].joints)])
                    : dr.response(rows[c].n);
            }
            block.matrix[r][r] += rows[r].sigma;
        }
        invertActive(block, n);
        sweepWork += std::uint64_t(n * n);
    }
    countWork(w, (rowWork + maxBlock) * sweepWork);
    return sweepWork;
}

bool solveJointRow(JointRow& r, SolverBody& a, SolverBody& b);

// Controllers, ranges, slack and bounded rows on bodies that exact joint rows hold: a row swept
// on its own would see only its two bodies' masses (a light link would spin about its own centre), while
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
    countWork(w, rowWork * std::uint64_t(w.direct.size()) + scratch.size());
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

// One solve of a block of normal rows on two bodies whose velocities are va and vb, each row's
// impulse change applied by apply(row, change) (to the two bodies, or through the joints);
// changed tells whether an impulse did (tracked).
template <bool track, class A, class B, class Apply>
[[gnu::always_inline]] inline bool solveNormalBlock(ContactRow* rows, int n, NormalBlock& block, const A& va, const B& vb,
                                                    bool& changed, Apply&& apply)
{
    double x[maxBlock];
    if (!blockImpulses(rows, n, block, va, vb, x))
        return false;
    for (int i = 0; i < n; ++i) {
        apply(rows[i], x[i]);
        rows[i].pn += x[i];
        if constexpr (track)
            changed |= x[i] != 0;
    }
    return true;
}

// One sweep over a block of normal rows on two bodies whose velocities are va and vb (locals, or
// a StillBody), and the friction rows of its points when withFriction; changed tells whether an
// impulse did (tracked).
template <bool track, class A, class B>
[[gnu::always_inline]] inline bool sweepNormalBlock(ContactRow* rows, int n, NormalBlock& block, A& va, B& vb,
                                                    bool withFriction, bool& changed)
{
    if (!solveNormalBlock<track>(rows, n, block, va, vb, changed,
                                 [&](const ContactRow& r, double x) { r.n.apply(va, vb, x); }))
        return false;
    if (withFriction)
        for (int i = 0; i < n; ++i)
            if (frictionChanged<track>(rows[i], va, vb))
                changed = true;
    return true;
}

// One sweep over a block of normal rows on their own two bodies (distinct), and the friction rows
// of its points when withFriction: the bodies' velocities are read once and written once.
template <bool track>
bool sweepNormalBlock(ContactRow* rows, int n, NormalBlock& block, SolverBody& a, SolverBody& b, bool withFriction,
                      bool& changed)
{
    LaneBody va{lanesOf(a.v), lanesOf(a.w)}, vb{lanesOf(b.v), lanesOf(b.w)};
    if (!sweepNormalBlock<track>(rows, n, block, va, vb, withFriction, changed))
        return false;
    a.v = vecOf(va.v);
    a.w = vecOf(va.w);
    b.v = vecOf(vb.v);
    b.w = vecOf(vb.w);
    return true;
}

// Whether two vectors are +0 in every component (to the bit).
bool plusZero(const Vec3& v, const Vec3& w)
{
    const auto bits = [](double x) { return std::bit_cast<std::uint64_t>(x); };
    return (bits(v.x()) | bits(v.y()) | bits(v.z()) | bits(w.x()) | bits(w.y()) | bits(w.z())) == 0;
}

// Whether a body's velocities are +0 in every component.
bool atRest(const SolverBody& s) { return plusZero(s.v, s.w); }

// The same for a face on a body that no row moves and that is at rest (the ground, most
// often): a StillBody, never read nor written (a quarter of a pile's faces stand on the ground).
template <bool stillA, bool track>
[[gnu::noinline]] bool sweepNormalBlockOnStill(ContactRow* rows, int n, NormalBlock& block, SolverBody& moving,
                                               bool withFriction, bool& changed)
{
    LaneBody v{lanesOf(moving.v), lanesOf(moving.w)};
    StillBody ground;
    if (!(stillA ? sweepNormalBlock<track>(rows, n, block, ground, v, withFriction, changed)
                 : sweepNormalBlock<track>(rows, n, block, v, ground, withFriction, changed)))
        return false;
    moving.v = vecOf(v.v);
    moving.w = vecOf(v.w);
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

// A body at least this many times lighter than the heaviest body of its chain has its contacts'
// normal rows solved through the joints.
constexpr double lightBody = 10;

// The normal rows of contacts on light bodies of a chain (bodies that exact joint rows join),
// for the same reason: a heavy body locked on a light foot, its contact swept with the foot's own
// mass, gets a tiny part of its way each sweep, sinks and is thrown off. Through the joints the
// foot's rows meet their targets in one go.
// - Only light bodies: where a chain's bodies weigh alike, the sweeps with their own masses
//   converge, and each row through the joints costs a solve of its chain once a step and moves
//   every body of it each sweep.
// - A contact between two bodies of one chain keeps its own masses: through the joints it closes
//   a loop, whose rows may ask for what no motion gives (links that overlap at their joints
//   pushing apart), and met, its impulses would grow without bound.
// - The rows of one manifold are solved together (prepareNormalBlocks): swept one by one, the
//   corners of a foot pass the load back and forth and the body on it rocks.
// Called only with exact joint rows and contact rows (a robot in the air allocates nothing here).
void prepareContactResponses(World& w, const std::vector<char>& held)
{
    // The chains: bodies joined by exact rows, not through the world or bodies that do not move.
    std::vector<int> parent;
    kyn::detail::DisjointSets chains{parent};
    chains.reset(w.solverBodies.size());
    const auto chain = [&](int i) { return chains.find(i); };
    for (int i = 0; i < w.direct.size(); ++i) {
        const int a = w.direct.bodyA(i), b = w.direct.bodyB(i);
        if (w.direct.exact(i) && held[a] && held[b] && w.kinds[a].dynamic() && w.kinds[b].dynamic())
            chains.join(a, b);
    }
    // The smallest inverse mass in each chain: its heaviest body.
    std::vector<double> heaviest(w.solverBodies.size(), std::numeric_limits<double>::infinity());
    for (std::size_t i = 0; i < w.solverBodies.size(); ++i)
        if (held[i] && w.kinds[i].dynamic())
            heaviest[chain(int(i))] = std::min(heaviest[chain(int(i))], w.solverBodies[i].invMass);
    // A held body lighter than its chain's heaviest, or than a free body it touches (a shelf
    // locked to a post under a heavy load: its chain is itself, and swept with its own mass the
    // load's contact gets a tiny part of its way each sweep); all of its contacts then go through
    // the joints, its other supports too.
    std::vector<char> loaded(w.solverBodies.size(), 0);
    for (const ContactRow& r : w.rows)
        for (const auto& [body, other] : {std::pair{r.a, r.b}, std::pair{r.b, r.a}})
            if (held[body] && !held[other] && w.kinds[other].dynamic() &&
                w.solverBodies[body].invMass >= lightBody * w.solverBodies[other].invMass)
                loaded[std::size_t(body)] = 1;
    auto light = [&](int body) {
        return held[body] && w.kinds[body].dynamic() &&
               (w.solverBodies[body].invMass >= lightBody * heaviest[chain(body)] || loaded[std::size_t(body)]);
    };
    std::vector<SolverBody> scratch;
    std::vector<double> rhs(w.direct.size());
    std::size_t used = 0;
    for (ContactRow& r : w.rows) {
        if ((!light(r.a) && !light(r.b)) || (held[r.a] && held[r.b]) || r.n.k <= 0)
            continue;
        if (scratch.empty())
            copyAtRest(w.solverBodies, scratch);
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
        const std::size_t end = manifoldEnd(w.rows, i);
        const int count = int(end - i);
        if (count >= 2 && count <= maxBlock && w.rows[i].block == 0 &&
            std::all_of(w.rows.begin() + std::ptrdiff_t(i), w.rows.begin() + std::ptrdiff_t(end),
                        [](const ContactRow& r) { return r.throughJoints(); }))
            w.rows[i].block = count;
        i = end;
    }
}

// The friction rows of a contact, through the joints when its normal row is; returns whether an
// impulse changed (tracked).
template <bool track>
bool solveFrictionRows(World& w, ContactRow& r)
{
    SolverBody &a = w.solverBodies[r.a], &b = w.solverBodies[r.b];
    if (!r.throughJoints())
        return frictionChanged<track>(r, a, b);
    const JointAnswer* answers = &w.contactAnswers[std::size_t(r.joints)];
    double c1 = r.p1 - r.t1.velocity(a, b) * answers[1].mass;
    double c2 = r.p2 - r.t2.velocity(a, b) * answers[2].mass;
    boundFriction(r, r.pn, c1, c2);
    if (c1 != r.p1)
        applyThroughJoints(w, answers[1], c1 - r.p1);
    if (c2 != r.p2)
        applyThroughJoints(w, answers[2], c2 - r.p2);
    const bool changed = (c1 != r.p1) | (c2 != r.p2);
    r.p1 = c1;
    r.p2 = c2;
    return changed;
}

// Returns whether an impulse of the row changed (tracked).
template <bool track>
bool solveContactRow(World& w, ContactRow& r)
{
    SolverBody &a = w.solverBodies[r.a], &b = w.solverBodies[r.b];
    if (!r.throughJoints())
        return solveContactRow<track>(r, a, b);
    const double pn = std::max(r.lower, r.pn + (r.target - r.n.velocity(a, b) - r.sigma * r.pn) * r.normalMass);
    const double change = pn - r.pn;
    r.pn = pn;
    if (change != 0)
        applyThroughJoints(w, w.contactAnswers[std::size_t(r.joints)], change);
    return solveFrictionRows<track>(w, r) | (track && change != 0);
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
    if (change != 0)
        applyThroughJoints(w, w.jointAnswers[std::size_t(r.answer)], change);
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
// prepareNormalBlocks) with its friction rows, else a single row. Returns whether an impulse
// changed (tracked).
template <bool track>
[[gnu::always_inline]] inline bool sweepManifold(World& w, ContactRow* rows, bool withFriction)
{
    auto& sb = w.solverBodies;
    const ContactRow& r = rows[0];
    const int n = std::max(1, r.block);
    bool changed = false;
    if (n > 1 && r.throughJoints()) {
        if (solveNormalBlock<track>(rows, n, w.normalBlocks[r.blockIndex], sb[r.a], sb[r.b], changed,
                                    [&](const ContactRow& row, double x) {
                                        applyThroughJoints(w, w.contactAnswers[std::size_t(row.joints)], x);
                                    })) {
            for (int k = 0; k < n; ++k)
                changed |= solveFrictionRows<track>(w, rows[k]);
            return changed;
        }
    } else if (n > 1 && r.a != r.b) {
        NormalBlock& block = w.normalBlocks[r.blockIndex];
        if (r.stillB && atRest(sb[r.b]) ? sweepNormalBlockOnStill<false, track>(rows, n, block, sb[r.a], withFriction, changed)
            : r.stillA && atRest(sb[r.a]) ? sweepNormalBlockOnStill<true, track>(rows, n, block, sb[r.b], withFriction, changed)
                                          : sweepNormalBlock<track>(rows, n, block, sb[r.a], sb[r.b], withFriction, changed))
            return changed;
    }
    for (int k = 0; k < n; ++k)
        changed |= solveContactRow<track>(w, rows[k]);
    return changed;
}

// The square of how far a row is from meeting its targets (m²/s²): a pushing normal row by what
// it misses of its target, one at its bound by the approach it lets through; a sticking point
// (its friction within its bound) by its slip.
double rowMissSquared(const World& w, const ContactRow& r)
{
    const SolverBody &a = w.solverBodies[std::size_t(r.a)], &b = w.solverBodies[std::size_t(r.b)];
    if (r.n.k <= 0)
        return 0;
    const double miss = r.target - r.n.velocity(a, b) - r.sigma * r.pn;
    const double normal = r.pn > r.lower || miss > 0 ? miss : 0.0;
    const double v1 = r.t1.velocity(a, b), v2 = r.t2.velocity(a, b);
    double c1 = r.p1 - v1 * r.t1.invK, c2 = r.p2 - v2 * r.t2.invK;
    const double free1 = c1, free2 = c2;
    boundFriction(r, r.pn, c1, c2);
    const double slip = c1 == free1 && c2 == free2 ? v1 * v1 + v2 * v2 : 0.0;
    return std::max(normal * normal, slip);
}

}  // namespace

void sweepFrictionRows(World& w, ContactRow& r) { (void)solveFrictionRows<false>(w, r); }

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

constexpr int probeSweeps = 16;

// An island's sweeps stop once its rows meet their targets within this (m/s); as fast a drift,
// held for a second, moves a body 0.3 mm.
constexpr double settledResidual = 3e-4;
// The sweeps an island may take beyond the step's, as a multiple of them, and how many go
// between two measures of its rows (the last third of them without friction, as in solveRows).
constexpr int furtherSweeps = 9;
constexpr int roundSweeps = 6;
// A batch of the move's sweeps beyond the step's (see correctContactDepth) must take its largest
// change below this part of the last batch's, else the move stops there.
constexpr double moveProgress = 0.9;

namespace {

// How an island's sweeps stop (see solveRows), the later ones taking precedence.
enum IslandStop : char {
    Settles,     // where its rows meet their targets, within furtherSweeps + 1 times the step's sweeps
    WithinStep,  // the same, within the step's sweeps (a point of it rebounds in the step)
    WithJoints,  // at the step's sweeps, unmeasured (a body on a joint, a row through the joints)
    Never,       // after the step's sweeps (a power line is stepped)
};

// Adds the work a sweep does on row i (see countWork), without friction and with it: its velocity
// and impulse, its friction rows', a block's matrix on its first row, one more for each body an
// impulse through the joints moves. A group's rows count their own (see sweepGroup).
void addRowWork(const World& w, std::size_t i, std::uint64_t& normal, std::uint64_t& friction)
{
    const ContactRow& r = w.rows[i];
    if (r.group >= 0)
        return;
    normal += 2 * rowWork;
    friction += 4 * rowWork;
    if (r.block > 1)
        normal += std::uint64_t(r.block) * std::uint64_t(r.block);
    if (r.throughJoints()) {
        normal += rowWork * w.contactAnswers[std::size_t(r.joints)].moved.size();
        for (int d = 1; d < 3; ++d)
            friction += rowWork * w.contactAnswers[std::size_t(r.joints + d)].moved.size();
    }
}

// The islands of moving bodies that touch (the still ones join none), found where the step's
// sweeps end unsettled: each with how it stops, whether it is swept, and the work a sweep of its
// rows does (see countWork), with friction and without. Returns the number of islands swept.
int findIslands(World& w, bool followed)
{
    auto& is = w.islands;
    auto& sb = w.solverBodies;
    is.list.clear();
    is.found = false;
    if (w.rows.empty())  // the joints alone (a robot's steps, mostly)
        return 0;
    kyn::detail::DisjointSets sets{is.parent};
    sets.reset(sb.size());
    for (const ContactRow& r : w.rows)
        if (w.kinds[std::size_t(r.a)].dynamic() && w.kinds[std::size_t(r.b)].dynamic())
            sets.join(r.a, r.b);
    const auto stopAt = [&](int island, IslandStop stop) {
        is.stop[std::size_t(island)] = std::max(is.stop[std::size_t(island)], char(stop));
    };
    is.stop.assign(sb.size(), followed ? Settles : Never);
    for (std::size_t i = 0; i < sb.size(); ++i)
        if (w.kinds[i].jointed)
            stopAt(sets.find(int(i)), WithJoints);
    for (const JointRow& r : w.jointRows)
        for (const int body : {r.a, r.b})
            if (w.kinds[std::size_t(body)].dynamic())
                stopAt(sets.find(body), WithJoints);
    is.rowIsland.resize(w.rows.size());
    is.open.assign(sb.size(), 0);
    is.normalWork.assign(sb.size(), 0);
    is.residual.resize(sb.size());
    is.frictionWork.assign(sb.size(), 0);
    for (std::size_t i = 0; i < w.rows.size(); ++i) {
        const ContactRow& r = w.rows[i];
        const int island = sets.find(w.kinds[std::size_t(r.a)].dynamic() ? r.a : r.b);
        is.rowIsland[i] = island;
        if (r.throughJoints())
            stopAt(island, WithJoints);
        else if (r.rebound.earned > 0 || r.rebound.took >= 0)
            stopAt(island, WithinStep);
        if (!is.open[std::size_t(island)])
            is.list.push_back(island);
        is.open[std::size_t(island)] = 1;
        addRowWork(w, i, is.normalWork[std::size_t(island)], is.frictionWork[std::size_t(island)]);
    }
    // Only an island that may be swept on has its move swept on (see correctContactDepth).
    is.closed.resize(sb.size());
    for (std::size_t i = 0; i < sb.size(); ++i)
        is.closed[i] = is.stop[i] != Settles;
    is.found = followed;
    return int(is.list.size());
}

}  // namespace

// Where the step's friction sweeps end, the friction rows of a line of two points on the still
// ground (a cone, not through the joints) are solved together where the sweeps left its friction
// doing work on the slip it acts on. Where the points lie close beside each other against the
// body's size (a fat capsule or a disc on its side) their rows are nearly one row: the sweeps
// take the difference of their slips (the body's yaw) out only slowly, and what they leave slips
// on under the friction that pushes it along, so the yaw grows and the body gains energy. Solved
// together, the points meet no slip at once with the normal impulses as they stand; kept where
// every point's friction then lies within its cone, else the sweeps' friction stays. Two points
// of a body are three freedoms (pushed towards each other along their line they move nothing):
// the solve takes the least-norm impulses (another inverse lets them grow far beyond the points'
// load). Faces of three and four points hold their twist by points spread across them and are
// left to the sweeps; so is a line where a point rebounds in the step (keepReboundEnergy holds
// its impact) and a face between two moving bodies, whose other faces the solve would hold as
// they stand. The sweeps meet each point's friction as they reach it and the later points'
// impulses move it off again, so the first point shows what they leave: only where its
// friction does work on its slip are the rest read. Returns the work done (see countWork).
// A first point slipping slower than this (m/s) is left as the sweeps leave it: rounding, which
// a solve of each face at rest would cost several per cent of a pile's step.
constexpr double faceSlipHeld = 1e-9;

std::uint64_t solveFaceFriction(World& w, const std::vector<std::size_t>& starts)
{
    constexpr int most = 4;
    auto& sb = w.solverBodies;
    std::uint64_t work = 0;
    for (const std::size_t i : starts) {
        ContactRow* const rows = &w.rows[i];
        const int n = rows->block, m = 2 * n;
        if (n != 2 || !(rows->stillA || rows->stillB) || rows->group >= 0 || !rows->movable || rows->throughJoints())
            continue;
        SolverBody &a = sb[std::size_t(rows->a)], &b = sb[std::size_t(rows->b)];
        const Direction* d[most];
        double slip[most];
        slip[0] = rows->t1.velocity(a, b);
        slip[1] = rows->t2.velocity(a, b);
        work += 2 * rowWork;
        if (!(rows->p1 * slip[0] + rows->p2 * slip[1] > 0) || !(slip[0] * slip[0] + slip[1] * slip[1] > faceSlipHeld * faceSlipHeld))
            continue;
        bool cone = true;
        for (int k = 0; k < n; ++k) {
            const ContactRow& r = rows[k];
            cone = cone && r.friction == Friction::Cone && r.pn > 0 && r.rebound.earned <= 0 && r.rebound.took < 0;
            d[2 * k] = &r.t1;
            d[2 * k + 1] = &r.t2;
            if (k > 0) {
                slip[2 * k] = r.t1.velocity(a, b);
                slip[2 * k + 1] = r.t2.velocity(a, b);
            }
        }
        work += rowWork * std::uint64_t(m - 2);
        if (!cone)
            continue;
        // The rows' response to each other's impulses; its least-norm inverse, as a line's two
        // points pushed towards each other along it move nothing.
        double M[most][most], P[most][most];
        for (int j = 0; j < m; ++j)
            for (int k = 0; k < m; ++k)
                M[j][k] = d[j]->response(*d[k]);
        work += rowWork * std::uint64_t(m * m) + std::uint64_t(m * m * m);
        constexpr int rowsOf[most] = {0, 1, 2, 3};
        if (!leastNormInverse(M, m, rowsOf, P))
            continue;
        double x[most];
        for (int r = 0; r < m; ++r) {
            x[r] = 0;
            for (int c = 0; c < m; ++c)
                x[r] -= P[c][r] * slip[c];
        }
        bool within = true;
        for (int k = 0; k < n && within; ++k) {
            const ContactRow& r = rows[k];
            const double p1 = r.p1 + x[2 * k], p2 = r.p2 + x[2 * k + 1], limit = r.mu1 * r.pn;
            within = p1 * p1 + p2 * p2 <= limit * limit;
        }
        if (!within)
            continue;
        for (int k = 0; k < n; ++k) {
            ContactRow& r = rows[k];
            r.t1.apply(a, b, x[2 * k]);
            r.t2.apply(a, b, x[2 * k + 1]);
            r.p1 += x[2 * k];
            r.p2 += x[2 * k + 1];
        }
    }
    return work;
}

// The sweeps stop by one rule: an island (moving bodies that touch) is swept until its rows meet
// their targets. Each sweep goes over the rows of the islands still swept, the joints' rows, the
// power line's and the exact joint rows. A sweep that changes no impulse leaves every row meeting
// its target as closely as sweeps get it, and all stop there; as the comparisons cost, a step
// makes them up to one sweep beyond where the last step's sweeps stopped, and else every
// probeSweeps-th sweep. A contact group tells only by a whole block's solve, which measures its
// change (see sweepGroup). Where the step's sweeps end, each island's rows are measured (see
// rowMissSquared): within settledResidual it stops; else it is swept on alone, rounds of
// roundSweeps sweeps (the last third without friction) each ending in a measure, up to
// furtherSweeps times the step's sweeps more: a column left a few mm/s off its targets,
// differently each step, walks and tips over. Warm-started, a settled column meets its targets
// within the step's sweeps again, so the cost falls on the steps that settle it, on that island
// alone. An island is not measured before the step's sweeps end, which would leave it less
// converged than they do. An island with a body on a joint or a row through the joints is not
// measured (the joints' rows are not) and stops where the step's sweeps end; one where a point
// rebounds in this step stops there at the latest: a rebound's target is met as far as the
// impact's other points allow, and swept on, a face whose rebound targets no motion meets would
// pass its impulses round and gain energy (keepReboundEnergy holds rebounds after the solve).
// With a power line every sweep runs.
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
    // Without springs there is nothing to keep, only halves of springs gone to drop.
    if (w.springRows > 0)
        keepSpringEnergy(w);
    else if (w.springHalves.size() > 0)
        w.springHalves.clear();
    if (w.direct.size() > 0 && !w.rows.empty())  // some contact to answer
        prepareContactResponses(w, held);
    const std::uint64_t blockWork = prepareNormalBlocks(w);
    prepareContactGroups(w);
    const ContactGroups& cg = w.contactGroups;
    std::vector<char>& unsolved = w.grouping.unsolved;  // by group, in this sweep
    unsolved.assign(cg.groups.size(), 0);
    const bool anyThrough = std::any_of(w.rows.begin(), w.rows.end(), [](const ContactRow& r) { return r.throughJoints(); });
    // The warm starts met by the joints first: rows swept through the joints take the joints as
    // met.
    if (anyThrough)
        w.direct.solveExact(sb);
    // The last third of the step's sweeps leave the friction of resting faces as it is. Each
    // friction row turns the bodies it pushes and so moves the normal speeds of its face; ended on
    // friction, the sweeps leave the normal rows of a stack short of their targets, and that
    // residual, a little different each step, keeps a tall stack swaying. Ended on normal rows
    // alone, the normal rows meet their targets and the friction keeps what the earlier sweeps
    // found. Bodies on joints keep friction in every sweep.
    const int frictionSweeps = iterations - iterations / 3;
    const bool followed = w.powerLine.empty();
    auto& is = w.islands;
    // The islands are told apart only once the step's sweeps end unsettled (most steps stop
    // before, at a sweep that changes nothing); until then the rows are swept as one.
    bool split = false;
    int open = w.rows.empty() ? 0 : 1;
    is.list.clear();
    // The rows swept through the joints first in each sweep, the rest after: a row of a body on
    // joints swept with its own masses moves only its bodies until the joints' solve ends the
    // sweep, so a row through the joints swept after it in the same sweep would meet its target
    // against velocities that lack that impulse's answer, and the two would take the same
    // approach each sweep and give it back the next, the body sinking. Swept first, they meet the
    // joints' answer to every other row.
    is.starts.clear();
    for (const bool through : {true, false}) {
        if (through && !anyThrough)
            continue;
        for (std::size_t i = 0; i < w.rows.size(); i += std::size_t(std::max(1, w.rows[i].block)))
            if (!anyThrough || w.rows[i].throughJoints() == through)
                is.starts.push_back(i);
    }
    // The work of a sweep over the rows swept (see addRowWork).
    std::uint64_t openNormal = 2 * rowWork * w.rows.size() + blockWork, openFriction = 4 * rowWork * w.rows.size();
    if (!cg.groups.empty() || anyThrough) {
        openNormal = openFriction = 0;
        for (std::size_t i = 0; i < w.rows.size(); ++i)
            addRowWork(w, i, openNormal, openFriction);
    }
    // The joints' rows swept (see countWork), one more for each body an impulse through the
    // joints moves; the exact joint rows and the power line count their own.
    std::uint64_t jointWork = 2 * rowWork * w.jointRows.size();
    for (const JointRow& r : w.jointRows)
        if (r.throughJoints)
            jointWork += rowWork * w.jointAnswers[std::size_t(r.answer)].moved.size();
    bool joints = !w.jointRows.empty() || w.direct.size() > 0 || !w.powerLine.empty();
    const auto settle = [&](std::size_t island) {
        is.open[island] = 0;
        openNormal -= is.normalWork[island];
        openFriction -= is.frictionWork[island];
        --open;
    };
    const auto dropSettled = [&] {
        std::erase_if(is.starts, [&](std::size_t i) { return !is.open[std::size_t(is.rowIsland[i])]; });
        std::erase_if(is.list, [&](int i) { return !is.open[std::size_t(i)]; });
    };
    const int quiet = w.quietSweep, most = followed ? (furtherSweeps + 1) * iterations : iterations;
    w.quietSweep = -1;
    int it = 0;
    for (; it < most && (open > 0 || joints); ++it) {
        const bool beyond = it >= iterations;
        const int inRound = beyond ? (it - iterations) % roundSweeps : it % roundSweeps;
        const bool withFriction = beyond ? inRound < roundSweeps - roundSweeps / 3 : it < frictionSweeps;
        // Beyond the step's sweeps, friction comes back in the next round: a sweep without it that
        // changes nothing tells nothing of the friction rows.
        const bool tracked = followed && (withFriction || !beyond) && (it <= quiet + 1 || it % probeSweeps == probeSweeps - 1);
        bool changed = !tracked;
        for (std::size_t g = 0; g < cg.groups.size(); ++g) {
            if (split && !is.open[std::size_t(is.rowIsland[std::size_t(cg.faces[std::size_t(cg.groups[g].firstFace)].first)])]) {
                unsolved[g] = 0;
                continue;
            }
            unsolved[g] = !sweepGroup(w, g, withFriction);
            if (unsolved[g])  // its manifolds are swept one by one below
                countWork(w, 6 * rowWork * cg.blocks[g].rows.size());
            // Only a whole block's solve tells how far it moved its impulses.
            changed = changed || !(cg.blocks[g].whole && cg.blocks[g].quiet && !unsolved[g]);
        }
        for (const std::size_t i : is.starts)
            if (w.rows[i].group < 0 || unsolved[std::size_t(w.rows[i].group)]) {
                if (tracked)
                    changed |= sweepManifold<true>(w, &w.rows[i], withFriction);
                else
                    (void)sweepManifold<false>(w, &w.rows[i], withFriction);
            }
        countWork(w, openNormal + (withFriction ? openFriction : 0));
        if (it + 1 == frictionSweeps)
            countWork(w, solveFaceFriction(w, is.starts));
        bool jointsChanged = false;
        if (joints) {
            jointsChanged = sweepJointRows(w);
            w.powerLine.iterate(sb);
            jointsChanged = w.direct.solveExact(sb) || jointsChanged;
            countWork(w, jointWork);
        }
        bool dropped = false;
        // A sweep that changed nothing: the next would leave everything the same.
        if (tracked && !changed && !jointsChanged) {
            for (const int i : is.list)
                settle(std::size_t(i));
            dropped = !is.list.empty();
            open = 0;
            joints = false;
        }
        const bool measured = followed && (it + 1 == iterations || (beyond && inRound == roundSweeps - 1));
        if (measured && open > 0) {
            if (!split) {
                split = true;
                open = findIslands(w, followed);
                openNormal = openFriction = 0;
                for (const int i : is.list) {
                    openNormal += is.normalWork[std::size_t(i)];
                    openFriction += is.frictionWork[std::size_t(i)];
                }
            }
            for (const int i : is.list)
                is.residual[std::size_t(i)] = 0;
            std::uint64_t rows = 0;
            for (std::size_t i = 0; i < w.rows.size(); ++i) {
                const std::size_t island = std::size_t(is.rowIsland[i]);
                if (is.open[island] && is.stop[island] <= WithinStep) {
                    is.residual[island] = std::max(is.residual[island], rowMissSquared(w, w.rows[i]));
                    ++rows;
                }
            }
            countWork(w, rowWork * rows);  // the rows' misses
            for (const int i : is.list)
                if (is.stop[std::size_t(i)] <= WithinStep && !(is.residual[std::size_t(i)] > settledResidual * settledResidual)) {
                    settle(std::size_t(i));
                    dropped = true;
                }
        }
        if (it + 1 == iterations) {  // the step's sweeps end: only islands that settle go on
            for (const int i : is.list)
                if (is.stop[std::size_t(i)] != Settles) {
                    settle(std::size_t(i));
                    dropped = true;
                }
            joints = false;
        }
        if (dropped)
            dropSettled();
    }
    if (it < iterations)
        w.quietSweep = it - 1;
    // The move sweeps on where some island took all the step's sweeps, or where a contact group
    // stopped them: its whole solve leaves its impulses as they are sooner than its move settles,
    // and a body it carries would end the step inside the ground.
    if (!split && followed && !cg.groups.empty())
        findIslands(w, followed);
    else
        is.found = split && followed && (it >= iterations || !cg.groups.empty());
    if (w.springRows > 0)
        carrySpringHalves(w);
}

void sweepRowsAgain(World& w, std::size_t first, int iterations)
{
    std::vector<char>& concerned = w.endConcerned;
    concerned.assign(w.solverBodies.size(), 0);
    for (std::size_t i = first; i < w.rows.size(); ++i)
        for (const int body : {w.rows[i].a, w.rows[i].b})
            if (w.kinds[std::size_t(body)].dynamic())
                concerned[std::size_t(body)] = 1;
    sweepBodiesAgain(w, concerned, iterations);
}

void sweepBodiesAgain(World& w, const std::vector<char>& concerned, int iterations)
{
    auto& sb = w.solverBodies;
    bool joints = false;
    for (std::size_t i = 0; i < sb.size(); ++i)
        joints = joints || (concerned[i] && w.kinds[i].jointed);
    // The manifolds of the bodies concerned, by their first rows, and the work of a sweep of them.
    std::vector<std::size_t>& starts = w.endStarts;
    starts.clear();
    std::uint64_t normal = 0, friction = 0;
    for (std::size_t i = 0; i < w.rows.size(); i += std::size_t(std::max(1, w.rows[i].block))) {
        const ContactRow& r = w.rows[i];
        if (!concerned[std::size_t(r.a)] && !concerned[std::size_t(r.b)])
            continue;
        starts.push_back(i);
        for (std::size_t k = i; k < i + std::size_t(std::max(1, r.block)); ++k) {
            normal += 2 * rowWork;
            friction += 4 * rowWork;
        }
        if (r.block > 1)
            normal += std::uint64_t(r.block) * std::uint64_t(r.block);
    }
    const std::uint64_t jointWork = joints ? 2 * rowWork * w.jointRows.size() : 0;
    const int frictionSweeps = iterations - iterations / 3;
    // Until a sweep changes nothing (the rows met where the solve left them need few), or, without
    // joints (whose rows are not measured), until the rows meet their targets within
    // settledResidual, measured every roundSweeps sweeps as an island's are.
    for (int it = 0; it < iterations; ++it) {
        const bool withFriction = it < frictionSweeps;
        bool changed = false;
        for (const std::size_t i : starts)
            changed |= sweepManifold<true>(w, &w.rows[i], withFriction);
        countWork(w, normal + (withFriction ? friction : 0));
        if (joints) {
            changed |= sweepJointRows(w);
            changed |= w.direct.solveExact(sb);
            countWork(w, jointWork);
        }
        if (!changed)
            break;
        if (!joints && it % roundSweeps == roundSweeps - 1) {
            double miss = 0;
            std::uint64_t rows = 0;
            for (const std::size_t i : starts)
                for (std::size_t k = i; k < i + std::size_t(std::max(1, w.rows[i].block)); ++k, ++rows)
                    miss = std::max(miss, rowMissSquared(w, w.rows[k]));
            countWork(w, rowWork * rows);
            if (!(miss > settledResidual * settledResidual))
                break;
        }
    }
}

// Overlap beyond what a contact's spring explains is a position error of the solve (or of a
// contact found late): taken away within the step by a move that carries no momentum, it leaves
// no velocity behind. Fed back through the velocity rows, the rows of one face would have to
// meet it while the solve is not converged, and a stack of boxes rocks on what they leave.
//
// The slip of a sticking face since it began to stick (see anchorFriction in ContactRows.cpp,
// which says why) is taken back the same way, by its friction rows, where every point of the
// face sticks after the solve (slower than stickSpeed across it). Taken back through the
// velocity rows, the slip's targets set a stack swaying, as overlap does.
constexpr int slipSweeps = 4;

// How far the overlap of a face's points may differ from point to point (beyond what they all
// share) and be left to the rows' springs rather than taken away by turning the bodies (m): the
// residual the sweeps leave across a resting face (see correctContactDepth).
constexpr double tiltHeld = 1e-6;

namespace {

// Whether a point sticks after the solve: hypot(v1, v2) < stickSpeed, told from the sum of the
// squares wherever that lies clear of the bound by far more than its rounding (hypot itself, a
// call into the math library for each point each step, only on the bound).
bool slowerThanStick(double v1, double v2)
{
    const double squared = v1 * v1 + v2 * v2, bound = stickSpeed * stickSpeed;
    if (squared < bound * (1 - 1e-9))
        return true;
    if (squared > bound * (1 + 1e-9))
        return false;
    return std::hypot(v1, v2) < stickSpeed;
}

// A body's moves in a slip sweep; a still body's are +0 whatever the rows apply (see StillBody).
struct PairedMoves {
    Lanes vp, wp;
};
struct StillMoves {
    Lanes vp{}, wp{};
};

// One friction row of a face's slip: its impulse p towards the target velocity, and the moves.
template <class A, class B>
[[gnu::always_inline]] inline void takeSlip(const Direction& d, A& a, B& b, double target, double& p)
{
    const double v = dot(d.d, a.vp - b.vp) + dot(d.angA, a.wp) - dot(d.angB, b.wp);
    const double next = p + (target - v) * d.invK;
    const double change = next - p;
    if constexpr (!std::is_same_v<A, StillMoves>) {
        addScaled(a.vp, d.moveA, change);
        addScaled(a.wp, d.turnA, change);
    }
    if constexpr (!std::is_same_v<B, StillMoves>) {
        subtractScaled(b.vp, d.moveB, change);
        subtractScaled(b.wp, d.turnB, change);
    }
    p = next;
}

// A direction of a face's rows as the face's moves act on it (the overlap all its points share,
// the slip it takes back): the bodies shift, and turn about the face's normal n only (along n, not
// at all). A row's own direction also tilts the bodies about their centres, which lie off the
// face, and a tilted box opens one edge of its face and presses the other (see
// correctContactDepth): a stack whose slip is taken back along the rows' own directions sways.
// turnA, turnB: n·I⁻¹·n of the two bodies (see turnsAbout).
Direction untilted(const Direction& t, const Vec3& n, double turnA, double turnB)
{
    Direction d = t;
    const double leverA = n.dot(t.angA), leverB = n.dot(t.angB);
    d.angA = n * leverA;
    d.angB = n * leverB;
    d.turnA = n * (turnA * leverA);
    d.turnB = n * (turnB * leverB);
    d.k = t.d.dot(t.moveA + t.moveB) + leverA * leverA * turnA + leverB * leverB * turnB;
    d.invK = d.k > 0 ? 1 / d.k : 0;
    return d;
}

std::pair<double, double> turnsAbout(const std::vector<SolverBody>& sb, const ContactRow& r)
{
    return {r.n.d.dot(sb[r.a].invInertia.mulColumn(r.n.d)), r.n.d.dot(sb[r.b].invInertia.mulColumn(r.n.d))};
}

// How far a point at arm r from a body's centre parts in the step from where its velocity at the
// start of the step takes it: the step turns the body by the exact rotation of w·h about its
// centre, and moves the centre in a line (Rodrigues: (sin θ − θ)·(u × r) + (1 − cos θ)·u × (u × r)).
Vec3 arcBeyondChord(const Vec3& w, double h, const Vec3& r)
{
    const double rate = w.length(), theta = rate * h;
    if (!(theta > 0))
        return Vec3();
    const Vec3 u = w / rate, across = u.cross(r);
    const double half = std::sin(theta / 2);
    // sin θ − θ, from its series where θ is small (the difference of the two loses its digits).
    const double odd = theta < 1e-2 ? -theta * theta * theta / 6 * (1 - theta * theta / 20) : std::sin(theta) - theta;
    return across * odd + u.cross(across) * (2 * half * half);
}

// The same for the body in `slot` turned by its step's rotation (stepTurn, Integrate.cpp): a body
// of two equal principal moments round about its axis turns by its free rotation, whose arc is
// not that of its velocity's exact rotation.
Vec3 turnBeyondLine(const World& w, int slot, const Vec3& r)
{
    const SolverBody& s = w.solverBodies[std::size_t(slot)];
    if (!w.freeTurns[std::size_t(slot)].symmetric)
        return arcBeyondChord(s.w, w.h, r);
    return stepTurn(w, slot, s.w, Vec3()).rotate(r) - r - s.w.cross(r) * w.h;
}

// The parting of a sticking face's points over the step. The friction rows hold the velocities
// of the face's points alike where the step starts; the step then moves each body's centre in a
// line and turns it about that centre, so where two bodies turn together (a box on a turntable)
// their points part by the difference of the arcs each turns them on, r·(ωh)²/2 a step, faster
// than the anchor's share of the slip takes it back. The move takes that parting back whole,
// where at some point of the face it is more than partingHeld; returns whether it does. (What
// the anchor holds in the end is its hold plus the step's slip over its share: a parting below
// anchorHold times anchorGain leaves the face within twice its hold.)
constexpr double partingHeld = 5e-8;
// The square of the slip the anchor leaves alone (anchorHold in ContactRows.cpp).
constexpr double anchorHoldSquared = 1e-12;

bool takeParting(const World& w, ContactRow* rows, int count)
{
    const SolverBody &a = w.solverBodies[rows->a], &b = w.solverBodies[rows->b];
    const double h = w.h;
    // Nothing parts where neither body turns by enough to move a point of the face by so much
    // (nor at all where neither turns: a ball set down straight).
    const double turn = std::max(a.w.length2(), b.w.length2()) * h * h;
    if (!(turn > 0))
        return false;
    double reach = 0;
    for (const ContactRow* row = rows; row != rows + count; ++row)
        reach = std::max({reach, (fromBt(row->point->getPositionWorldOnA()) - a.cm).length2(),
                          (fromBt(row->point->getPositionWorldOnB()) - b.cm).length2()});
    if (!(turn * turn * reach > 4 * partingHeld * partingHeld))
        return false;
    // Only where the two turn together, but for a twist about the face's normal: a face that
    // rolls or tips turns its points off the other body's (a rolling wheel's point lifts off
    // along its arc), and the anchor starts anew for it once they have moved.
    const Vec3& n = rows->n.d;
    const Vec3 relative = a.w - b.w, tipping = relative - n * n.dot(relative);
    if (!(tipping.length2() * h * h * reach < anchorHoldSquared))
        return false;
    Vec3 parting[MANIFOLD_CACHE_SIZE];
    double most = 0;
    for (int k = 0; k < count && k < MANIFOLD_CACHE_SIZE; ++k) {
        const ContactRow& r = rows[k];
        const Vec3 armA = rows->a == w.worldIndex ? Vec3() : fromBt(r.point->getPositionWorldOnA()) - a.cm;
        const Vec3 armB = rows->b == w.worldIndex ? Vec3() : fromBt(r.point->getPositionWorldOnB()) - b.cm;
        parting[k] = turnBeyondLine(w, rows->a, armA) - turnBeyondLine(w, rows->b, armB);
        const double s1 = r.t1.d.dot(parting[k]), s2 = r.t2.d.dot(parting[k]);
        most = std::max(most, s1 * s1 + s2 * s2);
    }
    if (!(most > partingHeld * partingHeld) || count > MANIFOLD_CACHE_SIZE)
        return false;
    for (int k = 0; k < count; ++k) {
        rows[k].slip1 -= rows[k].t1.d.dot(parting[k]) / h;
        rows[k].slip2 -= rows[k].t2.d.dot(parting[k]) / h;
    }
    return true;
}

// Turns moving a point by less than this (m) are rounding, left alone.
constexpr double turnHeld = 1e-9;
// A cylinder's point lies on the lowest of its ring about the axis within this share of it.
constexpr double rimLowest = 0.99;

// How far the step's end pose puts a side's touching point beyond where the rows see it go, along
// the normal out of the other body (> 0 apart, < 0 further in); lowest: the arm from the body's
// centre to a ring's lowest point where that is taken (see below), else left as it is. The
// rows see the step at linear order: the point moves by (v + w × r)·h. The step moves the centre
// so but turns the body by the exact rotation of w·h (see Integrate.cpp), and the shape's point
// nearest the other body ends the step where that turn puts it:
// - a polyhedron's point (a corner, a point of an edge or face) is a point of the body, which
//   ends its arc beyond the chord away (see arcBeyondChord): a box tipping over its edge lifts
//   off the ground so, a tumbling box's corners swing into it;
// - a sphere's lowest point stays lowest: nothing;
// - a capsule's or cylinder's point rides with the centre of the end it lies at (the arm endA,
//   endB), its lowest point staying below that as the body rolls: a cylinder rolling while it
//   yaws swings its end into the floor by (ω·h)²·|end|/2 and more;
// - a leaning cylinder's point on the lowest of its ring (within rimLowest, not on a level end)
//   ends at the lowest of the ring where the step ends, where that is lower, which the turn takes
//   round off the point (friction tipping a rim that slides, a yaw). Its end's centre is taken on
//   its arc or its chord, whichever is lower (the arc's lift counted puts small rolling bodies
//   deeper).
double turnBeyond(const World& w, const ContactRow& r, bool sideA, Vec3& lowest)
{
    const int kind = sideA ? r.supportA : r.supportB;
    const int body = sideA ? r.a : r.b;
    if (kind == ContactRow::NoSupport || body == w.worldIndex)
        return 0;
    const SolverBody& s = w.solverBodies[body];
    const Vec3 arm = fromBt(sideA ? r.point->getPositionWorldOnA() : r.point->getPositionWorldOnB()) - s.cm;
    const Vec3 rides = kind == ContactRow::BodyPoint ? arm : sideA ? r.endA : r.endB, round = arm - rides;
    // An arc parts a point of arm r from its chord by at most (ω·h)²·|r|.
    const double tilt = s.w.length2() * w.h * w.h;
    if (!(tilt * tilt * 2 * rides.length2() > turnHeld * turnHeld))
        return 0;
    // The normal out of the other body, towards this side.
    const Vec3 n = sideA ? r.n.d : -r.n.d;
    const double beyond = n.dot(turnBeyondLine(w, body, rides));
    const btCollisionObject* object = sideA ? r.manifold->getBody0() : r.manifold->getBody1();
    if (object->getCollisionShape()->getShapeType() != CYLINDER_SHAPE_PROXYTYPE)
        return beyond;
    const Vec3 u = fromBt(object->getWorldTransform().getBasis().getColumn(1)), lean = n - u * u.dot(n);
    const double radius = round.length(), leaning = lean.length();
    if (!(radius * leaning > turnHeld) || !(-n.dot(round) > rimLowest * radius * leaning))
        return beyond;
    // Where the step ends: the turned axis, and the ring's lowest point against the normal.
    const auto turned = [&](const Vec3& v) { return v + s.w.cross(v) * w.h + turnBeyondLine(w, body, v); };
    const Vec3 axis = turned(u), leanEnd = n - axis * axis.dot(n);
    const double leanEndLength = leanEnd.length();
    const double below = n.dot(round) + w.h * n.dot(s.w.cross(round)) + radius * leanEndLength;
    if (!(below > turnHeld))
        return beyond;
    const Vec3 low = turned(rides) - leanEnd * (radius / leanEndLength);
    // The ring's lowest point is measured against the row's plane, which holds only where a still
    // shape lies under it: a disc rolling off a slab's end keeps its rows at the edge, which no
    // longer push, while its lowest point, past the edge, ends below their plane in the air, and
    // lifting it there held the disc up against its fall, step after step (it gained what it
    // fell). On the still ground, a row that does not push, whose ring's lowest point ends outside
    // every still shape the body's pairs reach by more than it ends below the row's point (so that
    // no still shape lies under it even as high as the row's point), has nothing there to hold
    // the point out of.
    const btCollisionObject* other = sideA ? r.manifold->getBody1() : r.manifold->getBody0();
    const int otherBody = sideA ? r.b : r.a;
    if (!(r.pn > 0) && (otherBody == w.worldIndex || !w.kinds[std::size_t(otherBody)].dynamic()) &&
        other->getCollisionShape()->isConvex() && endDistance(w, object, s.cm + s.v * w.h + low) > below)
        return beyond;
    lowest = low;
    return std::min(0.0, beyond) - below;
}

// The pull of gravity along a row's normal, towards the other body.
double pullOf(const World& w, const ContactRow& r)
{
    const Vec3 fallA = w.kinds[std::size_t(r.a)].dynamic() ? w.gravity : Vec3();
    const Vec3 fallB = w.kinds[std::size_t(r.b)].dynamic() ? w.gravity : Vec3();
    return std::max(0.0, r.n.d.dot(fallB - fallA));
}

// The overlap the step itself sinks a body's point into the still ground by (see
// correctContactDepth). The rows stop a landing in part only: the relaxation time lets
// υ = 1/(1 + 4τ/h) of its speed through, and the point ends the step inside, which the move
// would then take out only slowly over the next steps. Where the step's end pose (the solve's
// velocity and the exact turn, see turnBeyond) puts the point deeper than both the overlap at
// its start and what the spring's load explains, the move takes that part away within the step.
//
// Only the depth the step gains is lifted back, and no more of it than the energy the stop took
// pays for. The flight energy mgz + ½m·(v − g·h/2)² (the measure of a body under semi-implicit
// Euler) of a body that the row stopped from vb to va along its normal loses (va − vb)·(−(vb + va)/2
// + h/2·n·g) per unit of the mass it stopped, and a lift L against the pull of gravity along the
// normal costs L·g·n of it: a landing has far more than its sink to give, a body settling onto the
// ground (vb the step's own gravity, va a hair) about half its sink, and a body lifted by all of
// it would keep the velocity of a fall it did not make. A body pressed against another moving
// body took little from its own stop (the bodies on it drove it down): its island pays for its
// lift (see liftPressed).
// How much of a sink a stop from vb to va along the row's normal pays the lift of, against the
// pull of gravity along the normal (see sinkOfStep).
double paidLift(double sunk, double vb, double va, double pull, double h)
{
    const double took = (va - vb) * (-(vb + va) / 2 - h / 2 * pull);
    return pull > 0 ? std::min(sunk, std::max(0.0, took) / pull) : sunk;
}

// A row's velocity along its normal before the rows acted: the start's, and the step's gravity
// and applied forces.
double velocityBefore(const World& w, const ContactRow& r, const Direction& d)
{
    const auto& sb = w.solverBodies;
    const auto& pushA = w.applied[std::size_t(r.a)];
    const auto& pushB = w.applied[std::size_t(r.b)];
    return d.startVelocity(sb[r.a], sb[r.b]) +
           w.h * (d.d.dot(pushA[0] - pushB[0]) + d.angA.dot(pushA[1]) - d.angB.dot(pushB[1]));
}

// How far the step's end pose (the solve's velocity, and beyond, the turn's part, see
// turnBeyond) puts a row's point deeper than both the overlap at its start and what the spring's
// load explains.
double sinkOfStep(const World& w, const ContactRow& r, double beyond)
{
    const auto& sb = w.solverBodies;
    const double gap = r.point->getDistance(), va = r.n.velocity(sb[r.a], sb[r.b]);
    return -(gap + w.h * va + beyond) - std::max({0.0, -gap, r.give * r.pn});
}

// The energy the solve took from the bodies through a row's three directions (J), in the
// flight's measure (see paidLift): an impulse p that takes the row's velocity from vb to va
// takes p·(−(vb + va)/2 − h/2·(its part of the pull)); summed over the rows of an island it is
// exactly what the solve took from the island's energy. Less what the step added to the row's
// spring (½·compliance·force², with compliance give·h/2), which the spring gives back.
double tookBy(const World& w, const ContactRow& r)
{
    const auto& sb = w.solverBodies;
    const Vec3 fallA = w.kinds[std::size_t(r.a)].dynamic() ? w.gravity : Vec3();
    const Vec3 fallB = w.kinds[std::size_t(r.b)].dynamic() ? w.gravity : Vec3();
    double took = 0;
    for (const auto& [d, p] : {std::pair{&r.n, r.pn}, std::pair{&r.t1, r.p1}, std::pair{&r.t2, r.p2}})
        if (p != 0)
            took -= p * (d->velocity(sb[r.a], sb[r.b]) + velocityBefore(w, r, *d) - w.h * d->d.dot(fallA - fallB)) / 2;
    const double last = std::max(0.0, double(r.point->m_appliedImpulse));
    return took - r.give * (r.pn * r.pn - last * last) / (4 * w.h);
}

// The sink of a body pressed by another moving body (see aimAtEndPose): driven into the ground by
// the bodies on it, its own rows took little or nothing from it, but what the step took from the
// whole island (the moving bodies that touch) pays for its lift: lifting the island's mass M by L
// against the pull of gravity along the normal costs M·pull·L at most, so each such row's sink
// is lifted as far as that. Not paid: what a stop that rebounds next step took (its rebound gives
// it back), and anything in an island with a body on a joint (the joints' impulses are no part of
// its rows'). A sink under settleSink is a loaded column settling into its springs: left to the
// overlap's move, as lifted the springs push it out again over the next steps and the column
// gains energy.
constexpr double settleSink = 1e-4;

void liftPressed(World& w)
{
    const auto& sb = w.solverBodies;
    const auto moving = [&](int i) { return w.kinds[std::size_t(i)].dynamic(); };
    kyn::detail::DisjointSets sets = touchingIslands(w, w.liftParent);
    const auto islandOf = [&](const ContactRow& r) { return std::size_t(sets.find(moving(r.a) ? r.a : r.b)); };
    w.liftBudget.assign(sb.size(), 0);
    w.liftMass.assign(sb.size(), 0);
    for (std::size_t i = 0; i < sb.size(); ++i)
        if (moving(int(i)))
            w.liftMass[std::size_t(sets.find(int(i)))] +=
                w.kinds[i].jointed || !(sb[i].invMass > 0) ? std::numeric_limits<double>::infinity() : 1 / sb[i].invMass;
    for (const ContactRow& r : w.rows)
        if (!(r.rebound.earned > 0))
            w.liftBudget[islandOf(r)] += tookBy(w, r);
    for (const auto& [r, sunk] : w.sinking) {
        const std::size_t island = islandOf(*r);
        const double pull = pullOf(w, *r), budget = w.liftBudget[island];
        if (pull > 0 && budget > 0)
            r->depthTarget += std::min(sunk, budget / (w.liftMass[island] * pull)) / w.h;
    }
}

// A row's end pose's move (see aimAtEndPose): what the step's turn alone (beyond, see turnBeyond)
// takes its point past where the rows see it end is taken back, no farther than the surface: out,
// where the step would end with the point inside the other body, by the row's own move, or where
// the point ends elsewhere (lowA, lowB: a cylinder's ring's lowest point) by a move there (taken
// at the row's own point, a thin disc spinning as it lands would be turned rather than lifted);
// in, where a pivot (see aimAtEndPose) would end apart from it. A body turning about a point of
// its own that stays on the ground (a slab tipping over its edge) lifts that point off by its
// arc beyond the chord, and its centre with it, which the row, which cannot pull, never gives
// back. The arc beyond the chord is the same for every point of a body turning about its pivot,
// so the pivot is drawn back without turning the body, and every point ends where the turn about
// the pivot puts it, but for the arc's part along the surface.
void addEndMove(World& w, ContactRow& r, double beyond, const Vec3& lowA, const Vec3& lowB, bool pivot)
{
    const auto& sb = w.solverBodies;
    const double ends = r.point->getDistance() + w.h * r.n.velocity(sb[r.a], sb[r.b]) + beyond;
    const double move = ends < 0 ? std::clamp(-beyond, 0.0, -ends) : -std::clamp(beyond, 0.0, ends);
    const auto squared = [&](const Direction& d) { return std::pow(d.velocity(sb[r.a], sb[r.b]), 2); };
    const auto arm = [&](const Vec3& lowest, const btVector3& point, int body) {
        return lowest.length2() > 0 ? lowest : fromBt(point) - sb[body].cm;
    };
    const bool ring = lowA.length2() > 0 || lowB.length2() > 0;
    if (move > turnHeld && !ring) {
        r.depthTarget += move / w.h;
    } else if (move > turnHeld ||
               (move < -turnHeld && pivot && squared(r.n) + squared(r.t1) + squared(r.t2) < slideSpeed * slideSpeed)) {
        const bool out = move > 0;
        w.endMoves.emplace_back(Scratch::EndMove{r.a, r.b, {}, move / w.h, 0, out})
            .d.setup(r.n.d, sb[r.a], sb[r.b], out ? arm(lowA, r.point->getPositionWorldOnA(), r.a) : Vec3(),
                     out ? arm(lowB, r.point->getPositionWorldOnB(), r.b) : Vec3());
    }
}

// Each row held at the step's end pose (see correctContactDepth): where it ends, from the solve's
// velocities and the exact turn (see turnBeyond). A row between a moving body and the still
// ground has the sink of its step taken (see sinkOfStep), as far as the body's own stop pays
// (see paidLift) where the moving body pushes against no other moving body, else as far as what
// the solve took from its island pays (see liftPressed); where it pushes against one, the row is
// one of those that stop the overlap's move (see correctContactDepth): those of its resting face,
// touching or apart by less than restingBand. Every row has its end pose's move (see addEndMove). A pivot is a polyhedron's
// point on the still ground that its row pushes, at rest after the solve (slower than slideSpeed
// every way), so that its body turns about it: a point that slides or leaves the surface (a box
// thrown spinning onto a corner) is no pivot, its body turns about some other point, whose arc
// the straight step does not part. Not a pivot: a point between two moving bodies (the pivot
// moves with both; drawn, dropped columns bounce and land deeper); a point of a free body pressed
// by another moving body, whose resting face's rows with the ground stop the overlap's move (see
// correctContactDepth): drawn straight down against them, swept after them, it would be drawn
// into the floor and set a column rocking (a body on joints keeps its pivots: without them a
// tracked vehicle yaws on its belts); a round side's point, which is no point of the body
// (drawn, small round bodies land deeper).
[[gnu::noinline]] void aimAtEndPose(World& w)
{
    const auto moving = [&](int i) { return w.kinds[std::size_t(i)].dynamic(); };
    w.pressed.assign(w.solverBodies.size(), 0);
    for (const ContactRow& r : w.rows)
        if (moving(r.a) && moving(r.b) && r.pn > 0)
            w.pressed[std::size_t(r.a)] = w.pressed[std::size_t(r.b)] = 1;
    const auto drawn = [&](int i) { return !w.pressed[std::size_t(i)] || w.kinds[std::size_t(i)].jointed; };
    w.stops.clear();
    w.sinking.clear();
    for (ContactRow& r : w.rows) {
        if (!(r.n.k > 0))
            continue;
        const bool still = moving(r.a) != moving(r.b);
        // Between two moving bodies a polyhedron's point counts no arc: the boxes of a landing column
        // rock on each other, and their arcs would multiply the solve's work.
        const auto follows = [&](ContactRow::Support side) {
            return side == ContactRow::Round || (side == ContactRow::BodyPoint && still);
        };
        Vec3 lowA, lowB;
        const double beyond = (follows(r.supportA) ? turnBeyond(w, r, true, lowA) : 0) +
                              (follows(r.supportB) ? turnBeyond(w, r, false, lowB) : 0);
        if (r.movable && still) {
            const double sunk = sinkOfStep(w, r, std::max(0.0, beyond));
            if (!w.pressed[std::size_t(r.a)] && !w.pressed[std::size_t(r.b)]) {
                if (sunk > 0)
                    r.depthTarget += paidLift(sunk, velocityBefore(w, r, r.n), r.n.velocity(w.solverBodies[r.a], w.solverBodies[r.b]),
                                              pullOf(w, r), w.h) / w.h;
            } else {
                if (sunk > settleSink)
                    w.sinking.emplace_back(&r, sunk);
                if (r.point->getDistance() < restingBand)
                    w.stops.push_back(&r);
            }
        }
        if (beyond == 0)  // spheres, and boxes on boxes: the rows see the whole step
            continue;
        const bool pivot = still && r.supportA != ContactRow::Round && r.supportB != ContactRow::Round && r.pn > 0 &&
                           drawn(r.a) && drawn(r.b);
        addEndMove(w, r, beyond, lowA, lowB, pivot);
    }
    if (!w.sinking.empty())
        liftPressed(w);
}

// How fast the bodies' moves (vp, wp) part them along d.
double moveAlong(const Direction& d, const SolverBody& a, const SolverBody& b)
{
    return d.d.dot(a.vp - b.vp) + d.angA.dot(a.wp) - d.angB.dot(b.wp);
}

// What a move's impulse may do: anything, only push, or only pull.
enum class Bound { Free, Push, Pull };

// A move without momentum along d towards the target speed: its impulse p and the bodies' moves
// (vp, wp) stepped to meet it, p kept within its bound; returns the impulse's change.
double takeMove(const Direction& d, SolverBody& a, SolverBody& b, double target, double& p, Bound bound)
{
    double next = p + (target - moveAlong(d, a, b)) * d.invK;
    if (bound == Bound::Push)
        next = std::max(0.0, next);
    else if (bound == Bound::Pull)
        next = std::min(0.0, next);
    const double change = next - p;
    a.vp += d.moveA * change;
    a.wp += d.turnA * change;
    b.vp -= d.moveB * change;
    b.wp -= d.turnB * change;
    p = next;
    return change;
}

bool onJoint(const World& w, const ContactRow& r)
{
    return w.kinds[std::size_t(r.a)].jointed || w.kinds[std::size_t(r.b)].jointed;
}

// The overlap's move of a row on a body on joints: through the exact joint rows, which answer it
// with the bodies they hold (see answerThroughJoints), so that the joints stay where the drift
// passes put them. Its impulse p only pushes; returns the row's move per sweep it changed.
double takeMoveThroughJoints(World& w, const ContactRow& r, const JointAnswer& answer, double target, double& p)
{
    auto& sb = w.solverBodies;
    const double next = std::max(0.0, p + (target - moveAlong(r.n, sb[r.a], sb[r.b])) * answer.mass);
    const double change = next - p;
    for (const JointAnswer::Moved& m : answer.moved) {
        sb[m.body].vp += m.v * change;
        sb[m.body].wp += m.w * change;
    }
    p = next;
    return change / answer.mass;
}

// For each row, the answer of its normal direction through the exact joint rows, or null where
// its bodies' own masses answer it: neither body is on a joint, no exact row holds them, or no
// motion the joints allow moves the row. The answers are worked out here with the joints as
// the solver holds them factorised: for the overlap's move, the solve's directions and
// factorisation (the move runs before the drift passes, which then hold the joints where the
// step ends), and there a row solved through the joints has its answer already (with the same
// factorisation); with atEnd, after the passes, every row's anew, with the blocks factorised
// where the step ends: the solve's answers move the bodies along the directions of the start of
// the step, which open the joints where it ends by about the angle the bodies turn, and the
// passes then took back most of a stop (a light sphere hinged to a capsule 30 times its mass,
// stopped on a slope, was drawn back in by 1.3 mm a step). Left empty where no row has one;
// returns the bodies the answers move, all rows together (each sweep's work beyond the rows'
// own, see countWork).
std::size_t answerNormals(World& w, const std::vector<ContactRow*>& rows, std::vector<const JointAnswer*>& through,
                          bool atEnd = false)
{
    through.clear();
    if (w.direct.size() == 0 || std::none_of(rows.begin(), rows.end(), [&](const ContactRow* r) { return onJoint(w, *r); }))
        return 0;
    through.assign(rows.size(), nullptr);
    auto& scratch = w.responses.bodies;
    copyAtRest(w.solverBodies, scratch);
    w.responses.rhs.resize(std::size_t(w.direct.size()));
    std::vector<JointAnswer>& answers = w.responses.moves;
    answers.resize(rows.size());
    std::size_t moved = 0;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const ContactRow& r = *rows[k];
        if (!onJoint(w, r))
            continue;
        if (r.throughJoints() && !atEnd) {
            through[k] = &w.contactAnswers[std::size_t(r.joints)];
        } else {
            JointAnswer& answer = answers[k];
            const double kThrough = answerThroughJoints(w, scratch, w.responses.rhs, r.n, false, r.a, r.b, answer);
            answer.mass = kThrough > 0 && std::isfinite(kThrough) ? 1 / kThrough : 0;
            if (answer.mass > 0)
                through[k] = &answer;
        }
        if (through[k])
            moved += through[k]->moved.size();
    }
    return moved;
}

// The end pose's moves (see addEndMove) are swept with the overlap's rows, which keep a pivot's
// from drawing another point of its body into the ground: each takes its part from where the
// moves before them (the slip's, the shared overlap's) leave its point.
void aimEndMoves(World& w)
{
    for (Scratch::EndMove& m : w.endMoves)
        m.target += moveAlong(m.d, w.solverBodies[m.a], w.solverBodies[m.b]);
}

// One sweep of the end pose's moves, each only out or only in.
void sweepEndMoves(World& w)
{
    for (Scratch::EndMove& m : w.endMoves)
        takeMove(m.d, w.solverBodies[m.a], w.solverBodies[m.b], m.target, m.p, m.out ? Bound::Push : Bound::Pull);
}

// A face's overlap (see correctContactDepth): of a resting face of two points or more, the
// overlap all its points share, along its normal (w.depthShared, w.depthAlong); its overlapping
// rows in overlapping where the rest is more than tiltHeld, or where it is no such face.
void shareOverlap(World& w, ContactRow* face, int count, std::vector<ContactRow*>& overlapping)
{
    bool flat = count >= 2 && face->anchored;
    double least = std::numeric_limits<double>::infinity(), most = 0;
    for (const ContactRow* r = face; r != face + count; ++r) {
        flat = flat && r->n.k > 0 && !r->round;
        least = std::min(least, r->depthTarget);
        most = std::max(most, r->depthTarget);
    }
    if (!(most > 0))
        return;  // no row of the face overlaps
    least = flat ? std::max(0.0, least) : 0.0;
    const bool turns = !flat || (most - least) * w.h > tiltHeld;
    const auto [turnA, turnB] = least > 0 ? turnsAbout(w.solverBodies, *face) : std::pair(0.0, 0.0);
    for (ContactRow* r = face; r != face + count; ++r) {
        if (!(r->depthTarget > 0 && r->n.k > 0))
            continue;
        if (turns)
            overlapping.push_back(r);
        if (!(least > 0))
            continue;
        w.depthShared.emplace_back(r, least);
        w.depthAlong.push_back(untilted(r->n, r->n.d, turnA, turnB));
    }
}

}  // namespace

void correctContactDepth(World& w, int iterations)
{
    auto& sb = w.solverBodies;
    for (SolverBody& s : sb)
        s.vp = s.wp = Vec3();
    // Each row held where the step ends, the body's turn in it exact (see aimAtEndPose).
    w.endMoves.clear();
    aimAtEndPose(w);
    if (std::none_of(w.rows.begin(), w.rows.end(), [](const ContactRow& r) { return r.depthTarget > 0 || r.anchored; })) {
        for (int it = 0; it < std::max(1, iterations) && !w.endMoves.empty(); ++it)
            sweepEndMoves(w);
        return;
    }
    // The slipping faces: each one's first row and its number of rows.
    std::vector<std::pair<ContactRow*, int>> slipping;
    // Each slipping face's rows as its move takes them, two a row (t1, t2), face after face.
    std::vector<Direction>& along = w.slipAlong;
    along.clear();
    // Only the rows with overlap or slip to take away take part: the sweeps pass over no others.
    // (The rows are made afresh each step, their impulses pd, pd1 and pd2 at 0.) Of a resting
    // face of two points or more (see anchorFriction in ContactRows.cpp), the overlap all its points
    // share is taken away by moving its bodies apart along its normal, not turning them, and what is
    // left at some points (a face tilted into the other body) by the rows' own directions only where
    // it is more than tiltHeld: a normal row's direction turns a body about its centre, which lies
    // off the face, and corner rows swept one after the other leave the face tilted, shifting the
    // box's other faces sideways, so that a stack sways and drifts. Within tiltHeld what the sweeps
    // leave is left to the rows' springs (lifted clear at its deepest point, the body would rise
    // more than the tilt needs). A single point (a corner, a rim) and a cylinder's or capsule's
    // side, whose end the step's turn swings into the other body (see above), keep the rows'
    // directions.
    std::vector<ContactRow*> overlapping;
    std::vector<Direction>& lifting = w.depthAlong;  // along the normal: a face's rows, in order
    std::vector<std::pair<ContactRow*, double>>& shared = w.depthShared;  // the row, what its face shares
    lifting.clear();
    shared.clear();
    // Where no row overlaps (resting faces that the solve left touching), no face shares overlap.
    const bool overlaps =
        std::any_of(w.rows.begin(), w.rows.end(), [](const ContactRow& r) { return r.depthTarget > 0 && r.n.k > 0; });
    for (std::size_t i = 0, end; i < w.rows.size(); i = end) {
        end = manifoldEnd(w.rows, i);
        ContactRow* const face = &w.rows[i];
        const int count = int(end - i);
        // A face's points take their slip back together or not at all: moved alone, the end of a
        // line that still sticks would turn the body.
        if (face->anchored) {
            // The face's rows share its two bodies: their velocities are read once, as lanes.
            const SolverBody &a = sb[face->a], &b = sb[face->b];
            const LaneBody va{lanesOf(a.v), lanesOf(a.w)}, vb{lanesOf(b.v), lanesOf(b.w)};
            const auto sticks = [&](const ContactRow& r) {
                return r.anchored && slowerThanStick(r.t1.velocity(va, vb), r.t2.velocity(va, vb));
            };
            if (std::all_of(face, face + count, sticks)) {
                const bool parts = takeParting(w, face, count);
                if (face->slipping || parts) {
                    // A single point (a rim on a rail) opens nothing by a tilt: its rows' directions.
                    slipping.emplace_back(face, count);
                    const auto [turnA, turnB] = turnsAbout(sb, *face);
                    for (const ContactRow* row = face; row != face + count; ++row)
                        for (const Direction* t : {&row->t1, &row->t2})
                            along.push_back(count < 2 ? *t : untilted(*t, face->n.d, turnA, turnB));
                }
            }
            else
                w.frictionAnchors[face->manifold].sliding = true;
        }
        if (overlaps)
            shareOverlap(w, face, count, overlapping);
    }
    // The slip first, on its own: swept with the overlap, its rows would hold what the overlap's
    // move needs along the faces (out of a groove is along both its sides). A few sweeps: only a
    // part of the slip is taken back each step anyway, and the faces of a settling pile all slip,
    // so every sweep costs a pile a large part of its step. The rows of a face share their two
    // bodies, whose moves are read once and written once a face, x and y side by side (the same
    // operations in the same order as take's); a still body (the ground, see StillBody) is neither
    // read nor written.
    const auto sweepFace = [](ContactRow* rows, int count, const Direction* d, auto& a, auto& b) {
        for (ContactRow* row = rows; row != rows + count; ++row, d += 2) {
            takeSlip(d[0], a, b, row->slip1, row->pd1);
            takeSlip(d[1], a, b, row->slip2, row->pd2);
        }
    };
    // Each move below takes a row's velocity and applies its impulse (see countWork).
    const std::size_t moves = (slipping.empty() ? 0 : slipSweeps * along.size()) +
                              std::size_t(std::max(1, iterations)) * shared.size();
    countWork(w, 2 * rowWork * moves);
    for (int it = 0; it < slipSweeps && !slipping.empty(); ++it)
        for (std::size_t f = 0, first = 0; f < slipping.size(); first += 2 * std::size_t(slipping[f++].second)) {
            const auto [rows, count] = slipping[f];
            const Direction* d = &along[first];
            SolverBody &a = sb[rows->a], &b = sb[rows->b];
            if (&a == &b) {
                for (ContactRow* row = rows; row != rows + count; ++row, d += 2) {
                    takeMove(d[0], a, b, row->slip1, row->pd1, Bound::Free);
                    takeMove(d[1], a, b, row->slip2, row->pd2, Bound::Free);
                }
                continue;
            }
            PairedMoves ma{lanesOf(a.vp), lanesOf(a.wp)}, mb{lanesOf(b.vp), lanesOf(b.wp)};
            StillMoves ground;
            if (rows->stillA && plusZero(a.vp, a.wp))
                sweepFace(rows, count, d, ground, mb);
            else if (rows->stillB && plusZero(b.vp, b.wp))
                sweepFace(rows, count, d, ma, ground);
            else
                sweepFace(rows, count, d, ma, mb);
            a.vp = vecOf(ma.vp);
            a.wp = vecOf(ma.wp);
            b.vp = vecOf(mb.vp);
            b.wp = vecOf(mb.wp);
        }
    // The overlap the faces' points share, along their normals; then the rest with the rows' own
    // directions. A row's impulse pd holds both (its move along the normal is the same per unit
    // of either), and is kept from pulling as a whole.
    //
    // Where the step's sweeps leave the move short of its targets, the rows of islands that may
    // be swept on (see solveRows: bodies on no joint, no rebound, no power line) are swept on here
    // too, in batches of the step's sweeps, while the largest change of a sweep is over
    // settledResidual and each batch takes it below moveProgress of the last one's. Moves that ask for what no motion gives (a body held
    // between faces that all push it out) change by as much in every sweep and stop at once,
    // rather than lift the bodies without bound.
    const int batch = std::max(1, iterations), most = batch * (furtherSweeps + 1);
    double last = 0;
    const auto done = [&](int it, double largest) {
        if (it + 1 < batch)
            return false;
        if (!(largest > settledResidual))
            return true;
        if ((it + 1) % batch != 0)
            return false;
        const bool stalled = it + 1 > batch && !(largest < moveProgress * last);
        last = largest;
        return stalled;
    };
    const auto goesOn = [&](const ContactRow& r) {  // a row of an island swept on
        if (!w.islands.found)
            return false;
        const int body = w.kinds[std::size_t(r.a)].dynamic() ? r.a : r.b;
        return !w.islands.closed[std::size_t(kyn::detail::DisjointSets{w.islands.parent}.find(body))];
    };
    for (int it = 0; it < most && !shared.empty(); ++it) {
        if (it == batch) {
            std::size_t kept = 0;
            for (std::size_t k = 0; k < shared.size(); ++k)
                if (goesOn(*shared[k].first)) {
                    shared[kept] = shared[k];
                    lifting[kept++] = lifting[k];
                }
            shared.resize(kept);
            lifting.resize(kept);
        }
        double largest = 0;
        const bool measured = it + 1 >= batch;
        if (it >= batch)  // the batch's own moves are counted above
            countWork(w, 2 * rowWork * shared.size());
        for (std::size_t k = 0; k < shared.size(); ++k) {
            ContactRow& row = *shared[k].first;
            const double change = takeMove(lifting[k], sb[row.a], sb[row.b], shared[k].second, row.pd, Bound::Push);
            if (measured)
                largest = std::max(largest, std::abs(change) * lifting[k].k);
        }
        if (done(it, largest))
            break;
    }
    aimEndMoves(w);
    last = 0;
    // A body pressed by another moving body rests on the still ground through rows whose overlap
    // the load explains, which have nothing to take away: the move of an overlap above it would
    // push it through the ground unopposed. The rows of its resting face (see aimAtEndPose) take
    // part as stops: one that touches with nothing to move out, one apart closing no more than what
    // the step's velocity leaves of its gap. Stopped at its touching points alone, the body would be
    // turned about them by the move above and sink at the points that lie a hair apart; a row far
    // apart is left out, as its point is where the step's turn leaves it only while the turn is
    // small.
    if (!overlapping.empty() || !shared.empty())
        for (ContactRow* r : w.stops)
            if (!(r->depthTarget > 0)) {
                if (const double gap = r->point->getDistance(); gap > 0)
                    r->depthTarget = -std::max(0.0, gap / w.h + r->n.velocity(sb[r->a], sb[r->b]));
                overlapping.push_back(r);
            }
    std::vector<const JointAnswer*>& through = w.moveAnswers;
    const std::size_t movedThrough = answerNormals(w, overlapping, through);
    for (int it = 0; it < most && (!overlapping.empty() || !w.endMoves.empty()); ++it) {
        if (it == batch) {
            // Islands of bodies on joints are not swept on (see solveRows).
            std::erase_if(overlapping, [&](const ContactRow* r) { return !goesOn(*r); });
            through.clear();
        }
        double largest = 0;
        const bool measured = it + 1 >= batch || !through.empty();
        countWork(w, 2 * rowWork * overlapping.size() + (through.empty() ? 0 : rowWork * movedThrough));
        // Rows of bodies on joints are rare: the other rows' sweep looks for none.
        const auto sweep = [&](auto joints) {
            for (std::size_t k = 0; k < overlapping.size(); ++k) {
                ContactRow* row = overlapping[k];
                double move;
                if (joints && through[k])
                    move = takeMoveThroughJoints(w, *row, *through[k], row->depthTarget, row->pd);
                else
                    move = takeMove(row->n, sb[row->a], sb[row->b], row->depthTarget, row->pd, Bound::Push) * row->n.k;
                if (measured)
                    largest = std::max(largest, std::abs(move));
            }
        };
        if (through.empty())
            sweep(std::false_type());
        else
            sweep(std::true_type());
        sweepEndMoves(w);
        // Moves through the joints meet their targets in one sweep each: once none changes, the
        // rows are met, and the rest of the batch would sweep nothing.
        if (done(it, largest) || (!through.empty() && !(largest > settledResidual)))
            break;
    }
}

namespace {

// The velocity a body ends the step with: its solved velocity and its move without momentum.
SolverBody moved(const SolverBody& s)
{
    SolverBody m = s;
    m.v += s.vp;
    m.w += s.wp;
    return m;
}

}  // namespace

// How far the step's exact turn lifts a row's point beyond the rows' straight view, per unit of
// time (see turnBeyond), as the end pose's sink counts it (see sinkOfStep): only the lift; what
// the turn takes into the ground the overlap's move took already (see aimAtEndPose).
double turnLift(const World& w, const ContactRow& r)
{
    // Against the still ground every side's point follows the turn (see aimAtEndPose).
    Vec3 lowest;
    return std::max(0.0, turnBeyond(w, r, true, lowest) + turnBeyond(w, r, false, lowest)) / w.h;
}

// How fast a row's point ends the step going out of the still ground: its bodies' end
// velocities and the lift of the exact turn, the end the overlap's move and a pivot's draw aim
// at (see aimAtEndPose).
double endVelocity(const World& w, const ContactRow& r)
{
    const auto& sb = w.solverBodies;
    return r.n.velocity(moved(sb[r.a]), moved(sb[r.b])) + turnLift(w, r);
}

// Whether a row is one of a body on joints with the still ground.
bool jointedOnGround(const World& w, const ContactRow& r)
{
    return onJoint(w, r) && r.n.k > 0 && w.kinds[std::size_t(r.a)].dynamic() != w.kinds[std::size_t(r.b)].dynamic();
}

// The energy the step ends with as a flight is measured (mgz + ½m·u², u the velocity at the
// body's position, and the spin's): each moving body where its velocity and move take it.
double endEnergy(const World& w)
{
    double energy = 0;
    for (std::size_t i = 0; i < w.solverBodies.size(); ++i) {
        const SolverBody& s = w.solverBodies[i];
        if (!w.kinds[i].dynamic() || !(s.invMass > 0))
            continue;
        const Vec3 u = s.v - w.gravity * (w.h / 2);
        energy += (0.5 * u.dot(u) - w.gravity.dot(s.cm + (s.v + s.vp) * w.h)) / s.invMass +
                  0.5 * s.w.dot(s.invInertia.inverse().mulColumn(s.w));
    }
    return energy;
}

void recordJointedEnds(World& w)
{
    w.jointedBefore.clear();
    if (w.direct.size() == 0)
        return;
    for (const ContactRow& r : w.rows)
        if (jointedOnGround(w, r))
            w.jointedBefore.push_back(endVelocity(w, r));
    if (!w.jointedBefore.empty())
        w.jointedEnergy = endEnergy(w);
}

namespace {

// Halvings of the part of the rests' stops kept where the energy bounds them (see holdJointedRests).
constexpr int restHalvings = 12;

// Stops each row (of a body on joints with the still ground, see jointedOnGround) at its target
// velocity where the step ends, by impulses that only push, through the joints where exact joint
// rows hold its body (the blocks factorised where the step ends), swept until none changes by
// more than settledResidual. Leaves the answers in w.moveAnswers and each row's impulse in
// stopped; returns the bodies the answers move (each sweep's work beyond the rows' own).
std::size_t stopJointedRows(World& w, const std::vector<ContactRow*>& rows, const std::vector<double>& targets,
                            std::vector<double>& stopped, int iterations)
{
    auto& sb = w.solverBodies;
    w.direct.factoriseAtEnd();
    std::vector<const JointAnswer*>& through = w.moveAnswers;
    const std::size_t movedThrough = answerNormals(w, rows, through, true);
    stopped.assign(rows.size(), 0.0);
    for (int it = 0; it < std::max(1, iterations); ++it) {
        countWork(w, 2 * rowWork * rows.size() + (through.empty() ? 0 : rowWork * movedThrough));
        double largest = 0;
        for (std::size_t k = 0; k < rows.size(); ++k) {
            ContactRow& r = *rows[k];
            const double velocity = r.n.velocity(moved(sb[r.a]), moved(sb[r.b]));
            const JointAnswer* answer = through.empty() ? nullptr : through[k];
            const double mass = answer ? answer->mass : r.n.invK;
            const double next = std::max(0.0, stopped[k] + (targets[k] - velocity) * mass);
            const double change = next - stopped[k];
            stopped[k] = next;
            if (answer)
                for (const JointAnswer::Moved& m : answer->moved) {
                    sb[m.body].v += m.v * change;
                    sb[m.body].w += m.w * change;
                }
            else
                r.n.apply(sb[r.a], sb[r.b], change);
            largest = std::max(largest, std::abs(change) / mass);
        }
        if (!(largest > settledResidual))
            break;
    }
    return movedThrough;
}

// The drift passes (correctJointDrift) change the velocities of bodies on joints to hold the
// joints where the step ends, and nothing holds the bodies' contacts there: what the passes take
// from the joints turns a pair that lands or rocks on the ground into it, after the end pose's
// sink of a landing (sinkOfStep) was aimed at. So after the
// passes, a row of a body on joints with the still ground that the step ends deeper than its
// overlap or its load explains, or deeper than the overlap's move left it, is stopped there by
// an impulse through the joints: the answer moves the bodies the joints hold, where the step
// ends (the blocks factorised there, as the projection of the velocities takes them), and the
// passes then hold the joints again. The stop only pushes, and no faster out than the velocity
// half a step's gravity puts between the velocity the body moved with and the one at its
// position: stopped further, the body would leave the step rising at its position, above the
// energy it had. What the stop took then pays for lifting what it leaves too deep, as the
// overlap's move lifts a free body's landing (see sinkOfStep), through the joints. Returns
// whether any row was stopped.
bool holdJointedLandings(World& w, int iterations, double slack)
{
    if (w.direct.size() == 0)
        return false;
    auto& sb = w.solverBodies;
    std::vector<ContactRow*>& rows = w.jointedRows;
    std::vector<double>& targets = w.jointedTargets;
    rows.clear();
    targets.clear();
    w.jointedStart.clear();
    std::size_t k = 0;
    for (ContactRow& r : w.rows) {
        if (!jointedOnGround(w, r))
            continue;
        const double gap = r.point->getDistance();
        const double held = (-std::max({0.0, -gap, r.give * r.pn}) - gap) / w.h;
        // Where the step ends, the body's exact turn counted (a pivot's draw moves a body that
        // tips about its point down by the arc that turn lifts the point by: stopped against the
        // straight step's view, the pull would be undone).
        const double turn = turnLift(w, r);
        const double target = std::min(std::max(held, w.jointedBefore[k++]) - turn, -w.h / 2 * pullOf(w, r));
        if (const double velocity = r.n.velocity(moved(sb[r.a]), moved(sb[r.b])); velocity < target - slack) {
            rows.push_back(&r);
            targets.push_back(target);
            w.jointedStart.push_back(velocity);
        }
    }
    if (rows.empty())
        return false;
    std::vector<double>& stopped = w.jointedStops;
    const std::size_t movedThrough = stopJointedRows(w, rows, targets, stopped, iterations);
    const std::vector<const JointAnswer*>& through = w.moveAnswers;
    // What each stop took pays for lifting what it leaves too deep (see sinkOfStep), by a move
    // without momentum through the joints, as the overlap's.
    std::vector<double>& lifts = w.jointedTargets;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        ContactRow& r = *rows[k];
        const double gap = r.point->getDistance(), va = r.n.velocity(moved(sb[r.a]), moved(sb[r.b]));
        const double sunk = -(gap + w.h * endVelocity(w, r)) - std::max({0.0, -gap, r.give * r.pn});
        lifts[k] = moveAlong(r.n, sb[r.a], sb[r.b]) +
                   (sunk > 0 ? paidLift(sunk, w.jointedStart[k], va, pullOf(w, r), w.h) / w.h : 0.0);
        stopped[k] = 0;
    }
    for (int it = 0; it < std::max(1, iterations); ++it) {
        countWork(w, 2 * rowWork * rows.size() + (through.empty() ? 0 : rowWork * movedThrough));
        double largest = 0;
        for (std::size_t k = 0; k < rows.size(); ++k) {
            ContactRow& r = *rows[k];
            const JointAnswer* answer = through.empty() ? nullptr : through[k];
            const double move = answer ? takeMoveThroughJoints(w, r, *answer, lifts[k], stopped[k])
                                       : takeMove(r.n, sb[r.a], sb[r.b], lifts[k], stopped[k], Bound::Push) * r.n.k;
            largest = std::max(largest, std::abs(move));
        }
        if (!(largest > settledResidual))
            break;
    }
    return true;
}

// The drift passes hold the joints and leave the ground out: the pull that keeps a swinging or
// rolling link on its arc also draws the body that carries it, and where that body rests on the
// still ground, into it, a little more each step, where the overlap's move takes only part of it
// out. So after the passes (and the landings' hold), each pushing row of a body
// on joints with the still ground is stopped through the joints where the solve left it to end
// (or no deeper than it is, or than its load explains), and each other row that the step ends
// inside is kept from going deeper, as the stops push the bodies. The passes took energy from the
// motion where they sank the body, and the stops give back no more than that: where the step
// would end with more than before the passes, the stops' impulses are scaled back to meet it
// (the sink hides the pairs' own gain as they swing or tip; lifted whole, they gain). Returns
// whether any row was stopped.
bool holdJointedRests(World& w, int iterations)
{
    auto& sb = w.solverBodies;
    std::vector<ContactRow*>& rows = w.jointedRows;
    std::vector<double>& targets = w.jointedTargets;
    rows.clear();
    targets.clear();
    bool sinking = false;
    std::size_t k = 0;
    for (ContactRow& r : w.rows) {
        if (!jointedOnGround(w, r))
            continue;
        const double before = w.jointedBefore[k++], gap = r.point->getDistance();
        const double velocity = r.n.velocity(moved(sb[r.a]), moved(sb[r.b]));
        double target = -std::numeric_limits<double>::infinity();
        if (r.pn > 0)
            target = std::min(before, (-std::max({0.0, -gap, r.give * r.pn}) - gap) / w.h) - turnLift(w, r);
        if (gap + w.h * velocity <= 0)
            target = std::max(target, velocity);
        if (target > -std::numeric_limits<double>::infinity()) {
            rows.push_back(&r);
            targets.push_back(target);
            sinking = sinking || velocity < target - settledResidual;
        }
    }
    if (!sinking)
        return false;
    const double limit = std::max(w.jointedEnergy, endEnergy(w));
    std::vector<SolverBody>& start = w.restStart;
    start = sb;
    stopJointedRows(w, rows, targets, w.jointedStops, iterations);
    if (endEnergy(w) > limit) {
        // The velocities change linearly with the impulses: the largest part of them that meets
        // the limit, by bisection (the energy is quadratic in the part).
        std::vector<SolverBody>& full = w.restFull;
        full = sb;
        const auto part = [&](double f) {
            for (std::size_t i = 0; i < sb.size(); ++i) {
                sb[i].v = start[i].v + (full[i].v - start[i].v) * f;
                sb[i].w = start[i].w + (full[i].w - start[i].w) * f;
            }
        };
        double lo = 0, hi = 1;
        for (int n = 0; n < restHalvings; ++n) {
            const double mid = (lo + hi) / 2;
            part(mid);
            (endEnergy(w) > limit ? hi : lo) = mid;
        }
        part(lo);
    }
    return true;
}

// The stops and the drift passes in turns at most this many times (each turn a drift pass, a
// factorisation of the joint blocks): where a light body on joints lands under a heavy one, the
// passes give back most of what the stops took, and each turn takes the rest down by about as
// much as the first.
constexpr int jointedTurns = 4;

}  // namespace

// The drift passes hold the joints and leave the contacts out, the stops hold the contacts and
// leave the joints' ends out: after a turn of each, the passes have undone part of the stops
// (a light body hinged under a heavy one that lands is drawn back into the ground by the joint
// the stops opened). So they take turns until the stops no longer act, by more than a sweep's
// settling in the turns after the first.
void holdJointedContacts(World& w, int iterations)
{
    for (int turn = 0; turn < jointedTurns; ++turn) {
        const bool landed = holdJointedLandings(w, iterations, turn == 0 ? 0.0 : settledResidual);
        if (!((!w.jointedBefore.empty() && holdJointedRests(w, iterations)) || landed))
            return;
        correctJointDrift(w);
    }
}

// Joint rows report their forces; contact points keep their impulses for the next warm start,
// and each manifold its total for box friction. A point that earned a rebound keeps for the next
// step its square less that of the normal speed the step left it, and the energy its stop took,
// where it lies on the two bodies; the rebounds of impacts with a body on a joint are first kept
// within what their impacts took, after the joints' drift passes (those of bodies on no joint
// were, after the overlap's move; see bounce, stopEnergy, keepEarned and keepReboundEnergy in
// ContactRows.cpp).
void recordForces(World& w)
{
    w.powerLine.finish(w.solverBodies, w.h);
    for (JointRow& r : w.jointRows)
        r.source->force = (r.p + r.carried) / w.h;
    for (int i = 0; i < w.direct.size(); ++i)
        w.directRows[i].source->force = w.direct.impulse(i) / w.h;
    if (!w.earned.empty())
        w.earned.clear();
    if (!w.rebounds.empty())
        keepReboundEnergy(w, ReboundsOf::BodiesOnJoints);
    // A manifold's rows follow each other: their total is summed in a local (in the same order)
    // and entered once, over the entry of the step before where there is one. Entries of
    // manifolds that touched in no recent step go once they outnumber this step's.
    std::size_t manifolds = 0;
    for (std::size_t i = 0; i < w.rows.size();) {
        const btPersistentManifold* manifold = w.rows[i].manifold;
        double total = 0;
        btVector3 moment(0, 0, 0);
        for (; i < w.rows.size() && w.rows[i].manifold == manifold; ++i) {
            ContactRow& r = w.rows[i];
            r.point->m_appliedImpulse = r.pn;
            moment += r.point->getPositionWorldOnB() * std::max(0.0, r.pn);
            if (double& earned = r.rebound.earned; earned > 0) {
                const double vn = r.n.velocity(w.solverBodies[r.a], w.solverBodies[r.b]);
                earned -= vn * vn;
                keepEarned(w, r);
            }
            total += std::max(0.0, r.pn);
        }
        Carried::LastLoad& last = w.lastNormal[manifold];
        if (last.step != w.anchorStep) {
            last = {};
            last.step = w.anchorStep;
            ++manifolds;
        }
        const btTransform& onB = manifold->getBody1()->getWorldTransform();
        last.total += total;
        last.moment += (moment - onB.getOrigin() * total) * onB.getBasis();
        last.b = manifold->getBody1();
    }
    if (w.lastNormal.size() > 2 * manifolds + 16)
        std::erase_if(w.lastNormal, [&](const auto& entry) { return entry.second.step != w.anchorStep; });
}

}  // namespace kynSDK::dynamics
