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

    // The track plane: across the first wheel's axle, through its centre. Its normal is −Y of the
    // nodes, so that the belt runs counter-clockwise about it with X pointing outwards.
    reference_ = usable.front();
    const AffineMatrix4x4 first = reference_->getWorldFrame();
    const Vec3 normal = first.transform3x3(Vec3::Y_AXIS()).normal() * -1.0;
    const Vec3 origin = first.getTranslate();
    const Vec3 u = (std::abs(normal.x()) < 0.9 ? Vec3::X_AXIS() : Vec3::Y_AXIS()).cross(normal).normal();
    const Vec3 v = normal.cross(u);

    // The convex path around the circles, from points close together on each circle. It runs
    // half a node height outside the wheels: the hinges join the nodes along the middle of their
    // thickness, so that links centred on their nodes rest on the wheels.
    const int perCircle = 720;
    const double lift = std::isfinite(height_) && height_ > 0 ? height_ / 2 : 0.0;
    std::vector<Point2> points;
    for (const TrackWheel* w : usable) {
        Vec3 c = w->getWorldFrame().getTranslate() - origin;
        Point2 centre{c.dot(u), c.dot(v)};
        const double radius = w->getRadius() + lift;
        for (int k = 0; k < perCircle; ++k) {
            double a = 2 * std::numbers::pi * k / perCircle;
            points.push_back({centre.u + radius * std::cos(a), centre.v + radius * std::sin(a)});
        }
    }
    std::vector<Point2> path = hull(points);
    std::vector<double> along{0};  // arc length at each path point, closing back to the first
    for (std::size_t i = 0; i < path.size(); ++i) {
        const Point2 &a = path[i], &b = path[(i + 1) % path.size()];
        along.push_back(along.back() + std::hypot(b.u - a.u, b.v - a.v));
    }
    const double total = along.back();
    auto at = [&](double s) {
        s = std::fmod(s, total);
        std::size_t i = std::upper_bound(along.begin(), along.end(), s) - along.begin() - 1;
        i = std::min(i, path.size() - 1);
        const Point2 &a = path[i], &b = path[(i + 1) % path.size()];
        double t = along[i + 1] > along[i] ? (s - along[i]) / (along[i + 1] - along[i]) : 0.0;
        return origin + u * (a.u + t * (b.u - a.u)) + v * (a.v + t * (b.v - a.v));
    };

    const std::uint64_t n = count_;
    const double length = (total - tension_) / double(n);
    const Vec3 half(height_ / 2, width_ / 2, length / 2);
    nodes_.reserve(n);
    for (std::uint64_t i = 0; i < n; ++i) {
        Vec3 start = at(total * double(i) / double(n)), next = at(total * double(i + 1) / double(n));
        Vec3 z = (next - start).normal();
        Vec3 x = z.cross(normal).normal();
        Vec3 y = z.cross(x);
        kyn::ref_ptr<kyn::RigidBody> body = kyn::make_ref<kyn::RigidBody>();
        // Named after the track, so that what reports bodies tells the links apart.
        if (!getName().empty())
            body->setName(kyn::Name(getName().str() + "_link_" + std::to_string(i)));
        kynSDK::Assembly::add(body.get());
        body->getFrame()->setMatrix(placement(x, y, z, start));
        nodes_.push_back(new TrackNode(body.get(), length, half));
    }
    for (const auto& node : nodes_) {
        if (callback)
            callback(*node);
        if (material_)
            for (const auto& g : node->getRigidBody()->getGeometries())
                if (!g->getMaterial())
                    g->setMaterial(material_.get());
    }
    // Hinges about the nodes' Y axis, from the end of each node to the start of the next.
    for (std::uint64_t i = 0; i < n; ++i) {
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
    properties_->apply();
    return true;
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
