#include "JointSolver.h"

#include <cstdint>
#include <cstdlib>
#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>

#include <algorithm>
#include <cmath>

#include "ListUtil.h"

namespace kyn::solver {

namespace {

using SparseMatrix = Eigen::SparseMatrix<double>;
using Factorisation = Eigen::SimplicialLDLT<SparseMatrix, Eigen::Lower, Eigen::AMDOrdering<int>>;

// A block is solved again only when some row misses its target by more than this (m/s, rad/s):
// after a solve the rows meet their targets to round-off, so a block that the iterated rows
// around it left alone costs nothing more in later sweeps.
constexpr double tolerance = 1e-10;
// The rows of a block whose joints close a loop (a track's belt, a linkage, two joints between
// the same bodies) give at least this part of their effective inverse mass as compliance: a loop
// may ask for what no motion can give (a belt shorter than its path around wheels held apart),
// which rigid rows would meet with unbounded impulses; so compliant, they meet it as a stiff
// spring. Swept instead, 30 sweeps left a belt's grip so far from converged that a tracked
// vehicle on equal drive veered by 42° in 20 s at 1/60 s (and a change of 1e-12 in one row
// decided how far it got); solved exactly it keeps within about 2°.
constexpr double loopCompliance = 1e-3;
// Velocities are brought onto the rows at the end of the step only where they miss them by more
// than this (m/s, rad/s): a chain's links miss by about ω²·r·h, far more; a wheel on its axle
// misses by round-off and keeps its velocities as solved.
constexpr double projectionTolerance = 1e-6;
// Blocks of at most this many rows are factorised densely, in the rows' order: at the size of a
// robot's joints (a hinge and a lock are 11 rows) the sparse factorisation's ordering, pattern
// and bookkeeping cost several times the arithmetic (n³/6 multiplications, 220 at 11 rows).
// Larger blocks (chains, tracks) keep the sparse factorisation, whose cost grows with their
// fill, not with n³.
constexpr int denseRows = 48;

// Whether two assemblies of a block's matrix agree to round-off, so that the factorisation of one
// serves the other: the one made where the last step ended serves the next step when nothing
// moved the bodies in between. The two are then assemblies of the same placements reached by two
// routes (the motion's product, and the frames set from it), equal but for rounding; the impulses
// found with the kept factorisation differ from a fresh one's in their last bits only, where a
// fresh factorisation would cost a robot arm's step a third more (a 100-link chain's a fifth).
// A real change of the matrix (a mass, a joint, a body moved) is far beyond the tolerance; one
// within it leaves a residual of that part of one step's change.
bool sameEntries(const std::vector<Eigen::Triplet<double>>& a, const std::vector<Eigen::Triplet<double>>& b)
{
    if (a.size() != b.size())
        return false;
    double scale = 0;
    for (const auto& t : a)
        scale = std::max(scale, std::abs(t.value()));
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].row() != b[i].row() || a[i].col() != b[i].col() || !(std::abs(a[i].value() - b[i].value()) <= 1e-9 * scale))
            return false;
    return true;
}

// v − Σ a[k·stride]·b[k] over k = 0 … count − 1, taken off one by one in that order (two a turn
// of the loop: the small blocks' loops are short, and their counting was a third of the work).
inline double lessProducts(double v, const double* a, std::size_t stride, const double* b, int count)
{
    int k = 0;
    for (; k + 1 < count; k += 2) {
        v -= a[std::size_t(k) * stride] * b[k];
        v -= a[std::size_t(k + 1) * stride] * b[k + 1];
    }
    if (k < count)
        v -= a[std::size_t(k) * stride] * b[k];
    return v;
}

}  // namespace

// One side of a row on one body: its Jacobian (lin, ang) and the body's velocity change per
// unit impulse (move, turn), signed.
struct DirectJointSolver::Side {
    int row;
    double sign;
    const Vec3 *lin, *ang, *move, *turn;
};

// A block lives in the kept cache from the grouping that makes it to the next regrouping (which
// passes its analysis to a block of the same shape). What it keeps from step to step is keyed:
// the sparse analysis by its shape, its loop answer by loopKey, and a factorisation made where
// the last step ended (atEnd) by the matrix it factorised (entries, compared with the next
// step's assembly by sameEntries). The rest is set each step.
struct DirectJointSolver::Block {
    std::vector<int> rows;   // indexes into rows_, in order
    std::vector<int> shape;  // the rows' bodies, which fix the matrix's pattern
    // A small block: its LDLᵀ in one n×n array, row major, L below the diagonal (unit diagonal
    // implied), D on it. A larger one: the sparse matrix and its factorisation.
    bool dense = false;
    std::vector<double> factors;
    SparseMatrix matrix;
    Factorisation ldlt;
    bool analysed = false;
    bool factorised = false;
    // Factorised at the end of the last step, with the rows where its motion left them: the next
    // step's matrix is the same unless something moved the bodies in between.
    bool atEnd = false;
    Eigen::VectorXd residual, change;
    std::vector<Eigen::Triplet<double>> entries;  // the matrix as assembled
    std::vector<Eigen::Triplet<double>> last;     // the assembly before (its capacity kept)
    std::vector<double> mass;  // for the sweeps of a block that cannot be factorised
    // Its bodies (each once), and their velocities when its residual was last within tolerance
    // (see remember).
    std::vector<int> bodies;
    std::vector<double> seen;  // valid while the solver's seenValid_ for its index says so
    int index = 0;             // in the kept blocks
    // Whether its joints close a loop, and what that was found from: each row's joint and its
    // bodies with whether they move (see closesLoop).
    bool loops = false;
    std::vector<std::uintptr_t> loopKey;
};

// Whether the block's joints close a loop: as many joints as the bodies they join, counting every
// body that does not move as one (the ground). The answer depends only on each row's joint and
// bodies and whether those move: while they are the same, the last answer stands.
bool DirectJointSolver::closesLoop(Block& block, const std::vector<char>& moving)
{
    auto& key = scratch_.loopKey;
    key.clear();
    for (int r : block.rows) {
        const Row& row = rows_[r];
        key.push_back(reinterpret_cast<std::uintptr_t>(row.owner));
        key.push_back(std::uintptr_t(row.a) * 2 + std::uintptr_t(moving[row.a] != 0));
        key.push_back(std::uintptr_t(row.b) * 2 + std::uintptr_t(moving[row.b] != 0));
    }
    if (key != block.loopKey) {
        block.loops = findsLoop(block, moving);
        block.loopKey.swap(key);
    }
    return block.loops;
}

bool DirectJointSolver::findsLoop(const Block& block, const std::vector<char>& moving)
{
    auto& joints = scratch_.loopJoints;
    auto& bodies = scratch_.loopBodies;
    joints.clear();
    bodies.clear();
    bool ground = false;
    for (int r : block.rows) {
        const Row& row = rows_[r];
        joints.push_back(row.owner);
        for (int body : {row.a, row.b}) {
            if (moving[body])
                bodies.push_back(body);
            else
                ground = true;
        }
    }
    std::sort(joints.begin(), joints.end());
    std::sort(bodies.begin(), bodies.end());
    const auto distinctJoints = std::unique(joints.begin(), joints.end()) - joints.begin();
    const auto distinctBodies = std::unique(bodies.begin(), bodies.end()) - bodies.begin();
    return distinctJoints >= distinctBodies + (ground ? 1 : 0);
}

DirectJointSolver::Kept::Kept() = default;
DirectJointSolver::Kept::~Kept() = default;

void DirectJointSolver::Kept::forget()
{
    blocks.clear();
    groupingKey.clear();
    groupedBlocks = 0;
}

DirectJointSolver::DirectJointSolver(Kept& kept) : kept_(kept) {}
DirectJointSolver::~DirectJointSolver() = default;

// The blocks stay in the kept cache: factorize compares the new rows with their grouping.
void DirectJointSolver::clear()
{
    rows_.clear();
    seenValid_.clear();
}

// A block with no rows and nothing factorised: one left over from an earlier grouping, or new.
std::unique_ptr<DirectJointSolver::Block> DirectJointSolver::emptyBlock()
{
    if (scratch_.shells.empty())
        return std::make_unique<Block>();
    auto block = std::move(scratch_.shells.back());
    scratch_.shells.pop_back();
    return block;
}

int DirectJointSolver::add(const void* owner, int a, int b, const Direction& dir, double sigma, double target, double p)
{
    rows_.emplace_back(owner, a, b, dir, sigma, target, p);  // made in place: no copy of the row
    return int(rows_.size()) - 1;
}

void DirectJointSolver::factorize(const std::vector<SolverBody>& bodies)
{
    moving_.resize(bodies.size());
    for (std::size_t i = 0; i < bodies.size(); ++i)
        moving_[i] = bodies[i].moves();
    const std::vector<char>& moving = moving_;
    // Rows on the same bodies as in the last step, which move as they did, group as they did:
    // the last step's blocks serve again, in their order.
    const bool regroup = !sameGrouping(moving);
    if (regroup) {
        kept_.blocks.swap(scratch_.spare);
        groupIntoBlocks(moving);
    }
    scratch_.sides.resize(bodies.size());
    auto& sides = scratch_.sides;
    for (std::size_t index = 0; index < kept_.blocks.size(); ++index) {
        if (regroup)
            takeAnalysis(kept_.blocks[index]);
        Block& block = *kept_.blocks[index];
        block.residual.resize(Eigen::Index(block.rows.size()));
        block.dense = int(block.rows.size()) <= denseRows;
        const bool kept = block.atEnd;
        block.atEnd = false;
        if (kept)
            block.last.swap(block.entries);
        if (regroup ? closesLoop(block, moving) : block.loops)
            for (int r : block.rows)
                rows_[r].sigma = std::max(rows_[r].sigma, loopCompliance * rows_[r].dir.k);
        if (kept) {
            assemble(block, moving, sides);
            block.factorised = sameEntries(block.last, block.entries) || factorise(block);
        } else {
            block.factorised = assembleAndFactorise(block, moving, sides);
        }
        for (int r : block.rows) {
            rows_[r].exact = block.factorised;
            rows_[r].block = int(index);
        }
        if (regroup) {
            block.bodies = block.shape;
            std::sort(block.bodies.begin(), block.bodies.end());
            block.bodies.erase(std::unique(block.bodies.begin(), block.bodies.end()), block.bodies.end());
        }
        block.index = int(index);
    }
    seenValid_.assign(kept_.blocks.size(), 0);
    scratch_.spare.clear();
    kept_.groupedBlocks = kept_.blocks.size();
}

// Whether the rows are those of the same joints on the same bodies as when the blocks were last
// grouped, and those bodies move as they did then; the grouping is kept for the next comparison.
// The same rows make the same blocks, which close the same loops (closesLoop).
bool DirectJointSolver::sameGrouping(const std::vector<char>& moving)
{
    auto& key = kept_.groupingKey;
    std::size_t at = 0;
    bool same = key.size() == 3 * rows_.size() && kept_.blocks.size() == kept_.groupedBlocks;
    key.resize(3 * rows_.size());
    auto keep = [&](std::uintptr_t entry) {
        same = same && key[at] == entry;
        key[at++] = entry;
    };
    for (const Row& row : rows_) {
        keep(reinterpret_cast<std::uintptr_t>(row.owner));
        for (int body : {row.a, row.b})
            keep(std::uintptr_t(body) * 2 + std::uintptr_t(moving[body] != 0));
    }
    return same;
}

// The fresh block takes the analysis of last step's block of the same shape, if there is one.
void DirectJointSolver::takeAnalysis(std::unique_ptr<Block>& fresh)
{
    auto same = std::find_if(scratch_.spare.begin(), scratch_.spare.end(), [&](const auto& old) { return old->shape == fresh->shape; });
    if (same == scratch_.spare.end())
        return;
    (*same)->rows.swap(fresh->rows);
    fresh.swap(*same);
    // The new block, now empty, serves a later grouping (its lists keep their capacity).
    (*same)->rows.clear();
    (*same)->shape.clear();
    scratch_.shells.push_back(std::move(*same));
    scratch_.spare.erase(same);
}

// Bodies that move, joined by rows, make one block; the world and bodies that do not move join
// nothing.
void DirectJointSolver::groupIntoBlocks(const std::vector<char>& moving)
{
    const int n = int(moving.size());
    kyn::detail::DisjointSets sets{scratch_.parent};
    sets.reset(std::size_t(n));
    for (const Row& row : rows_)
        if (moving[row.a] && moving[row.b])
            sets.join(row.a, row.b);
    auto& blockOf = scratch_.blockOf;
    blockOf.assign(n, -1);
    for (int r = 0; r < int(rows_.size()); ++r) {
        const Row& row = rows_[r];
        const int body = moving[row.a] ? row.a : moving[row.b] ? row.b : -1;
        if (body < 0)
            continue;  // acts on nothing that moves
        int& index = blockOf[sets.find(body)];
        if (index < 0) {
            index = int(kept_.blocks.size());
            kept_.blocks.push_back(emptyBlock());
        }
        Block& block = *kept_.blocks[index];
        block.rows.push_back(r);
        block.shape.push_back(row.a);
        block.shape.push_back(row.b);
    }
}

// The block's matrix A = J M⁻¹ Jᵀ + Σ, lower half: add(row, column, value) for every pair of
// rows on one body (body by body), then for the diagonal's compliance. Also each row's own
// effective mass, for sweeps.
template <class Add>
void DirectJointSolver::assembleWith(Block& block, const std::vector<char>& moving,
                                     std::vector<std::vector<Side>>& sides, Add add)
{
    const int size = int(block.rows.size());
    auto& touched = scratch_.touched;
    touched.clear();
    for (int local = 0; local < size; ++local) {
        const Row& row = rows_[block.rows[local]];
        if (moving[row.a]) {
            if (sides[row.a].empty())
                touched.push_back(row.a);
            sides[row.a].push_back({local, 1.0, &row.dir.d, &row.dir.angA, &row.dir.moveA, &row.dir.turnA});
        }
        if (moving[row.b]) {
            if (sides[row.b].empty())
                touched.push_back(row.b);
            sides[row.b].push_back({local, -1.0, &row.dir.d, &row.dir.angB, &row.dir.moveB, &row.dir.turnB});
        }
    }
    // A body's sides are listed in row order, so side i's row is the larger of each pair. Side i's
    // Jacobian is copied out once for its pairs (written through add, the matrix could be
    // where it lies, as far as the compiler knows).
    for (int body : touched) {
        const auto& list = sides[body];
        for (std::size_t i = 0; i < list.size(); ++i) {
            const Side& s = list[i];
            const Vec3 lin = *s.lin, ang = *s.ang;
            const double sign = s.sign;
            const int row = s.row;
            for (std::size_t j = 0; j <= i; ++j) {
                const Side& t = list[j];
                add(row, t.row, sign * t.sign * (lin.dot(*t.move) + ang.dot(*t.turn)));
            }
        }
        sides[body].clear();
    }
    block.mass.assign(size, 0);
    for (int local = 0; local < size; ++local) {
        const Row& row = rows_[block.rows[local]];
        // A row the others make redundant would leave the matrix singular with zero compliance;
        // a regularisation far below any compliance in use keeps it solvable and changes nothing
        // measurable.
        const double k = row.dir.k;
        add(local, local, row.sigma + 1e-12 * k);
        block.mass[local] = k + row.sigma > 0 ? 1 / (k + row.sigma) : 0;
    }
}

// The matrix as triplets (block.entries), which a later assembly can be compared with.
void DirectJointSolver::assemble(Block& block, const std::vector<char>& moving, std::vector<std::vector<Side>>& sides)
{
    auto& entries = block.entries;
    entries.clear();
    assembleWith(block, moving, sides, [&](int row, int column, double value) { entries.emplace_back(row, column, value); });
    work_ += rowWork * entries.size();
}

// Assembles and factorises the block. A small one is assembled straight into its dense array,
// adding the same values in the same order as the triplets would be (its entries are left as
// they were: only a block factorised where the step ends compares them, see project).
bool DirectJointSolver::assembleAndFactorise(Block& block, const std::vector<char>& moving,
                                             std::vector<std::vector<Side>>& sides)
{
    if (!block.dense) {
        assemble(block, moving, sides);
        return factorise(block);
    }
    const std::size_t n = block.rows.size();
    auto& f = block.factors;
    f.assign(n * n, 0.0);
    assembleWith(block, moving, sides,
                 [&](int row, int column, double value) { f[std::size_t(row) * n + std::size_t(column)] += value; });
    work_ += rowWork * n * n + n * n * n / 6;
    return decomposeDense(block);
}

// Factorises the block's matrix; false when it is not the symmetric positive matrix it should be
// (a pivot that is not positive and finite), and the rows are then swept instead.
bool DirectJointSolver::factorise(Block& block)
{
    const std::size_t n = block.rows.size(), entryCount = block.entries.size();
    // A sparse factorisation's work, as a band's: n columns of entries/n, each against the others.
    work_ += block.dense ? n * n * n / 6 : entryCount * entryCount / std::max<std::size_t>(n, 1);
    if (block.dense)
        return factoriseDense(block);
    const auto& entries = block.entries;
    const auto size = Eigen::Index(block.rows.size());
    block.matrix.resize(size, size);
    block.matrix.setFromTriplets(entries.begin(), entries.end());
    if (!block.analysed) {
        block.ldlt.analyzePattern(block.matrix);
        block.analysed = true;
    }
    block.ldlt.factorize(block.matrix);
    if (block.ldlt.info() != Eigen::Success)
        return false;
    const auto& d = block.ldlt.vectorD();
    for (Eigen::Index i = 0; i < d.size(); ++i)
        if (!(d[i] > 0) || !std::isfinite(d[i]))
            return false;
    return true;
}

// The dense LDLᵀ of a small block, without pivoting (the matrix is symmetric positive definite:
// J·M⁻¹·Jᵀ plus a positive diagonal).
bool DirectJointSolver::factoriseDense(Block& block)
{
    const std::size_t n = block.rows.size();
    auto& f = block.factors;
    f.assign(n * n, 0.0);
    for (const auto& t : block.entries)
        f[std::size_t(t.row()) * n + std::size_t(t.col())] += t.value();
    return decomposeDense(block);
}

// The dense array's matrix (lower half) replaced by its LDLᵀ.
bool DirectJointSolver::decomposeDense(Block& block)
{
    const int n = int(block.rows.size());
    auto& f = block.factors;
    // Column by column: below the diagonal, a row not finished yet holds l_ik·d_k; row j is
    // finished (divided by the pivots) when its column comes.
    for (int j = 0; j < n; ++j) {
        double* rowJ = &f[std::size_t(j) * std::size_t(n)];
        double d = rowJ[j];
        for (int k = 0; k < j; ++k) {
            const double scaled = rowJ[k];  // l_jk·d_k
            rowJ[k] = scaled / f[std::size_t(k) * std::size_t(n) + std::size_t(k)];
            d -= rowJ[k] * scaled;
        }
        if (!(d > 0) || !std::isfinite(d))
            return false;
        rowJ[j] = d;
        for (int i = j + 1; i < n; ++i) {
            double* rowI = &f[std::size_t(i) * std::size_t(n)];
            // l_ij·d_j, divided by d_j when row i is finished
            rowI[j] = lessProducts(rowI[j], rowI, 1, rowJ, j);
        }
    }
    return true;
}

// x = A⁻¹·b with a block's dense factors: L·y = b, then Lᵀ·x = D⁻¹·y.
void DirectJointSolver::solveDense(const Block& block, const Eigen::VectorXd& b, Eigen::VectorXd& x)
{
    const int n = int(block.rows.size());
    const double* f = block.factors.data();
    x = b;
    double* y = x.data();
    for (int i = 0; i < n; ++i)
        y[i] = lessProducts(y[i], f + std::size_t(i) * std::size_t(n), 1, y, i);
    // Lᵀ's row i is L's column i, below the diagonal: n apart (none below the last).
    for (int i = n - 1; i >= 0; --i) {
        const double* below = i + 1 < n ? f + std::size_t(i + 1) * std::size_t(n) + std::size_t(i) : f;
        const double scaled = y[i] / f[std::size_t(i) * std::size_t(n) + std::size_t(i)];
        y[i] = lessProducts(scaled, below, std::size_t(n), y + i + 1, n - 1 - i);
    }
}

// The block's system solved for rhs into block.change.
void DirectJointSolver::solveBlock(Block& block, const Eigen::VectorXd& rhs)
{
    work_ += block.dense ? block.rows.size() * block.rows.size() : 2 * block.entries.size();
    if (block.dense)
        solveDense(block, rhs, block.change);
    else
        block.change = block.ldlt.solve(rhs);
}

void DirectJointSolver::applyImpulses(std::vector<SolverBody>& bodies) const
{
    for (const Row& row : rows_)
        if (row.p != 0)
            row.dir.apply(bodies[row.a], bodies[row.b], row.p);
}

void DirectJointSolver::sweep(Block& block, std::vector<SolverBody>& bodies)
{
    work_ += 2 * rowWork * block.rows.size();
    for (std::size_t local = 0; local < block.rows.size(); ++local) {
        Row& row = rows_[block.rows[local]];
        const double change = (row.target - velocity(row, bodies) - row.sigma * row.p) * block.mass[local];
        row.dir.apply(bodies[row.a], bodies[row.b], change);
        row.p += change;
    }
}

bool DirectJointSolver::sweeps() const
{
    return std::any_of(kept_.blocks.begin(), kept_.blocks.end(), [](const auto& block) { return !block->factorised; });
}

void DirectJointSolver::sweepRest(std::vector<SolverBody>& bodies)
{
    for (auto& held : kept_.blocks)
        if (!held->factorised)
            sweep(*held, bodies);
}

// Solves the block's factorised system for its residual and applies the change as impulses.
void DirectJointSolver::solveAndApply(Block& block, std::vector<SolverBody>& bodies)
{
    seenValid_[std::size_t(block.index)] = 0;
    work_ += rowWork * block.rows.size();
    solveBlock(block, block.residual);
    for (std::size_t local = 0; local < block.rows.size(); ++local) {
        Row& row = rows_[block.rows[local]];
        const double change = block.change[Eigen::Index(local)];
        row.dir.apply(bodies[row.a], bodies[row.b], change);
        row.p += change;
    }
}

bool DirectJointSolver::unchanged(const Block& block, const std::vector<SolverBody>& bodies) const
{
    if (!seenValid_[std::size_t(block.index)])
        return false;
    const double* seen = block.seen.data();
    for (int body : block.bodies) {
        const SolverBody& s = bodies[body];
        for (int k = 0; k < 3; ++k)
            if (s.v[k] != *seen++ || s.w[k] != *seen++)
                return false;
    }
    return true;
}

void DirectJointSolver::remember(Block& block, const std::vector<SolverBody>& bodies) const
{
    block.seen.clear();
    for (int body : block.bodies) {
        const SolverBody& s = bodies[body];
        for (int k = 0; k < 3; ++k) {
            block.seen.push_back(s.v[k]);
            block.seen.push_back(s.w[k]);
        }
    }
    seenValid_[std::size_t(block.index)] = 1;
}

bool DirectJointSolver::solveExact(std::vector<SolverBody>& bodies)
{
    bool changed = false;
    for (auto& held : kept_.blocks) {
        Block& block = *held;
        if (!block.factorised || unchanged(block, bodies))
            continue;
        work_ += rowWork * block.rows.size();
        double largest = 0;
        for (std::size_t local = 0; local < block.rows.size(); ++local) {
            const Row& row = rows_[block.rows[local]];
            const double miss = row.target - velocity(row, bodies) - row.sigma * row.p;
            block.residual[Eigen::Index(local)] = miss;
            largest = std::max(largest, std::abs(miss));
        }
        if (!(largest > tolerance)) {
            remember(block, bodies);
            continue;
        }
        solveAndApply(block, bodies);
        changed = true;
    }
    return changed;
}

void DirectJointSolver::refactorize()
{
    for (auto& held : kept_.blocks) {
        Block& block = *held;
        if (!block.factorised)
            continue;
        block.factorised = assembleAndFactorise(block, moving_, scratch_.sides);
        block.atEnd = false;
        seenValid_[std::size_t(block.index)] = 0;
        for (int r : block.rows)
            rows_[r].exact = block.factorised;
    }
}

bool DirectJointSolver::correctionActs(const std::vector<double>& rhs) const
{
    for (const auto& held : kept_.blocks) {
        if (!held->factorised)
            continue;
        for (int r : held->rows)
            if (std::abs(rhs[r]) > tolerance)
                return true;
    }
    return false;
}

bool DirectJointSolver::solveCorrection(const std::vector<double>& rhs, std::vector<SolverBody>& bodies)
{
    bool changed = false;
    for (auto& held : kept_.blocks) {
        Block& block = *held;
        if (!block.factorised)
            continue;
        double largest = 0;
        for (std::size_t local = 0; local < block.rows.size(); ++local) {
            const double value = rhs[block.rows[local]];
            block.residual[Eigen::Index(local)] = value;
            largest = std::max(largest, std::abs(value));
        }
        if (!(largest > tolerance))
            continue;
        solveAndApply(block, bodies);
        changed = true;
    }
    return changed;
}

bool DirectJointSolver::factoriseAtEnd(Block& block)
{
    if (!block.atEnd) {
        assemble(block, moving_, scratch_.sides);
        if (!factorise(block)) {
            block.factorised = false;
            return false;
        }
        block.atEnd = true;
    }
    return true;
}

void DirectJointSolver::factoriseAtEnd()
{
    for (auto& held : kept_.blocks)
        if (held->factorised)
            factoriseAtEnd(*held);
}

void DirectJointSolver::project(const std::vector<double>& targets, std::vector<SolverBody>& bodies)
{
    for (auto& held : kept_.blocks) {
        Block& block = *held;
        if (!block.factorised)
            continue;
        work_ += rowWork * block.rows.size();
        double largest = 0;
        bool usable = true;
        for (std::size_t local = 0; local < block.rows.size(); ++local) {
            const int r = block.rows[local];
            const double miss = targets[r] - velocity(rows_[r], bodies);
            usable = usable && !std::isnan(targets[r]);
            block.residual[Eigen::Index(local)] = miss;
            largest = std::max(largest, std::abs(miss));
        }
        if (!usable || !(largest > projectionTolerance) || !factoriseAtEnd(block))
            continue;
        solveBlock(block, block.residual);
        work_ += rowWork * block.rows.size();
        for (std::size_t local = 0; local < block.rows.size(); ++local) {
            const Row& row = rows_[block.rows[local]];
            const double change = block.change[Eigen::Index(local)];
            SolverBody &a = bodies[row.a], &b = bodies[row.b];
            const Direction& d = row.dir;
            a.v += d.moveA * change;
            a.w += d.turnA * change;
            b.v -= d.moveB * change;
            b.w -= d.turnB * change;
            a.vp -= d.moveA * change;
            a.wp -= d.turnA * change;
            b.vp += d.moveB * change;
            b.wp += d.turnB * change;
        }
    }
}

}  // namespace kyn::solver
