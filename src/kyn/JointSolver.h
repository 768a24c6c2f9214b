#pragma once

// The direct solve of joint rows: the rows that hold two bodies together without a force bound
// are solved exactly, all at once, by a sparse LDLᵀ factorisation of their effective-mass matrix
// plus their compliance. Contacts, limits, motors and other bounded rows are iterated around it
// (one block solve per sweep), so a chain of any length and any mass ratio holds as if it were
// one body, where a sweep-by-sweep iteration would need thousands of sweeps.

#include <cstdint>
#include <memory>
#include <vector>

#include <Eigen/Core>

#include "Solver.h"

namespace kyn::solver {

class DirectJointSolver {
    struct Block;

public:
    // What the solver keeps from step to step, a keyed cache: the blocks of its last grouping
    // (each with its factorisation's analysis, whether its joints close a loop, and a
    // factorisation made where the last step ended) and the key the grouping was made from.
    // Invalidation: a step whose rows' joints and bodies, or whether those bodies move, differ
    // from the key groups its rows afresh (taking each analysis a block of the same shape had);
    // a block's loop answer and its end factorisation have keys of their own (see Block).
    // forget() drops it all, between steps: the next step then works everything out anew.
    struct Kept {
        Kept();
        ~Kept();
        void forget();

        std::vector<std::unique_ptr<Block>> blocks;
        // The rows' joints and bodies when the blocks were last grouped (each body as 2·body,
        // plus 1 when it moved), and how many blocks that grouping made.
        std::vector<std::uintptr_t> groupingKey;
        std::size_t groupedBlocks = 0;
    };

    // The solver keeps what it keeps from step to step in kept, which outlives it.
    explicit DirectJointSolver(Kept& kept);
    ~DirectJointSolver();
    DirectJointSolver(const DirectJointSolver&) = delete;
    DirectJointSolver& operator=(const DirectJointSolver&) = delete;

    // Starts a new step's rows.
    void clear();
    // Adds a row of the joint owner: impulse p along dir between solver bodies a and b, such that
    // the row velocity plus sigma·p meets target. Returns the row's index in this solver.
    int add(const void* owner, int a, int b, const Direction& dir, double sigma, double target, double p);
    // Groups the rows into independent blocks (bodies joined by rows, through bodies that move)
    // and factorises each block. The rows of a block whose joints close a loop (through the
    // bodies that do not move too) take a small compliance first: a loop's rows may ask for what
    // no motion can give, which rigid rows would meet with unbounded impulses. A block whose
    // matrix cannot be factorised is solved by sweeps.
    void factorize(const std::vector<SolverBody>& bodies);
    // Applies the impulses the rows hold now (a warm start) to the bodies.
    void applyImpulses(std::vector<SolverBody>& bodies) const;
    // One solve of every exactly solved block whose rows miss their targets: the impulses
    // change so that each row meets its target given the bodies' current velocities, and the
    // bodies take the change. Returns whether some block took a change.
    bool solveExact(std::vector<SolverBody>& bodies);
    // One sweep over the rows of the blocks that are not solved exactly.
    void sweepRest(std::vector<SolverBody>& bodies);

    // Position-level passes after the solve (see JointDrift.cpp): exact rows may take new
    // directions and their blocks be factorised again with them; a correction solves
    // (A + Σ)·Δp = rhs for each block whose rhs is not negligible, the bodies take the change and
    // the rows keep it in their impulses.
    // An exact row's direction, to be set up in place (its block then measures it afresh).
    Direction& directionToSet(int row)
    {
        forget(rows_[row].block);
        return rows_[row].dir;
    }
    void refactorize();
    // Returns whether some block took a change.
    bool solveCorrection(const std::vector<double>& rhs, std::vector<SolverBody>& bodies);
    // Whether solveCorrection would change some block (its rhs not negligible).
    bool correctionActs(const std::vector<double>& rhs) const;
    // Velocities brought onto the rows where the step ends: each exact row (with its direction
    // there) whose velocity misses its target takes the change that meets it, found with the
    // block factorised again with those directions. The change is taken off the bodies' moves
    // (vp, wp), so the step's motion stays as it was, and the rows' impulses keep nothing of it.
    // The factorisation is kept (for a second projection, and for the next step, whose matrix is
    // the same unless the bodies were moved in between). A block with a NaN target is left alone.
    void project(const std::vector<double>& targets, std::vector<SolverBody>& bodies);
    // Every block factorised with its rows' directions where the step ends, as project does
    // (which then uses that factorisation), so that solveCorrection answers there.
    void factoriseAtEnd();
    double rowK(int row) const { return rows_[row].dir.k; }

    void setTarget(int row, double target)
    {
        rows_[row].target = target;
        forget(rows_[row].block);
    }
    double rowVelocity(int row, const std::vector<SolverBody>& bodies) const { return velocity(rows_[row], bodies); }
    // Whether some block is solved by sweeps.
    bool sweeps() const;
    // Whether the row's block is solved exactly (else by sweeps).
    bool exact(int row) const { return rows_[row].exact; }
    int bodyA(int row) const { return rows_[row].a; }
    int bodyB(int row) const { return rows_[row].b; }
    double rowSigma(int row) const { return rows_[row].sigma; }
    std::vector<double> impulses() const
    {
        std::vector<double> p;
        impulses(p);
        return p;
    }
    void impulses(std::vector<double>& p) const
    {
        p.clear();
        for (const Row& row : rows_)
            p.push_back(row.p);
    }
    void setImpulses(const std::vector<double>& p)
    {
        for (std::size_t i = 0; i < rows_.size(); ++i)
            rows_[i].p = p[i];
        for (std::size_t i = 0; i < kept_.blocks.size(); ++i)
            forget(int(i));
    }
    double impulse(int row) const { return rows_[row].p; }
    void addImpulse(int row, double change)
    {
        rows_[row].p += change;
        forget(rows_[row].block);
    }
    int size() const { return int(rows_.size()); }
    // The work the solver has done since it was made, counted by formula as the dynamics count
    // theirs (see countWork in DynamicsWorld.h): each row's velocity or impulse rowWork, a dense
    // factorisation n³/6 and solve n² multiply-adds, a sparse one by its assembled entries.
    std::uint64_t work() const { return work_; }

private:
    struct Row {
        // A constructor rather than an aggregate, so that rows are made in place by emplace_back
        // with every compiler (clang 14 has no parenthesised aggregate initialisation).
        Row(const void* owner_, int a_, int b_, const Direction& dir_, double sigma_, double target_, double p_)
            : owner(owner_), a(a_), b(b_), dir(dir_), sigma(sigma_), target(target_), p(p_)
        {
        }
        const void* owner;
        int a, b;
        Direction dir;
        double sigma, target, p;
        bool exact = false;
        int block = -1;  // index in the kept blocks
    };
    static double velocity(const Row& row, const std::vector<SolverBody>& bodies)
    {
        return row.dir.velocity(bodies[row.a], bodies[row.b]);
    }
    struct Side;
    void groupIntoBlocks(const std::vector<char>& moving);
    bool sameGrouping(const std::vector<char>& moving);
    void takeAnalysis(std::unique_ptr<Block>& fresh);
    template <class Add>
    void assembleWith(Block& block, const std::vector<char>& moving, std::vector<std::vector<Side>>& sides, Add add);
    void assemble(Block& block, const std::vector<char>& moving, std::vector<std::vector<Side>>& sides);
    bool assembleAndFactorise(Block& block, const std::vector<char>& moving, std::vector<std::vector<Side>>& sides);
    bool factorise(Block& block);
    // Factorises the block where the step ends unless it is already; false where it cannot be.
    bool factoriseAtEnd(Block& block);
    // A block's residual depends on its bodies' velocities and its rows' directions, compliance,
    // targets and impulses. A block whose residual was within tolerance keeps its bodies'
    // velocities, and a later solve that finds them unchanged has nothing to do; any change of
    // its rows (directionToSet, setTarget, setImpulses, addImpulse, a solve) forgets them.
    bool unchanged(const Block& block, const std::vector<SolverBody>& bodies) const;
    void remember(Block& block, const std::vector<SolverBody>& bodies) const;
    void forget(int block)
    {
        if (block >= 0 && std::size_t(block) < seenValid_.size())
            seenValid_[std::size_t(block)] = 0;
    }
    // By block: whether its record of its bodies' velocities (remember) holds.
    mutable std::vector<char> seenValid_;
    static bool factoriseDense(Block& block);
    static bool decomposeDense(Block& block);
    static void solveDense(const Block& block, const Eigen::VectorXd& b, Eigen::VectorXd& x);
    void solveBlock(Block& block, const Eigen::VectorXd& rhs);
    std::unique_ptr<Block> emptyBlock();
    void sweep(Block& block, std::vector<SolverBody>& bodies);
    void solveAndApply(Block& block, std::vector<SolverBody>& bodies);
    bool closesLoop(Block& block, const std::vector<char>& moving);
    bool findsLoop(const Block& block, const std::vector<char>& moving);

    // The step's rows, and by solver body whether it moves this step.
    std::vector<Row> rows_;
    std::vector<char> moving_;
    // The keyed cache; its blocks are this step's once factorize has grouped the rows.
    Kept& kept_;
    std::uint64_t work_ = 0;
    // Lists kept only for their capacity, so that a step whose joints do not change allocates
    // nothing here; each use sets them before it reads them. spare: the last grouping's blocks
    // while a new grouping takes their analyses; shells: blocks with nothing in them, for the
    // next grouping; sides: by solver body, the row sides met while assembling; and the lists
    // the grouping and the loop test fill.
    struct Scratch {
        std::vector<std::unique_ptr<Block>> spare, shells;
        std::vector<std::vector<Side>> sides;
        std::vector<int> parent, blockOf, touched, loopBodies;
        std::vector<const void*> loopJoints;
        std::vector<std::uintptr_t> loopKey;
    } scratch_;
};

}  // namespace kyn::solver
