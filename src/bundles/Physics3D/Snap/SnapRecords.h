#pragma once

// The records of one snap run: a private mirror of the model with one frame per System and per
// Body, one record per mate, one per degree of freedom through which a frame may move, and the
// constraints that keep frames still. They live only as long as the Snap object of the run; what
// lasts is what the frames write into the model's transform objects, which they share with the
// evaluated tree.
//
// Ownership: the Snap tables own the frames, mates and constraints; a frame owns its parent and
// its degrees of freedom; a degree of freedom refers back to its frame and its mate, and a mate to
// its candidates and its connectors' frames, which makes cycles. Snap::~Snap breaks them (it
// clears the frames' degrees of freedom and the mates' candidates), so nothing outlives the run.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bundles/Math/Plain.h"
#include "bundles/Physics3D/Snap/AddressTables.h"

namespace Quarn::Math {
class Quat;
class Vec3;
}  // namespace Quarn::Math

namespace Quarn::Physics3D {
class Transform;
}  // namespace Quarn::Physics3D

namespace Quarn::Physics3D::Charges {
class MateConnector;
}  // namespace Quarn::Physics3D::Charges

namespace Quarn::Physics3D::Interactions {
class Mate;
class RotationalRange;
class LinearRange;
}  // namespace Quarn::Physics3D::Interactions

namespace Quarn::Physics3D::Snap {

class SnapDOF;

enum class SnapDOFType : std::int32_t {
    Rotational = 0,     // rotation of the frame about the axis
    Translational = 1,  // translation along it
};

// Which direction of a degree of freedom's connector is its axis; any other value stands for
// main_axis × normal.
enum class SnapDOFAxis : std::int32_t {
    MainAxis = 0,
    NormalAxis = 1,
};

enum class SnapConstraintKind : std::int32_t {
    Initial = 1,  // held at a mate's initial angle or position
    Fixed = 2,    // must not move: placed by the model, kinematically controlled, or forced
};

// The first and the second connector of a mate: the first two entries of its charges, each
// empty where the mate has fewer or the entry is not a mate connector.
using MateConnectorPair =
    std::pair<std::shared_ptr<Charges::MateConnector>, std::shared_ptr<Charges::MateConnector>>;
MateConnectorPair firstTwoConnectors(const Interactions::Mate& mate);

// The ranges that act on the same connectors as a mate, in the order they were attached.
using RotationalRangeSet = InsertionOrderedSet<Interactions::RotationalRange*>;
using LinearRangeSet = InsertionOrderedSet<Interactions::LinearRange*>;

// The place of one System or Body in its parent: the model transform (a System's
// local_transform, a Body's kinematics.local_transform) that the solver reads and rewrites.
class SnapFrame : public std::enable_shared_from_this<SnapFrame> {
public:
    // Takes the model transform; an empty one makes a frame that stays at the identity: it
    // counts as placed by the model (so the run fixes it) and is never written.
    explicit SnapFrame(std::shared_ptr<Transform> transform);

    // This frame's coordinates mapped into those of `ancestor`: the transforms of the frames in
    // between applied to this frame's own. The frame itself gives the identity; an empty frame
    // or one that is not an ancestor gives the whole chain up to and including the root's own
    // transform.
    Math::Plain::Affine reduceTo(const SnapFrame* ancestor) const;
    Math::Plain::Affine reduceTo(const std::shared_ptr<SnapFrame>& ancestor) const { return reduceTo(ancestor.get()); }
    // The inverse of reduceTo, composed from the inverses of the frames' transforms.
    Math::Plain::Affine reduceInverseTo(const SnapFrame* ancestor) const;
    Math::Plain::Affine reduceInverseTo(const std::shared_ptr<SnapFrame>& ancestor) const {
        return reduceInverseTo(ancestor.get());
    }

    // Replaces the model transform's position and rotation by new objects holding those of
    // `transform`.
    void updateTransform(const Math::Plain::Affine& transform);
    // Replaces the model transform's position and rotation by the objects themselves, an empty
    // one leaving its member as it is. Every write of the solver into a frame's model transform
    // goes through here.
    void updateTransform(std::shared_ptr<Math::Vec3> position, std::shared_ptr<Math::Quat> rotation);
    // Moves the frame by `offset`, given in the parent's coordinates; the rotation object stays.
    void translate(const Math::Plain::Vec3& offset);

    // The model transform as a value, read from the model at each call: an absent position is
    // the origin, an absent rotation the identity, an absent transform both.
    Math::Plain::Affine localTransform() const;
    // The name the log gives the frame: that of the object holding the model transform (the
    // System, or the Kinematics of a Body); empty without a transform.
    std::string name() const;

    std::shared_ptr<SnapFrame> m_parent;
    std::shared_ptr<Transform> m_transform;
    std::vector<std::shared_ptr<SnapDOF>> m_dofs;
    // The model left position and rotation at their declared defaults; a frame with false is
    // fixed.
    bool m_defaultTransform;
    bool m_kinematicallyControlled = false;
    bool m_placed = false;
    std::int32_t m_depth = 0;
};

// One collected mate.
class SnapMate : public std::enable_shared_from_this<SnapMate> {
public:
    // Reads the mate's connectors once (see m_connectors).
    explicit SnapMate(std::shared_ptr<Interactions::Mate> mate);

    bool m_snapped = false;
    std::shared_ptr<SnapFrame> m_candidateFrame;
    std::shared_ptr<SnapDOF> m_candidateDof;
    std::shared_ptr<SnapFrame> m_commonAncestor;
    std::shared_ptr<Interactions::Mate> m_mate;
    // The first and the second connector of the mate (firstTwoConnectors); a run never changes
    // a mate's charges.
    MateConnectorPair m_connectors;
    // The frames that carry them (Snap::connectorFrame), entered once a run has checked that
    // both have one; empty before.
    std::pair<std::shared_ptr<SnapFrame>, std::shared_ptr<SnapFrame>> m_connectorFrames;
    RotationalRangeSet m_rotationalRanges;
    LinearRangeSet m_linearRanges;
};

// One degree of freedom that a mate leaves to a frame.
class SnapDOF : public std::enable_shared_from_this<SnapDOF> {
public:
    SnapDOFType m_type = SnapDOFType::Rotational;
    SnapDOFAxis m_axis = SnapDOFAxis::MainAxis;
    std::shared_ptr<Charges::MateConnector> m_connector;
    std::shared_ptr<SnapFrame> m_frame;
    std::shared_ptr<SnapMate> m_mate;
    RotationalRangeSet m_rotationalRanges;
    LinearRangeSet m_linearRanges;
    bool m_locked = false;
};

class SnapConstraint : public std::enable_shared_from_this<SnapConstraint> {
public:
    explicit SnapConstraint(SnapConstraintKind kind) : m_kind(kind) {}

    SnapConstraintKind m_kind;
};

// The deepest frame that is `a` or one of its ancestors and also `b` or one of its ancestors;
// empty when either is empty or they lie in different trees.
std::shared_ptr<SnapFrame> findCommonAncestor(std::shared_ptr<SnapFrame> a, std::shared_ptr<SnapFrame> b);

}  // namespace Quarn::Physics3D::Snap
