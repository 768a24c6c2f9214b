/*
 * Places the lip points of suction cups in the world and bends a trimesh between two moving
 * frames. The cup getters compute from the body's current frame at the time of the call and return
 * a zero vector or an empty list for unusable input. The deformer copies the mesh vertices at
 * construction, activation turns that copy into coordinates in both frames plus a blend weight,
 * and update blends them into new vertices. Until an activation succeeds, update does nothing.
 */
#include "kyn/Model.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "ListUtil.h"

namespace kynModel {

using kyn::Vec3;

// NaN is tested first because std::clamp would pass it through.
double VacuumSystem::getEffectiveVacuumLevel() const { return std::isnan(level_) ? 0.0 : std::clamp(level_, 0.0, 1.0); }

SuctionCup::SuctionCup(kyn::RigidBody* body, double lipRadius, double restingHeight, unsigned lipPoints,
                       const Vec3& lipNormal, double sealGap)
    : body_(body), radius_(lipRadius), height_(restingHeight), points_(lipPoints), normal_(lipNormal), sealGap_(sealGap)
{
}

namespace {

bool usable(double v) { return v > 0 && std::isfinite(v); }

// A unit vector across n.
Vec3 across(const Vec3& n)
{
    // The switch at 0.9 keeps the cross product well away from zero length: a unit n close to X is
    // crossed with Y instead, so the normalisation has something to work on.
    Vec3 t = n.cross(std::abs(n.x()) < 0.9 ? Vec3(1, 0, 0) : Vec3(0, 1, 0));
    return t.normal();
}

}  // namespace

Vec3 SuctionCup::getWorldLipNormal() const
{
    if (!body_ || !(normal_.length() > 0) || !std::isfinite(normal_.length()))
        return Vec3();
    return body_->getFrame()->transformVectorToWorld(normal_.normal());
}

std::vector<Vec3> SuctionCup::getLipPoints() const
{
    std::vector<Vec3> points;
    Vec3 n = normal_.length() > 0 && std::isfinite(normal_.length()) ? normal_.normal() : Vec3();
    // Point counts are capped so that a wrapped negative count allocates nothing absurd.
    if (!body_ || n.length2() == 0 || !usable(radius_) || !std::isfinite(height_) || points_ == 0 || points_ > 4096)
        return points;
    // u, v and the normal are mutually perpendicular, so four points land at 0, 90, 180 and 270
    // degrees around the centre.
    Vec3 u = across(n), v = n.cross(u);
    Vec3 centre = n * height_;
    for (unsigned i = 0; i < points_; ++i) {
        double a = 2 * std::numbers::pi * i / points_;
        points.push_back(body_->getFrame()->transformPointToWorld(centre + (u * std::cos(a) + v * std::sin(a)) * radius_));
    }
    return points;
}

bool SuctionGripper::addSuctionCup(SuctionCup* cup) { return kyn::detail::addOnce(cups_, cup); }

}  // namespace kynModel

namespace kynUtil {

using kyn::Vec3;

TrimeshDeformer::TrimeshDeformer(kynCollide::Trimesh* mesh, kynCollide::Geometry* geometry)
    : kynSDK::StepEventListener(POST_STEP), mesh_(mesh), geometry_(geometry)
{
    if (mesh_)
        deformed_ = rest_ = mesh_->getVertices();
}

void TrimeshDeformer::activateDualFrameInterapolation(kyn::Frame* cupFrame, kyn::Frame* holderFrame, const Vec3& axis)
{
    // Cleared before the checks, so a failed call also stops a deformation that was running.
    active_ = false;
    cupFrame_ = cupFrame;
    holderFrame_ = holderFrame;
    if (!mesh_ || !cupFrame || !holderFrame || !(axis.length() > 0) || !std::isfinite(axis.length()))
        return;
    // Rest placement of each vertex in both frames.
    kyn::AffineMatrix4x4 placement = geometry_ ? geometry_->getFrame()->getMatrix() : kyn::AffineMatrix4x4();
    kyn::AffineMatrix4x4 toCup = cupFrame->getMatrix().inverse(), toHolder = holderFrame->getMatrix().inverse();
    double low = kyn::Infinity, high = -kyn::Infinity;
    for (const Vec3& v : rest_) {
        low = std::min(low, v.dot(axis));
        high = std::max(high, v.dot(axis));
    }
    inCup_.clear();
    inHolder_.clear();
    weight_.clear();
    for (const Vec3& v : rest_) {
        Vec3 world = v * placement;
        inCup_.push_back(world * toCup);
        inHolder_.push_back(world * toHolder);
        // The weight runs from 0 at the lowest vertex along the axis to 1 at the highest: with
        // extents 0 and 4, a vertex at 1 gets 0.25. A mesh flat along the axis gets 0, which ties
        // it wholly to the cup frame.
        weight_.push_back(high > low ? (v.dot(axis) - low) / (high - low) : 0.0);
    }
    active_ = true;
}

void TrimeshDeformer::update()
{
    kyn::Frame* cup = cupFrame_.get();
    kyn::Frame* holder = holderFrame_.get();
    if (!active_ || !cup || !holder || !mesh_)
        return;
    kyn::AffineMatrix4x4 c = cup->getMatrix(), h = holder->getMatrix();
    kyn::AffineMatrix4x4 toMesh = geometry_ ? geometry_->getFrame()->getMatrix().inverse() : kyn::AffineMatrix4x4();
    for (std::size_t i = 0; i < rest_.size(); ++i) {
        // Weight 0.25 means 75 % of the cup's position and 25 % of the holder's.
        Vec3 world = (inCup_[i] * c) * (1 - weight_[i]) + (inHolder_[i] * h) * weight_[i];
        deformed_[i] = world * toMesh;
    }
    if (updateCollision_)
        mesh_->setVertices(deformed_);
}

}  // namespace kynUtil
