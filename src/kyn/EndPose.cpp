// Points that the step's end pose brings into a still shape. A pair's contacts are sought at the
// start pose as far apart as the pair may close within the step, at the velocities the body
// starts with; the solve then changes them (an impact's impulses turn a tumbling disc, a rod or a
// tipping slab), and a feature of the body that was far from the still shape comes down into it
// within the step, with no row to stop it. So once the step's rows are solved, each moving body
// whose solved motion reaches farther than its pair's search is placed where that motion ends and
// its features (a box's corners, the lowest rim or cap point of each end of a cylinder or
// capsule) are measured against the still shape there; each one that ends inside it by more than
// endTolerance, with no row of the step on it, becomes a row of the step, measured at the start
// pose (its gap along the normal of the side it comes in through, less what the step's turn takes
// it past the line its row sees: it may close that gap and no more), and the rows of the bodies
// concerned are swept again from where the solve left them.
#include <BulletCollision/NarrowPhaseCollision/btGjkEpa2.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "Stages.h"

namespace kynSDK::dynamics {

namespace end_pose {
namespace {

// A feature ending deeper than this inside a still shape becomes a row (m).
const double endTolerance = 0.001;
// A row of the step whose point on the moving body lies within this of a feature holds it (m).
const double heldWithin = 0.002;
// Rounds of measuring the end pose and sweeping again within one step.
const int rounds = 2;

// Where the solved motion takes a collision object of a body over the step (its exact turn
// about the centre of mass, then the move).
btTransform endPlacement(const btTransform& start, const SolverBody& s, double h)
{
    btTransform end = start;
    const double rate = s.w.length();
    const btVector3 cm = toBt(s.cm);
    btMatrix3x3 turn = btMatrix3x3::getIdentity();
    if (rate > 0)
        turn.setRotation(btQuaternion(toBt(s.w / rate), rate * h));
    end.setBasis(turn * start.getBasis());
    end.setOrigin(cm + toBt(s.v * h) + turn * (start.getOrigin() - cm));
    return end;
}

// Whether a row of the step has its point on `moving` within heldWithin of `local` (in the
// object's own axes).
bool held(const World& w, const btCollisionObject* moving, const btCollisionObject* still, const btVector3& local)
{
    for (const ContactRow& r : w.rows) {
        const btPersistentManifold& m = *r.manifold;
        const bool movingA = m.getBody0() == moving && m.getBody1() == still;
        if (!movingA && !(m.getBody1() == moving && m.getBody0() == still))
            continue;
        const btVector3& on = movingA ? r.point->m_localPointA : r.point->m_localPointB;
        if ((on - local).length2() < heldWithin * heldWithin)
            return true;
    }
    return false;
}

// The features of each pair whose end pose puts them inside the still shape, with no row on them,
// added as points of the step (their rows appended to the step's). Returns the first new row.
std::size_t addEndPoints(World& w, MaterialManager& materials)
{
    const std::size_t first = w.rows.size();
    for (const Dispatcher::EndPair& pair : w.dispatcher.endPairs) {
        const btCollisionObject *moving = pair.moving, *still = pair.still;
        const Entry &em = entryOf(moving), &es = entryOf(still);
        const int index = w.solverIndex(em.geometry->getRigidBody());
        if (index < 0 || !w.kinds[std::size_t(index)].dynamic())
            continue;
        const SolverBody& s = w.solverBodies[std::size_t(index)];
        // How far the solved motion moves a point of the geometry: a body that moves by less
        // than the tolerance brings nothing in by more (a body at rest costs this only). Within
        // the pair's search is not enough: the detector gives its closest points, not every
        // feature the step's turn brings down.
        const btTransform& start = moving->getWorldTransform();
        const double arm = em.reach + (fromBt(start.getOrigin()) - s.cm).length();
        const double motion = (s.v.length() + s.w.length() * arm) * w.h;
        if (!(motion > endTolerance) || !std::isfinite(motion) || !pairCollides(w, em, es))
            continue;
        const btTransform end = endPlacement(start, s, w.h);
        const auto& stillShape = *static_cast<const btConvexShape*>(still->getCollisionShape());
        const btTransform& placed = still->getWorldTransform();
        // Towards the still shape, from the body's centre where the step ends, or where it starts
        // if it ends inside (a thin body may go deep in one step); a centre inside at both has
        // passed through, and what is deep then is not told by this.
        btGjkEpaSolver2::sResults centre;
        const bool endOut = btGjkEpaSolver2::SignedDistance(end.getOrigin(), 0, &stillShape, placed, centre) > 0;
        if (!endOut && !(btGjkEpaSolver2::SignedDistance(start.getOrigin(), 0, &stillShape, placed, centre) > 0))
            continue;
        btVector3 features[8];
        const int count = turnFeatures(*moving->getCollisionShape(), end.getBasis().transpose() * -centre.normal, features);
        btPersistentManifold* manifold = nullptr;
        for (int k = 0; k < count; ++k) {
            const btVector3 point = end * features[k], from = start * features[k];
            btGjkEpaSolver2::sResults found;
            if (!(btGjkEpaSolver2::SignedDistance(point, 0, &stillShape, placed, found) < -endTolerance) ||
                held(w, moving, still, features[k]))
                continue;
            // The side it comes in through: the still shape's side nearest where the feature ends,
            // one the body's centre is outside of, with the feature apart from it (or within the
            // tolerance) where the step starts. Deeper than that tells (past the middle of a thin
            // slab, a centre gone in), the side nearest where the feature starts, if the step
            // takes the feature past its plane. Inside at the start along either: not a point the
            // step brings in (the start's detection and the seams answer for those).
            btVector3 normal = found.normal, onStill = found.witnesses[0];
            double gap = normal.dot(from - onStill);
            if (!endOut || !(normal.dot(end.getOrigin() - onStill) > 0) || gap < -endTolerance) {
                gap = btGjkEpaSolver2::SignedDistance(from, 0, &stillShape, placed, found);
                normal = found.normal;
                onStill = found.witnesses[0];
                if (!(gap >= -endTolerance) || !(normal.dot(start.getOrigin() - onStill) > 0) ||
                    !(normal.dot(point - onStill) < -endTolerance))
                    continue;
            }
            // The row sees the point move at linear order, by (v + w × r)·h at the solve's
            // velocities; the step turns the body by the exact rotation, which takes the point
            // along its arc to where the end pose measured it. Where that is deeper than the row
            // sees, the gap the row may close is cut by the difference (to touching at most: a
            // row's overlap is the spring's and the overlap's move's, not a stop), so that the
            // velocities that meet the row end the point nearer the surface. A cylinder rolling
            // at 200 rad/s turns 3.4 rad in a step at 1/60: the rim's point that ends lowest
            // starts near the top of the rim, 38.7 mm up, and moves sideways at linear order.
            const double seen = w.h * normal.dot(toBt(s.v + s.w.cross(fromBt(from) - s.cm)));
            gap = std::min(gap, std::max(std::min(gap, 0.0), normal.dot(point - onStill) - seen));
            if (!manifold) {
                btManifoldArray& manifolds = w.dispatcher.manifolds;
                manifolds.resize(0);
                pair.algorithm->getAllContactManifolds(manifolds);
                if (manifolds.size() != 1)
                    break;
                manifold = manifolds[0];
            }
            const bool movingA = manifold->getBody0() == moving;
            const btVector3 a = movingA ? from : onStill, b = movingA ? onStill : from;
            btManifoldPoint& pt = w.endPoints.emplace_back(manifold->getBody0()->getWorldTransform().invXform(a),
                                                           manifold->getBody1()->getWorldTransform().invXform(b),
                                                           movingA ? normal : -normal, gap);
            pt.m_positionWorldOnA = a;
            pt.m_positionWorldOnB = b;
            addPointRow(w, materials, manifold, pt);
        }
    }
    return first;
}

// How deep the features of a moving geometry end inside a still one with the motion `s` over
// the step (m, negative inside; 0 where none does, or where its centre ends inside).
double deepestFeature(const btCollisionObject* moving, const btCollisionObject* still, const SolverBody& s, double h)
{
    const btTransform end = endPlacement(moving->getWorldTransform(), s, h);
    const auto& stillShape = *static_cast<const btConvexShape*>(still->getCollisionShape());
    btGjkEpaSolver2::sResults found;
    if (!(btGjkEpaSolver2::SignedDistance(end.getOrigin(), 0, &stillShape, still->getWorldTransform(), found) > 0))
        return 0;
    btVector3 features[8];
    const int count = turnFeatures(*moving->getCollisionShape(), end.getBasis().transpose() * -found.normal, features);
    double deepest = 0;
    for (int k = 0; k < count; ++k)
        deepest = std::min<double>(deepest, btGjkEpaSolver2::SignedDistance(end * features[k], 0, &stillShape,
                                                                            still->getWorldTransform(), found));
    return deepest;
}

}  // namespace
}  // namespace end_pose

namespace {

// How far a point lies outside a still convex shape (m, negative inside): a box by its sharp
// faces, edges and corners (Bullet rounds them by its margin, and flush boxes would part their
// rounded edges by a groove that no floor has), any other shape by GJK.
double outside(const btCollisionObject* still, const btVector3& point)
{
    const btCollisionShape* shape = still->getCollisionShape();
    if (shape->getShapeType() != BOX_SHAPE_PROXYTYPE) {
        btGjkEpaSolver2::sResults found;
        return btGjkEpaSolver2::SignedDistance(point, 0, static_cast<const btConvexShape*>(shape),
                                               still->getWorldTransform(), found);
    }
    const btVector3 half = static_cast<const btBoxShape*>(shape)->getHalfExtentsWithMargin();
    const btVector3 local = still->getWorldTransform().invXform(point);
    btVector3 beyond;
    double deepest = -std::numeric_limits<double>::infinity();
    for (int i = 0; i < 3; ++i) {
        const double past = std::abs(local[i]) - half[i];
        beyond[i] = std::max(0.0, past);
        deepest = std::max(deepest, past);
    }
    return deepest > 0 ? double(beyond.length()) : deepest;
}

}  // namespace

double endDistance(const World& w, const btCollisionObject* moving, const Vec3& point)
{
    double nearest = std::numeric_limits<double>::infinity();
    for (const Dispatcher::EndPair& pair : w.dispatcher.endPairs)
        if (pair.moving == moving)
            nearest = std::min(nearest, outside(pair.still, toBt(point)));
    return nearest;
}

bool holdEndPose(World& w, MaterialManager& materials, int iterations, bool again)
{
    if (!again)
        w.endPoints.clear();
    auto& pairs = w.dispatcher.endPairs;
    if (pairs.empty())
        return false;
    // A pair tested again within the detection (a knock, an impact) is listed again after the
    // first pass's pairs: kept once, where it was first listed (the rows' order is the same in
    // every run).
    std::size_t kept = w.dispatcher.endPairsFirst;
    for (std::size_t i = kept; i < pairs.size(); ++i) {
        bool listed = false;
        for (std::size_t j = 0; j < kept && !listed; ++j)
            listed = pairs[j].moving == pairs[i].moving && pairs[j].still == pairs[i].still;
        if (!listed)
            pairs[kept++] = pairs[i];
    }
    pairs.resize(kept);
    bool added = false;
    for (int round = 0; round < end_pose::rounds; ++round) {
        const std::size_t first = end_pose::addEndPoints(w, materials);
        if (first == w.rows.size())
            break;
        added = true;
        sweepRowsAgain(w, first, iterations);
    }
    return added;
}

void keepTurnsOut(World& w)
{
    for (const Dispatcher::EndPair& pair : w.dispatcher.endPairs) {
        const Entry& e = entryOf(pair.moving);
        const int index = w.solverIndex(e.geometry->getRigidBody());
        if (index < 0 || !w.kinds[std::size_t(index)].dynamic())
            continue;
        SolverBody& s = w.solverBodies[std::size_t(index)];
        const double arm = e.reach + (fromBt(pair.moving->getWorldTransform().getOrigin()) - s.cm).length();
        if (!(s.wp.length() * arm * w.h > end_pose::endTolerance))
            continue;
        SolverBody moved = s;
        moved.v += s.vp;
        moved.w += s.wp;
        const double deepest = end_pose::deepestFeature(pair.moving, pair.still, moved, w.h);
        if (deepest < -end_pose::endTolerance && deepest < end_pose::deepestFeature(pair.moving, pair.still, s, w.h))
            s.wp = Vec3();
    }
}

}  // namespace kynSDK::dynamics
