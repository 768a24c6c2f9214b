#pragma once

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Solver.h"
#include "kyn/PowerLine.h"

namespace kyn::solver {

// The power line's part of a step: its units become solver bodies after those of the rigid
// bodies, and its gears, differentials, velocity constraints and actuators become coupling rows
// solved in the same sweeps as the joints and contacts.
class PowerLineSolver {
public:
    // The solver index of a rigid body: the world's index for null, −1 for a body not simulated.
    using BodyIndex = std::function<int(const RigidBody*)>;
    using Warn = std::function<void(const void*, const std::string&)>;

    // Collects every unit and connector linked to the power lines, and the velocity constraints.
    void gather(const std::vector<kynPowerLine::PowerLine*>& lines,
                const std::vector<kynDriveTrain::VelocityConstraint*>& velocityConstraints);
    bool empty() const { return units_.empty(); }
    // Those the last gather found.
    const std::vector<kyn::observer_ptr<kynPowerLine::Unit>>& units() const { return units_; }
    const std::vector<kyn::observer_ptr<kynPowerLine::Connector>>& connectors() const { return connectors_; }
    // Appends the units' solver bodies (their loads applied over the step) and builds the rows;
    // the rigid bodies' solver bodies must be set up. Keeps nothing of its arguments.
    void prepare(std::vector<SolverBody>& bodies, double h, const BodyIndex& bodyIndex, const Warn& warn);
    void iterate(std::vector<SolverBody>& bodies);
    // Moves the units with their new velocities and records the forces of the rows.
    void finish(const std::vector<SolverBody>& bodies, double h);
    // The solver bodies this step's rows and loads act on (units and the bodies of actuated
    // joints), possibly more than once.
    std::vector<int> coupledBodies() const;

private:
    // What the preparation of one step works with; it lives for one call of prepare.
    struct Step {
        std::vector<SolverBody>& bodies;
        double h;
        const BodyIndex& bodyIndex;
        const Warn& warn;
    };
    // How a unit moves in this step: as its own solver body, or as the free DOF of an actuator's
    // joint (a row of the joint's bodies whose velocity is the joint rate).
    struct Dof {
        kynPowerLine::Unit* unit = nullptr;
        int body = -1;
        bool translational = false;
        const kyn::Constraint1DOF* joint = nullptr;
        Coupling rate;
    };
    const Dof* dof(const kynPowerLine::Unit* unit) const;
    // The row part of a unit's degree of freedom, scaled.
    void addUnit(Coupling& row, const Dof& dof, double factor) const;
    double position(const Dof& dof) const;
    void load(const Step& step, const Dof& dof, double value) const;
    bool jointDof(const Step& step, Dof& dof) const;
    void addRow(const Step& step, Coupling row, kyn::ElementaryConstraint::Row& source, const void* owner, Goal goal,
                double value, double lower, double upper, double compliance, double damping);
    void addConnectorRows(const Step& step, kynPowerLine::Connector& connector);

    std::vector<kyn::observer_ptr<kynPowerLine::Unit>> units_;
    std::vector<kyn::observer_ptr<kynPowerLine::Connector>> connectors_;
    std::vector<kyn::observer_ptr<kynDriveTrain::VelocityConstraint>> velocityConstraints_;
    // The offset each holonomic gear keeps: where it stood when it first stepped.
    KeptValues<kynDriveTrain::HolonomicGear> heldOffsets_;
    // Per step.
    std::vector<Dof> dofs_;
    std::unordered_map<const kynPowerLine::Unit*, std::size_t> index_;
    std::vector<Coupling> rows_;
};

}  // namespace kyn::solver
