// Seams of flat floors. A floor laid of boxes that meet flush, or a mesh of triangles, has edges
// and side faces inside its flat top, and a body's contacts are found on them: a box sliding
// over the seam of two boxes meets the next box's side face (its corner short of it, as boxes
// face to face find contacts before they touch) and its edge, whose normals point back and up,
// and stops dead there, tipping over; a sphere rolling across jumps (on a mesh, Bullet's
// detector finds a sphere's point on the nearest edge of each triangle).
// Such a contact lies where a neighbour covers the edge or side it found: the floor there is
// one plane.
// - Boxes: two still boxes that meet flush, their tops in one plane within a small step (floors
//   laid by arithmetic, or read from files, are a few micrometres off), are one top: a point on
//   the first box's edge or side at the seam, whose normal leans back against the motion as a
//   wall's would, is dropped where the second box holds the body as deep, else takes the top's
//   normal (see covered). A higher step (a kerb) keeps its side and its edge. The second box is
//   any still box near the point (the broadphase's), not only one the body has points on: a ball
//   set down near a seam, within the tile's rounding but out of the next tile's reach, would be
//   pushed across the seam by the rounding's leaning normal. A round body there is found apart by
//   the rounding, beyond its gap to the top: its pairs with still boxes are searched that much
//   farther and its points apart weighed by the gap along the top (else it falls into the floor
//   before Bullet's rounded edge meets it).
// - Meshes: a point whose normal is not its triangles' while every triangle near it lies in one
//   plane and covers the ground all round it (an inner edge or corner of a flat part) takes the
//   plane's normal: a mesh's points are those of all its triangles in one manifold, so the
//   neighbour's point may be the one replaced. This is done as the pair is tested, before its
//   points found apart are weighed by their gap (along the edge's normal, they would be dropped).
// A point given a normal is measured along it from the body's point (a sphere's, capsule's or
// cylinder side's lowest). Bodies on no box or mesh are not touched.
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <BulletCollision/CollisionShapes/btCylinderShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btTriangleCallback.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "FaceContacts.h"
#include "Stages.h"

namespace kynSDK::dynamics {

namespace {

// Planes this close, faces this far apart, are flush (m).
constexpr double kFlush = 1e-6;
// A box's top this little above its neighbour's, or boxes this little apart or into each other,
// is a step a body rides over (m).
constexpr double kStep = 1e-4 + kFlush;
// Normals closer than this (1 − the cosine of the angle between them) are one.
constexpr double kSameNormal = 1e-9;
// A normal square to a seam leans along it by less than this (the sine).
constexpr double kSquare = 0.01;
// How far around a mesh point its triangles must cover the plane for its edge to be inner (m).
constexpr double kAround = 1e-4;
// More triangles than this near a mesh point leave it as it is.
constexpr int kAroundTriangles = 64;
// The directions around a mesh point in which its triangles must cover the plane: the cosines
// and sines of 2π·s/8, as the double angle gives them (6.123233995736766e-17 for 90°).
constexpr std::array<std::array<double, 2>, 8> kAroundDirections{{
    {0x1p+0, 0x0p+0},
    {0x1.6a09e667f3bcdp-1, 0x1.6a09e667f3bccp-1},
    {0x1.1a62633145c07p-54, 0x1p+0},
    {-0x1.6a09e667f3bccp-1, 0x1.6a09e667f3bcdp-1},
    {-0x1p+0, 0x1.1a62633145c07p-53},
    {-0x1.6a09e667f3bcep-1, -0x1.6a09e667f3bccp-1},
    {-0x1.a79394c9e8a0ap-53, -0x1p+0},
    {0x1.6a09e667f3bcbp-1, -0x1.6a09e667f3bcep-1},
}};

// A point as one side of its pair sees it: where it lies on that side, the normal out of it, and
// the body's point across the gap (or the overlap).
struct Touch {
    btVector3 point, normal;
    double distance = 0;
    btVector3 across() const { return point + normal * distance; }
};

Touch touchOf(const btPersistentManifold& m, const btManifoldPoint& pt, const btCollisionObject* side)
{
    if (m.getBody1() == side)
        return {pt.m_positionWorldOnB, pt.m_normalWorldOnB, pt.m_distance1};
    return {pt.m_positionWorldOnA, -pt.m_normalWorldOnB, pt.m_distance1};
}

const btCollisionObject* otherOf(const btPersistentManifold& m, const btCollisionObject* o)
{
    return m.getBody0() == o ? m.getBody1() : m.getBody0();
}

// The point takes the normal of the floor's plane through onPlane (out of the floor), measured
// from the moving body's point. A sphere's or capsule's point found on an edge lies up its
// round side: its lowest point along the normal (of the nearer end's sphere) is taken instead;
// at a seam of boxes (cylinderSide), so is a cylinder's.
btVector3 bodyPoint(const btPersistentManifold& m, const btManifoldPoint& pt, const btCollisionObject* mover,
                    const btVector3& normal, bool cylinderSide)
{
    btVector3 p = m.getBody0() == mover ? pt.m_positionWorldOnA : pt.m_positionWorldOnB;
    const btCollisionShape& shape = *mover->getCollisionShape();
    const btTransform& t = mover->getWorldTransform();
    if (shape.getShapeType() == SPHERE_SHAPE_PROXYTYPE) {
        p = t.getOrigin() - normal * static_cast<const btSphereShape&>(shape).getRadius();
    } else if (cylinderSide && shape.getShapeType() == CYLINDER_SHAPE_PROXYTYPE) {
        // A point on a cylinder's side: the side's lowest line along the normal, at the point's
        // place along the axis (a rim's lowest point past an end). A point found up the side of a
        // cylinder rolling onto a step's edge lies ahead of its lowest point and above it: measured
        // from there along the normal, it would throw the cylinder up. A cylinder standing square on
        // its end keeps the point found.
        const btVector3 extents = static_cast<const btCylinderShape&>(shape).getHalfExtentsWithMargin();
        const btVector3 axis = t.getBasis().getColumn(1);
        const btVector3 down = -normal - axis * axis.dot(-normal);
        if (down.length2() > 1e-18) {
            const double along = std::clamp(double(axis.dot(p - t.getOrigin())), -double(extents.y()), double(extents.y()));
            p = t.getOrigin() + axis * along + down.normalized() * extents.x();
        }
    } else if (shape.getShapeType() == CAPSULE_SHAPE_PROXYTYPE) {
        const auto& capsule = static_cast<const btCapsuleShape&>(shape);
        const btVector3 axis = t.getBasis().getColumn(capsule.getUpAxis());
        const double half = capsule.getHalfHeight();
        const double along = std::clamp(double(axis.dot(p - t.getOrigin())), -half, half);
        p = t.getOrigin() + axis * along - normal * capsule.getRadius();
    }
    return p;
}

void takeNormal(const btPersistentManifold& m, btManifoldPoint& pt, const btCollisionObject* mover, const btVector3& normal,
                const btVector3& onPlane, bool cylinderSide)
{
    const bool moverFirst = m.getBody0() == mover;
    const btVector3 p = bodyPoint(m, pt, mover, normal, cylinderSide);
    const double separation = normal.dot(p - onPlane);
    const btVector3 onFloor = p - normal * separation;
    pt.m_normalWorldOnB = moverFirst ? normal : -normal;
    pt.m_positionWorldOnA = moverFirst ? p : onFloor;
    pt.m_positionWorldOnB = moverFirst ? onFloor : p;
    pt.m_distance1 = separation;
    pt.m_localPointA = m.getBody0()->getWorldTransform().invXform(pt.m_positionWorldOnA);
    pt.m_localPointB = m.getBody1()->getWorldTransform().invXform(pt.m_positionWorldOnB);
}

// ---------------------------------------------------------------------------------------------
// Boxes.

// Whether a manifold has a point whose normal out of `side` is `along` and whose body's point lies
// no higher along it than `reach`.
bool holdsAlong(const btPersistentManifold& m, const btCollisionObject* side, const btVector3& along, double reach)
{
    for (int k = 0; k < m.getNumContacts(); ++k)
        if (const Touch t = touchOf(m, m.getContactPoint(k), side);
            t.normal.dot(along) >= 1 - kSameNormal && along.dot(t.across()) <= reach)
            return true;
    return false;
}

// Whether box h has a face of outward normal n; the offset n·x of its plane.
bool faceAlong(const Box& h, const btVector3& n, double& offset)
{
    for (int j = 0; j < 3; ++j)
        if (std::abs(h.axis[j].dot(n)) >= 1 - kSameNormal) {
            offset = n.dot(h.centre) + h.half[j];
            return true;
        }
    return false;
}

// Whether a body's points are measured from its lowest point once given the top's normal (see
// takeNormal): a sphere's, a capsule's, a cylinder's.
bool round(const btCollisionObject* mover)
{
    const int type = mover->getCollisionShape()->getShapeType();
    return type == SPHERE_SHAPE_PROXYTYPE || type == CAPSULE_SHAPE_PROXYTYPE || type == CYLINDER_SHAPE_PROXYTYPE;
}

// How far box b reaches along the unit direction d from its centre.
double reachAlong(const Box& b, const btVector3& d)
{
    return std::abs(b.axis[0].dot(d)) * b.half[0] + std::abs(b.axis[1].dot(d)) * b.half[1] +
           std::abs(b.axis[2].dot(d)) * b.half[2];
}

// Whether the faces of g across its axis i and of h that meet them share an area: a tile's
// neighbour, not one beside it across a corner (whose face meets g's along a line only).
bool faceToFace(const Box& g, const Box& h, int i)
{
    for (int k = 1; k < 3; ++k) {
        const btVector3& d = g.axis[(i + k) % 3];
        const double offset = d.dot(h.centre - g.centre), gReach = g.half[(i + k) % 3], hReach = reachAlong(h, d);
        if (std::min(gReach, offset + hReach) - std::max(-gReach, offset - hReach) <= kFlush)
            return false;
    }
    return true;
}

// What becomes of a point of box g next to box h: kept, unless it lies at their seam: g's face of
// normal u and h's of normal −u meet (their planes within kStep), g's face of normal m lies at
// most kStep above h's or anywhere below it (their top), the point lies within the band of both
// of g's planes and of h, and its normal, not m, lies between m and u square to the seam (an
// edge's or a side face's normal). Then it is dropped where h holds the body along m as deep
// (within a step's height), else given m. A body on the lower box thus crosses onto a higher one's
// top without a wall: its points on the top itself (found once it overlaps the box, the step's
// height deep) lift it. A point is "at the seam" as far from it as Bullet rounds the box's edges
// (its collision margin, centimetres on a large box), so one that lies deeper than the
// neighbour holds the body is a support of its own, only its normal leaning by that rounding:
// dropped for the neighbour's shallower point, the body would go on sinking.
enum class Cover { None, Drop, Face };

Cover covered(const Box& g, double band, const Box& h, const btPersistentManifold& held, const btCollisionObject* hObject,
              const Touch& t, btVector3& m, btVector3& onPlane)
{
    if (h.distance(t.point) > band)
        return Cover::None;
    const btVector3& n = t.normal;
    for (int i = 0; i < 3; ++i)
        for (const double towards : {1.0, -1.0}) {
            const btVector3 u = g.axis[i] * towards;
            const double meet = u.dot(g.centre) + g.half[i];
            double facing = 0;
            if (meet - u.dot(t.point) > band || n.dot(u) < -kFlush || !faceAlong(h, -u, facing) ||
                std::abs(facing + meet) > kStep || !faceToFace(g, h, i))
                continue;
            for (int k = 1; k < 3; ++k)
                for (const double up : {1.0, -1.0}) {
                    const int a = (i + k) % 3;
                    m = g.axis[a] * up;
                    const double top = m.dot(g.centre) + g.half[a];
                    const double depth = top - m.dot(t.point);
                    double hTop = 0;
                    if (n.dot(m) >= 1 - kSameNormal || n.dot(m) < -kFlush || std::abs(n.dot(m.cross(u))) > kSquare ||
                        depth < -kFlush || depth > band || !faceAlong(h, m, hTop) || top - hTop > kStep)
                        continue;
                    onPlane = g.centre + m * g.half[a];
                    return holdsAlong(held, hObject, m, m.dot(t.across()) + kStep) ? Cover::Drop : Cover::Face;
                }
        }
    return Cover::None;
}

// The still boxes other than `g` whose AABBs reach a small box round a point, that the moving
// geometry may touch: the neighbours that may cover the point's seam, whether or not the body
// has points on them (a ball set down beside a seam, within the rounding of the box it lies on,
// is not yet within reach of the next box, and the leaning normal alone would push it across).
struct NearBoxes : btBroadphaseAabbCallback {
    const World& w;
    const Entry& mover;
    const btCollisionObject* g;
    std::array<const btCollisionObject*, 8> found{};
    int count = 0;

    NearBoxes(const World& world, const Entry& m, const btCollisionObject* box) : w(world), mover(m), g(box) {}
    bool process(const btBroadphaseProxy* proxy) override
    {
        const auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        if (o != g && count < int(found.size()) && o->getCollisionShape()->getShapeType() == BOX_SHAPE_PROXYTYPE &&
            standsStill(o) && pairCollides(w, mover, entryOf(o)))
            found[count++] = o;
        return true;
    }
};

// Whether a point on the plane of box b's face of outward normal n lies within that face (to
// kFlush).
bool withinFace(const Box& b, const btVector3& n, const btVector3& p)
{
    for (int j = 0; j < 3; ++j)
        if (std::abs(b.axis[j].dot(n)) < 1 - kSameNormal && std::abs(b.axis[j].dot(p - b.centre)) > b.half[j] + kFlush)
            return false;
    return true;
}

// Whether a point of box g may lie at a seam: within the band of two of g's planes (an edge's
// rounding, or a side face just below the top).
bool nearEdge(const Box& g, double band, const btVector3& p)
{
    int near = 0;
    for (int j = 0; j < 3; ++j)
        if (g.half[j] - std::abs(g.axis[j].dot(p - g.centre)) <= band)
            ++near;
    return near >= 2;
}

// The band of a still box's edges: as far as Bullet rounds them (its collision margin), or 1 mm.
double bandOf(const btCollisionObject* box) { return std::max(double(box->getCollisionShape()->getMargin()), 1e-3) + kFlush; }

// Whether point p, taken along the unit normal m onto the plane through onPlane (g's face),
// lies within g's face, h's, or the face along m of another still box there that the geometry
// may touch, whose plane lies within the band of g's (a tile a step higher or lower).
bool overJoinedFace(const World& w, const btCollisionObject* mover, const btCollisionObject* g, const Box& gBox, const Box& hBox,
                    const btVector3& m, const btVector3& onPlane, double band, const btVector3& p)
{
    const btVector3 over = p - m * m.dot(p - onPlane);
    if (withinFace(gBox, m, over) || withinFace(hBox, m, over))
        return true;
    NearBoxes under(w, entryOf(mover), g);
    const btVector3 r(band, band, band);
    const_cast<btDbvtBroadphase&>(w.broadphase).aabbTest(over - r, over + r, under);
    for (int i = 0; i < under.count; ++i) {
        const Box k = boxOf(*under.found[i]);
        double offset = 0;
        if (faceAlong(k, m, offset) && std::abs(offset - m.dot(onPlane)) <= band && withinFace(k, m, over))
            return true;
    }
    return false;
}

// What becomes of a point of a moving geometry's manifold gm with still box g: the still boxes
// near the point that the geometry may touch are its neighbours (whether or not the body has
// points on them); Drop where one of them holds the body as deep (in the body's manifolds with
// still boxes `from`–`to`, none when null), else Face (m and onPlane set) where one covers it.
Cover seamCover(const World& w, const btPersistentManifold& gm, const btManifoldPoint& pt, const btCollisionObject* mover,
                const std::pair<const btCollisionObject*, btPersistentManifold*>* from,
                const std::pair<const btCollisionObject*, btPersistentManifold*>* to, btVector3& m, btVector3& onPlane)
{
    const btCollisionObject* gObject = otherOf(gm, mover);
    const Box gBox = boxOf(*gObject);
    const double band = bandOf(gObject);
    const Touch t = touchOf(gm, pt, gObject);
    if (!nearEdge(gBox, band, t.point))
        return Cover::None;
    NearBoxes near(w, entryOf(mover), gObject);
    const btVector3 r(band, band, band);
    // The query walks the broadphase's trees without changing them.
    const_cast<btDbvtBroadphase&>(w.broadphase).aabbTest(t.point - r, t.point + r, near);
    static const btPersistentManifold none;
    Cover cover = Cover::None;
    for (int i = 0; i < near.count && cover != Cover::Drop; ++i) {
        const btCollisionObject* hObject = near.found[i];
        const btPersistentManifold* held = &none;
        for (auto* h = from; h != to; ++h)
            if (otherOf(*h->second, h->first) == hObject)
                held = h->second;
        btVector3 hm, hOnPlane;
        const Box hBox = boxOf(*hObject);
        Cover c = covered(gBox, band, hBox, *held, hObject, t, hm, hOnPlane);
        // The joined surface is made of the boxes' faces: the body's point measured along its
        // normal (see takeNormal) lies over g's face, h's, or a face of another box near that
        // lies in the same plane (a corner of four tiles). Two tiles' side faces are flush below
        // the lower one's top; a body beside the higher one's edge, above the lower's top, lies
        // over none of them, and measured along them it was pushed sideways out of a depth of its
        // whole width.
        if (c != Cover::None &&
            !overJoinedFace(w, mover, gObject, gBox, hBox, hm, hOnPlane, band, bodyPoint(gm, pt, mover, hm, true)))
            c = Cover::None;
        if (c != Cover::None && cover == Cover::None) {
            m = hm;
            onPlane = hOnPlane;
        }
        if (c == Cover::Drop || cover == Cover::None)
            cover = c;
    }
    return cover;
}

// The points of one moving geometry on still boxes (its manifolds `from`–`to`) that a flush
// neighbour covers are dropped or given the covering face's normal.
void coverBoxSeams(const World& w, const std::pair<const btCollisionObject*, btPersistentManifold*>* from,
                   const std::pair<const btCollisionObject*, btPersistentManifold*>* to)
{
    for (auto* g = from; g != to; ++g)
        for (int k = g->second->getNumContacts() - 1; k >= 0; --k) {
            btVector3 m(0, 0, 0), onPlane(0, 0, 0);
            switch (seamCover(w, *g->second, g->second->getContactPoint(k), g->first, from, to, m, onPlane)) {
            case Cover::None:
                break;
            case Cover::Drop:
                g->second->removeContactPoint(k);
                break;
            case Cover::Face:
                takeNormal(*g->second, g->second->getContactPoint(k), g->first, m, onPlane, true);
                break;
            }
        }
}

// ---------------------------------------------------------------------------------------------
// Meshes.

bool inside(const std::array<btVector3, 3>& c, const btVector3& p)
{
    const btVector3 n = (c[1] - c[0]).cross(c[2] - c[0]);
    const double slack = -1e-9 * n.length2();
    for (int i = 0; i < 3; ++i)
        if ((c[(i + 1) % 3] - c[i]).cross(p - c[i]).dot(n) < slack)
            return false;
    return true;
}

// Whether every triangle of the mesh within `reach` of the point lies in one plane and they
// cover it all round; the plane's normal (towards `towards`) and a point on it.
bool flatAround(const btBvhTriangleMeshShape& mesh, const btTransform& t, const btVector3& point, double reach,
                const btVector3& towards, btVector3& normal, btVector3& onPlane)
{
    NearTriangles<kAroundTriangles> around;
    around.toWorld = t;
    const btVector3 local = t.invXform(point), r(reach, reach, reach);
    mesh.processAllTriangles(&around, local - r, local + r);
    if (around.overflow || around.count == 0)
        return false;
    const auto& first = around.corners[0];
    normal = (first[1] - first[0]).cross(first[2] - first[0]);
    if (!(normal.length2() > 0))
        return false;
    normal.normalize();
    if (normal.dot(towards - first[0]) < 0)
        normal = -normal;
    onPlane = first[0];
    for (int k = 1; k < around.count; ++k) {
        const auto& c = around.corners[k];
        btVector3 n = (c[1] - c[0]).cross(c[2] - c[0]);
        if (!(n.length2() > 0))
            return false;
        if (std::abs(n.normalized().dot(normal)) < 1 - kSameNormal)
            return false;
        for (const btVector3& corner : c)
            if (std::abs(normal.dot(corner - onPlane)) > kFlush)
                return false;
    }
    // The point's foot on the plane and points all round it, each inside a triangle.
    const btVector3 foot = point - normal * normal.dot(point - onPlane);
    const btVector3 u = normal.cross(std::abs(normal.x()) < 0.9 ? btVector3(1, 0, 0) : btVector3(0, 1, 0)).normalized();
    const btVector3 v = normal.cross(u);
    for (const auto& [cosine, sine] : kAroundDirections) {
        const btVector3 p = foot + (u * cosine + v * sine) * kAround;
        bool in = false;
        for (int k = 0; k < around.count && !in; ++k)
            in = inside(around.corners[k], p);
        if (!in)
            return false;
    }
    return true;
}

// The corners of the mesh's triangle `index` of its part `part`, in the world, as the mesh's
// searches give them; false when the mesh has no such triangle, or keeps its triangles other
// than as the layer builds them (int indices, double vertices).
bool meshTriangle(const btBvhTriangleMeshShape& mesh, const btTransform& t, int part, int index, std::array<btVector3, 3>& corners)
{
    const btStridingMeshInterface& data = *mesh.getMeshInterface();
    if (part < 0 || index < 0 || part >= data.getNumSubParts())
        return false;
    const unsigned char *vertexBase = nullptr, *indexBase = nullptr;
    int vertexCount = 0, vertexStride = 0, indexStride = 0, faceCount = 0;
    PHY_ScalarType vertexType, indexType;
    data.getLockedReadOnlyVertexIndexBase(&vertexBase, vertexCount, vertexType, vertexStride, &indexBase, indexStride,
                                          faceCount, indexType, part);
    bool found = index < faceCount && indexType == PHY_INTEGER && vertexType == PHY_DOUBLE;
    const btVector3 scale = data.getScaling();
    for (int i = 0; i < 3 && found; ++i) {
        const int vertex = reinterpret_cast<const int*>(indexBase + std::size_t(index) * indexStride)[i];
        found = vertex >= 0 && vertex < vertexCount;
        if (found) {
            const auto* v = reinterpret_cast<const double*>(vertexBase + std::size_t(vertex) * vertexStride);
            corners[i] = t(btVector3(btScalar(v[0]) * scale.getX(), btScalar(v[1]) * scale.getY(), btScalar(v[2]) * scale.getZ()));
        }
    }
    data.unLockReadOnlyVertexBase(part);
    return found;
}

// The unit normal and first corner of the mesh's triangle `index` of its part `part` in the
// world, read once for the mesh's placement (a still mesh's triangles do not change while it
// stays where it is); null when the mesh has no such triangle or it is degenerate. Only the
// triangles that points are found on are kept, up to meshFacesKept of them.
constexpr std::size_t meshFacesKept = 4096;

const Entry::MeshFace* meshFace(const btBvhTriangleMeshShape& mesh, const btCollisionObject* meshObject, int part, int index)
{
    const Entry& e = entryOf(meshObject);
    const btTransform& t = meshObject->getWorldTransform();
    if (!(e.meshFacesAt == t) || e.meshFaces.size() >= meshFacesKept) {
        e.meshFaces.clear();
        e.meshFacesAt = t;
    }
    const auto [at, added] = e.meshFaces.try_emplace(std::uint64_t(std::uint32_t(part)) << 32 | std::uint32_t(index));
    Entry::MeshFace& face = at->second;
    if (added) {
        std::array<btVector3, 3> c;
        if (meshTriangle(mesh, t, part, index, c)) {
            btVector3 n = (c[1] - c[0]).cross(c[2] - c[0]);
            if (n.length2() > 0)
                face = {true, n.normalize(), c[0]};
        }
    }
    return face.read ? &face : nullptr;
}

// Whether the point was found on the face of its triangle: its normal (out of the mesh) is the
// triangle's, turned towards `towards`. Such a point is left as it is whatever lies around it
// (the plane around it, where there is one, is its triangle's), so only points on edges and
// corners need the search around them. The face contacts of boxes, cylinders and capsules
// (MeshContacts.cpp) name no triangle: each lies on a face with its normal.
bool onFace(const btPersistentManifold& m, const btManifoldPoint& pt, const btBvhTriangleMeshShape& mesh,
            const btCollisionObject* meshObject, const btVector3& normal, const btVector3& towards)
{
    const bool meshFirst = m.getBody0() == meshObject;
    const int part = meshFirst ? pt.m_partId0 : pt.m_partId1, index = meshFirst ? pt.m_index0 : pt.m_index1;
    if (index < 0)
        return true;
    const Entry::MeshFace* face = meshFace(mesh, meshObject, part, index);
    if (!face)
        return false;
    btVector3 n = face->normal;
    if (n.dot(towards - face->corner) < 0)
        n = -n;
    return normal.dot(n) >= 1 - kSameNormal;
}

// The points of a manifold of a moving geometry on a still mesh that lie on the mesh's inner
// edges or corners of a flat part, with a normal not the plane's, take the plane's normal.
void coverEdges(btPersistentManifold& m, const btCollisionObject* meshObject, const btCollisionObject* mover)
{
    const auto& mesh = static_cast<const btBvhTriangleMeshShape&>(*meshObject->getCollisionShape());
    const btTransform& t = meshObject->getWorldTransform();
    const btCollisionShape& moverShape = *mover->getCollisionShape();
    const btTransform& moverT = mover->getWorldTransform();
    // Bullet's points lie on the triangles grown by the moving shape's margin (a container's
    // parts': convex shapes' margins here are at most 4 cm).
    const double reach = std::max(moverShape.getMargin(), 0.04) + kAround;
    for (int k = 0; k < m.getNumContacts(); ++k) {
        btManifoldPoint& pt = m.getContactPoint(k);
        const Touch touch = touchOf(m, pt, meshObject);
        if (onFace(m, pt, mesh, meshObject, touch.normal, moverT.getOrigin()))
            continue;
        btVector3 normal, onPlane;
        if (!flatAround(mesh, t, touch.point, reach, moverT.getOrigin(), normal, onPlane) ||
            touch.normal.dot(normal) >= 1 - kSameNormal)
            continue;
        takeNormal(m, pt, mover, normal, onPlane, false);
    }
}

}  // namespace

void coverSeams(World& w)
{
    auto& boxes = w.seams;
    boxes.clear();
    for (int i = 0; i < w.dispatcher.getNumManifolds(); ++i) {
        btPersistentManifold* m = w.dispatcher.getManifoldByIndexInternal(i);
        if (m->getNumContacts() == 0)
            continue;
        const btCollisionObject *o0 = m->getBody0(), *o1 = m->getBody1();
        const int still = stillOf(o0, o1);
        if (still < 0)
            continue;
        const btCollisionObject* floor = still == 0 ? o0 : o1;
        const btCollisionObject* mover = still == 0 ? o1 : o0;
        if (floor->getCollisionShape()->getShapeType() == BOX_SHAPE_PROXYTYPE)
            boxes.emplace_back(mover, m);
    }
    if (boxes.empty())
        return;
    // By moving geometry, each one's in the dispatcher's order (the outcome must not hang on where
    // the geometries lie in memory).
    std::sort(boxes.begin(), boxes.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? std::less<>()(a.first, b.first) : a.second->m_index1a < b.second->m_index1a;
    });
    for (std::size_t from = 0, to = 0; from < boxes.size(); from = to) {
        to = from + 1;
        while (to < boxes.size() && boxes[to].first == boxes[from].first)
            ++to;
        coverBoxSeams(w, boxes.data() + from, boxes.data() + to);
    }
}

double roundedReach(const btCollisionObject* o0, const btCollisionObject* o1, int still)
{
    if (still < 0)
        return 0;
    const btCollisionObject* box = still == 0 ? o0 : o1;
    if (box->getCollisionShape()->getShapeType() != BOX_SHAPE_PROXYTYPE || !round(still == 0 ? o1 : o0))
        return 0;
    // A corner's rounding lies inside the box's own corner by (√3 − 1) times the margin.
    return (std::sqrt(3.0) - 1) * box->getCollisionShape()->getMargin();
}

double seamGap(const World& w, const btPersistentManifold& m, const btManifoldPoint& pt, const btCollisionObject* mover)
{
    btVector3 normal(0, 0, 0), onPlane(0, 0, 0);
    if (seamCover(w, m, pt, mover, nullptr, nullptr, normal, onPlane) == Cover::None)
        return pt.m_distance1;
    return normal.dot(bodyPoint(m, pt, mover, normal, true) - onPlane);
}

void coverMeshEdges(btManifoldArray& manifolds, const btCollisionObject* o0, const btCollisionObject* o1)
{
    const bool mesh0 = o0->getCollisionShape()->getShapeType() == TRIANGLE_MESH_SHAPE_PROXYTYPE;
    const bool mesh1 = o1->getCollisionShape()->getShapeType() == TRIANGLE_MESH_SHAPE_PROXYTYPE;
    if (mesh0 == mesh1)
        return;
    const btCollisionObject* mesh = mesh0 ? o0 : o1;
    const btCollisionObject* mover = mesh0 ? o1 : o0;
    if (!standsStill(mesh) || standsStill(mover))
        return;
    for (int i = 0; i < manifolds.size(); ++i)
        coverEdges(*manifolds[i], mesh, mover);
}

}  // namespace kynSDK::dynamics
