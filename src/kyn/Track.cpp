#include "kyn/Track.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "ListUtil.h"

namespace kynVehicle {

using kyn::AffineMatrix4x4;
using kyn::Vec3;

namespace {

// A placement whose rows are the given axes (row vectors: local X, Y, Z) and origin.
AffineMatrix4x4 placement(const Vec3& x, const Vec3& y, const Vec3& z, const Vec3& origin)
{
    AffineMatrix4x4 m;
    const Vec3* axes[3] = {&x, &y, &z};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m(i, j) = (*axes[i])[j];
    m.setTranslate(origin);
    return m;
}

struct Point2 {
    double u, v;
};

double cross(const Point2& o, const Point2& a, const Point2& b)
{
    return (a.u - o.u) * (b.v - o.v) - (a.v - o.v) * (b.u - o.u);
}

// Counter-clockwise convex hull (monotone chain), without repeated end point.
std::vector<Point2> hull(std::vector<Point2> points)
{
    std::sort(points.begin(), points.end(), [](const Point2& a, const Point2& b) { return a.u < b.u || (a.u == b.u && a.v < b.v); });
    if (points.size() < 3)
        return points;
    std::vector<Point2> h(2 * points.size());
    std::size_t k = 0;
    for (const Point2& p : points) {
        while (k >= 2 && cross(h[k - 2], h[k - 1], p) <= 0)
            --k;
        h[k++] = p;
    }
    for (std::size_t i = points.size() - 1, lower = k + 1; i-- > 0;) {
        while (k >= lower && cross(h[k - 2], h[k - 1], points[i]) <= 0)
            --k;
        h[k++] = points[i];
    }
    h.resize(k - 1);
    return h;
}

// The track plane: across a wheel's axle (its frame's Y), through its centre, with axes u and v
// in it. Its normal is −Y of the nodes, so that the belt runs counter-clockwise about it with X
// pointing outwards.
struct TrackPlane {
    Vec3 normal, origin, u, v;
};

TrackPlane trackPlane(const AffineMatrix4x4& wheel)
{
    TrackPlane plane;
    plane.normal = wheel.transform3x3(Vec3::Y_AXIS()).normal() * -1.0;
    plane.origin = wheel.getTranslate();
    plane.u = (std::abs(plane.normal.x()) < 0.9 ? Vec3::X_AXIS() : Vec3::Y_AXIS()).cross(plane.normal).normal();
    plane.v = plane.normal.cross(plane.u);
    return plane;
}

// The closed convex path around the wheels' circles, each widened by `lift`, in the plane: the
// hull of points close together on each circle, with the arc length at each of its points.
class ClosedPath {
public:
    ClosedPath(const std::vector<const TrackWheel*>& wheels, const TrackPlane& plane, double lift) : plane_(plane)
    {
        const int perCircle = 720;
        std::vector<Point2> points;
        for (const TrackWheel* w : wheels) {
            Vec3 c = w->getWorldFrame().getTranslate() - plane.origin;
            Point2 centre{c.dot(plane.u), c.dot(plane.v)};
            const double radius = w->getRadius() + lift;
            for (int k = 0; k < perCircle; ++k) {
                double a = 2 * std::numbers::pi * k / perCircle;
                points.push_back({centre.u + radius * std::cos(a), centre.v + radius * std::sin(a)});
            }
        }
        path_ = hull(points);
        for (std::size_t i = 0; i < path_.size(); ++i) {
            const Point2 &a = path_[i], &b = path_[(i + 1) % path_.size()];
            along_.push_back(along_.back() + std::hypot(b.u - a.u, b.v - a.v));
        }
    }

    double total() const { return along_.back(); }

    // The point at arc length s (taken modulo the total), in world coordinates.
    Vec3 at(double s) const
    {
        s = std::fmod(s, total());
        std::size_t i = std::upper_bound(along_.begin(), along_.end(), s) - along_.begin() - 1;
        i = std::min(i, path_.size() - 1);
        const Point2 &a = path_[i], &b = path_[(i + 1) % path_.size()];
        double t = along_[i + 1] > along_[i] ? (s - along_[i]) / (along_[i + 1] - along_[i]) : 0.0;
        return plane_.origin + plane_.u * (a.u + t * (b.u - a.u)) + plane_.v * (a.v + t * (b.v - a.v));
    }

private:
    TrackPlane plane_;
    std::vector<Point2> path_;
    std::vector<double> along_{0};  // arc length at each path point, closing back to the first
};

// The placements of n nodes cut from the path, in belt order: each at the start of its piece,
// Z along the chord to the next, Y across the plane.
std::vector<AffineMatrix4x4> nodePlacements(const ClosedPath& path, const Vec3& normal, std::uint64_t n)
{
    const double total = path.total();
    std::vector<AffineMatrix4x4> placements;
    placements.reserve(n);
    for (std::uint64_t i = 0; i < n; ++i) {
        Vec3 start = path.at(total * double(i) / double(n)), next = path.at(total * double(i + 1) / double(n));
        Vec3 z = (next - start).normal();
        Vec3 x = z.cross(normal).normal();
        Vec3 y = z.cross(x);
        placements.push_back(placement(x, y, z, start));
    }
    return placements;
}

}  // namespace

AffineMatrix4x4 TrackWheel::getWorldFrame() const { return body_ ? frame_ * body_->getFrame()->getMatrix() : frame_; }

void TrackProperties::setEnableHingeRange(bool v)
{
    rangeEnabled_ = v;
    apply();
}

void TrackProperties::setHingeRangeRange(double lower, double upper)
{
    range_ = kyn::RangeReal(lower, upper);
    apply();
}

void TrackProperties::setHingeCompliance(double v)
{
    compliance_ = v;
    apply();
}

void TrackProperties::setHingeDamping(double v)
{
    damping_ = v;
    apply();
}

void TrackProperties::apply() const
{
    Track* track = track_.get();
    if (!track)
        return;
    for (const auto& hinge : track->hinges_) {
        hinge->setCompliance(compliance_);
        hinge->setDamping(damping_);
        hinge->getRange1D()->setEnable(rangeEnabled_);
        hinge->getRange1D()->setRange(range_);
    }
}

Track::Track(std::uint64_t nodes, double width, double height, double initialDistanceTension)
    : count_(nodes), width_(width), height_(height), tension_(initialDistanceTension), properties_(new TrackProperties),
      merge_(new TrackInternalMergeProperties)
{
    properties_->track_ = this;
    // Negative model integers arrive as huge counts: refuse them before allocating anything.
    if (nodes == 0 || nodes > MaxNodes) {
        spdlog::error("Track of {} nodes refused (from 1 to {}); the track has no nodes", nodes, MaxNodes);
        refused_ = true;
    }
}

Track::~Track() = default;

bool Track::add(kyn::ref_ptr<TrackWheel> wheel) { return kyn::detail::addOnce(wheels_, wheel.get()); }

bool Track::initialize(const NodeCallback& callback)
{
    if (refused_ || !nodes_.empty())
        return false;
    std::vector<const TrackWheel*> usable;
    for (const auto& w : wheels_)
        if (w->getRadius() > 0 && std::isfinite(w->getRadius()))
            usable.push_back(w.get());
    if (usable.empty())
        return false;

    // The path in the plane across the first wheel's axle. It runs half a node height outside
    // the wheels: the hinges join the nodes along the middle of their thickness, so that links
    // centred on their nodes rest on the wheels.
    reference_ = usable.front();
    const TrackPlane plane = trackPlane(reference_->getWorldFrame());
    const double lift = std::isfinite(height_) && height_ > 0 ? height_ / 2 : 0.0;
    const ClosedPath path(usable, plane, lift);

    const double length = (path.total() - tension_) / double(count_);
    addNodes(nodePlacements(path, plane.normal, count_), length);
    for (const auto& node : nodes_) {
        if (callback)
            callback(*node);
        if (material_)
            for (const auto& g : node->getRigidBody()->getGeometries())
                if (!g->getMaterial())
                    g->setMaterial(material_.get());
    }
    addHinges(length);
    properties_->apply();
    return true;
}

void Track::addNodes(const std::vector<AffineMatrix4x4>& placements, double length)
{
    const Vec3 half(height_ / 2, width_ / 2, length / 2);
    nodes_.reserve(placements.size());
    for (std::size_t i = 0; i < placements.size(); ++i) {
        kyn::ref_ptr<kyn::RigidBody> body = kyn::make_ref<kyn::RigidBody>();
        // Named after the track, so that what reports bodies tells the links apart.
        if (!getName().empty())
            body->setName(kyn::Name(getName().str() + "_link_" + std::to_string(i)));
        kynSDK::Assembly::add(body.get());
        body->getFrame()->setMatrix(placements[i]);
        nodes_.push_back(new TrackNode(body.get(), length, half));
    }
}

void Track::addHinges(double length)
{
    const std::size_t n = nodes_.size();
    for (std::size_t i = 0; i < n; ++i) {
        kyn::RigidBody* a = nodes_[i]->getRigidBody();
        kyn::RigidBody* b = nodes_[(i + 1) % n]->getRigidBody();
        if (a == b)
            break;  // one node closes on itself
        kyn::ref_ptr<kyn::Frame> end = new kyn::Frame, start = new kyn::Frame;
        end->setLocalMatrix(placement(Vec3(1, 0, 0), Vec3(0, 0, -1), Vec3(0, 1, 0), Vec3(0, 0, length)));
        start->setLocalMatrix(placement(Vec3(1, 0, 0), Vec3(0, 0, -1), Vec3(0, 1, 0), Vec3()));
        kyn::ref_ptr<kyn::Hinge> hinge = kyn::make_ref<kyn::Hinge>(a, end.get(), b, start.get());
        kynSDK::Assembly::add(hinge.get());
        hinges_.push_back(hinge);
    }
}

// The nodes' placements are taken relative to the reference wheel before the track's frame gets
// another parent and given back afterwards: the wheels' bodies sit in other assemblies, so the
// nodes would otherwise move by the change of the track's frame and leave their wheels.
void Track::beforePlacementChange()
{
    if (placementChanges_++ > 0 || !reference_)
        return;
    const AffineMatrix4x4 toWheel = reference_->getWorldFrame().inverse();
    nodesByWheel_.clear();
    for (const auto& node : nodes_)
        nodesByWheel_.push_back(node->getRigidBody()->getFrame()->getMatrix() * toWheel);
}

void Track::afterPlacementChange()
{
    if (--placementChanges_ > 0 || !reference_ || nodesByWheel_.size() != nodes_.size())
        return;
    const AffineMatrix4x4 wheel = reference_->getWorldFrame();
    for (std::size_t i = 0; i < nodes_.size(); ++i)
        nodes_[i]->getRigidBody()->getFrame()->setMatrix(nodesByWheel_[i] * wheel);
    nodesByWheel_.clear();
}

}  // namespace kynVehicle
