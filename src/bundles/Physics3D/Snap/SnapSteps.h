#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bundles/Physics3D/Snap/AddressTables.h"
#include "bundles/Physics3D/Snap/Snap.h"
#include "bundles/Physics3D/Snap/SnapRecords.h"

namespace Quarn::Core {
class Object;
}  // namespace Quarn::Core

// The Math, Transform, connector and interaction classes are declared with the records.
namespace Quarn::Physics3D {
class System;
}  // namespace Quarn::Physics3D

namespace Quarn::Physics3D::Charges {
class RedirectedMateConnector;
}  // namespace Quarn::Physics3D::Charges

namespace Quarn::Physics3D::Snap {

// Unit directions whose dot product (or its magnitude, where either sense will do) reaches this
// are parallel.
inline constexpr double kParallel = 0.9999999;

// The snap solver's run and its steps, inside the bundle: the bundle runs it through Snap.h,
// and the tests include this header to exercise the steps one by one on small trees.
//
// The snap solver: moves the local transforms of the bodies and sub-systems of a top-level
// system so that the connectors of every snap-enabled mate coincide. One instance is one run:
// the caller default-constructs it, calls snap once and destroys it, which frees everything the
// run collected. What a run cannot satisfy it reports through the log instead of failing.
class Snap {
public:
    Snap();
    ~Snap();
    Snap(const Snap&) = delete;
    Snap& operator=(const Snap&) = delete;

    // One complete run on the top-level `system`, in place; an empty pointer is no run. Whatever
    // goes wrong inside is logged ("SNAP aborted for ...") and ends the run; what it wrote stays.
    void snap(System* system);

    // The number of runs started in this process so far.
    static std::size_t runCount();

    // The first and the second connector of a mate (firstTwoConnectors).
    using MateConnectors = MateConnectorPair;
    static MateConnectors connectorsOf(const Interactions::Mate& mate);

    // --- collection --------------------------------------------------------------------------

    // Appends the rotational and the linear ranges held by `system` and, depth first, by its
    // sub-systems.
    void collectRanges(System* system, std::vector<Interactions::RotationalRange*>& rotationalRanges,
                       std::vector<Interactions::LinearRange*>& linearRanges);
    // Records the mates of `system` and its sub-systems (those with at least two complete
    // connectors, each with the ranges on exactly its connectors) and a frame per Body and System,
    // unlinked; appends every system's kinematically controlled bodies.
    void collectMatesAndFrames(System* system, std::vector<Core::Object*>& kinematicallyControlled,
                               const std::vector<Interactions::RotationalRange*>& rotationalRanges,
                               const std::vector<Interactions::LinearRange*>& linearRanges);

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
    // connectorFrame of one of the mate's own connectors, taken from the mate's record once the
    // run has entered it there.
    std::shared_ptr<SnapFrame> connectorFrame(const std::shared_ptr<Charges::MateConnector>& connector,
                                              const SnapMate* mate) const;
    // On the first connector's side, the frame just below the common ancestor of the two
    // connectors' frames; the root frame when that ancestor is not above the first frame.
    std::shared_ptr<SnapFrame> findCommonAncestorChildFrame(const std::shared_ptr<Charges::MateConnector>& first,
                                                            const std::shared_ptr<Charges::MateConnector>& second) const;
    // Whether every frame from `frame` up to, not including, `ancestor` is settled: placed or
    // not left at the model's defaults, and without an unlocked degree of freedom.
    bool isFullySnapped(const std::shared_ptr<SnapFrame>& frame, const std::shared_ptr<SnapFrame>& ancestor) const;
    // The connector's own frame in the coordinates of the object carrying it: origin at its
    // position, z along its main axis, x along the part of its normal across the main axis.
    static Math::Plain::Affine computeConnectorLocalTransform(const std::shared_ptr<Charges::MateConnector>& connector);

    // --- redirected and adaptive connectors --------------------------------------------------

    // Gives `connector` a new frame: its position becomes the translation of `transform`, its
    // main axis and normal the given directions turned by `transform` and normalised (both
    // computed before anything is written, so the connector's own directions may be passed).
    // The members are replaced in the order position, main_axis, normal. No transform is the
    // identity (the directions only normalised); an empty connector or direction is refused
    // with std::runtime_error and nothing is written.
    void updateConnectorTransform(std::shared_ptr<Charges::MateConnector> connector,
                                  const std::optional<Math::Plain::Affine>& transform,
                                  std::shared_ptr<Math::Vec3> mainAxis, std::shared_ptr<Math::Vec3> normal);

    // Whether the first or the second connector of the mate adapts to its counterpart.
    bool hasAdaptiveConnector(Interactions::Mate* mate) const;
    static bool hasAdaptiveConnector(const MateConnectors& connectors);
    // Gives the mate's adaptive connector (the first when both are) the position and directions
    // of its counterpart, expressed in its own frame; false, changing nothing, without one or
    // when a connector has no frame.
    bool handleAdaptiveConnector(Interactions::Mate* mate);
    // Whether the first or the second connector is a redirected one not rewritten yet.
    bool hasUnhandledRedirectedConnector(Interactions::Mate* mate) const;
    bool hasUnhandledRedirectedConnector(const MateConnectors& connectors) const;
    // Rewrites the mate's redirected connectors that can be rewritten now and records them;
    // true when none of the two is left unhandled.
    bool handleRedirectedConnectors(Interactions::Mate* mate);
    // Expresses the connector, given in the coordinates of its holder, in those of its redirected
    // parent, once both are settled up to their common ancestor; false when it cannot yet (or
    // ever: no redirected parent, or one without a frame).
    bool redirectLocalTransform(std::shared_ptr<Charges::RedirectedMateConnector> connector);

    // --- degrees of freedom ------------------------------------------------------------------

    // Appends the frames that may still move the connector for the mate: the unconstrained
    // frames from the connector's frame upwards, nearest first, below the mate's common ancestor
    // and never the root.
    void search(const std::shared_ptr<Charges::MateConnector>& connector, const std::shared_ptr<SnapMate>& mate,
                std::vector<std::shared_ptr<SnapFrame>>& frames) const;
    // Appends the unlocked degrees of freedom of the unbroken run of constrained frames directly
    // above the connector (same bounds as search), nearest frame first.
    void searchDOFs(const std::shared_ptr<Charges::MateConnector>& connector, const std::shared_ptr<SnapMate>& mate,
                    std::vector<std::shared_ptr<SnapDOF>>& dofs) const;
    // Adds to `frame` the degrees of freedom its mate leaves (hinge: a rotation; prismatic: a
    // translation; cylindrical: a translation, then a rotation; others none) and returns them.
    // The first mate's arrive free; a later mate's arrive locked and lock each earlier one they
    // do not agree with, judged in the coordinates of the mate's common ancestor.
    std::vector<std::shared_ptr<SnapDOF>> updateDOFs(std::shared_ptr<SnapMate> mate,
                                                     std::shared_ptr<Charges::MateConnector> connector,
                                                     std::shared_ptr<SnapFrame> frame) const;
    // The axis (not normalised) and the origin of a degree of freedom in the coordinates of
    // `ancestor`; false, leaving `out` alone, when its connector has no frame or lacks the member.
    bool getAncestorFrameAxis(const std::shared_ptr<SnapFrame>& ancestor, const std::shared_ptr<SnapDOF>& dof,
                              Math::Plain::Vec3& out) const;
    bool getAncestorFrameOrigin(const std::shared_ptr<SnapFrame>& ancestor, const std::shared_ptr<SnapDOF>& dof,
                                Math::Plain::Vec3& out) const;
    // Whether two directions point the same way (opposite ones do not; a zero vector matches
    // nothing).
    static bool sameLine(const Math::Plain::Vec3& a, const Math::Plain::Vec3& b);
    // sameLine of the axes, and the second origin at the first or ahead of it along the first axis.
    static bool sameLineAndOrigin(const Math::Plain::Vec3& axisA, const Math::Plain::Vec3& originA,
                                  const Math::Plain::Vec3& axisB, const Math::Plain::Vec3& originB);

    // --- range checks --------------------------------------------------------------------------
    // None of them changes anything. Angles are radians. A value that is not finite is rejected;
    // a range with a limit that is not finite accepts every finite value.

    // Within [start, end], widened by 1e-7 on both sides.
    bool insideLinearRange(const Interactions::LinearRange* range, double value) const;
    // Within the arc of half-width (end - start) / 2 around the middle of the range, widened by
    // 1e-7; the angle need not be wrapped.
    bool insideRotationalRange(const Interactions::RotationalRange* range, double angle) const;
    // The angle from `from` to `to` about `axis`, plus `offset`, wrapped, inside the range.
    bool validateRotationalRange(const Interactions::RotationalRange* range, const Math::Plain::Vec3& from,
                                 const Math::Plain::Vec3& to, const Math::Plain::Vec3& axis, double offset) const;
    // Whether turning the degree of freedom's frame by `angle` keeps its mate inside its
    // rotational ranges (the turn counts against the mate's angle from the first connector's side).
    bool validateRotationalRangesForDof(const std::shared_ptr<SnapDOF>& dof, double angle) const;
    // Whether the mate's translation along its first connector's main axis, after moving by
    // `distance`, stays inside the range.
    bool validateLinearRange(const Interactions::LinearRange* range, const std::shared_ptr<SnapMate>& mate,
                             double distance) const;
    // Whether the connectors at `offset1`/`offset2` from the centres, turned by the angles about
    // the axes, lie on a line along the centres at a distance the mate's linear ranges accept.
    bool validateRotateToTranslational(double angle1, double angle2, const Math::Plain::Vec3& offset1,
                                       const Math::Plain::Vec3& offset2, const Math::Plain::Vec3& centre1,
                                       const Math::Plain::Vec3& centre2, const Math::Plain::Vec3& axis1,
                                       const Math::Plain::Vec3& axis2, const std::shared_ptr<SnapMate>& mate) const;
    // The check before turning two degrees of freedom by angle1 and angle2 to satisfy `mate`.
    bool validateAngles(double angle1, double angle2, const Math::Plain::Affine& transform1,
                        const Math::Plain::Affine& transform2, const std::shared_ptr<SnapMate>& mate,
                        const std::shared_ptr<SnapDOF>& first, const std::shared_ptr<SnapDOF>& second,
                        const std::shared_ptr<Charges::MateConnector>& connector1,
                        const std::shared_ptr<Charges::MateConnector>& connector2) const;
    // The check before turning one degree of freedom by `angle` and shifting another by
    // `distance` to satisfy `mate`; `moved` is the mate's connector that moves.
    bool validateAngleAndDistance(double angle, double distance, const Math::Plain::Affine& movedTransform,
                                  const Math::Plain::Affine& otherTransform,
                                  const std::shared_ptr<SnapMate>& mate, const std::shared_ptr<SnapDOF>& rotational,
                                  const std::shared_ptr<SnapDOF>& translational,
                                  const std::shared_ptr<Charges::MateConnector>& moved,
                                  const std::shared_ptr<Charges::MateConnector>& other) const;

    // --- solving steps ------------------------------------------------------------------------
    // A step that returns false has logged why and left every model transform as it was.

    // Places `frame` so that connector `a` (carried by the frame or a frame below it) coincides
    // with connector `b`, constrains the frame, records the degrees of freedom the mate leaves
    // and applies the mate's initial angle and position (or values taken from its ranges). False
    // only when the placement would not be finite.
    bool constrain(std::shared_ptr<SnapFrame> frame, const std::shared_ptr<SnapMate>& mate,
                   const std::shared_ptr<Charges::MateConnector>& a, const std::shared_ptr<Charges::MateConnector>& b);
    // Satisfies the mate by turning the frame of one rotational degree of freedom.
    bool rotateOneFrame(const std::shared_ptr<SnapDOF>& dof, const std::shared_ptr<SnapMate>& mate) const;
    // Satisfies the mate by turning two frames about parallel axes: `first` moves the mate's first
    // connector, `second` its second.
    bool rotateFrames(const std::shared_ptr<SnapDOF>& first, const std::shared_ptr<SnapDOF>& second,
                      const std::shared_ptr<SnapMate>& mate) const;
    // Satisfies the mate by turning one frame and sliding another, both moving the first connector
    // when `movesFirst`, the second otherwise.
    bool rotateTranslateFrames(const std::shared_ptr<SnapDOF>& rotational, const std::shared_ptr<SnapDOF>& translational,
                               const std::shared_ptr<SnapMate>& mate, bool movesFirst) const;
    // Turns the degree of freedom's frame by `angle` (radians) about the degree of freedom's axis;
    // false, writing nothing, when the result would not be finite.
    bool rotateFrame(double angle, const std::shared_ptr<SnapDOF>& dof) const;
    // Shifts the degree of freedom's frame by `distance` along the degree of freedom's unit axis;
    // false, writing nothing, when the result would not be finite.
    bool translateFrame(double distance, const std::shared_ptr<SnapDOF>& dof) const;

    // --- the tables of the run ----------------------------------------------------------------

    System* m_system = nullptr;
    std::shared_ptr<SnapFrame> m_rootFrame;
    AddressMap<Interactions::Mate, std::shared_ptr<SnapMate>> m_mates;
    AddressMap<Core::Object, std::shared_ptr<SnapFrame>> m_frames;
    AddressMultiMap<SnapFrame, std::shared_ptr<SnapConstraint>> m_constraints;
    InsertionOrderedSet<std::shared_ptr<Charges::RedirectedMateConnector>> m_handledRedirectedConnectors;
    // Retries every unsnapped mate of the active set in every pass, as the order of work is
    // defined (the reference path), instead of only the mates whose frames changed since their
    // last try. Both give the same placements; the reference path is slower and also logs every
    // try. Only this setting picks it: the log level does not, so tracing a run does not slow it.
    bool m_retryEveryMate = false;

private:
    // Enters a frame for `object` over `transform` (an empty one gives a fixed identity frame).
    void addFrame(const Core::Object& object, std::shared_ptr<Transform> transform);

    // The run, in order: records, the sweeps over the mates and forcing when they are stuck.
    void run(System* system);
    // Collection, exclusion of mates that cannot be placed, the frame tree, common ancestors and
    // the fixed frames; returns the greatest depth of a common ancestor.
    std::int32_t prepare(System* system);
    // The name of the first object of the mate that has no frame in the system's tree (a
    // connector's owner or redirected parent, or the connector itself); empty when all have one.
    std::string missingFrame(const Interactions::Mate& mate) const;
    // Sweeps from the deepest common ancestor up until a sweep changes nothing.
    void sweep(std::int32_t maxDepth);
    // The same sweeps trying only the mates whose try may come out differently than the last
    // one (see Worklist); the rest keep the candidate their last try kept.
    void sweepChanged(std::int32_t maxDepth);
    // The run of sweeps and forcing that retries only changed mates.
    void runChanged(std::int32_t maxDepth);
    // Marks for a new try the mates whose connectors' paths cross a frame that gained a
    // constraint or degrees of freedom, or had one locked, since the last call.
    void markChanged();
    // The forcing of forceDof and forceFrame over the candidates the worklist keeps; candidates
    // of the mates not forced stay (they are what a new try would keep again).
    bool forceDofChanged();
    bool forceFrameChanged();
    // One try of one mate inside a pass; adds the degrees of freedom it locks to `progress`.
    // True when another try would come out the same while the frames on the paths from the
    // mate's connectors to their common ancestor gain no constraint and no degree of freedom
    // and lose none (the mate is snapped or disabled, or it kept a candidate from those paths).
    bool tryMate(const std::shared_ptr<SnapMate>& mate, std::size_t& progress);
    // Solves the mate through the free degrees of freedom above its connectors; the number of
    // degrees of freedom locked.
    std::size_t solveByDofs(const std::shared_ptr<SnapMate>& mate, const std::vector<std::shared_ptr<SnapDOF>>& first,
                            const std::vector<std::shared_ptr<SnapDOF>>& second);
    // Locks the candidate degree of freedom, or fixes the candidate frame, of the first stuck
    // mate and clears the other candidates; false when there was nothing to force.
    bool forceDof();
    bool forceFrame();
    // The transform that carries the coordinates of the degree of freedom's connector into those
    // of the parent of the frame it moves.
    // Nothing when the connector or the frame has no frame above it.
    std::optional<Math::Plain::Affine> connectorToParent(const SnapDOF& dof) const;

    // Which mates the next passes must try. A mate without adaptive or redirected connectors
    // that ended its last try keeping a candidate (or nothing) did so from the frames and free
    // degrees of freedom on the paths from its connectors to their common ancestor alone: tried
    // again while none of those changed, it would keep the same candidate and change nothing.
    // Only the mates whose paths changed, and those whose tries hang on more than that, are
    // tried again; the order in which the tried ones run is the order of the full sweeps.
    struct Worklist {
        // Holds the nodes and buffers of the sets and lists below, which tries make and drop all
        // the time, and gives them all back at once when the run ends.
        std::pmr::unsynchronized_pool_resource pool;
        // The mates in the order of a sweep's active set: deepest common ancestor first, then
        // in table order.
        std::vector<std::shared_ptr<SnapMate>> order;
        // Per mate of `order`: its place in table order, and whether a try of it may ever stand
        // for the next (it has no adaptive or redirected connector).
        std::vector<std::size_t> tableIndex;
        std::vector<char> cacheable;
        // How many mates of `order` are active at each depth.
        std::vector<std::size_t> activeAt;
        // The mates of `order` (by place) whose paths cross a frame.
        std::pmr::unordered_map<const SnapFrame*, std::pmr::vector<std::size_t>> crossing{&pool};
        // The places of the mates to try, and the table places of the mates keeping a candidate
        // degree of freedom or frame (unsnapped, enabled).
        std::pmr::set<std::size_t> pending{&pool};
        std::pmr::set<std::size_t> withDof{&pool};
        std::pmr::set<std::size_t> withFrame{&pool};
        std::vector<std::size_t> placeOfTableIndex;
        // Constraints already looked at by markChanged.
        std::size_t constraintsSeen = 0;
    };
    Worklist m_work;
    // What tryMate finds for either connector of the mate it tries: the frames that may move it
    // and the free degrees of freedom above it. Kept between tries so that their storage is
    // reused.
    struct Candidates {
        std::vector<std::shared_ptr<SnapFrame>> framesA, framesB;
        std::vector<std::shared_ptr<SnapDOF>> dofsA, dofsB;
    };
    Candidates m_candidates;
    // Frames whose degrees of freedom were added or locked since the last markChanged.
    mutable std::vector<const SnapFrame*> m_touchedFrames;
};

// Intersects two circles in one plane across `axis`: the first about the origin with radius r1,
// the second about `centre` with radius r2. On success `solutions` holds the unit directions from
// the first centre to the two crossings; on failure it is untouched and the reason is logged with
// the mate's name.
bool try_solve_for_circle_intersection(const double& r1, const double& r2, Math::Plain::Vec3 centre,
                                       const Math::Plain::Vec3& axis,
                                       std::pair<Math::Plain::Vec3, Math::Plain::Vec3>& solutions,
                                       const std::shared_ptr<Interactions::Mate>& mate);

// The angle wrapped into [-pi, pi]; both ends come back unchanged. Angles beyond 1e6 in magnitude
// are first reduced with fmod; one that is not finite comes back as it is.
double transform_to_unit_circle(double angle);

}  // namespace Quarn::Physics3D::Snap
