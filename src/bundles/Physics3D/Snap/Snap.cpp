// The snap run and its lookups on the frame tree.
#include "bundles/Physics3D/Snap/Snap.h"

#include <atomic>
#include <cstdint>

#include "bundles/Math/AffineTransform.h"
#include "bundles/Math/MathValues.h"
#include "bundles/Math/Vec3.h"
#include "bundles/Physics3D/Bodies/Body.h"
#include "bundles/Physics3D/Charges/MateConnector.h"
#include "bundles/Physics3D/Charges/RedirectedMateConnector.h"
#include "bundles/Physics3D/Snap/SnapLog.h"
#include "bundles/Physics3D/System.h"
#include "quarn/core/Any.h"

namespace Quarn::Physics3D::Snap {

namespace {

std::atomic<std::size_t> runs{0};

}  // namespace

Snap::Snap() = default;

// Degrees of freedom point back at their frames and mates, and mates at their candidates: the
// records only come apart once those links are cut.
Snap::~Snap() {
    for (auto& [object, frame] : m_frames) {
        frame->m_dofs.clear();
    }
    for (auto& [mate, record] : m_mates) {
        record->m_candidateDof.reset();
        record->m_candidateFrame.reset();
    }
}

void Snap::snap(System* system) {
    if (!system) {
        return;
    }
    ++runs;
}

std::size_t Snap::runCount() {
    return runs.load();
}

void Snap::linkFrames() {
    for (auto& [object, frame] : m_frames) {
        frame->m_parent.reset();
        for (auto owner = object->getOwner(); owner; owner = owner->getOwner()) {
            if (auto parent = m_frames.find(owner.get())) {
                frame->m_parent = std::move(parent);
                break;
            }
        }
    }
    // Owner chains of an evaluated tree have no loops; the bound only keeps a broken one finite.
    for (auto& [object, frame] : m_frames) {
        std::int32_t depth = 0;
        for (auto at = frame->m_parent.get(); at && static_cast<std::size_t>(depth) < m_frames.size();
             at = at->m_parent.get()) {
            ++depth;
        }
        frame->m_depth = depth;
    }
}

std::shared_ptr<SnapFrame> Snap::connectorFrame(const std::shared_ptr<Charges::MateConnector>& connector,
                                                bool ignoreRedirection) const {
    std::shared_ptr<SnapFrame> frame;
    if (connector) {
        auto redirected = ignoreRedirection ? nullptr
                                            : std::dynamic_pointer_cast<Charges::RedirectedMateConnector>(connector);
        if (redirected) {
            frame = m_frames.find(redirected->redirected_parent().get());
        } else {
            frame = m_frames.find(connector->getOwner().get());
        }
    }
    if (!frame) {
        QUARN_SNAP_ERROR("Every mate connector must have a corresponding frame, otw implementation error.");
    }
    return frame;
}

std::shared_ptr<SnapFrame> Snap::findCommonAncestorChildFrame(const std::shared_ptr<Charges::MateConnector>& first,
                                                              const std::shared_ptr<Charges::MateConnector>& second) const {
    auto frame = connectorFrame(first, false);
    const auto ancestor = findCommonAncestor(frame, connectorFrame(second, false));
    if (!frame) {
        return nullptr;
    }
    while (frame->m_parent && frame->m_parent != ancestor) {
        frame = frame->m_parent;
    }
    return frame;
}

bool Snap::isFullySnapped(const std::shared_ptr<SnapFrame>& frame, const std::shared_ptr<SnapFrame>& ancestor) const {
    for (const SnapFrame* at = frame.get(); at && at != ancestor.get(); at = at->m_parent.get()) {
        if (at->m_defaultTransform && !at->m_placed) {
            return false;
        }
        for (const auto& dof : at->m_dofs) {
            if (!dof->m_locked) {
                return false;
            }
        }
    }
    return true;
}

std::shared_ptr<Math::AffineTransform> Snap::computeConnectorLocalTransform(
    const std::shared_ptr<Charges::MateConnector>& connector) {
    return Math::AffineTransform::fromAxes(connector->main_axis(), connector->normal(), connector->position());
}

void Snap::updateConnectorTransform(std::shared_ptr<Charges::MateConnector> connector,
                                    std::shared_ptr<Math::AffineTransform> transform,
                                    std::shared_ptr<Math::Vec3> mainAxis, std::shared_ptr<Math::Vec3> normal) {
    const char* operation = "Snap.updateConnectorTransform";
    Math::need(connector, operation, "the connector");
    Math::need(mainAxis, operation, "the main axis");
    Math::need(normal, operation, "the normal");
    std::shared_ptr<Math::Vec3> position;
    std::shared_ptr<Math::Vec3> m;
    std::shared_ptr<Math::Vec3> n;
    if (transform) {
        const auto& translation = Math::need(transform->position(), operation, "the position of the transform");
        position = Math::Vec3::fromXYZ(translation.x(), translation.y(), translation.z());
        m = transform->transformVec3Vector(mainAxis)->normal();
        n = transform->transformVec3Vector(normal)->normal();
    } else {
        position = Math::Vec3::fromXYZ(0, 0, 0);
        m = mainAxis->normal();
        n = normal->normal();
    }
    connector->setDynamic("position", Core::Any::fromObject(position));
    connector->setDynamic("main_axis", Core::Any::fromObject(m));
    connector->setDynamic("normal", Core::Any::fromObject(n));
}

}  // namespace Quarn::Physics3D::Snap
