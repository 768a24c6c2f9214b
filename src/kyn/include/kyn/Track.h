#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "kyn/Constraint.h"
#include "kyn/Material.h"
#include "kyn/Math.h"
#include "kyn/RigidBody.h"
#include "kyn/Simulation.h"

namespace kynSDK {

// One link of a chain of bodies: a box of length getLength along its body's Z axis, from the
// body origin (the hinge with the previous link) to the next link.
class LinkedSegment : public kyn::Referenced {
public:
    LinkedSegment(kyn::RigidBody* body, double length, const kyn::Vec3& halfExtents)
        : body_(body), length_(length), halfExtents_(halfExtents)
    {
    }
    kyn::RigidBody* getRigidBody() const { return body_.get(); }
    double getLength() const { return length_; }
    const kyn::Vec3& getHalfExtents() const { return halfExtents_; }

private:
    kyn::ref_ptr<kyn::RigidBody> body_;
    double length_;
    kyn::Vec3 halfExtents_;
};

}  // namespace kynSDK

namespace kynVehicle {

class Track;

// A wheel a track runs over: a circle of the radius about the origin of the frame on the body,
// in the plane across the frame's Y axis (the axle).
class TrackWheel : public kyn::Referenced {
public:
    enum Model { SPROCKET = 0, IDLER = 1, ROLLER = 2 };
    TrackWheel(int model, double radius, kyn::RigidBody* body, kyn::AffineMatrix4x4 frame)
        : model_(model), radius_(radius), body_(body), frame_(frame)
    {
    }
    int getModel() const { return model_; }
    double getRadius() const { return radius_; }
    kyn::RigidBody* getRigidBody() const { return body_.get(); }
    const kyn::AffineMatrix4x4& getFrame() const { return frame_; }
    // The frame in the world: on the body, or in the world when there is none.
    kyn::AffineMatrix4x4 getWorldFrame() const;

private:
    int model_;
    double radius_;
    kyn::ref_ptr<kyn::RigidBody> body_;
    kyn::AffineMatrix4x4 frame_;
};

// One node of a track: its body's origin is the hinge with the previous node, in the middle of
// the node's height; Z runs along the belt, X points away from the wheels and Y along the axles.
class TrackNode : public kynSDK::LinkedSegment {
public:
    using kynSDK::LinkedSegment::LinkedSegment;
};

// Settings of a track. Hinge compliance, relaxation time (damping) and range act on the node
// hinges at once; the others are recorded only.
class TrackProperties : public kyn::Referenced {
public:
    void setTransformNodesToWheelsOverlap(double v) { overlap_ = v; }
    double getTransformNodesToWheelsOverlap() const { return overlap_; }
    void setEnableOnInitializeMergeNodesToWheels(bool v) { mergeOnInit_ = v; }
    bool getEnableOnInitializeMergeNodesToWheels() const { return mergeOnInit_; }
    void setEnableOnInitializeTransformNodesToWheels(bool v) { transformOnInit_ = v; }
    bool getEnableOnInitializeTransformNodesToWheels() const { return transformOnInit_; }
    void setEnableHingeRange(bool v);
    bool getEnableHingeRange() const { return rangeEnabled_; }
    void setHingeRangeRange(double lower, double upper);
    kyn::RangeReal getHingeRangeRange() const { return range_; }
    void setHingeCompliance(double v);
    double getHingeCompliance() const { return compliance_; }
    void setHingeDamping(double v);
    double getHingeDamping() const { return damping_; }
    void setStabilizingHingeFrictionParameter(double v) { friction_ = v; }
    double getStabilizingHingeFrictionParameter() const { return friction_; }
    void setMinStabilizingHingeNormalForce(double v) { minNormal_ = v; }
    double getMinStabilizingHingeNormalForce() const { return minNormal_; }
    void setNodesToWheelsMergeThreshold(double v) { mergeThreshold_ = v; }
    double getNodesToWheelsMergeThreshold() const { return mergeThreshold_; }
    void setNodesToWheelsSplitThreshold(double v) { splitThreshold_ = v; }
    double getNodesToWheelsSplitThreshold() const { return splitThreshold_; }
    void setNumNodesIncludedInAverageDirection(std::uint64_t v) { averageNodes_ = v; }
    std::uint64_t getNumNodesIncludedInAverageDirection() const { return averageNodes_; }

private:
    friend class Track;
    void apply() const;
    kyn::observer_ptr<Track> track_;
    double overlap_ = 0;
    bool mergeOnInit_ = false, transformOnInit_ = false, rangeEnabled_ = false;
    kyn::RangeReal range_{-kyn::Infinity, kyn::Infinity};
    double compliance_ = 1e-10, damping_ = 2.0 / 60;
    double friction_ = 1, minNormal_ = 100;
    double mergeThreshold_ = 0.1, splitThreshold_ = 0.05;
    std::uint64_t averageNodes_ = 3;
};

// Settings of merging nodes into segments; recorded only.
class TrackInternalMergeProperties : public kyn::Referenced {
public:
    enum ContactReduction { NONE = 0, MINIMAL = 1, MODERATE = 2, AGGRESSIVE = 3 };
    void setEnableMerge(bool v) { merge_ = v; }
    bool getEnableMerge() const { return merge_; }
    void setContactReduction(int v) { reduction_ = v; }
    int getContactReduction() const { return reduction_; }
    void setEnableLockToReachMergeCondition(bool v) { lock_ = v; }
    bool getEnableLockToReachMergeCondition() const { return lock_; }
    void setLockToReachMergeConditionCompliance(double v) { lockCompliance_ = v; }
    double getLockToReachMergeConditionCompliance() const { return lockCompliance_; }
    void setLockToReachMergeConditionDamping(double v) { lockDamping_ = v; }
    double getLockToReachMergeConditionDamping() const { return lockDamping_; }
    void setNumNodesPerMergeSegment(std::uint64_t v) { perSegment_ = v; }
    std::uint64_t getNumNodesPerMergeSegment() const { return perSegment_; }

private:
    bool merge_ = false;
    int reduction_ = MINIMAL;
    bool lock_ = false;
    double lockCompliance_ = 1e-11, lockDamping_ = 3.0 / 60;
    std::uint64_t perSegment_ = 3;
};

// A belt of nodes around wheels. initialize lays the closed convex path around the wheel circles
// (in the plane across the first wheel's axle), half the node height outside them so that links
// centred on their nodes rest on the wheels, and cuts it into the nodes, whose bodies become
// the track's own rigid bodies in belt order, joined by hinges about Y that close the loop
// initialDistanceTension shorter than the path. Neighbouring nodes do not collide. A node count
// of 0 or above MaxNodes gives a track without nodes (one error log). The nodes are laid where
// the wheels are at that moment; when the track is then placed in an assembly (or taken out of
// one), the nodes keep their placement relative to the first wheel's frame instead of moving
// with the track's frame, so that a track initialised before it joins its owner's assembly stays
// on its wheels whatever that assembly's transform.
class Track : public kynSDK::Assembly {
public:
    static constexpr std::uint64_t MaxNodes = 100000;
    using NodeCallback = std::function<void(const TrackNode&)>;

    Track(std::uint64_t nodes, double width, double height, double initialDistanceTension);
    ~Track() override;
    using kynSDK::Assembly::add;
    // A wheel held already changes nothing.
    bool add(kyn::ref_ptr<TrackWheel> wheel);
    const std::vector<kyn::ref_ptr<TrackWheel>>& getWheels() const { return wheels_; }
    // Given to every node geometry without a material of its own, after the callback.
    virtual void setMaterial(kyn::Material* material) { material_ = material; }
    kyn::Material* getMaterial() const { return material_.get(); }

    // Makes the nodes once (false when made already, refused, or without a usable path: fewer
    // than one wheel of positive radius); the callback runs once per node in belt order first.
    // The node bodies of a named track are named "<track>_link_<i>", i from 0 in belt order.
    virtual bool initialize(const NodeCallback& callback = {});
    const std::vector<kyn::ref_ptr<TrackNode>>& nodes() const { return nodes_; }
    const std::vector<kyn::ref_ptr<kyn::Hinge>>& getHinges() const { return hinges_; }
    std::uint64_t getNumNodes() const { return count_; }
    double getWidth() const { return width_; }
    double getHeight() const { return height_; }
    double getInitialDistanceTension() const { return tension_; }

    TrackProperties* getProperties() const { return properties_.get(); }
    TrackInternalMergeProperties* getInternalMergeProperties() const { return merge_.get(); }

protected:
    void beforePlacementChange() override;
    void afterPlacementChange() override;

private:
    friend class TrackProperties;
    // The steps of initialize: a node body per placement, `length` long, in belt order; the
    // hinges about Y from the end of each node to the start of the next, closing the loop.
    void addNodes(const std::vector<kyn::AffineMatrix4x4>& placements, double length);
    void addHinges(double length);

    std::uint64_t count_;
    double width_, height_, tension_;
    bool refused_ = false;
    std::vector<kyn::ref_ptr<TrackWheel>> wheels_;
    std::vector<kyn::ref_ptr<TrackNode>> nodes_;
    std::vector<kyn::ref_ptr<kyn::Hinge>> hinges_;
    kyn::ref_ptr<kyn::Material> material_;
    kyn::ref_ptr<TrackProperties> properties_;
    kyn::ref_ptr<TrackInternalMergeProperties> merge_;
    // The wheel whose frame the path was laid from (held in wheels_), once initialised.
    const TrackWheel* reference_ = nullptr;
    // Nesting of placement changes, and each node's placement in the reference wheel's frame
    // taken when the outermost one began.
    int placementChanges_ = 0;
    std::vector<kyn::AffineMatrix4x4> nodesByWheel_;
};

}  // namespace kynVehicle
