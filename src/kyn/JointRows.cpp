// Joint rows: one row for each enabled row of a joint's elementary constraints, and one for
// each enabled controller on its angle, linearised at the start of the step.
#include <algorithm>
#include <array>
#include <limits>

#include "Stages.h"

namespace kynSDK::dynamics {

namespace {

using Row = kyn::ElementaryConstraint::Row;

const double infinity = std::numeric_limits<double>::infinity();

// A rotation vector (world) that turns frame 2 onto frame 1.
Vec3 rotationError(const Quat& q1, const Quat& q2)
{
    Quat q = q2.conj() * q1;
    if (q.w() < 0)
        q = Quat(-q.x(), -q.y(), -q.z(), -q.w());
    Vec3 axis(q.x(), q.y(), q.z());
    double s = axis.length();
    if (s < 1e-12)
        return axis * 2;
    return axis * (2 * std::atan2(s, q.w()) / s);
}

}  // namespace

bool holdsTwist(const kyn::Constraint& joint)
{
    for (const auto& r : joint.getRowAxes())
        if (r.rotational && r.axis == 2)
            return true;
    return false;
}

// Joints free about the main axis hold only its direction, so the twist does not leak in.
Vec3 rotationErrorOf(const AffineMatrix4x4& m1, const AffineMatrix4x4& m2, bool twist)
{
    return twist ? rotationError(m1.getRotate(), m2.getRotate())
                 : m2.transform3x3(Vec3::Z_AXIS()).cross(m1.transform3x3(Vec3::Z_AXIS()));
}

double rowError(const kyn::Constraint::RowAxis& spec, const AffineMatrix4x4& m1, const AffineMatrix4x4& m2, bool twist)
{
    const Vec3 axis = m2.transform3x3(spec.axis == 0 ? Vec3::X_AXIS() : spec.axis == 1 ? Vec3::Y_AXIS() : Vec3::Z_AXIS());
    if (spec.rotational)
        return rotationErrorOf(m1, m2, twist).dot(axis);
    return (m1.getTranslate() - m2.getTranslate()).dot(axis);
}

namespace {

void clearForces(kyn::ElementaryConstraint& e)
{
    for (int r = 0; r < e.getNumRows(); ++r)
        e.row(r)->force = 0;
}

void clearAllForces(const kyn::Constraint& joint)
{
    for (int i = 0; i < joint.getNumElementaryConstraints(); ++i)
        clearForces(*joint.getElementaryConstraint(i));
    for (int i = 0; i < joint.getNumSecondaryConstraints(); ++i)
        clearForces(*joint.getSecondaryConstraint(i));
}

// Where a joint stands at the start of the step.
struct JointFrame {
    int ia, ib;
    AffineMatrix4x4 m1, m2;  // the attachment frames in world
    Vec3 p1, p2;
    Vec3 axes[3];  // the second attachment frame's X, Y, Z in world
    Vec3 ra, rb;   // the first attachment point from each side's centre of mass
    Vec3 phi;      // the rotation error
    bool twist = false;  // whether the joint holds the twist about its main axis
    double normal = 0;  // the joint's force across its main axis in the last step
};

// The joint's normal force of the last step: its translational rows across the main axis.
double lastNormalForce(const kyn::Constraint& joint)
{
    const auto& rowAxes = joint.getRowAxes();
    double normal2 = 0;
    int index = 0;
    for (int e = 0; e < joint.getNumElementaryConstraints(); ++e) {
        kyn::ElementaryConstraint& elementary = *joint.getElementaryConstraint(e);
        for (int r = 0; r < elementary.getNumRows(); ++r, ++index)
            if (!rowAxes[index].rotational && rowAxes[index].axis != 2 && std::isfinite(elementary.row(r)->force))
                normal2 += elementary.row(r)->force * elementary.row(r)->force;
    }
    return std::sqrt(normal2);
}

JointFrame jointFrame(const World& w, const kyn::Constraint& joint, int ia, int ib)
{
    const kyn::AttachmentPair& pair = *joint.getAttachmentPair();
    const AffineMatrix4x4 m1 = pair.getAttachment(0)->getFrame()->getMatrix();
    const AffineMatrix4x4 m2 = pair.getAttachment(1)->getFrame()->getMatrix();
    JointFrame f;
    f.m1 = m1;
    f.m2 = m2;
    f.ia = ia;
    f.ib = ib;
    f.p1 = m1.getTranslate();
    f.p2 = m2.getTranslate();
    f.axes[0] = m2.transform3x3(Vec3::X_AXIS());
    f.axes[1] = m2.transform3x3(Vec3::Y_AXIS());
    f.axes[2] = m2.transform3x3(Vec3::Z_AXIS());
    const SolverBody &a = w.solverBodies[ia], &b = w.solverBodies[ib];
    // Both sides act at the first attachment point, so the joint exerts no net torque.
    f.ra = ia == w.worldIndex ? Vec3() : f.p1 - a.cm;
    f.rb = ib == w.worldIndex ? Vec3() : f.p1 - b.cm;
    f.twist = holdsTwist(joint);
    f.phi = rotationErrorOf(m1, m2, f.twist);
    f.normal = lastNormalForce(joint);
    return f;
}

// jointRow: the row's index in its joint for a row that holds the joint's position, else −1;
// twist: whether that joint holds its twist (holdsTwist). The row is copied only where it is kept
// (a swept row); a direct row takes its direction and terms. Returns the swept row, else null.
JointRow* addRow(World& w, const JointRow& proto, Row& source, const kyn::Constraint& owner, Goal goal, double value,
                 double lower, double upper, int jointRow = -1, bool twist = false)
{
    const double h = w.h;
    const double start = std::isfinite(source.force) ? source.force * h : 0.0;  // warm start
    source.force = 0;
    if (proto.dir.k <= 0 || !std::isfinite(value))
        return nullptr;
    kyn::solver::RowTerms terms = kyn::solver::rowTerms(goal, value, source.compliance, source.damping, h);
    if (terms.free)
        return nullptr;  // an infinitely soft row carries no force
    if (terms.badCompliance)
        w.warnOnce(&owner, "A row of constraint '" + owner.getName().str() + "' has an unusable compliance; it is rigid");
    if (terms.badDamping)
        w.warnOnce(owner.getAttachmentPair(), "A row of constraint '" + owner.getName().str() +
                                                  "' has an unusable damping; " + std::to_string(2 * h) + " s is used");
    lower = (std::isnan(lower) ? -infinity : lower) * h;
    upper = (std::isnan(upper) ? infinity : upper) * h;
    const double p = std::max(lower, std::min(upper, start));
    // The rows that hold a joint together, without a force bound, are solved directly unless
    // their joint asks for sweeps; controllers are swept with the contacts.
    if (jointRow >= 0 && lower == -infinity && upper == infinity && owner.getSolveType() != kyn::Constraint::ITERATIVE) {
        w.direct.add(&owner, proto.a, proto.b, proto.dir, terms.sigma, terms.target, p);
        w.directRows.push_back(
            {&source, &owner, jointRow, twist, value, terms.target, int(w.jointPlacements.size()) - 1});
        return nullptr;
    }
    JointRow& row = w.jointRows.emplace_back(proto);
    row.sigma = terms.sigma;
    row.target = terms.target;
    row.lower = lower;
    row.upper = upper;
    row.mass = 1 / (row.dir.k + row.sigma);
    row.source = &source;
    row.p = p;
    row.compliance = terms.compliance;
    row.relaxation = terms.relaxation;
    row.error = value;
    return &row;
}

// A row kept between two bounds, given the distances below − lower and below − upper: only the
// nearer bound acts, pushing inwards: a gap it may close, else a spring back.
void addBounded(World& w, const JointRow& row, Row& source, const kyn::Constraint& owner, double below, double above,
                double lower, double upper)
{
    lower = std::isnan(lower) ? -infinity : lower;
    upper = std::isnan(upper) ? infinity : upper;
    if (!std::isnan(below) && std::isfinite(below) && (!std::isfinite(above) || std::abs(below) <= std::abs(above)))
        addRow(w, row, source, owner, below > 0 ? Goal::Gap : Goal::Position, below, std::max(0.0, lower),
               std::max(0.0, upper));
    else if (std::isfinite(above))
        addRow(w, row, source, owner, above < 0 ? Goal::Gap : Goal::Position, above, std::min(0.0, lower),
               std::min(0.0, upper));
    else
        source.force = 0;
}

// The rows of the joint's elementary constraints, in order.
void addElementaryRows(World& w, const kyn::Constraint& joint, const JointFrame& f, JointRow& row)
{
    const SolverBody &a = w.solverBodies[f.ia], &b = w.solverBodies[f.ib];
    const auto& rowAxes = joint.getRowAxes();
    int index = 0;
    for (int e = 0; e < joint.getNumElementaryConstraints(); ++e) {
        kyn::ElementaryConstraint& elementary = *joint.getElementaryConstraint(e);
        if (!elementary.getEnable()) {
            clearForces(elementary);
            index += elementary.getNumRows();
            continue;
        }
        for (int r = 0; r < elementary.getNumRows(); ++r, ++index) {
            const auto& spec = rowAxes[index];
            const Vec3& u = f.axes[spec.axis];
            double error;
            if (spec.rotational) {
                row.dir.setupAngular(u, a, b);
                row.angular = true;
                error = f.phi.dot(u);
            } else {
                row.dir.setup(u, a, b, f.ra, f.rb);
                row.angular = false;
                error = (f.p1 - f.p2).dot(u);
            }
            Row& source = *elementary.row(r);
            double slack = spec.rotational ? joint.getSlackAngle() : joint.getSlackDistance(spec.axis);
            if (slack > 0)
                addBounded(w, row, source, joint, error + slack, error - slack, source.lower, source.upper);
            else
                addRow(w, row, source, joint, Goal::Position, error, source.lower, source.upper, index, f.twist);
        }
    }
}

// A motor drives the angle's speed; locked at zero speed it holds the angle it had when the
// speed became 0.
void addMotorRow(World& w, kyn::TargetSpeedController& motor, const kyn::Angle& angle, const JointRow& row,
                 const kyn::Constraint& joint)
{
    Row& source = *motor.row(0);
    const double lo = source.lower, hi = source.upper;
    if (motor.getSpeed() == 0 && motor.getLockedAtZeroSpeed()) {
        const double* held = w.heldAngles.find(&motor);
        const double heldAt = held ? *held : angle.getValue();
        if (!held)
            w.heldAngles.keep(&motor, heldAt);
        addRow(w, row, source, joint, Goal::Position, angle.getValue() - heldAt, lo, hi);
    } else {
        w.heldAngles.forget(&motor);
        addRow(w, row, source, joint, Goal::Velocity, motor.getSpeed(), lo, hi);
    }
}

void addFrictionRow(World& w, kyn::FrictionController& friction, const JointRow& row, const kyn::Constraint& joint,
                    double normal)
{
    Row& source = *friction.row(0);
    double mu = friction.getFrictionCoefficient();
    double limit = mu > 0 && std::isfinite(mu) ? mu * normal : 0.0;
    const auto& minimum = friction.getMinimumStaticFrictionForceRange();
    double fl = std::isnan(minimum.lower()) ? 0.0 : std::min(0.0, minimum.lower());
    double fu = std::isnan(minimum.upper()) ? 0.0 : std::max(0.0, minimum.upper());
    addRow(w, row, source, joint, Goal::Velocity, 0.0, std::min(-limit, fl), std::max(limit, fu));
}

void addControllerRow(World& w, kyn::BasicControllerConstraint& controller, const kyn::Constraint& joint,
                      const JointFrame& f, JointRow& row)
{
    const SolverBody &a = w.solverBodies[f.ia], &b = w.solverBodies[f.ib];
    const kyn::Angle& angle = *controller.getData().getAngle();
    row.angular = angle.getType() == kyn::Angle::ROTATIONAL;
    if (row.angular)
        row.dir.setupAngular(f.axes[2], a, b);
    else
        row.dir.setup(f.axes[2], a, b, f.ra, f.rb);
    Row& source = *controller.row(0);
    const double lo = source.lower, hi = source.upper;
    switch (controller.getControllerKind()) {
    case kyn::ControllerKind::TargetSpeed:
        addMotorRow(w, static_cast<kyn::TargetSpeedController&>(controller), angle, row, joint);
        break;
    case kyn::ControllerKind::Range: {
        const auto& range = static_cast<const kyn::RangeController&>(controller).getRange();
        double value = angle.getValue();
        addBounded(w, row, source, joint, value - range.lower(), value - range.upper(), lo, hi);
        break;
    }
    case kyn::ControllerKind::Lock:
        if (JointRow* spring = addRow(w, row, source, joint, Goal::Position,
                                      angle.getValue() - static_cast<const kyn::LockController&>(controller).getPosition(), lo,
                                      hi)) {
            spring->spring = true;
            ++w.springRows;
            spring->controller = &controller;
        }
        break;
    case kyn::ControllerKind::Friction:
        addFrictionRow(w, static_cast<kyn::FrictionController&>(controller), row, joint, f.normal);
        break;
    case kyn::ControllerKind::None:
        source.force = 0;
        break;
    }
}

// The rows of the joint's enabled controllers on its own angles; the others carry no force.
void addSecondaryRows(World& w, const kyn::Constraint& joint, const JointFrame& f, JointRow& row)
{
    const kyn::AttachmentPair* pair = joint.getAttachmentPair();
    for (int i = 0; i < joint.getNumSecondaryConstraints(); ++i) {
        kyn::ElementaryConstraint* secondary = joint.getSecondaryConstraint(i);
        // Most controllers are switched off: they cost no type test; one of a kind is one of the
        // controllers (a BasicControllerConstraint), which its kind tells without one.
        kyn::BasicControllerConstraint* controller = nullptr;
        if (secondary->getEnable())
            controller = secondary->getControllerKind() != kyn::ControllerKind::None
                             ? static_cast<kyn::BasicControllerConstraint*>(secondary)
                             : dynamic_cast<kyn::BasicControllerConstraint*>(secondary);
        if (!controller || !controller->getData().getAngle() || controller->getData().getAttachmentPair() != pair) {
            clearForces(*secondary);
            w.heldAngles.forget(secondary);  // a motor lets its position go
            continue;
        }
        addControllerRow(w, *controller, joint, f, row);
    }
}

// The joint's two solver bodies where it acts this step, else {−1, −1}: enabled, valid, and
// between two solver bodies (not a body that is not simulated, not two parts of one merged body).
std::array<int, 2> jointSides(const World& w, const kyn::Constraint& joint)
{
    if (!joint.getEnable() || !joint.isValid())
        return {-1, -1};
    const int ia = w.solverIndex(joint.getBodyAt(0)), ib = w.solverIndex(joint.getBodyAt(1));
    if (ia < 0 || ib < 0 || ia == ib)
        return {-1, -1};
    return {ia, ib};
}

// Whether the joint has a row switched on: an enabled elementary constraint, or an enabled
// controller.
bool hasEnabledRow(const kyn::Constraint& joint)
{
    for (int e = 0; e < joint.getNumElementaryConstraints(); ++e)
        if (const kyn::ElementaryConstraint& elementary = *joint.getElementaryConstraint(e);
            elementary.getEnable() && elementary.getNumRows() > 0)
            return true;
    for (int i = 0; i < joint.getNumSecondaryConstraints(); ++i)
        if (const kyn::ElementaryConstraint& secondary = *joint.getSecondaryConstraint(i);
            secondary.getEnable() && secondary.getControllerKind() != kyn::ControllerKind::None)
            return true;
    return false;
}

void addRowsOf(World& w, const kyn::Constraint& joint, const std::array<int, 2>& sides)
{
    const int ia = sides[0], ib = sides[1];
    if (ia < 0) {
        clearAllForces(joint);
        return;
    }
    const JointFrame f = jointFrame(w, joint, ia, ib);
    w.jointPlacements.push_back({f.m1, f.m2});  // what the drift of its direct rows is measured from
    JointRow row;
    row.a = ia;
    row.b = ib;
    addElementaryRows(w, joint, f, row);
    addSecondaryRows(w, joint, f, row);
}

}  // namespace

void markJointedBodies(World& w)
{
    w.jointSides.resize(w.constraints.size());
    for (std::size_t k = 0; k < w.constraints.size(); ++k) {
        const kyn::Constraint* c = w.constraints[k].get();
        const std::array<int, 2> sides = c ? jointSides(w, *c) : std::array<int, 2>{-1, -1};
        w.jointSides[k] = sides;
        if (sides[0] >= 0 && hasEnabledRow(*c))
            w.kinds[std::size_t(sides[0])].jointed = w.kinds[std::size_t(sides[1])].jointed = true;
    }
    w.kinds[std::size_t(w.worldIndex)].jointed = false;
}

void addJointRows(World& w)
{
    w.jointRows.clear();
    w.springRows = 0;
    w.direct.clear();
    w.directRows.clear();
    w.jointPlacements.clear();
    w.heldAngles.forgetGone();
    for (std::size_t k = 0; k < w.constraints.size(); ++k)
        if (const kyn::Constraint* c = w.constraints[k].get())
            addRowsOf(w, *c, w.jointSides[k]);
}

}  // namespace kynSDK::dynamics
