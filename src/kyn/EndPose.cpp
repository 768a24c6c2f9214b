// Points that the step's end pose brings into a still shape. A pair's contacts are sought at the
// start pose as far apart as the pair may close within the step, at the velocities the body
// starts with; the solve then changes them (an impact's impulses turn a tumbling disc, a rod or a
// tipping slab), and a feature of the body that was far from the still shape comes down into it
// within the step, with no row to stop it. So once the step's rows are solved, each moving body
// whose solved motion reaches farther than its pair's search is placed where that motion ends and
// its features (a box's corners, the lowest rim or cap point of each end of a cylinder or
// capsule, and its deepest point where that lies elsewhere) are measured against the still shape
// there; each one that ends inside it by more than endTolerance, with no row of the step on it,
// becomes a row of the step, measured at the start pose (its gap along the normal of the side it
// comes in through, less what the step's turn takes it past the line its row sees: it may close
// that gap and no more), and the rows of the bodies concerned are swept again from where the
// solve left them.
#include <BulletCollision/NarrowPhaseCollision/btGjkEpa2.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpaPenetrationDepthSolver.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkPairDetector.h>
#include <BulletCollision/NarrowPhaseCollision/btPointCollector.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "FaceContacts.h"
#include "SharpShapes.h"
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

// Where the solved motion `s` of the body in `slot` (its velocity v, its angular velocity and the
// overlap's move's turn `moved`) takes a collision object of it over the step: the step's turn
// about the centre of mass (the integrator's, stepTurn), then the move.
btTransform endPlacement(const World& w, int slot, const btTransform& start, const SolverBody& s, const Vec3& v,
                         const Vec3& moved)
{
    btTransform end = start;
    const btVector3 cm = toBt(s.cm);
    btMatrix3x3 turn = btMatrix3x3::getIdentity();
    const Vec3 whole = s.w + moved;
    const double rate = whole.length();
    if (w.freeTurns[std::size_t(slot)].symmetric) {
        const Quat q = stepTurn(w, slot, s.w, moved);
        turn.setRotation(btQuaternion(q.x(), q.y(), q.z(), q.w()));
    } else if (rate > 0) {
        turn.setRotation(btQuaternion(toBt(whole / rate), rate * w.h));
    }
    end.setBasis(turn * start.getBasis());
    end.setOrigin(cm + toBt(v * w.h) + turn * (start.getOrigin() - cm));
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
        const btTransform end = endPlacement(w, index, start, s, s.v, Vec3());
        // The still shape without its margin: Bullet rounds a box's edges by it (centimetres on a
        // large tile), and a corner that ends below a tile's top near its edge lies outside the
        // rounded edge.
        facing::Sharp sharpStill;
        const btConvexShape& stillShape = sharpStill.of(*static_cast<const btConvexShape*>(still->getCollisionShape()));
        const btTransform& placed = still->getWorldTransform();
        // Towards the still shape, from the body's centre where the step ends, or where it starts
        // if it ends inside (a thin body may go deep in one step); a centre inside at both has
        // passed through, and what is deep then is not told by this.
        btGjkEpaSolver2::sResults centre;
        const bool endOut = btGjkEpaSolver2::SignedDistance(end.getOrigin(), 0, &stillShape, placed, centre) > 0;
        if (!endOut && !(btGjkEpaSolver2::SignedDistance(start.getOrigin(), 0, &stillShape, placed, centre) > 0))
            continue;
        btVector3 turned[8];
        const int turnedCount = turnFeatures(*moving->getCollisionShape(), end.getBasis().transpose() * -centre.normal, turned);
        btVector3 features[9];
        int count = std::copy(turned, turned + turnedCount, features) - features;
        // And how deep the body ends in the still shape as a whole: the least move that takes it
        // out, by EPA on the shapes without their margins, at the point it finds (a box's edge
        // across the edge of a tile a step higher, a corner near a tile's edge that its side
        // face is nearest to but whose body must come up). Where no feature is that deep, or
        // the body is deeper than every feature by more than the tolerance, that point is
        // measured along the move; where a feature is about as deep (a face landing flat), the
        // features hold it, and the point of the face that EPA happens to give would tilt it.
        // Each feature's distance where the step ends (measured once, for the test below too).
        std::array<btGjkEpaSolver2::sResults, 9> measured;
        std::array<double, 9> apart{};
        double featureDepth = 0;
        for (int k = 0; k < count; ++k) {
            apart[std::size_t(k)] = btGjkEpaSolver2::SignedDistance(end * features[k], 0, &stillShape, placed,
                                                                    measured[std::size_t(k)]);
            featureDepth = std::min(featureDepth, apart[std::size_t(k)]);
        }
        int deepest = -1;
        if (const auto* movingShape = static_cast<const btConvexShape*>(moving->getCollisionShape());
            moving->getCollisionShape()->isConvex()) {
            facing::Sharp sharpMoving;
            btGjkEpaSolver2::sResults deep;
            if (btGjkEpaSolver2::Penetration(&sharpMoving.of(*movingShape), end, &stillShape, placed,
                                             placed.getOrigin() - end.getOrigin(), deep) &&
                deep.distance < -endTolerance &&
                (featureDepth > -endTolerance || deep.distance < featureDepth - endTolerance)) {
                // Out of the still shape along the least move: from the body's point to the
                // still shape's.
                deepest = count;
                features[count] = end.invXform(deep.witnesses[0]);
                measured[std::size_t(count)].normal = (deep.witnesses[1] - deep.witnesses[0]).normalized();
                measured[std::size_t(count)].witnesses[0] = deep.witnesses[1];
                apart[std::size_t(count++)] = deep.distance;
            }
        }
        btPersistentManifold* manifold = nullptr;
        for (int k = 0; k < count; ++k) {
            const btVector3 point = end * features[k], from = start * features[k];
            btGjkEpaSolver2::sResults found = measured[std::size_t(k)];
            if (k != deepest && !(apart[std::size_t(k)] < -endTolerance))
                continue;
            if (held(w, moving, still, features[k]))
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
double deepestFeature(const World& w, int slot, const btCollisionObject* moving, const btCollisionObject* still,
                      const SolverBody& s, const Vec3& v, const Vec3& moved)
{
    const btTransform end = endPlacement(w, slot, moving->getWorldTransform(), s, v, moved);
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

// The distance of two convex shapes (m, negative where they overlap; NaN where GJK finds none).
double distanceOf(const btConvexShape& s0, const btTransform& t0, const btConvexShape& s1, const btTransform& t1)
{
    static btGjkEpaPenetrationDepthSolver penetration;
    btVoronoiSimplexSolver simplex;
    btGjkPairDetector gjk(&s0, &s1, &simplex, &penetration);
    btGjkPairDetector::ClosestPointInput input;
    input.m_transformA = t0;
    input.m_transformB = t1;
    btPointCollector found;
    gjk.getClosestPoints(input, found, nullptr);
    return found.m_hasResult ? double(found.m_distance) : std::numeric_limits<double>::quiet_NaN();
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

void clearApartRows(World& w, int iterations)
{
    // The rows apart that push between a moving geometry and a still convex one of its pairs
    // (the solve held them at the gap they measured), with the targets the solve gave them.
    auto& rows = w.apartRows;
    rows.clear();
    for (std::size_t i = 0; i < w.rows.size(); ++i) {
        const ContactRow& r = w.rows[i];
        const BodyKind &a = w.kinds[std::size_t(r.a)], &b = w.kinds[std::size_t(r.b)];
        if (r.point->getDistance() > 0 && r.pn > 0 && !(r.target > 0) && ((a.dynamic() && !a.jointed && b.stays()) || (b.dynamic() && !b.jointed && a.stays())))
            rows.emplace_back(i, r.target);
    }
    if (rows.empty())
        return;
    for (int round = 0; round < end_pose::rounds; ++round) {
        std::vector<char>& concerned = w.endConcerned;
        concerned.assign(w.solverBodies.size(), 0);
        bool more = false;
        for (std::size_t first = 0; first < rows.size(); ++first) {
            const ContactRow& lead = w.rows[rows[first].first];
            const bool movingA = w.kinds[std::size_t(lead.a)].dynamic();
            const btCollisionObject* moving = movingA ? lead.manifold->getBody0() : lead.manifold->getBody1();
            bool done = false;
            for (std::size_t k = 0; k < first && !done; ++k) {
                const ContactRow& r = w.rows[rows[k].first];
                done = (w.kinds[std::size_t(r.a)].dynamic() ? r.manifold->getBody0() : r.manifold->getBody1()) == moving;
            }
            if (done)
                continue;
            // How near the geometry ends to the still convex shapes of its pairs, the nearest (the
            // rows of one may hold it over another: flush tiles under one top's plane), placed
            // where the solved motion's move alone carries it, and where its whole motion does.
            // The distance of two convex shapes is convex in the move of one, and a row's plane
            // is its tangent where the step starts: the move ends them at least as far apart as
            // the plane tells, farther where the shapes curve (a round body over an edge, by about
            // its move squared over twice its radius). A turn may bring in what the move clears
            // (a corner swung down past an edge), so a row closes no more than the whole motion
            // leaves apart either.
            const int index = movingA ? lead.a : lead.b;
            const SolverBody& body = w.solverBodies[std::size_t(index)];
            const Vec3 move = body.v * w.h;
            btTransform moved = moving->getWorldTransform();
            moved.setOrigin(moved.getOrigin() + toBt(move));
            const btTransform end = end_pose::endPlacement(w, index, moving->getWorldTransform(), body, body.v, Vec3());
            const btCollisionObject* own = movingA ? lead.manifold->getBody1() : lead.manifold->getBody0();
            double apartMoved = std::numeric_limits<double>::infinity(), apartEnd = apartMoved;
            bool reached = false, measured = moving->getCollisionShape()->isConvex();
            facing::Sharp sharpMoving;
            for (const Dispatcher::EndPair& pair : w.dispatcher.endPairs) {
                if (pair.moving != moving || !measured)
                    continue;
                reached = reached || pair.still == own;
                // Without their margins: Bullet rounds a box's edges and a cylinder's rims by
                // them, and a rounded edge ends farther from the body than the sharp one.
                facing::Sharp sharpStill;
                const btConvexShape& shape0 = sharpMoving.of(*static_cast<const btConvexShape*>(moving->getCollisionShape()));
                const btConvexShape& shape1 = sharpStill.of(*static_cast<const btConvexShape*>(pair.still->getCollisionShape()));
                for (const bool whole : {false, true}) {
                    const double distance = end_pose::distanceOf(shape0, whole ? end : moved, shape1, pair.still->getWorldTransform());
                    measured = measured && std::isfinite(distance);
                    double& apart = whole ? apartEnd : apartMoved;
                    apart = std::min(apart, distance);
                }
            }
            if (!reached || !measured)
                continue;
            // What the row's plane tells of where the point ends, by the move and by the whole
            // motion; the row may close what both leave beyond that, never less than the solve let
            // it (beyond rounding: a row the end pose leaves as far apart as it tells is as it was).
            for (std::size_t k = first; k < rows.size(); ++k) {
                ContactRow& r = w.rows[rows[k].first];
                const bool a = w.kinds[std::size_t(r.a)].dynamic();
                if ((a ? r.manifold->getBody0() : r.manifold->getBody1()) != moving || !(r.pn > 0))
                    continue;
                const double gap = r.point->getDistance();
                const double vn = r.n.velocity(w.solverBodies[std::size_t(r.a)], w.solverBodies[std::size_t(r.b)]);
                const double beyond =
                    std::min(apartMoved - (gap + r.n.d.dot(a ? move : -move)), apartEnd - (gap + vn * w.h));
                if (!(beyond > kTouching) && r.target == rows[k].second)
                    continue;
                const double opened = rows[k].second - std::max(0.0, beyond) / w.h;
                if (std::abs(opened - r.target) * w.h > kTouching) {
                    r.target = opened;
                    concerned[std::size_t(index)] = 1;
                    more = true;
                }
            }
        }
        if (!more)
            break;
        sweepBodiesAgain(w, w.endConcerned, iterations);
    }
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
        const double deepest = end_pose::deepestFeature(w, index, pair.moving, pair.still, s, s.v + s.vp, s.wp);
        if (deepest < -end_pose::endTolerance &&
            deepest < end_pose::deepestFeature(w, index, pair.moving, pair.still, s, s.v, Vec3()))
            s.wp = Vec3();
    }
}

}  // namespace kynSDK::dynamics
