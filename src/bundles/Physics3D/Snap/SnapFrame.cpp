// The snap solver's records and the operations on frames: composing transforms along the
// parent chain, writing a frame back into the model and finding common ancestors.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bundles/Math/AffineTransform.h"
#include "bundles/Math/Quat.h"
#include "bundles/Math/Vec3.h"
#include "bundles/Physics3D/Snap/SnapLog.h"
#include "bundles/Physics3D/Snap/SnapRecords.h"
#include "bundles/Physics3D/Transform.h"

namespace Quarn::Physics3D::Snap {

namespace {

// Whether every one of `members` of `object` took its declared default; an absent object counts
// as default. Only the evaluator marks members as defaulted, so objects computed later never are.
bool allDefaulted(const Core::Object* object, std::initializer_list<const char*> members) {
    if (!object) {
        return true;
    }
    for (const char* member : members) {
        if (!object->isDefault(member)) {
            return false;
        }
    }
    return true;
}

bool isDefaultTransform(const Transform* transform) {
    if (!transform) {
        return false;
    }
    return allDefaulted(transform->position().get(), {"x", "y", "z"}) &&
           allDefaulted(transform->rotation().get(), {"x", "y", "z", "w"});
}

// The frames above `frame`, nearest first, up to but not including `ancestor` (to the root
// when `ancestor` is empty or not above it).
std::vector<const SnapFrame*> chainBelow(const SnapFrame& frame, const SnapFrame* ancestor) {
    std::vector<const SnapFrame*> chain;
    for (const SnapFrame* at = frame.m_parent.get(); at && at != ancestor; at = at->m_parent.get()) {
        chain.push_back(at);
    }
    return chain;
}

std::shared_ptr<Math::AffineTransform> inverseLocalTransform(const SnapFrame& frame) {
    if (!frame.m_transform) {
        return Math::AffineTransform::create();
    }
    return Math::AffineTransform::inverseOf(frame.m_transform->position(), frame.m_transform->rotation());
}

std::shared_ptr<Math::Vec3> copyOf(const std::shared_ptr<Math::Vec3>& v) {
    return v ? Math::Vec3::fromXYZ(v->x(), v->y(), v->z()) : Math::Vec3::fromXYZ(0, 0, 0);
}

std::shared_ptr<Math::Quat> copyOf(const std::shared_ptr<Math::Quat>& q) {
    return q ? Math::Quat::fromXYZW(q->x(), q->y(), q->z(), q->w()) : Math::Quat::fromXYZW(0, 0, 0, 1);
}

}  // namespace

SnapFrame::SnapFrame(std::shared_ptr<Transform> transform)
    : m_transform(std::move(transform)), m_defaultTransform(isDefaultTransform(m_transform.get())) {}

std::shared_ptr<Math::AffineTransform> SnapFrame::localTransform() const {
    if (!m_transform) {
        return Math::AffineTransform::create();
    }
    return Math::AffineTransform::from(m_transform->position(), m_transform->rotation());
}

std::string SnapFrame::name() const {
    if (!m_transform) {
        return {};
    }
    auto owner = m_transform->getOwner();
    return owner ? owner->getName() : std::string{};
}

std::shared_ptr<Math::AffineTransform> SnapFrame::reduceTo(const std::shared_ptr<SnapFrame>& ancestor) const {
    if (ancestor.get() == this) {
        return Math::AffineTransform::create();
    }
    auto result = localTransform();
    for (const SnapFrame* frame : chainBelow(*this, ancestor.get())) {
        result = frame->localTransform() * result;
    }
    return result;
}

std::shared_ptr<Math::AffineTransform> SnapFrame::reduceInverseTo(const std::shared_ptr<SnapFrame>& ancestor) const {
    if (ancestor.get() == this) {
        return Math::AffineTransform::create();
    }
    const auto chain = chainBelow(*this, ancestor.get());
    auto result = Math::AffineTransform::create();
    for (auto frame = chain.rbegin(); frame != chain.rend(); ++frame) {
        result = inverseLocalTransform(**frame) * result;
    }
    return inverseLocalTransform(*this) * result;
}

void SnapFrame::updateTransform(const std::shared_ptr<Math::AffineTransform>& transform) {
    if (!m_transform || !transform) {
        return;
    }
    auto position = copyOf(transform->position());
    auto rotation = copyOf(transform->rotation());
    updateTransform(position, rotation);
    QUARN_SNAP_TRACE("Updating transform of {}: {} {} {} {} {} {} {}", name(), position->x(), position->y(),
                     position->z(), rotation->x(), rotation->y(), rotation->z(), rotation->w());
}

void SnapFrame::updateTransform(std::shared_ptr<Math::Vec3> position, std::shared_ptr<Math::Quat> rotation) {
    if (!m_transform) {
        return;
    }
    if (position) {
        m_transform->set_position(std::move(position));
    }
    if (rotation) {
        m_transform->set_rotation(std::move(rotation));
    }
}

void SnapFrame::translate(const std::shared_ptr<Math::Vec3>& offset) {
    if (!m_transform || !offset) {
        return;
    }
    auto position = copyOf(m_transform->position()) + offset;
    updateTransform(position, nullptr);
    QUARN_SNAP_TRACE("Updating transform of {}: {} {} {}", name(), position->x(), position->y(), position->z());
}

SnapMate::SnapMate(std::shared_ptr<Interactions::Mate> mate) : m_mate(std::move(mate)) {}

std::shared_ptr<SnapFrame> findCommonAncestor(std::shared_ptr<SnapFrame> a, std::shared_ptr<SnapFrame> b) {
    while (a && b && a != b) {
        if (a->m_depth == b->m_depth) {
            a = a->m_parent;
            b = b->m_parent;
        } else if (a->m_depth < b->m_depth) {
            b = b->m_parent;
        } else {
            a = a->m_parent;
        }
    }
    return a && b ? a : nullptr;
}

}  // namespace Quarn::Physics3D::Snap
