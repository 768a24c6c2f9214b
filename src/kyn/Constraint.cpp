/*
 * Builds joints between two bodies, or a body and the world, as rows for a solver to read, and
 * measures the motion each joint leaves free. A joint's constructor first makes the attachment
 * pair, then its rows, then its angles, and last the built-in controllers, which need those
 * angles. Joint rows and controllers sit in separate lists: the per-row setters of the joint reach
 * the former, while controllers are found by index or name. Angles read the attachment frames and
 * body velocities on demand, but counting whole turns depends on update() being called as the
 * bodies move.
 */
#include "kyn/Constraint.h"

#include <cmath>
#include <numbers>

#include "ListUtil.h"

namespace kyn {

namespace {

// Answer of the getters for a row that does not exist. It compares unequal even to itself, so
// callers must test it with std::isnan.
const double nan = std::numeric_limits<double>::quiet_NaN();

// World velocity of a point fixed on the body; zero for the world.
Vec3 pointVelocity(const RigidBody* body, const Vec3& p)
{
    if (!body)
        return Vec3();
    // A body turning at 2 rad/s about Z gives a point 3 units along X from its centre of mass an
    // extra 6 units/s along Y.
    return body->getVelocity() + body->getAngularVelocity().cross(p - body->getCmPosition());
}

}  // namespace

// The caller's own frame is used and hung under the body's frame, so one frame should not serve
// both attachments of a pair. With no body its parent is left as it was.
Attachment::Attachment(RigidBody* body, Frame* frame) : body_(body), frame_(frame ? frame : new Frame)
{
    if (body)
        frame_->setParent(body->getFrame());
}

AttachmentPair::AttachmentPair(RigidBody* b1, Frame* f1, RigidBody* b2, Frame* f2)
    : first_(new Attachment(b1, f1)), second_(new Attachment(b2, f2))
{
}

// Angle of the first attachment's X axis about the second's Z axis, counter-clockwise from the
// second's X. If the first X lies along the second Y, the dot products are 1 and 0 and the result
// is π/2.
double Angle::geometric() const
{
    AffineMatrix4x4 m1 = pair_->getAttachment(0)->getFrame()->getMatrix();
    AffineMatrix4x4 m2 = pair_->getAttachment(1)->getFrame()->getMatrix();
    Vec3 x1 = m1.transform3x3(Vec3::X_AXIS());
    double now = std::atan2(x1.dot(m2.transform3x3(Vec3::Y_AXIS())), x1.dot(m2.transform3x3(Vec3::X_AXIS())));
    // atan2 gives −π for a negative zero in its first argument; folded onto π, the same half turn
    // has one reading whichever sign the rounding left.
    return now == -std::numbers::pi ? std::numbers::pi : now;  // the geometric angle lies in (−π, π]
}

// The turns counted once the angle reads `now`: a jump of more than half a turn from the last
// update is a crossing of ±π.
double Angle::turnsTo(double now) const
{
    // Until a first finite reading is stored there is nothing to compare with, so no crossing is
    // counted.
    if (std::isnan(last_))
        return turns_;
    if (now - last_ > std::numbers::pi)
        return turns_ - 1;
    // From 3.1 to −3.1 the difference is −6.2, so one turn is added and getValue() goes on to −3.1
    // + 2π ≈ 3.18 instead of jumping back. This holds while the joint turns less than half a turn
    // between updates.
    if (now - last_ < -std::numbers::pi)
        return turns_ + 1;
    return turns_;
}

double Angle::getValue() const
{
    if (!pair_)
        return 0;
    // A sliding distance has no turns: it is the offset between the frame origins along the second
    // attachment's Z axis.
    if (type_ == TRANSLATIONAL) {
        AffineMatrix4x4 m1 = pair_->getAttachment(0)->getFrame()->getMatrix();
        AffineMatrix4x4 m2 = pair_->getAttachment(1)->getFrame()->getMatrix();
        return (m1.getTranslate() - m2.getTranslate()).dot(m2.transform3x3(Vec3::Z_AXIS()));
    }
    // The stored reading stands for as long as the frames' change counter does; after a change the
    // angle is worked out afresh but not stored, as that is left to update().
    const double now = readValid_ && readAt_ == Frame::changes() ? read_ : geometric();
    return now + 2 * std::numbers::pi * turnsTo(now);
}

void Angle::update()
{
    if (!pair_ || type_ != ROTATIONAL)
        return;
    const std::uint64_t at = Frame::changes();
    const double now = readValid_ && readAt_ == at ? read_ : geometric();
    read_ = now;
    readAt_ = at;
    readValid_ = true;
    // Turns must be counted before last_ is overwritten, since the crossing is told from the
    // difference between the two.
    turns_ = turnsTo(now);
    // A NaN reading fails both comparisons in turnsTo(), so the turns stay, and keeping the old
    // last_ lets counting resume at the next good reading.
    if (std::isfinite(now))
        last_ = now;
}

// Rate of change of getValue(), with the same sign: positive when the first body moves or turns
// along +Z of the second attachment relative to the second body.
double Angle::getSpeed() const
{
    if (!pair_)
        return 0;
    const Attachment& a = *pair_->getAttachment(0);
    const Attachment& b = *pair_->getAttachment(1);
    Vec3 z2 = b.getFrame()->transformVectorToWorld(Vec3::Z_AXIS());
    if (type_ == ROTATIONAL) {
        Vec3 w1 = a.getRigidBody() ? a.getRigidBody()->getAngularVelocity() : Vec3();
        Vec3 w2 = b.getRigidBody() ? b.getRigidBody()->getAngularVelocity() : Vec3();
        return (w1 - w2).dot(z2);
    }
    // Both velocities are taken at the same point, the first attachment's origin, so the turning
    // of the second body, which carries the axis with it, is accounted for.
    Vec3 p = a.getFrame()->getTranslate();
    return (pointVelocity(a.getRigidBody(), p) - pointVelocity(b.getRigidBody(), p)).dot(z2);
}

// A negative count makes a constraint without rows.
ElementaryConstraint::ElementaryConstraint(int rows) : rows_(std::size_t(std::max(0, rows))) {}

void ElementaryConstraint::setCompliance(double c, int i)
{
    if (Row* r = row(i))
        r->compliance = c;
}
void ElementaryConstraint::setCompliance(double c)
{
    for (Row& r : rows_)
        r.compliance = c;
}
double ElementaryConstraint::getCompliance(int i) const
{
    return i >= 0 && i < getNumRows() ? rows_[i].compliance : nan;
}
void ElementaryConstraint::setDamping(double t, int i)
{
    if (Row* r = row(i))
        r->damping = t;
}
void ElementaryConstraint::setDamping(double t)
{
    for (Row& r : rows_)
        r.damping = t;
}
double ElementaryConstraint::getDamping(int i) const { return i >= 0 && i < getNumRows() ? rows_[i].damping : nan; }
void ElementaryConstraint::setForceRange(double lower, double upper, int i)
{
    if (Row* r = row(i)) {
        r->lower = lower;
        r->upper = upper;
    }
}
void ElementaryConstraint::setForceRange(const RangeReal& range)
{
    for (Row& r : rows_) {
        r.lower = range.lower();
        r.upper = range.upper();
    }
}
RangeReal ElementaryConstraint::getForceRange(int i) const
{
    return i >= 0 && i < getNumRows() ? RangeReal(rows_[i].lower, rows_[i].upper) : RangeReal(nan, nan);
}
double ElementaryConstraint::getCurrentForce(int i) const
{
    return i >= 0 && i < getNumRows() ? rows_[i].force : nan;
}

// An unbounded range limits nothing, so enabling the controller has no effect until a range is
// set.
RangeController::RangeController(const ConstraintAngleBasedData& data)
    : BasicControllerConstraint(data),
      range_(-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity())
{
}

Constraint::Constraint(RigidBody* b1, Frame* f1, RigidBody* b2, Frame* f2) : pair_(new AttachmentPair(b1, f1, b2, f2)) {}
Constraint::~Constraint() = default;

RigidBody* Constraint::getBodyAt(int i) const
{
    Attachment* a = pair_->getAttachment(i);
    return a ? a->getRigidBody() : nullptr;
}

// One side may be null, which stands for the world, but not both, and a body cannot be joined to
// itself.
bool Constraint::isValid() const
{
    RigidBody *a = getBodyAt(0), *b = getBodyAt(1);
    return (a || b) && a != b;
}

// Keeps axes_ in step with the rows of elementary_: entry i describes the row that jointRow(i)
// finds.
void Constraint::addElementary(std::initializer_list<RowAxis> rows)
{
    elementary_.push_back(new ElementaryConstraint(int(rows.size())));
    axes_.insert(axes_.end(), rows);
}

// Must run once per angle, in angle order, and before other controllers are added: builtIn() finds
// these four by position alone. They start disabled, so a new joint is held by its own rows only.
void Constraint::addBuiltIns(int angle)
{
    ConstraintAngleBasedData data(pair_.get(), pair_->angles_[angle].get());
    ref_ptr<ElementaryConstraint> made[] = {new TargetSpeedController(data), new RangeController(data),
                                            new LockController(data), new FrictionController(data)};
    for (auto& c : made) {
        c->setEnable(false);
        secondary_.push_back(c);
    }
}

ElementaryConstraint* Constraint::getElementaryConstraint(int i) const
{
    return i >= 0 && i < int(elementary_.size()) ? elementary_[i].get() : nullptr;
}

// Counts the rows the joint holds, not the motions it leaves free: 5 for a Hinge, 6 for a
// LockJoint.
int Constraint::getNumDOF() const { return int(axes_.size()); }

// Maps a joint-wide index to a row by taking off each elementary constraint's rows in turn. In a
// Hinge (3, 1 and 1 rows) index 4 becomes 1, then 0, which is the third constraint's row.
// Controllers are not reached.
ElementaryConstraint::Row* Constraint::jointRow(int dof) const
{
    if (dof < 0)
        return nullptr;
    for (const auto& e : elementary_) {
        if (dof < e->getNumRows())
            return e->row(dof);
        dof -= e->getNumRows();
    }
    return nullptr;
}

void Constraint::setCompliance(double c, int dof)
{
    if (auto* r = jointRow(dof))
        r->compliance = c;
}
double Constraint::getCompliance(int dof) const
{
    auto* r = jointRow(dof);
    return r ? r->compliance : nan;
}
void Constraint::setDamping(double t, int dof)
{
    if (auto* r = jointRow(dof))
        r->damping = t;
}
double Constraint::getDamping(int dof) const
{
    auto* r = jointRow(dof);
    return r ? r->damping : nan;
}
void Constraint::setForceRange(const RangeReal& range)
{
    for (auto& e : elementary_)
        e->setForceRange(range);
}
void Constraint::setCompliance(double c)
{
    for (auto& e : elementary_)
        e->setCompliance(c);
}
void Constraint::setDamping(double t)
{
    for (auto& e : elementary_)
        e->setDamping(t);
}

bool Constraint::addSecondaryConstraint(const Name& name, ElementaryConstraint* controller)
{
    // Duplicates are told by pointer, not by name, and refused before the renaming, so a rejected
    // controller keeps its name.
    if (!controller || detail::holds(secondary_, controller))
        return false;
    controller->setName(name);
    secondary_.push_back(controller);
    return true;
}

ElementaryConstraint* Constraint::getSecondaryConstraint(int i) const
{
    return i >= 0 && i < int(secondary_.size()) ? secondary_[i].get() : nullptr;
}

ElementaryConstraint* Constraint::getSecondaryConstraint(const Name& name) const
{
    return detail::findByName(secondary_, name);
}

namespace {
template <class T>
T* builtIn(const Constraint& c, int dof, int slot)
{
    // The cast is unchecked and relies on the order in addBuiltIns(): dof 1, slot 2 gives index 6,
    // the second angle's lock. Only a dof that addBuiltIns() was called for is valid.
    return static_cast<T*>(c.getSecondaryConstraint(4 * dof + slot));
}
}  // namespace

TargetSpeedController* Constraint1DOF::getMotor1D() const { return builtIn<TargetSpeedController>(*this, 0, 0); }
RangeController* Constraint1DOF::getRange1D() const { return builtIn<RangeController>(*this, 0, 1); }
LockController* Constraint1DOF::getLock1D() const { return builtIn<LockController>(*this, 0, 2); }
FrictionController* Constraint1DOF::getFrictionController() const { return builtIn<FrictionController>(*this, 0, 3); }
double Constraint1DOF::getAngle() const { return getAttachmentPair()->getAngle(0)->getValue(); }
double Constraint1DOF::getCurrentSpeed() const { return getAttachmentPair()->getAngle(0)->getSpeed(); }

TargetSpeedController* Constraint2DOF::getMotor1D(DOF dof) const { return builtIn<TargetSpeedController>(*this, dof, 0); }
RangeController* Constraint2DOF::getRange1D(DOF dof) const { return builtIn<RangeController>(*this, dof, 1); }
LockController* Constraint2DOF::getLock1D(DOF dof) const { return builtIn<LockController>(*this, dof, 2); }
FrictionController* Constraint2DOF::getFrictionController(DOF dof) const
{
    return builtIn<FrictionController>(*this, dof, 3);
}
double Constraint2DOF::getAngle(DOF dof) const { return getAttachmentPair()->getAngle(dof)->getValue(); }
double Constraint2DOF::getCurrentSpeed(DOF dof) const { return getAttachmentPair()->getAngle(dof)->getSpeed(); }

Hinge::Hinge(RigidBody* b1, Frame* f1, RigidBody* b2, Frame* f2) : Constraint1DOF(b1, f1, b2, f2)
{
    addElementary({{false, 0}, {false, 1}, {false, 2}});
    // The row left out, {true, 2}, is the turn about Z that the angle measures.
    addElementary({{true, 0}});
    addElementary({{true, 1}});
    makeAngles({Angle::ROTATIONAL});
    addBuiltIns(0);
}

Prismatic::Prismatic(RigidBody* b1, Frame* f1, RigidBody* b2, Frame* f2) : Constraint1DOF(b1, f1, b2, f2)
{
    addElementary({{true, 0}, {true, 1}, {true, 2}});
    addElementary({{false, 0}});
    addElementary({{false, 1}});
    makeAngles({Angle::TRANSLATIONAL});
    addBuiltIns(0);
}

CylindricalJoint::CylindricalJoint(RigidBody* b1, Frame* f1, RigidBody* b2, Frame* f2) : Constraint2DOF(b1, f1, b2, f2)
{
    addElementary({{true, 0}, {true, 1}});
    addElementary({{false, 0}, {false, 1}});
    // The order fixes the dof numbers: 0 is the slide along Z, 1 the turn about it.
    makeAngles({Angle::TRANSLATIONAL, Angle::ROTATIONAL});
    addBuiltIns(0);
    addBuiltIns(1);
}

// Holds six rows and has no angle, hence no built-in controllers: index 0 of its secondary list is
// the first one a caller adds.
LockJoint::LockJoint(RigidBody* b1, Frame* f1, RigidBody* b2, Frame* f2) : Constraint(b1, f1, b2, f2)
{
    addElementary({{false, 0}, {false, 1}, {false, 2}});
    addElementary({{true, 0}, {true, 1}, {true, 2}});
}

void Constraint::makeAngles(std::initializer_list<Angle::Type> types)
{
    for (Angle::Type t : types)
        pair_->angles_.push_back(new Angle(pair_.get(), t));
}

bool MergedBody::add(EdgeInteraction* edge) { return detail::addHeld(*this, edges_, edge); }

bool MergedBody::remove(EdgeInteraction* edge) { return detail::removeFrom(*this, edges_, edge); }

void Constraint::setSlack(double normal, double cross, double main, double angle)
{
    slack_[0] = normal;
    slack_[1] = cross;
    slack_[2] = main;
    slackAngle_ = angle;
}

void SlackHingeJoint::setSlackParameters(const Vec3& d, double angle) { setSlack(d.x(), d.y(), d.z(), angle); }
void SlackLockJoint::setSlackParameters(const Vec3& d, double angle) { setSlack(d.x(), d.y(), d.z(), angle); }
// The caller gives two distances; the third slack is stored as 0.
void SlackPrismaticJoint::setSlackParameters(const Vec2& d, double angle) { setSlack(d.x(), d.y(), 0, angle); }
void SlackCylindricalJoint::setSlackParameters(const Vec2& d, double angle) { setSlack(d.x(), d.y(), 0, angle); }

}  // namespace kyn
