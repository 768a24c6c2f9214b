// Redirected and adaptive connectors: connectors that the solver rewrites instead of moving a
// frame. A redirected connector is declared in one object but belongs to another body; once both
// are settled it is re-expressed in that body's coordinates. An adaptive connector takes over the
// place of the connector it is mated with.
#include <memory>

#include "bundles/Physics3D/Bodies/Body.h"
#include "bundles/Physics3D/Charges/AdaptiveMateConnector.h"
#include "bundles/Physics3D/Charges/MateConnector.h"
#include "bundles/Physics3D/Charges/RedirectedMateConnector.h"
#include "bundles/Physics3D/Interactions/Mate.h"
#include "bundles/Physics3D/Snap/SnapGeometry.h"
#include "bundles/Physics3D/Snap/SnapSteps.h"

namespace Quarn::Physics3D::Snap {

namespace {

bool isAdaptive(const std::shared_ptr<Charges::MateConnector>& connector) {
    return dynamic_cast<const Charges::AdaptiveMateConnector*>(connector.get()) != nullptr;
}

std::shared_ptr<Charges::RedirectedMateConnector> asRedirected(const std::shared_ptr<Charges::MateConnector>& connector) {
    return std::dynamic_pointer_cast<Charges::RedirectedMateConnector>(connector);
}

// Whether the connector is there with the directions that a rewrite turns.
bool hasDirections(const std::shared_ptr<Charges::MateConnector>& connector) {
    return connector && connector->main_axis() && connector->normal();
}

// The connector's position as a pure translation.
Math::Plain::Affine placeOf(const Charges::MateConnector& connector) {
    return {Geometry::valueIfAny(connector.position()).value_or(Math::Plain::Vec3{}), {}};
}

// A point given in `from`'s coordinates, re-expressed in `to`'s, through their common ancestor.
Math::Plain::Affine carry(const SnapFrame& from, const SnapFrame& to, const std::shared_ptr<SnapFrame>& ancestor,
                          const Math::Plain::Affine& place) {
    return to.reduceInverseTo(ancestor) * (from.reduceTo(ancestor) * place);
}

}  // namespace

bool Snap::hasAdaptiveConnector(Interactions::Mate* mate) const {
    return mate && hasAdaptiveConnector(connectorsOf(*mate));
}

bool Snap::hasAdaptiveConnector(const MateConnectors& connectors) {
    return isAdaptive(connectors.first) || isAdaptive(connectors.second);
}

bool Snap::handleAdaptiveConnector(Interactions::Mate* mate) {
    if (!mate) {
        return false;
    }
    auto [adaptive, counterpart] = connectorsOf(*mate);
    if (!isAdaptive(adaptive)) {
        std::swap(adaptive, counterpart);
        if (!isAdaptive(adaptive)) {
            return false;
        }
    }
    if (!hasDirections(counterpart)) {
        return false;
    }
    const auto adaptiveFrame = connectorFrame(adaptive, false);
    const auto counterpartFrame = connectorFrame(counterpart, false);
    const auto ancestor = findCommonAncestor(adaptiveFrame, counterpartFrame);
    if (!ancestor) {
        return false;
    }
    updateConnectorTransform(adaptive, carry(*counterpartFrame, *adaptiveFrame, ancestor, placeOf(*counterpart)),
                             counterpart->main_axis(), counterpart->normal());
    return true;
}

bool Snap::hasUnhandledRedirectedConnector(Interactions::Mate* mate) const {
    return mate && hasUnhandledRedirectedConnector(connectorsOf(*mate));
}

bool Snap::hasUnhandledRedirectedConnector(const MateConnectors& connectors) const {
    for (const auto* connector : {&connectors.first, &connectors.second}) {
        auto redirected = asRedirected(*connector);
        if (redirected && !m_handledRedirectedConnectors.contains(redirected)) {
            return true;
        }
    }
    return false;
}

bool Snap::handleRedirectedConnectors(Interactions::Mate* mate) {
    if (!mate) {
        return true;
    }
    const auto [first, second] = connectorsOf(*mate);
    for (const auto& connector : {first, second}) {
        auto redirected = asRedirected(connector);
        if (redirected && !m_handledRedirectedConnectors.contains(redirected) && redirectLocalTransform(redirected)) {
            m_handledRedirectedConnectors.insert(redirected);
        }
    }
    return !hasUnhandledRedirectedConnector(mate);
}

bool Snap::redirectLocalTransform(std::shared_ptr<Charges::RedirectedMateConnector> connector) {
    if (!hasDirections(connector)) {
        return false;
    }
    // Neither frame is looked up through connectorFrame: a missing one is an expected state here
    // (the mate keeps waiting), not an internal error.
    const auto holderFrame = m_frames.find(connector->getOwner().get());
    const auto parent = connector->redirected_parent();
    const auto parentFrame = parent ? m_frames.find(parent.get()) : nullptr;
    if (!holderFrame || !parentFrame) {
        return false;
    }
    const auto ancestor = findCommonAncestor(holderFrame, parentFrame);
    if (!ancestor || !isFullySnapped(holderFrame, ancestor) || !isFullySnapped(parentFrame, ancestor)) {
        return false;
    }
    updateConnectorTransform(connector, carry(*holderFrame, *parentFrame, ancestor, placeOf(*connector)),
                             connector->main_axis(), connector->normal());
    return true;
}

}  // namespace Quarn::Physics3D::Snap
