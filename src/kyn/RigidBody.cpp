/*
 * Gives a rigid body its mass, centre of mass and inertia, each either set by hand or derived from
 * its geometries according to a bit in the mass properties' mask. The geometries are summed at
 * their densities and the sum is kept until one of the inputs it was built from changes; a counter
 * then tells the second stage, which merges it with the hand-set values, that its own kept result
 * is stale. The centre of mass lives in a child frame of the body's frame, so asking for it can
 * move that frame. Observer frames ride on a body and derive their point's motion from it.
 */
#include "kyn/RigidBody.h"

#include <cmath>
#include <cstring>

#include "ListUtil.h"
#include "MassMath.h"
#include "kyn/Material.h"
#include "kyn/Simulation.h"

namespace kyn {

void MassProperties::setMass(double mass, bool autoGenerate)
{
    // The value is stored in both modes, but while the MASS bit is on getMass returns the
    // geometries' mass instead.
    mass_ = mass;
    mask_ = autoGenerate ? (mask_ | MASS) : (mask_ & ~unsigned(MASS));
}

double MassProperties::getMass() const { return (mask_ & MASS) ? body_->generateMassProperties().mass : mass_; }

RigidBody::Effective RigidBody::getEffectiveMassProperties() const
{
    unsigned mask = mass_.getAutoGenerateMask();
    // With no bit set, the hand-set values are the answer and the geometries are not summed.
    if (!(mask & MassProperties::AUTO_GENERATE_ALL))
        return {mass_.mass_, cmFrame_->getLocalTranslate(), cmFrame_->getLocalRotate(), mass_.tensor_};
    Generated g = generateMassProperties();
    // Hand-set values and the centre-of-mass frame are compared too, because the generation
    // counter moves only when the geometries are summed again.
    const EffectiveSource& last = effectiveSource_;
    if (last.valid && last.generation == generation_ && last.mask == mask && last.mass == mass_.mass_ &&
        last.tensor == mass_.tensor_ && last.cmTranslate == cmFrame_->getLocalTranslate() &&
        last.cmRotate == cmFrame_->getLocalRotate())
        return effective_;
    Effective e{mass_.mass_, cmFrame_->getLocalTranslate(), cmFrame_->getLocalRotate(), mass_.tensor_};
    if (mask & MassProperties::MASS)
        e.mass = g.mass;
    // Without generated mass there is no centre to take, so the frame stays where it is.
    if ((mask & MassProperties::CM_OFFSET) && g.mass > 0) {
        cmFrame_->setLocalTranslate(g.centre);
        e.cmOffset = g.centre;
    }
    if (mask & MassProperties::INERTIA) {
        // The generated tensor is about the generated centre, so it is moved to the centre in use;
        // the shift is zero when that centre is generated as well. With a hand-set mass of 6 over
        // a generated 3, the result is then doubled.
        Matrix3x3 aboutCm = g.tensor + detail::pointTensor(g.mass, g.centre - e.cmOffset);
        // A mass set by hand scales the geometries' tensor: the same shapes, of another density.
        if (!(mask & MassProperties::MASS) && g.mass > 0 && std::isfinite(g.mass))
            aboutCm = aboutCm * (e.mass / g.mass);
        // Rows of r are the centre-of-mass frame's axes in body axes.
        Matrix3x3 r = cmFrame_->getLocalRotate().toMatrix();
        e.tensor = SPDMatrix3x3(r * aboutCm * r.transpose());
    }
    // Recorded after the frame may have moved, so the next call compares against the new place and
    // finds a match.
    effectiveSource_ = {true, generation_, mask, mass_.mass_, mass_.tensor_, cmFrame_->getLocalTranslate(),
                        cmFrame_->getLocalRotate()};
    effective_ = e;
    return e;
}

void MassProperties::setInertiaTensor(const SPDMatrix3x3& tensor, bool autoGenerate)
{
    tensor_ = tensor;
    mask_ = autoGenerate ? (mask_ | INERTIA) : (mask_ & ~unsigned(INERTIA));
}

SPDMatrix3x3 MassProperties::getInertiaTensor() const
{
    // Goes through the effective properties, as the raw sum is neither moved to the centre in use,
    // scaled to a hand-set mass nor turned into the centre-of-mass axes.
    return (mask_ & INERTIA) ? body_->getEffectiveMassProperties().tensor : tensor_;
}

RigidBody::RigidBody(const Name& name) : Object(name), frame_(new Frame), cmFrame_(new Frame)
{
    frame_->body_ = this;
    cmFrame_->setParent(frame_.get());
}

RigidBody::~RigidBody()
{
    // Geometries and frames held elsewhere may outlive the body, so their pointers back to it are
    // cleared.
    for (const auto& g : geometries_) {
        g->body_ = nullptr;
        g->frame_->setParent(nullptr);
    }
    frame_->body_ = nullptr;
}

Frame* RigidBody::getCmFrame() const
{
    if (mass_.getAutoGenerateMask() & MassProperties::CM_OFFSET) {
        Generated g = generateMassProperties();
        // Set again only when it differs (to the bit): a set counts as a change of the frames.
        if (g.mass > 0 && std::memcmp(&cmFrame_->getLocalTranslate(), &g.centre, sizeof(Vec3)) != 0)
            cmFrame_->setLocalTranslate(g.centre);
    }
    return cmFrame_.get();
}

Vec3 RigidBody::getCmPosition() const { return getCmFrame()->getTranslate(); }

void RigidBody::setPosition(const Vec3& p) { frame_->setMatrix(AffineMatrix4x4(getRotation(), p)); }
void RigidBody::setRotation(const Quat& q) { frame_->setMatrix(AffineMatrix4x4(q, getPosition())); }

bool RigidBody::add(kynCollide::Geometry* geometry, bool)
{
    if (!geometry || geometry->body_ == this)
        return false;
    // Must come before the new links are set: remove clears the geometry's body and its frame's
    // parent.
    if (geometry->body_)
        geometry->body_->remove(geometry);
    if (kynSDK::Assembly* owner = geometry->assembly_.get())
        owner->remove(geometry);
    geometry->body_ = this;
    geometry->frame_->setParent(frame_.get());
    geometries_.push_back(geometry);
    generatedValid_ = false;
    detail::touchParts(*this);
    return true;
}

bool RigidBody::remove(kynCollide::Geometry* geometry)
{
    for (auto it = geometries_.begin(); it != geometries_.end(); ++it)
        if (it->get() == geometry) {
            geometry->body_ = nullptr;
            geometry->frame_->setParent(nullptr);
            geometries_.erase(it);
            generatedValid_ = false;
            detail::touchParts(*this);
            return true;
        }
    return false;
}

kynCollide::Geometry* RigidBody::getGeometry(const Name& name) const { return detail::findByName(geometries_, name); }

RigidBody::Generated RigidBody::generateMassProperties() const
{
    // Adding or removing a geometry clears the valid flag, so an equal count alone cannot pass for
    // an unchanged list.
    bool same = generatedValid_ && massSources_.size() == geometries_.size();
    massSources_.resize(geometries_.size());
    for (std::size_t i = 0; i < geometries_.size(); ++i) {
        const kynCollide::Geometry& g = *geometries_[i];
        const Material* material = g.getMaterial();
        const double density = material ? material->getBulkMaterial()->getDensity() : BulkMaterial().getDensity();
        const Frame& frame = *g.getFrame();
        MassSource& source = massSources_[i];
        if (same && source.geometry == &g && source.revision == g.getRevision() && source.sensor == g.isSensor() &&
            source.mass == g.getEnableMassProperties() &&
            source.material == material && source.density == density && source.translate == frame.getLocalTranslate() &&
            source.rotate == frame.getLocalRotate())
            continue;
        // From the first difference on, the remaining entries are rewritten without comparing,
        // which leaves the whole record current for the next call.
        same = false;
        source = {&g, g.getRevision(), g.isSensor(), g.getEnableMassProperties(), material, density, frame.getLocalTranslate(), frame.getLocalRotate()};
    }
    if (same)
        return generated_;
    detail::MassAccumulator sum;
    for (const auto& g : geometries_) {
        if (g->isSensor() || !g->getEnableMassProperties())
            continue;
        const Material* material = g->getMaterial();
        double density = material ? material->getBulkMaterial()->getDensity() : BulkMaterial().getDensity();
        AffineMatrix4x4 placement = g->getLocalTransform();
        // The shape's transform applies first, then the geometry's placement in the body.
        for (const auto& shape : g->getShapes())
            sum.add(shape->getVolumeProperties(), density, shape->getLocalTransform() * placement);
    }
    generated_ = {sum.mass(), sum.centre(), sum.tensor()};
    generatedValid_ = true;
    // Tells getEffectiveMassProperties that its kept result rests on an older sum.
    ++generation_;
    return generated_;
}

ObserverFrame::ObserverFrame(RigidBody* body, const AffineMatrix4x4& local) : frame_(new Frame), body_(body)
{
    if (body)
        frame_->setParent(body->getFrame());
    frame_->setLocalMatrix(local);
}

ObserverFrame::~ObserverFrame() = default;

Vec3 ObserverFrame::getVelocity() const
{
    if (!body_ || body_->getMotionControl() == RigidBody::STATIC)
        return Vec3();
    // The body's velocity is that of its centre of mass, so the lever arm starts there: turning at
    // (0, 0, 2), a point offset by (1, 0, 0) gains (0, 2, 0).
    Vec3 offset = getPosition() - body_->getCmPosition();
    return body_->getVelocity() + body_->getAngularVelocity().cross(offset);
}

Vec3 ObserverFrame::getAngularVelocity() const
{
    if (!body_ || body_->getMotionControl() == RigidBody::STATIC)
        return Vec3();
    return body_->getAngularVelocity();
}

Vec3 ObserverFrame::inAxesOf(const ObserverFrame& reference, const Vec3& v) const
{
    // The conjugate takes a world vector into the reference's axes: for a reference turned 90°
    // about z, world (0, 1, 0) becomes (1, 0, 0).
    return v * reference.getRotation().conj();
}

Vec3 ObserverFrame::getPosition(const ObserverFrame& r) const { return inAxesOf(r, getPosition() - r.getPosition()); }
Quat ObserverFrame::getRotation(const ObserverFrame& r) const { return getRotation() * r.getRotation().conj(); }
// The difference of two world velocities, only expressed in the reference's axes; no term is added
// for the turning of those axes.
Vec3 ObserverFrame::getVelocity(const ObserverFrame& r) const { return inAxesOf(r, getVelocity() - r.getVelocity()); }
Vec3 ObserverFrame::getAngularVelocity(const ObserverFrame& r) const
{
    return inAxesOf(r, getAngularVelocity() - r.getAngularVelocity());
}
Vec3 ObserverFrame::getAcceleration(const ObserverFrame& r) const
{
    return inAxesOf(r, getAcceleration() - r.getAcceleration());
}
Vec3 ObserverFrame::getAngularAcceleration(const ObserverFrame& r) const
{
    return inAxesOf(r, getAngularAcceleration() - r.getAngularAcceleration());
}

}  // namespace kyn
