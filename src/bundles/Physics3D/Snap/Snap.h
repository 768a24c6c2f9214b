#pragma once

#include <cstddef>
#include <memory>

#include "bundles/Physics3D/Snap/AddressTables.h"
#include "bundles/Physics3D/Snap/SnapRecords.h"

namespace Quarn::Core {
class Object;
}  // namespace Quarn::Core

namespace Quarn::Math {
class AffineTransform;
class Vec3;
}  // namespace Quarn::Math

namespace Quarn::Physics3D {
class System;
}  // namespace Quarn::Physics3D

namespace Quarn::Physics3D::Charges {
class MateConnector;
class RedirectedMateConnector;
}  // namespace Quarn::Physics3D::Charges

namespace Quarn::Physics3D::Snap {

// The snap solver: moves the local transforms of the bodies and sub-systems of a top-level
// system so that the connectors of every snap-enabled mate coincide. One instance is one run:
// the caller default-constructs it, calls snap once and destroys it, which frees everything the
// run collected. What a run cannot satisfy it reports through the log instead of failing.
//
// The operations are public so that the steps of a run can be exercised one by one on small
// trees.
class Snap {
public:
    Snap();
    ~Snap();
    Snap(const Snap&) = delete;
    Snap& operator=(const Snap&) = delete;

    // One complete run on the top-level `system`, in place; an empty pointer is no run.
    void snap(System* system);

    // The number of runs started in this process so far.
    static std::size_t runCount();

    // --- the frame tree ----------------------------------------------------------------------

    // Links the collected frames into a tree: a frame's parent is the frame of the nearest
    // owner of its object that has one (owners without a frame are passed), and its depth the
    // number of frames above it.
    void linkFrames();

    // The frame that carries `connector`: that of the Body or System declaring it, or, for a
    // redirected connector unless `ignoreRedirection`, that of its redirected parent. A connector
    // without a frame is an error of the caller: it is logged and no frame is returned.
    std::shared_ptr<SnapFrame> connectorFrame(const std::shared_ptr<Charges::MateConnector>& connector,
                                              bool ignoreRedirection) const;
    // On the first connector's side, the frame just below the common ancestor of the two
    // connectors' frames; the root frame when that ancestor is not above the first frame.
    std::shared_ptr<SnapFrame> findCommonAncestorChildFrame(const std::shared_ptr<Charges::MateConnector>& first,
                                                            const std::shared_ptr<Charges::MateConnector>& second) const;
    // Whether every frame from `frame` up to, not including, `ancestor` is settled: placed or
    // not left at the model's defaults, and without an unlocked degree of freedom.
    bool isFullySnapped(const std::shared_ptr<SnapFrame>& frame, const std::shared_ptr<SnapFrame>& ancestor) const;
    // The connector's own frame in the coordinates of the object carrying it: origin at its
    // position, z along its main axis, x along the part of its normal across the main axis.
    static std::shared_ptr<Math::AffineTransform> computeConnectorLocalTransform(
        const std::shared_ptr<Charges::MateConnector>& connector);

    // --- redirected and adaptive connectors --------------------------------------------------

    // Gives `connector` a new frame: its position becomes the translation of `transform`, its
    // main axis and normal the given directions turned by `transform` and normalised (both
    // computed before anything is written, so the connector's own directions may be passed).
    // The members are replaced through setDynamic in the order position, main_axis, normal. An
    // empty transform is the identity; an empty connector or direction is refused with
    // std::runtime_error and nothing is written.
    void updateConnectorTransform(std::shared_ptr<Charges::MateConnector> connector,
                                  std::shared_ptr<Math::AffineTransform> transform,
                                  std::shared_ptr<Math::Vec3> mainAxis, std::shared_ptr<Math::Vec3> normal);

    // --- the tables of the run ----------------------------------------------------------------

    System* m_system = nullptr;
    std::shared_ptr<SnapFrame> m_rootFrame;
    AddressMap<Interactions::Mate, std::shared_ptr<SnapMate>> m_mates;
    AddressMap<Core::Object, std::shared_ptr<SnapFrame>> m_frames;
    AddressMultiMap<SnapFrame, std::shared_ptr<SnapConstraint>> m_constraints;
    InsertionOrderedSet<std::shared_ptr<Charges::RedirectedMateConnector>> m_handledRedirectedConnectors;
};

}  // namespace Quarn::Physics3D::Snap
