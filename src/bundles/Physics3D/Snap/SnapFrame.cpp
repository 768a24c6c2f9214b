// The snap solver's records and the operations on frames: composing transforms along the
// parent chain, writing a frame back into the model and finding common ancestors.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bundles/Math/PlainObjects.h"
#include "bundles/Physics3D/Charges/MateConnector.h"
#include "bundles/Physics3D/Interactions/Mate.h"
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

using Math::Plain::Affine;

// A frame without a model transform stands for the identity itself (not its computed inverse,
// whose position is -0).
Affine inverseLocalTransform(const SnapFrame& frame) {
    if (!frame.m_transform) {
        return {};
    }
    return Math::Plain::inverse(frame.localTransform());
}

}  // namespace

SnapFrame::SnapFrame(std::shared_ptr<Transform> transform)
    : m_transform(std::move(transform)), m_defaultTransform(isDefaultTransform(m_transform.get())) {}

Affine SnapFrame::localTransform() const {
    Affine local;
    if (!m_transform) {
        return local;
    }
    if (const auto& position = m_transform->position()) {
        local.position = Math::Plain::valueOf(*position);
    }
    if (const auto& rotation = m_transform->rotation()) {
        local.rotation = Math::Plain::valueOf(*rotation);
    }
    return local;
}

std::string SnapFrame::name() const {
    if (!m_transform) {
        return {};
    }
    auto owner = m_transform->getOwner();
    return owner ? owner->getName() : std::string{};
}

Affine SnapFrame::reduceTo(const SnapFrame* ancestor) const {
    if (ancestor == this) {
        return {};
    }
    auto result = localTransform();
    for (const SnapFrame* frame = m_parent.get(); frame && frame != ancestor; frame = frame->m_parent.get()) {
        result = frame->localTransform() * result;
    }
    return result;
}

// The frames in between are composed from the one below `ancestor` down, each inverse applied
// after the ones above it: inverse(this) * (inverse(parent) * (... * (inverse(top) * identity))).
Affine SnapFrame::reduceInverseTo(const SnapFrame* ancestor) const {
    if (ancestor == this) {
        return {};
    }
    std::vector<const SnapFrame*> chain;
    for (const SnapFrame* at = m_parent.get(); at && at != ancestor; at = at->m_parent.get()) {
        chain.push_back(at);
    }
    Affine result;
    for (auto frame = chain.rbegin(); frame != chain.rend(); ++frame) {
        result = inverseLocalTransform(**frame) * result;
    }
    return inverseLocalTransform(*this) * result;
}

void SnapFrame::updateTransform(const Affine& transform) {
    if (!m_transform) {
        return;
    }
    const auto& [position, rotation] = transform;
    updateTransform(Math::Plain::objectOf(position), Math::Plain::objectOf(rotation));
    QUARN_SNAP_TRACE("Updating transform of {}: {} {} {} {} {} {} {}", name(), position.x, position.y, position.z,
                     rotation.x, rotation.y, rotation.z, rotation.w);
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

void SnapFrame::translate(const Math::Plain::Vec3& offset) {
    if (!m_transform) {
        return;
    }
    const auto position = localTransform().position + offset;
    updateTransform(Math::Plain::objectOf(position), nullptr);
    QUARN_SNAP_TRACE("Updating transform of {}: {} {} {}", name(), position.x, position.y, position.z);
}

MateConnectorPair firstTwoConnectors(const Interactions::Mate& mate) {
    const auto connectors = mate.charges();
    MateConnectorPair pair;
    if (!connectors.empty()) {
        pair.first = connectors[0];
    }
    if (connectors.size() > 1) {
        pair.second = connectors[1];
    }
    return pair;
}

SnapMate::SnapMate(std::shared_ptr<Interactions::Mate> mate) : m_mate(std::move(mate)) {
    if (m_mate) {
        m_connectors = firstTwoConnectors(*m_mate);
    }
}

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
