/*
 * Solves power lines together with the rigid bodies by giving each unit one degree of freedom and
 * turning connectors and velocity constraints into rows of impulses. The order is gather, prepare,
 * iterate as often as wanted, then finish. Prepare appends solver bodies for the units to the
 * caller's array, applies loads and builds the rows; iterate improves the impulses; finish writes
 * forces, speeds and positions back. The units' bodies are addressed by index, so the same array,
 * with its order unchanged, has to be passed through all three.
 */
#include "PowerLineSolver.h"

#include <cmath>
#include <unordered_set>

namespace kyn::solver {

using kynPowerLine::Connector;
using kynPowerLine::RotationalUnit;
using kynPowerLine::TranslationalUnit;
using kynPowerLine::Unit;

namespace {

const double infinity = std::numeric_limits<double>::infinity();

// A NaN bound counts as no bound, since the callers pass an infinity as fallback.
double safeBound(double v, double fallback) { return std::isnan(v) ? fallback : v; }

}  // namespace

// Collects the units and connectors reachable from the given lines and constraints, so a unit that
// was linked but never added to a line is solved too. The shared seen set keeps each one from
// being entered twice and lets the walk end on closed loops.
void PowerLineSolver::gather(const std::vector<kynPowerLine::PowerLine*>& lines,
                             const std::vector<kynDriveTrain::VelocityConstraint*>& velocityConstraints)
{
    units_.clear();
    connectors_.clear();
    velocityConstraints_.clear();
    heldOffsets_.forgetGone();
    std::unordered_set<const void*> seen;
    std::vector<Unit*> pendingUnits;
    std::vector<Connector*> pendingConnectors;
    auto addUnit = [&](Unit* unit) {
        if (unit && seen.insert(unit).second) {
            units_.push_back(unit);
            pendingUnits.push_back(unit);
        }
    };
    auto addConnector = [&](Connector* connector) {
        if (connector && seen.insert(connector).second) {
            connectors_.push_back(connector);
            pendingConnectors.push_back(connector);
        }
    };
    for (auto* line : lines) {
        for (const auto& unit : line->getUnits())
            addUnit(unit.get());
        for (const auto& connector : line->getConnectors())
            addConnector(connector.get());
    }
    for (auto* constraint : velocityConstraints) {
        velocityConstraints_.push_back(constraint);
        addUnit(constraint->getUnit());
    }
    // Everything linked to those, breadth first so that the order is that of the links.
    while (!pendingUnits.empty() || !pendingConnectors.empty()) {
        // The pending lists are taken over as a batch because addUnit and addConnector append to
        // them during the loops. A moved-from vector has an unspecified content, hence the
        // explicit clear.
        std::vector<Unit*> units = std::move(pendingUnits);
        std::vector<Connector*> connectors = std::move(pendingConnectors);
        pendingUnits.clear();
        pendingConnectors.clear();
        for (Unit* unit : units)
            for (const auto& connector : unit->getConnectors())
                addConnector(connector.get());
        for (Connector* connector : connectors)
            for (int side : {0, 1})
                for (Unit* unit : connector->getUnits(side))
                    addUnit(unit);
    }
}

// Returns null for a null unit and for one without a degree of freedom. The pointer goes into
// dofs_, so it holds only until that vector grows or is cleared.
const PowerLineSolver::Dof* PowerLineSolver::dof(const Unit* unit) const
{
    auto it = unit ? index_.find(unit) : index_.end();
    return it == index_.end() ? nullptr : &dofs_[it->second];
}

// Adds factor times the unit's speed to a row. A unit with its own solver body moves along or
// about that body's x axis alone; one that follows a joint contributes the joint's whole rate,
// which can involve two rigid bodies.
void PowerLineSolver::addUnit(Coupling& row, const Dof& d, double factor) const
{
    if (d.joint)
        row.add(d.rate, factor);
    else if (d.translational)
        row.add(d.body, Vec3(factor, 0, 0), Vec3());
    else
        row.add(d.body, Vec3(), Vec3(factor, 0, 0));
}

double PowerLineSolver::position(const Dof& d) const
{
    if (d.joint)
        return d.joint->getAngle();
    if (d.translational)
        return static_cast<const TranslationalUnit*>(d.unit)->getPosition();
    return static_cast<const RotationalUnit*>(d.unit)->getAngle();
}

// Turns a force or torque into an impulse over the step, value times h, and applies it at once
// through a temporary row with factor 1. Zero and non-finite loads are dropped.
void PowerLineSolver::load(const Step& step, const Dof& d, double value) const
{
    if (!std::isfinite(value) || value == 0)
        return;
    Coupling row;
    addUnit(row, d, 1);
    row.setup(step.bodies);
    row.apply(step.bodies, value * step.h);
}

// An actuator whose joint is simulated moves as the joint's free DOF: its rate is that of the
// first attachment frame against the second along (or about) the second's Z axis.
bool PowerLineSolver::jointDof(const Step& step, Dof& d) const
{
    kyn::Constraint1DOF* joint = nullptr;
    if (auto* r = dynamic_cast<kynPowerLine::RotationalActuator*>(d.unit))
        joint = r->getConstraint();
    else if (auto* t = dynamic_cast<kynPowerLine::TranslationalActuator*>(d.unit))
        joint = t->getConstraint();
    // Any refusal here or below makes prepare give the unit a solver body of its own.
    if (!joint || !joint->getEnable() || !joint->isValid())
        return false;
    const kyn::AttachmentPair& pair = *joint->getAttachmentPair();
    const kyn::Angle* angle = pair.getAngle(0);
    int ia = step.bodyIndex(joint->getBodyAt(0)), ib = step.bodyIndex(joint->getBodyAt(1));
    // The joint's kind of motion has to match the unit's: a translational unit cannot follow a
    // hinge angle.
    if (!angle || ia < 0 || ib < 0 || (angle->getType() == kyn::Angle::TRANSLATIONAL) != d.translational)
        return false;
    AffineMatrix4x4 m1 = pair.getAttachment(0)->getFrame()->getMatrix();
    AffineMatrix4x4 m2 = pair.getAttachment(1)->getFrame()->getMatrix();
    const Vec3 axis = m2.transform3x3(Vec3::Z_AXIS());
    const Vec3 p1 = m1.getTranslate();
    const auto& bodies = step.bodies;
    Coupling rate;
    if (joint->getBodyAt(0)) {
        if (d.translational)
            rate.add(ia, axis, (p1 - bodies[ia].cm).cross(axis));
        else
            rate.add(ia, Vec3(), axis);
    }
    if (joint->getBodyAt(1)) {
        if (d.translational)
            rate.add(ib, -axis, -(p1 - bodies[ib].cm).cross(axis));
        else
            rate.add(ib, Vec3(), -axis);
    }
    rate.setup(bodies);
    // Written so that a NaN is refused along with zero.
    if (!(rate.k > 0))
        return false;
    d.joint = joint;
    d.rate = rate;
    return true;
}

void PowerLineSolver::addRow(const Step& step, Coupling row, kyn::ElementaryConstraint::Row& source, const void* owner,
                             Goal goal, double value, double lower, double upper, double compliance, double damping)
{
    const double h = step.h;
    // Inverts the conversion in finish, force = scale * p / h: with scale -2, h 0.01 and p 0.5 the
    // stored force is -100, and this gives 0.5 back. Connector rows arrive with their force
    // already cleared and so start from zero, whereas velocity constraints start from the force
    // still stored.
    const double start = std::isfinite(source.force) && row.scale != 0 ? source.force * h / row.scale : 0.0;
    // Cleared before the early returns, so a row that is left out reports no force.
    source.force = 0;
    row.setup(step.bodies);
    if (row.k <= 0 || !std::isfinite(value))
        return;
    RowTerms terms = rowTerms(goal, value, compliance, damping, h);
    if (terms.free)
        return;
    if (terms.badCompliance || terms.badDamping)
        step.warn(owner, "A coupling of the power line has an unusable compliance or damping; it is rigid, with a relaxation time of " +
                            std::to_string(2 * h) + " s");
    row.sigma = terms.sigma;
    row.target = terms.target;
    // Bounds are given as forces and the solver works with impulses, hence the factor h.
    row.lower = safeBound(lower, -infinity) * h;
    row.upper = safeBound(upper, infinity) * h;
    row.mass = 1 / (row.k + row.sigma);
    row.source = &source;
    // The stored force may lie outside bounds changed since, so the starting impulse is clamped to
    // the present ones.
    row.p = std::max(row.lower, std::min(row.upper, start));
    rows_.push_back(row);
}

void PowerLineSolver::addConnectorRows(const Step& step, Connector& connector)
{
    auto& constraint = *connector.getConstraint();
    // A disabled connector adds no row, and its old forces and converter torques are zeroed so
    // that they do not linger as results.
    if (!constraint.getEnable()) {
        for (int r = 0; r < constraint.getNumRows(); ++r)
            constraint.row(r)->force = 0;
        if (auto* converter = dynamic_cast<kynDriveTrain::TorqueConverter*>(&connector))
            converter->computeTorques(0, 0);
        return;
    }
    // The first living unit on each side is used; a differential also takes the second one on its
    // output side.
    auto in = connector.getUnits(0), out = connector.getUnits(1);
    const Dof* input = in.empty() ? nullptr : dof(in.front());
    const Dof* output = out.empty() ? nullptr : dof(out.front());
    kyn::ElementaryConstraint::Row& source = *constraint.row(0);
    source.force = 0;

    if (auto* converter = dynamic_cast<kynDriveTrain::TorqueConverter*>(&connector)) {
        if (!input || !output) {
            converter->computeTorques(0, 0);
            return;
        }
        Coupling a, b;
        addUnit(a, *input, 1);
        addUnit(b, *output, 1);
        // A converter is no constraint: its torques follow from the present speeds and act as
        // loads, braking the input and driving the output. It therefore adds no row, and the
        // turbine torque is stored directly as its force.
        converter->computeTorques(a.velocity(step.bodies), b.velocity(step.bodies));
        load(step, *input, -converter->getPumpTorque());
        load(step, *output, converter->getTurbineTorque());
        source.force = converter->getTurbineTorque();
        return;
    }
    if (auto* differential = dynamic_cast<kynDriveTrain::Differential*>(&connector)) {
        const Dof* second = out.size() > 1 ? dof(out[1]) : nullptr;
        kyn::ElementaryConstraint::Row& lock = *constraint.row(1);
        lock.force = 0;
        if (!input || !output || !second)
            return;
        double ratio = differential->getGearRatio();
        Coupling row;
        // The row holds input = ratio * (output + second) / 2: with ratio 4 and outputs at 10 and
        // 20 the input turns at 60. The scale of -ratio makes the reported force the total torque
        // on the output side.
        row.scale = -ratio;
        addUnit(row, *input, 1);
        addUnit(row, *output, -ratio / 2);
        addUnit(row, *second, -ratio / 2);
        addRow(step, row, source, &connector, Goal::Velocity, 0, source.lower, source.upper, source.compliance,
               source.damping);
        if (!differential->getLock())
            return;
        // The lock drives the speed difference of the two outputs to zero, but with no more torque
        // than this limit in either direction; beyond it they slip. A NaN limit locks them without
        // slip.
        double limit = std::abs(differential->getLimitedSlipTorque());
        if (std::isnan(limit))
            limit = infinity;
        Coupling slip;
        addUnit(slip, *output, 1);
        addUnit(slip, *second, -1);
        addRow(step, slip, lock, &connector, Goal::Velocity, 0, -limit, limit, lock.compliance, lock.damping);
        return;
    }
    auto* gear = dynamic_cast<kynDriveTrain::Gear*>(&connector);
    if (!gear || !input || !output)
        return;
    double ratio = gear->getGearRatio();
    Coupling row;
    row.scale = -ratio;
    addUnit(row, *input, 1);
    addUnit(row, *output, -ratio);
    if (auto* holonomic = dynamic_cast<kynDriveTrain::HolonomicGear*>(gear)) {
        // The positions found when the gear is first solved become its rest state, so units that
        // start at unequal angles are not pulled together. With ratio 2 and positions 1 and 0 the
        // offset is 1; at 1.3 and 0.1 the error is 1.1, and 0.1 is left to correct.
        double error = position(*input) - ratio * position(*output);
        const double* held = heldOffsets_.find(holonomic);
        const double heldAt = held ? *held : error;
        if (!held)
            heldOffsets_.keep(holonomic, heldAt);
        addRow(step, row, source, &connector, Goal::Position, error - heldAt, source.lower, source.upper,
               holonomic->getViscousCompliance(), holonomic->getViscousDamping());
    } else if (auto* slip = dynamic_cast<kynDriveTrain::SlipGear*>(gear)) {
        addRow(step, row, source, &connector, Goal::Velocity, 0, source.lower, source.upper, slip->getViscousCompliance(),
               source.damping);
    } else {
        addRow(step, row, source, &connector, Goal::Velocity, 0, source.lower, source.upper, source.compliance,
               source.damping);
    }
}

// Needs the lists from gather. Order matters: the units' bodies must exist before loads and rows
// can refer to them, and the loads go in before the connectors so that converters see speeds that
// include them.
void PowerLineSolver::prepare(std::vector<SolverBody>& bodies, double h, const BodyIndex& bodyIndex, const Warn& warn)
{
    const Step step{bodies, h, bodyIndex, warn};
    rows_.clear();
    dofs_.clear();
    index_.clear();

    // Units as solver bodies with one degree of freedom, or as the free DOF of a joint.
    for (const auto& u : units_) {
        Unit* unit = u.get();
        Dof d;
        d.unit = unit;
        if (dynamic_cast<TranslationalUnit*>(unit))
            d.translational = true;
        else if (!dynamic_cast<RotationalUnit*>(unit))
            continue;  // gone, or a plain unit without a degree of freedom
        // A unit that follows a joint gets no body, as its inertia is that of the rigid bodies; a
        // second body would count its motion twice.
        if (!jointDof(step, d)) {
            SolverBody s;
            if (!d.translational) {
                auto* r = static_cast<RotationalUnit*>(unit);
                double inertia = r->getInertia();
                if (!(inertia > 0) || !std::isfinite(inertia)) {
                    warn(unit, "Unit '" + unit->getName().str() + "' has no positive finite inertia; it turns with inertia 1");
                    inertia = 1;
                }
                s.invInertia = Matrix3x3::diagonal(Vec3(1 / inertia, 0, 0));
                // The unit's speed lies on the x component, matching the axis that addUnit uses.
                s.w = s.w0 = Vec3(r->getAngularVelocity(), 0, 0);
            } else {
                auto* t = static_cast<TranslationalUnit*>(unit);
                double mass = t->getMass();
                if (!(mass > 0) || !std::isfinite(mass)) {
                    warn(unit, "Unit '" + unit->getName().str() + "' has no positive finite mass; it moves with mass 1");
                    mass = 1;
                }
                s.invMass = 1 / mass;
                s.v = s.v0 = Vec3(t->getVelocity(), 0, 0);
            }
            // The index is stored instead of a pointer because the array may move when it grows.
            d.body = int(bodies.size());
            bodies.push_back(s);
        }
        index_[unit] = dofs_.size();
        dofs_.push_back(d);
    }

    // Explicit loads act over the step.
    for (const Dof& d : dofs_) {
        if (auto* r = dynamic_cast<RotationalUnit*>(d.unit))
            load(step, d, r->getRotationalDimension()->getLoad());
        else
            load(step, d, static_cast<TranslationalUnit*>(d.unit)->getTranslationalDimension()->getLoad());
        if (auto* engine = dynamic_cast<kynDriveTrain::CombustionEngine*>(d.unit))
            load(step, d, engine->getOutputTorque());
    }

    for (const auto& c : connectors_)
        if (Connector* connector = c.get())
            addConnectorRows(step, *connector);

    for (const auto& v : velocityConstraints_) {
        kynDriveTrain::VelocityConstraint* constraint = v.get();
        if (!constraint)
            continue;
        kyn::ElementaryConstraint& elementary = *constraint->getElementaryConstraint(0);
        kyn::ElementaryConstraint::Row& source = *elementary.row(0);
        const Dof* d = dof(constraint->getUnit());
        if (!d || !constraint->getEnable() || !elementary.getEnable()) {
            // Zeroing also means that a constraint enabled again later starts from no impulse.
            source.force = 0;
            continue;
        }
        Coupling row;
        addUnit(row, *d, 1);
        addRow(step, row, source, constraint, Goal::Velocity, constraint->getTargetVelocity(), source.lower, source.upper,
               source.compliance, source.damping);
    }

    // Applied once all rows exist, so that no converter reads a speed altered by a starting
    // impulse, and the bodies agree with each row.p before the first iteration.
    for (Coupling& row : rows_)
        row.apply(bodies, row.p);
}

void PowerLineSolver::iterate(std::vector<SolverBody>& bodies)
{
    for (Coupling& row : rows_)
        row.iterate(bodies);
}

void PowerLineSolver::finish(const std::vector<SolverBody>& bodies, double h)
{
    // Rows keep a pointer to their constraint's row, so the constraints have to outlive the span
    // from prepare to here.
    for (Coupling& row : rows_)
        row.source->force = row.scale * row.p / h;
    for (const Dof& d : dofs_) {
        Coupling rate;
        addUnit(rate, d, 1);
        double v = rate.velocity(bodies);
        // Read before the setters below overwrite it. The new position uses the solved speed: from
        // 1 at speed 10 with h 0.01 it becomes 1.1.
        double start = d.joint ? d.joint->getAngle() : position(d);
        if (auto* r = dynamic_cast<RotationalUnit*>(d.unit)) {
            r->setAngularVelocity(v);
            r->setAngle(start + v * h);
            // Loads last for one step and have to be set again for the next.
            r->getRotationalDimension()->clearLoad();
        } else {
            auto* t = static_cast<TranslationalUnit*>(d.unit);
            t->setVelocity(v);
            t->setPosition(start + v * h);
            t->getTranslationalDimension()->clearLoad();
        }
    }
    // Drops the raw unit and joint pointers, which are not guarded between steps. The rows stay
    // until the next prepare.
    dofs_.clear();
    index_.clear();
}

// Lists the solver bodies touched by rows or units, with repeats where several share a body.
// Between prepare and finish it covers both; after finish only the bodies of the rows remain.
std::vector<int> PowerLineSolver::coupledBodies() const
{
    std::vector<int> bodies;
    auto addParts = [&](const Coupling& row) {
        for (int i = 0; i < row.count; ++i)
            bodies.push_back(row.parts[i].body);
    };
    for (const Coupling& row : rows_)
        addParts(row);
    for (const Dof& d : dofs_) {
        if (d.body >= 0)
            bodies.push_back(d.body);
        addParts(d.rate);
    }
    return bodies;
}

}  // namespace kyn::solver
