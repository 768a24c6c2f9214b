// Bullet shapes for the geometries' shapes, rebuilt when a geometry changes.
#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>

#include <algorithm>

#include "Stages.h"

namespace kynSDK::dynamics {

namespace {

// Collision margin of convex shapes: Bullet's default, smaller for small shapes.
double marginFor(double smallestSize) { return std::min(0.04, 0.1 * smallestSize); }

// Declared ahead because it and makeCompound call each other, so containers may nest. Every maker
// returns null for a shape it cannot build, and hands what it does build to the entry; callers
// never delete the pointer.
btCollisionShape* makeShape(const kynCollide::Shape& shape, Entry& entry);

// Triangles that are not degenerate, as indices into the mesh's vertices.
std::vector<int> keptTriangles(const kynCollide::Trimesh& mesh)
{
    const auto& vertices = mesh.getVertices();
    const auto& indices = mesh.getIndices();
    std::vector<int> kept;
    // One or two indices left over at the end are ignored: of 7, the triangles at 0 and 3 are read
    // and the last index is not.
    for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
        const Vec3 &a = vertices[indices[t]], &b = vertices[indices[t + 1]], &c = vertices[indices[t + 2]];
        // The cross product is zero when corners coincide or lie on one line; a NaN fails the
        // comparison too.
        if ((b - a).cross(c - a).length2() > 0)  // degenerate triangles give no contacts
            kept.insert(kept.end(), {int(indices[t]), int(indices[t + 1]), int(indices[t + 2])});
    }
    return kept;
}

btCollisionShape* makeMesh(const kynCollide::Trimesh& mesh, Entry& entry)
{
    std::vector<int> kept = keptTriangles(mesh);
    if (kept.empty())
        return nullptr;
    const auto& vertices = mesh.getVertices();
    std::vector<double> data;
    // All vertices are copied, even those of dropped triangles, so that the kept indices still
    // point at the right ones.
    for (const Vec3& v : vertices)
        data.insert(data.end(), {v.x(), v.y(), v.z()});
    // Bullet keeps pointers to these arrays rather than copies, so the entry takes them first and
    // the addresses below are read from where they are stored.
    entry.vertexData.push_back(std::move(data));
    entry.indexData.push_back(std::move(kept));
    btIndexedMesh part;
    part.m_numTriangles = int(entry.indexData.back().size() / 3);
    part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(entry.indexData.back().data());
    part.m_triangleIndexStride = 3 * sizeof(int);
    part.m_numVertices = int(vertices.size());
    part.m_vertexBase = reinterpret_cast<const unsigned char*>(entry.vertexData.back().data());
    part.m_vertexStride = 3 * sizeof(double);
    part.m_indexType = PHY_INTEGER;
    part.m_vertexType = PHY_DOUBLE;
    auto array = std::make_unique<btTriangleIndexVertexArray>();
    array->addIndexedMesh(part, PHY_INTEGER);
    // The tree over the triangles is built in this constructor, so the array must be filled by
    // now. The shape keeps only a pointer to it, hence its place in the entry.
    auto* shape = entry.own(std::make_unique<btBvhTriangleMeshShape>(array.get(), true));
    entry.meshes.push_back(std::move(array));
    return shape;
}

// Bullet centres a height field on the middle of the height range it is given: a range as far
// below 0 as above it leaves the heights where they are. (A compound that put the field back in
// place cost a sphere resting on it a tenth of its step, its own pass over each pair.)
btCollisionShape* makeHeightField(const kynCollide::HeightField& field, Entry& entry)
{
    const auto& heights = field.getHeights();
    std::size_t nx = field.getNumPointsX(), ny = field.getNumPointsY();
    if (nx < 2 || ny < 2 || !positive(field.getElementSize()) ||
        !std::all_of(heights.begin(), heights.end(), [](double v) { return std::isfinite(v); }))
        return nullptr;
    auto [low, high] = std::minmax_element(heights.begin(), heights.end());
    // Heights from -1 to 3 give a reach of 3, so the range -3 to 3 is centred on 0. The floor of
    // 1e-6 keeps a field flat at 0 from having an empty range.
    const double reach = std::max({-*low, *high, 1e-6});
    entry.vertexData.push_back(heights);
    auto shape = std::make_unique<btHeightfieldTerrainShape>(int(nx), int(ny), entry.vertexData.back().data(), -reach,
                                                             reach, 2, false);
    // Bullet's grid points are one unit apart: x and y are scaled to the element size, while z,
    // the up axis (2), keeps the heights as given.
    shape->setLocalScaling(btVector3(field.getElementSize(), field.getElementSize(), 1));
    return entry.own(std::move(shape));
}

btCollisionShape* makeCompound(const std::vector<kyn::ref_ptr<kynCollide::Shape>>& children, Entry& entry)
{
    auto compound = std::make_unique<btCompoundShape>();
    // A child that cannot be built is left out and the others still collide; only a compound with
    // no child left gives null.
    for (const auto& child : children)
        if (btCollisionShape* s = makeShape(*child, entry))
            compound->addChildShape(toBt(child->getLocalTransform()), s);
    if (compound->getNumChildShapes() == 0)
        return nullptr;
    return entry.own(std::move(compound));
}

btCollisionShape* makeBox(const kynCollide::Box& shape, Entry& entry)
{
    Vec3 h = shape.getHalfExtents();
    if (!positive(h.x()) || !positive(h.y()) || !positive(h.z()))
        return nullptr;
    auto box = std::make_unique<btBoxShape>(toBt(h));
    // Half extents of 0.5, 0.5 and 0.05 give a margin of 0.005; a cube with 0.5 throughout gets
    // the cap of 0.04.
    box->setMargin(marginFor(std::min({h.x(), h.y(), h.z()})));
    return entry.own(std::move(box));
}

btCollisionShape* makeCylinder(const kynCollide::Cylinder& c, Entry& entry)
{
    if (!positive(c.getRadius()) || !positive(c.getHeight()))
        return nullptr;
    // Bullet takes half extents with the axis along y: radius 0.5 and height 2 become (0.5, 1,
    // 0.5).
    auto cylinder = std::make_unique<btCylinderShape>(btVector3(c.getRadius(), c.getHeight() / 2, c.getRadius()));
    cylinder->setMargin(marginFor(std::min(c.getRadius(), c.getHeight() / 2)));
    return entry.own(std::move(cylinder));
}

btCollisionShape* makeCapsule(const kynCollide::Capsule& c, Entry& entry)
{
    // A height of 0 is allowed, since Bullet measures it between the cap centres and a ball
    // remains. The negated test also turns NaN away.
    if (!positive(c.getRadius()) || !(c.getHeight() >= 0) || !std::isfinite(c.getHeight()))
        return nullptr;
    return entry.own(std::make_unique<btCapsuleShape>(c.getRadius(), c.getHeight()));
}

btCollisionShape* makeConvex(const kynCollide::Convex& convex, Entry& entry)
{
    const auto& vertices = convex.getVertices();
    if (vertices.size() < 4)
        return nullptr;
    auto hull = std::make_unique<btConvexHullShape>();
    // With false, the bounds are not worked out again at each point, but once after the loop.
    for (const Vec3& v : vertices)
        hull->addPoint(toBt(v), false);
    hull->recalcLocalAabb();
    // Bullet adds a hull's margin outside its points, so a small one keeps the surface close to
    // the vertices.
    hull->setMargin(0.001);
    return entry.own(std::move(hull));
}

btCollisionShape* makeShape(const kynCollide::Shape& shape, Entry& entry)
{
    using namespace kynCollide;
    switch (shape.getKind()) {
    case ShapeKind::Box:
        return makeBox(static_cast<const Box&>(shape), entry);
    case ShapeKind::Sphere: {
        double r = static_cast<const Sphere&>(shape).getRadius();
        return positive(r) ? entry.own(std::make_unique<btSphereShape>(r)) : nullptr;
    }
    case ShapeKind::Cylinder:
        return makeCylinder(static_cast<const Cylinder&>(shape), entry);
    case ShapeKind::Capsule:
        return makeCapsule(static_cast<const Capsule&>(shape), entry);
    case ShapeKind::Convex:
        return makeConvex(static_cast<const Convex&>(shape), entry);
    case ShapeKind::Trimesh:
        return makeMesh(static_cast<const Trimesh&>(shape), entry);
    case ShapeKind::HeightField:
        return makeHeightField(static_cast<const HeightField&>(shape), entry);
    case ShapeKind::Container:
        return makeCompound(static_cast<const Container&>(shape).getShapes(), entry);
    }
    return nullptr;
}

btCollisionShape* makeRoot(const Geometry& geometry, Entry& entry)
{
    const auto& shapes = geometry.getShapes();
    // A lone shape without an offset is used bare. This matters beyond cost: a compound is not
    // convex to Bullet, so testPair's box faces, impact search and end pairs would pass it by.
    if (shapes.size() == 1 && shapes.front()->getLocalTransform().isIdentity())
        return makeShape(*shapes.front(), entry);
    return makeCompound(shapes, entry);
}

}  // namespace

void refreshEntry(World& w, Entry& e)
{
    const Geometry& g = *e.geometry;
    // Runs for each entry on every update, so an unchanged geometry must leave here, keeping its
    // object and shapes.
    if (e.body == g.getRigidBody() && e.revision == g.getRevision())
        return;
    // The world holds a plain pointer to the object, so it is taken out before the object is
    // destroyed. With inWorld false, updateCollisionObjects adds the new one.
    if (e.inWorld)
        w.world.removeCollisionObject(e.object.get());
    e.inWorld = false;
    // Users go before what they point at: the object, then shapes, then mesh arrays, then the raw
    // vertices and indices.
    e.object.reset();
    e.shapes.clear();
    e.meshes.clear();
    e.vertexData.clear();
    e.indexData.clear();
    e.meshFaces.clear();
    // Recorded before the build is tried, so a geometry that yields no shape is not tried again
    // until it changes; its object stays null and it stays out of the world.
    e.body = g.getRigidBody();
    e.revision = g.getRevision();
    btCollisionShape* root = makeRoot(g, e);
    if (!root)
        return;
    e.object = std::make_unique<btCollisionObject>();
    e.object->setCollisionShape(root);
    // The object points back at its entry, which must not move in memory while the object lives.
    e.object->setUserPointer(&e);
    e.object->setActivationState(DISABLE_DEACTIVATION);
    // The farthest the shape extends from its origin, by its bounding sphere: a centre 0.2 away
    // and a radius of 0.5 give 0.7. setMotion multiplies it by the turning speed and the step.
    e.reach = root->getAngularMotionDisc();
    e.slide = root->getContactBreakingThreshold(gContactBreakingThreshold);
}

}  // namespace kynSDK::dynamics
