#include "Dynamics.h"
#include "kyn/Model.h"
#include "kyn/Terrain.h"
#include "kyn/Track.h"
#include "PowerLineSolver.h"
#include "Solver.h"

#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>
#include <btBulletCollisionCommon.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <numbers>
#include <unordered_map>
#include <unordered_set>

namespace kynSDK {

using kyn::AffineMatrix4x4;
using kyn::Matrix3x3;
using kyn::Quat;
using kyn::RigidBody;
using kyn::Vec3;
using kynCollide::Geometry;
using kyn::solver::Direction;
using kyn::solver::Goal;
using kyn::solver::SolverBody;

namespace {

btVector3 toBt(const Vec3& v) { return {v.x(), v.y(), v.z()}; }
Vec3 fromBt(const btVector3& v) { return {v.x(), v.y(), v.z()}; }

btTransform toBt(const AffineMatrix4x4& m)
{
    // Bullet multiplies column vectors: its basis is the transpose of our rotation block.
    btMatrix3x3 basis(m(0, 0), m(1, 0), m(2, 0), m(0, 1), m(1, 1), m(2, 1), m(0, 2), m(1, 2), m(2, 2));
    return btTransform(basis, btVector3(m(3, 0), m(3, 1), m(3, 2)));
}

bool positive(double v) { return v > 0 && std::isfinite(v); }

// Collision margin of convex shapes: Bullet's default, smaller for small shapes.
double marginFor(double smallestSize) { return std::min(0.04, 0.1 * smallestSize); }

// One collision object per geometry, with the Bullet shapes and mesh data it needs.
struct Entry {
    ~Entry()
    {
        object.reset();
        while (!shapes.empty())
            shapes.pop_back();  // compounds were made after their children
    }

    kyn::ref_ptr<Geometry> geometry;
    RigidBody* body = nullptr;
    int cluster = -1;  // bodies joined by merged bodies share one; −1 without a body
    unsigned revision = 0;
    std::vector<std::vector<double>> vertexData;
    std::vector<std::vector<int>> indexData;
    std::vector<std::unique_ptr<btTriangleIndexVertexArray>> meshes;
    std::vector<std::unique_ptr<btCollisionShape>> shapes;
    std::unique_ptr<btCollisionObject> object;
    // In Bullet's world only while the geometry can collide: others cost the broadphase.
    bool inWorld = false;

    btCollisionShape* own(std::unique_ptr<btCollisionShape> shape)
    {
        shapes.push_back(std::move(shape));
        return shapes.back().get();
    }
};

btCollisionShape* makeShape(const kynCollide::Shape& shape, Entry& entry);

btCollisionShape* makeMesh(const kynCollide::Trimesh& mesh, Entry& entry)
{
    const auto& vertices = mesh.getVertices();
    const auto& indices = mesh.getIndices();
    std::vector<int> kept;
    for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
        const Vec3 &a = vertices[indices[t]], &b = vertices[indices[t + 1]], &c = vertices[indices[t + 2]];
        if ((b - a).cross(c - a).length2() > 0)  // degenerate triangles give no contacts
            kept.insert(kept.end(), {int(indices[t]), int(indices[t + 1]), int(indices[t + 2])});
    }
    if (kept.empty())
        return nullptr;
    std::vector<double> data;
    for (const Vec3& v : vertices)
        data.insert(data.end(), {v.x(), v.y(), v.z()});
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
    auto* shape = entry.own(std::make_unique<btBvhTriangleMeshShape>(array.get(), true));
    entry.meshes.push_back(std::move(array));
    return shape;
}

// Bullet centres a height field on the middle of its height range: a compound puts it back.
btCollisionShape* makeHeightField(const kynCollide::HeightField& field, Entry& entry)
{
    const auto& heights = field.getHeights();
    std::size_t nx = field.getNumPointsX(), ny = field.getNumPointsY();
    if (nx < 2 || ny < 2 || !positive(field.getElementSize()) ||
        !std::all_of(heights.begin(), heights.end(), [](double v) { return std::isfinite(v); }))
        return nullptr;
    auto [low, high] = std::minmax_element(heights.begin(), heights.end());
    double lowest = *low, highest = std::max(*high, lowest + 1e-6);
    entry.vertexData.push_back(heights);
    auto shape = std::make_unique<btHeightfieldTerrainShape>(int(nx), int(ny), entry.vertexData.back().data(), lowest,
                                                             highest, 2, false);
    shape->setLocalScaling(btVector3(field.getElementSize(), field.getElementSize(), 1));
    btCollisionShape* own = entry.own(std::move(shape));
    auto compound = std::make_unique<btCompoundShape>();
    compound->addChildShape(btTransform(btMatrix3x3::getIdentity(), btVector3(0, 0, (lowest + highest) / 2)), own);
    return entry.own(std::move(compound));
}

btCollisionShape* makeCompound(const std::vector<kyn::ref_ptr<kynCollide::Shape>>& children, Entry& entry)
{
    auto compound = std::make_unique<btCompoundShape>();
    for (const auto& child : children)
        if (btCollisionShape* s = makeShape(*child, entry))
            compound->addChildShape(toBt(child->getLocalTransform()), s);
    if (compound->getNumChildShapes() == 0)
        return nullptr;
    return entry.own(std::move(compound));
}

btCollisionShape* makeShape(const kynCollide::Shape& shape, Entry& entry)
{
    using namespace kynCollide;
    switch (shape.getType()) {
    case Shape::BOX: {
        Vec3 h = static_cast<const Box&>(shape).getHalfExtents();
        if (!positive(h.x()) || !positive(h.y()) || !positive(h.z()))
            return nullptr;
        auto box = std::make_unique<btBoxShape>(toBt(h));
        box->setMargin(marginFor(std::min({h.x(), h.y(), h.z()})));
        return entry.own(std::move(box));
    }
    case Shape::SPHERE: {
        double r = static_cast<const Sphere&>(shape).getRadius();
        return positive(r) ? entry.own(std::make_unique<btSphereShape>(r)) : nullptr;
    }
    case Shape::CYLINDER: {
        const auto& c = static_cast<const Cylinder&>(shape);
        if (!positive(c.getRadius()) || !positive(c.getHeight()))
            return nullptr;
        auto cylinder = std::make_unique<btCylinderShape>(btVector3(c.getRadius(), c.getHeight() / 2, c.getRadius()));
        cylinder->setMargin(marginFor(std::min(c.getRadius(), c.getHeight() / 2)));
        return entry.own(std::move(cylinder));
    }
    case Shape::CAPSULE: {
        const auto& c = static_cast<const Capsule&>(shape);
        if (!positive(c.getRadius()) || !(c.getHeight() >= 0) || !std::isfinite(c.getHeight()))
            return nullptr;
        return entry.own(std::make_unique<btCapsuleShape>(c.getRadius(), c.getHeight()));
    }
    case Shape::CONVEX: {
        const auto& vertices = static_cast<const Convex&>(shape).getVertices();
        if (vertices.size() < 4)
            return nullptr;
        auto hull = std::make_unique<btConvexHullShape>();
        for (const Vec3& v : vertices)
            hull->addPoint(toBt(v), false);
        hull->recalcLocalAabb();
        hull->setMargin(0.001);
        return entry.own(std::move(hull));
    }
    case Shape::TRIMESH:
        return makeMesh(static_cast<const Trimesh&>(shape), entry);
    case Shape::HEIGHT_FIELD:
        return makeHeightField(static_cast<const HeightField&>(shape), entry);
    case Shape::CONTAINER:
        return makeCompound(static_cast<const Container&>(shape).getShapes(), entry);
    default:
        return nullptr;
    }
}

btCollisionShape* makeRoot(const Geometry& geometry, Entry& entry)
{
    const auto& shapes = geometry.getShapes();
    if (shapes.size() == 1 && shapes.front()->getLocalTransform().isIdentity())
        return makeShape(*shapes.front(), entry);
    return makeCompound(shapes, entry);
}

bool moves(const RigidBody* body) { return body && body->getMotionControl() == RigidBody::DYNAMICS; }

thread_local const kynCollide::Space* currentSpace = nullptr;
// Pairs of a body and a geometry that never touch: shovels and the terrains they dig.
using Unpaired = std::set<std::pair<const RigidBody*, const Geometry*>>;
thread_local const Unpaired* currentUnpaired = nullptr;

bool pairCollides(const Entry& a, const Entry& b)
{
    if (a.cluster >= 0 && a.cluster == b.cluster)
        return false;  // parts of one merged body
    if (!moves(a.geometry->getRigidBody()) && !moves(b.geometry->getRigidBody()))
        return false;
    if (currentUnpaired && (currentUnpaired->count({a.geometry->getRigidBody(), b.geometry.get()}) ||
                            currentUnpaired->count({b.geometry->getRigidBody(), a.geometry.get()})))
        return false;
    return currentSpace && currentSpace->canCollide(*a.geometry, *b.geometry);
}

// Pairs that can never touch (parts of one body, or two geometries without a body) do not
// enter the pair cache at all.
struct OverlapFilter : btOverlapFilterCallback {
    bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override
    {
        const auto* a = static_cast<const Entry*>(static_cast<btCollisionObject*>(p0->m_clientObject)->getUserPointer());
        const auto* b = static_cast<const Entry*>(static_cast<btCollisionObject*>(p1->m_clientObject)->getUserPointer());
        return a->body != b->body;
    }
};

// Pairs switched off now (filters, sensors, motion control) are not tested, and lose the
// contacts they had.
void nearCallback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher, const btDispatcherInfo& info)
{
    const auto* a = static_cast<const Entry*>(static_cast<btCollisionObject*>(pair.m_pProxy0->m_clientObject)->getUserPointer());
    const auto* b = static_cast<const Entry*>(static_cast<btCollisionObject*>(pair.m_pProxy1->m_clientObject)->getUserPointer());
    if (pairCollides(*a, *b)) {
        btCollisionDispatcher::defaultNearCallback(pair, dispatcher, info);
        return;
    }
    if (pair.m_algorithm) {
        btManifoldArray manifolds;
        pair.m_algorithm->getAllContactManifolds(manifolds);
        for (int i = 0; i < manifolds.size(); ++i)
            manifolds[i]->clearManifold();
    }
}

enum class Friction { Cone, OrientedCone, Box, ScaleBox, OrientedScaleBox };

struct ContactRow {
    int a, b;
    const btPersistentManifold* manifold = nullptr;
    Direction n, t1, t2;
    double target = 0, sigma = 0, lower = 0;
    double normalMass = 0;  // 1 / (k + sigma)
    double pn = 0, p1 = 0, p2 = 0;
    double mu1 = 0, mu2 = 0, previousNormal = 0;
    Friction friction = Friction::Cone;
    btManifoldPoint* point = nullptr;
};

// The contact parameters the dynamics uses for one contact material, unusable values replaced.
struct ContactParameters {
    bool noForce = false;
    double compliance = 0;  // per contact point, before the contact-area factor
    double relaxation = 0;
    bool contactArea = false;
    double restitution = 0;
    double adhesion = 0, overlap = 0;
    double mu1 = 0, mu2 = 0;
    Friction friction = Friction::Cone;
    const kyn::Frame* reference = nullptr;
    Vec3 primary;
};

// One row of a joint or controller: impulse p within [lower, upper] such that the row velocity
// plus sigma·p meets the target.
struct JointRow {
    int a, b;
    bool angular = false;  // a rotation row: no linear parts
    Direction dir;
    double target = 0, sigma = 0, lower = 0, upper = 0, mass = 0, p = 0;
    kyn::ElementaryConstraint::Row* source = nullptr;
};

// Mass, centre of mass and world inertia of a dynamic body.
struct Inertial {
    double mass = 1;
    Vec3 cm, cmOffset;
    Matrix3x3 tensor, inverse;  // world, column vectors
};

Vec3 anyPerpendicular(const Vec3& n)
{
    Vec3 t = n.cross(std::abs(n.x()) < 0.9 ? Vec3::X_AXIS() : Vec3::Y_AXIS());
    return t.normal();
}

}  // namespace

struct Simulation::Dynamics::World {
    World()
    {
        dispatcher.setNearCallback(nearCallback);
        broadphase.getOverlappingPairCache()->setOverlapFilterCallback(&filter);
    }
    ~World()
    {
        for (auto& e : entries)
            if (e->inWorld)
                world.removeCollisionObject(e->object.get());
    }

    void gather(Simulation& simulation);
    void refresh(Entry& entry);
    ContactParameters parameters(const kyn::ContactMaterial& cm, double h);
    void warnOnce(const void* object, const std::string& text);
    // The solver index of a body: the world's for null, −1 for a body not simulated.
    int solverIndex(const RigidBody* body, int worldIndex) const
    {
        if (!body)
            return worldIndex;
        auto it = bodyIndex.find(body);
        return it == bodyIndex.end() ? -1 : it->second;
    }
    void addJointRows(const kyn::Constraint& constraint, double h, int worldIndex);
    // A row kept between two bounds, given the distances below − lower and below − upper.
    void addBounded(const JointRow& row, kyn::ElementaryConstraint::Row& source, const kyn::Constraint& owner, double h,
                    double below, double above, double lower, double upper);
    void addRow(JointRow row, kyn::ElementaryConstraint::Row& source, const kyn::Constraint& owner, double h, Goal goal,
                double value, double lower, double upper);

    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btCollisionWorld world{&dispatcher, &broadphase, &config};
    OverlapFilter filter;
    std::vector<std::unique_ptr<Entry>> entries;
    // Held weakly: a body or observer frame taken out of the simulation dies when its last user
    // lets go. Taking it out changes the structure revision, so the next step gathers again.
    std::vector<kyn::observer_ptr<RigidBody>> bodies;
    // Solver body of each simulated body: bodies of one merged body share one.
    std::unordered_map<const RigidBody*, int> bodyIndex;
    std::vector<int> slotOf;  // by index in bodies
    int solverCount = 0;
    // Dynamic bodies of merged bodies that move as one solver body. The first member is the
    // root; each member keeps its placement in the root's frame.
    struct Group {
        std::vector<int> members;
        std::vector<AffineMatrix4x4> local;
    };
    std::vector<Group> groups;
    std::vector<int> groupOf;  // by index in bodies, −1 outside groups
    // Each edge's second body in its first body's frame, taken when it first steps.
    std::map<const kyn::EdgeInteraction*, AffineMatrix4x4> edgePlacements;
    // Motion controls of merged bodies' members when gathered: a change regroups them.
    std::vector<std::pair<kyn::observer_ptr<RigidBody>, RigidBody::MotionControl>> mergedControls;
    bool mergedControlsChanged() const
    {
        for (const auto& [body, control] : mergedControls)
            if (!body || body->getMotionControl() != control)
                return true;
        return false;
    }
    void placeMembers();
    std::vector<kyn::observer_ptr<kyn::ObserverFrame>> observers;
    std::vector<kyn::observer_ptr<kyn::Constraint>> constraints;
    std::vector<JointRow> jointRows;
    // Motors holding a position: switched off, they let it go.
    std::unordered_set<const kyn::ElementaryConstraint*> holdingMotors;
    kyn::solver::PowerLineSolver powerLine;
    std::vector<kyn::observer_ptr<kynModel::SuctionGripper>> grippers;
    void measureSuctionCups();
    std::vector<kyn::observer_ptr<kynTerrain::Terrain>> terrains;
    Unpaired unpaired;
    void digTerrains();
    double h = 0;
    // The welds that hold merged bodies to bodies that do not move dynamically, by edge.
    std::map<const kyn::EdgeInteraction*, kyn::ref_ptr<kyn::LockJoint>> welds;
    std::uint64_t revision = 0;
    const kynCollide::Space* space = nullptr;
    std::unordered_set<const void*> warned;
    // Contact materials of pairs that the material manager has none for.
    std::map<std::pair<const kyn::Material*, const kyn::Material*>, kyn::ref_ptr<kyn::ContactMaterial>> implicit;
    std::vector<SolverBody> solverBodies;
    std::vector<ContactRow> rows;
    std::vector<Inertial> groupParts;  // the members' mass properties of this step, in group order
    // The normal impulse of each manifold in the last step. Points of a sliding contact are
    // often new each step, so box friction takes its bound from the manifold's total.
    std::unordered_map<const btPersistentManifold*, double> lastNormal;
};

void Simulation::Dynamics::World::warnOnce(const void* object, const std::string& text)
{
    if (warned.insert(object).second)
        spdlog::warn("{}", text);
}

void Simulation::Dynamics::World::gather(Simulation& simulation)
{
    std::vector<kyn::ref_ptr<Geometry>> geometries;
    std::unordered_set<const void*> seen;
    bodies.clear();
    observers.clear();
    constraints.clear();
    grippers.clear();
    std::vector<const kyn::EdgeInteraction*> edges;
    std::vector<kynPowerLine::PowerLine*> lines;
    std::vector<const kynVehicle::Track*> tracks;
    std::vector<kynDriveTrain::VelocityConstraint*> velocityConstraints;
    auto addConstraint = [&](kyn::Constraint* c) {
        if (!seen.insert(c).second)
            return;
        if (auto* velocity = dynamic_cast<kynDriveTrain::VelocityConstraint*>(c))
            velocityConstraints.push_back(velocity);  // a row of the power line
        else
            constraints.push_back(c);
    };
    auto addBody = [&](RigidBody* body) {
        if (!seen.insert(body).second)
            return;
        bodies.push_back(body);
        for (const auto& g : body->getGeometries())
            if (seen.insert(g.get()).second)
                geometries.push_back(g);
    };
    auto addGeometry = [&](Geometry* g) {
        if (seen.insert(g).second)
            geometries.push_back(g);
    };
    auto walk = [&](auto& self, const Assembly& assembly) -> void {
        if (!seen.insert(&assembly).second)
            return;
        if (auto* line = dynamic_cast<const kynPowerLine::PowerLine*>(&assembly))
            lines.push_back(const_cast<kynPowerLine::PowerLine*>(line));
        if (auto* gripper = dynamic_cast<const kynModel::SuctionGripper*>(&assembly))
            grippers.push_back(const_cast<kynModel::SuctionGripper*>(gripper));
        if (auto* track = dynamic_cast<const kynVehicle::Track*>(&assembly))
            tracks.push_back(track);
        for (const auto& b : assembly.getRigidBodies())
            addBody(b.get());
        for (const auto& g : assembly.getGeometries())
            addGeometry(g.get());
        for (const auto& o : assembly.getObserverFrames())
            if (seen.insert(o.get()).second)
                observers.push_back(o.get());
        for (const auto& c : assembly.getConstraints())
            addConstraint(c.get());
        for (const auto& m : assembly.getMergedBodies())
            for (const auto& edge : m->getEdgeInteractions())
                edges.push_back(edge.get());
        for (const auto& sub : assembly.getAssemblies())
            self(self, *sub);
    };
    for (const auto& a : simulation.getAssemblies())
        walk(walk, *a);
    for (const auto& b : simulation.getRigidBodies())
        addBody(b.get());
    for (const auto& g : simulation.getGeometries())
        addGeometry(g.get());
    for (const auto& c : simulation.getConstraints())
        addConstraint(c.get());
    terrains.clear();
    unpaired.clear();
    // Neighbouring track nodes do not collide.
    for (const kynVehicle::Track* track : tracks) {
        const auto& nodes = track->nodes();
        for (std::size_t i = 0; nodes.size() > 1 && i < nodes.size(); ++i) {
            RigidBody* a = nodes[i]->getRigidBody();
            RigidBody* b = nodes[(i + 1) % nodes.size()]->getRigidBody();
            for (const auto& g : b->getGeometries())
                unpaired.insert({a, g.get()});
        }
    }
    for (const auto& t : simulation.getTerrains()) {
        terrains.push_back(t.get());
        addGeometry(t->getGeometry());
        for (const auto& shovel : t->getShovels())
            unpaired.insert({shovel->getRigidBody(), t->getGeometry()});
    }

    powerLine.gather(lines, velocityConstraints);

    std::unordered_map<const RigidBody*, int> position;
    for (std::size_t i = 0; i < bodies.size(); ++i)
        position[bodies[i].get()] = int(i);

    // Merged bodies: every edge joins its bodies' collision clusters; edges between two
    // dynamic bodies make them one solver body, the others are rigid welds.
    const int n = int(bodies.size());
    std::vector<int> cluster(n);
    for (int i = 0; i < n; ++i)
        cluster[i] = i;
    auto root = [&](int i) {
        while (cluster[i] != i)
            i = cluster[i] = cluster[cluster[i]];
        return i;
    };
    struct Link {
        int other;
        AffineMatrix4x4 placement;  // the other body in this one's frame
    };
    std::vector<std::vector<Link>> links(n);
    std::map<const kyn::EdgeInteraction*, AffineMatrix4x4> placements;
    std::map<const kyn::EdgeInteraction*, kyn::ref_ptr<kyn::LockJoint>> kept;
    mergedControls.clear();
    for (const kyn::EdgeInteraction* edge : edges) {
        RigidBody *b1 = edge->getRigidBody(0), *b2 = edge->getRigidBody(1);
        auto i1 = position.find(b1), i2 = position.find(b2);
        if (!b1 || !b2 || b1 == b2 || i1 == position.end() || i2 == position.end())
            continue;
        auto found = edgePlacements.find(edge);
        const AffineMatrix4x4 placement = found != edgePlacements.end()
                                              ? found->second
                                              : b2->getFrame()->getMatrix() * b1->getFrame()->getMatrix().inverse();
        placements[edge] = placement;
        cluster[root(i1->second)] = root(i2->second);
        mergedControls.emplace_back(b1, b1->getMotionControl());
        mergedControls.emplace_back(b2, b2->getMotionControl());
        if (moves(b1) && moves(b2)) {
            links[i1->second].push_back({i2->second, placement});
            links[i2->second].push_back({i1->second, placement.inverse()});
            continue;
        }
        auto weld = welds.find(edge);
        if (weld != welds.end()) {
            kept[edge] = weld->second;
        } else {
            auto* frame = new kyn::Frame;
            frame->setLocalMatrix(placement);
            kept[edge] = new kyn::LockJoint(b1, frame, b2, nullptr);
            kept[edge]->setCompliance(0);
        }
        constraints.push_back(kept[edge].get());
    }
    welds = std::move(kept);
    edgePlacements = std::move(placements);

    // Groups grow from their first body over the dynamic edges; the rest of the bodies get a
    // solver body each, in order.
    groups.clear();
    groupOf.assign(n, -1);
    for (int i = 0; i < n; ++i) {
        if (links[i].empty() || groupOf[i] >= 0)
            continue;
        Group group;
        group.members.push_back(i);
        group.local.push_back(AffineMatrix4x4());
        groupOf[i] = int(groups.size());
        for (std::size_t k = 0; k < group.members.size(); ++k)
            for (const Link& link : links[group.members[k]])
                if (groupOf[link.other] < 0) {
                    groupOf[link.other] = int(groups.size());
                    group.members.push_back(link.other);
                    group.local.push_back(link.placement * group.local[k]);
                }
        groups.push_back(std::move(group));
    }
    slotOf.assign(n, 0);
    solverCount = 0;
    bodyIndex.clear();
    for (int i = 0; i < n; ++i) {
        slotOf[i] = groupOf[i] >= 0 && groups[groupOf[i]].members.front() != i ? slotOf[groups[groupOf[i]].members.front()]
                                                                               : solverCount++;
        bodyIndex[bodies[i].get()] = slotOf[i];
    }

    std::unordered_map<const Geometry*, std::unique_ptr<Entry>> old;
    for (auto& e : entries)
        old[e->geometry.get()] = std::move(e);
    entries.clear();
    for (const auto& g : geometries) {
        auto found = old.find(g.get());
        if (found != old.end()) {
            entries.push_back(std::move(found->second));
            old.erase(found);
        } else {
            auto e = std::make_unique<Entry>();
            e->geometry = g;
            e->revision = g->getRevision() + 1;  // forces the first build
            entries.push_back(std::move(e));
        }
        auto at = position.find(g->getRigidBody());
        entries.back()->cluster = at == position.end() ? -1 : root(at->second);
    }
    for (auto& [g, e] : old)
        if (e->inWorld)
            world.removeCollisionObject(e->object.get());
}

void Simulation::Dynamics::World::refresh(Entry& e)
{
    const Geometry& g = *e.geometry;
    if (e.body == g.getRigidBody() && e.revision == g.getRevision())
        return;
    if (e.inWorld)
        world.removeCollisionObject(e.object.get());
    e.inWorld = false;
    e.object.reset();
    e.shapes.clear();
    e.meshes.clear();
    e.vertexData.clear();
    e.indexData.clear();
    e.body = g.getRigidBody();
    e.revision = g.getRevision();
    btCollisionShape* root = makeRoot(g, e);
    if (!root)
        return;
    e.object = std::make_unique<btCollisionObject>();
    e.object->setCollisionShape(root);
    e.object->setUserPointer(&e);
    e.object->setActivationState(DISABLE_DEACTIVATION);
}

ContactParameters Simulation::Dynamics::World::parameters(const kyn::ContactMaterial& cm, double h)
{
    ContactParameters p;
    double e = cm.getYoungsModulus();
    if (e == 0) {
        p.noForce = true;
    } else if (std::isnan(e) || e < 0) {
        warnOnce(&cm, "Contact material " + cm.getUuid().str() + " has an unusable Young's modulus; its contacts are rigid");
        p.compliance = 0;
    } else {
        p.compliance = 1 / e;
    }
    // Relaxation times shorter than two steps make the contact unstable.
    double floor = 2 * h, d = cm.getDamping();
    if (!(d >= floor) || !std::isfinite(d)) {
        if (!(d >= 0) || !std::isfinite(d))
            warnOnce(&cm, "Contact material " + cm.getUuid().str() + " has an unusable damping; " + std::to_string(floor) + " s is used");
        d = floor;
    }
    p.relaxation = d;
    p.contactArea = cm.getUseContactAreaApproach();
    auto sound = [](double v) { return v >= 0 && !std::isnan(v) ? v : 0.0; };
    p.restitution = sound(cm.getRestitution());
    p.adhesion = std::isfinite(cm.getAdhesion()) ? sound(cm.getAdhesion()) : 0.0;
    p.overlap = std::isfinite(cm.getAdhesiveOverlap()) ? sound(cm.getAdhesiveOverlap()) : 0.0;
    p.mu1 = sound(cm.getFrictionCoefficient(0));
    p.mu2 = p.mu1;
    const kyn::FrictionModel* model = cm.getFrictionModel();
    if (dynamic_cast<const kyn::OrientedScaleBoxFrictionModel*>(model))
        p.friction = Friction::OrientedScaleBox;
    else if (dynamic_cast<const kyn::ScaleBoxFrictionModel*>(model))
        p.friction = Friction::ScaleBox;
    else if (dynamic_cast<const kyn::BoxFrictionModel*>(model))
        p.friction = Friction::Box;
    else if (dynamic_cast<const kyn::OrientedIterativeProjectedConeFrictionModel*>(model))
        p.friction = Friction::OrientedCone;
    if (auto* oriented = dynamic_cast<const kyn::FrictionOrientation*>(model)) {
        p.reference = oriented->getReferenceFrame();
        p.primary = oriented->getPrimaryDirection();
        p.mu2 = sound(cm.getFrictionCoefficient(1));
    }
    return p;
}

namespace {

// A rotation vector (world) that turns frame 2 onto frame 1.
Vec3 rotationError(const Quat& q1, const Quat& q2)
{
    Quat q = q2.conj() * q1;
    if (q.w() < 0)
        q = Quat(-q.x(), -q.y(), -q.z(), -q.w());
    Vec3 axis(q.x(), q.y(), q.z());
    double s = axis.length();
    if (s < 1e-12)
        return axis * 2;
    return axis * (2 * std::atan2(s, q.w()) / s);
}

const double infinity = std::numeric_limits<double>::infinity();

}  // namespace

void Simulation::Dynamics::World::addRow(JointRow row, kyn::ElementaryConstraint::Row& source, const kyn::Constraint& owner,
                                         double h, Goal goal, double value, double lower, double upper)
{
    const double start = std::isfinite(source.force) ? source.force * h : 0.0;  // warm start
    source.force = 0;
    if (row.dir.k <= 0 || !std::isfinite(value))
        return;
    kyn::solver::RowTerms terms = kyn::solver::rowTerms(goal, value, source.compliance, source.damping, h);
    if (terms.free)
        return;  // an infinitely soft row carries no force
    if (terms.badCompliance)
        warnOnce(&owner, "A row of constraint '" + owner.getName().str() + "' has an unusable compliance; it is rigid");
    if (terms.badDamping)
        warnOnce(owner.getAttachmentPair(), "A row of constraint '" + owner.getName().str() + "' has an unusable damping; " +
                                      std::to_string(2 * h) + " s is used");
    row.sigma = terms.sigma;
    row.target = terms.target;
    row.lower = (std::isnan(lower) ? -infinity : lower) * h;
    row.upper = (std::isnan(upper) ? infinity : upper) * h;
    row.mass = 1 / (row.dir.k + row.sigma);
    row.source = &source;
    row.p = std::max(row.lower, std::min(row.upper, start));
    jointRows.push_back(row);
}

void Simulation::Dynamics::World::addBounded(const JointRow& row, kyn::ElementaryConstraint::Row& source,
                                             const kyn::Constraint& owner, double h, double below, double above,
                                             double lower, double upper)
{
    // Only the nearer bound acts, pushing inwards: a gap it may close, else a spring back.
    lower = std::isnan(lower) ? -infinity : lower;
    upper = std::isnan(upper) ? infinity : upper;
    if (!std::isnan(below) && std::isfinite(below) && (!std::isfinite(above) || std::abs(below) <= std::abs(above)))
        addRow(row, source, owner, h, below > 0 ? Goal::Gap : Goal::Position, below, std::max(0.0, lower), std::max(0.0, upper));
    else if (std::isfinite(above))
        addRow(row, source, owner, h, above < 0 ? Goal::Gap : Goal::Position, above, std::min(0.0, lower), std::min(0.0, upper));
    else
        source.force = 0;
}

void Simulation::Dynamics::World::addJointRows(const kyn::Constraint& joint, double h, int worldIndex)
{
    auto clearForces = [](kyn::ElementaryConstraint& e) {
        for (int r = 0; r < e.getNumRows(); ++r)
            e.row(r)->force = 0;
    };
    auto indexOf = [&](const RigidBody* body) { return solverIndex(body, worldIndex); };
    bool active = joint.getEnable() && joint.isValid();
    int ia = indexOf(joint.getBodyAt(0)), ib = indexOf(joint.getBodyAt(1));
    if (ia < 0 || ib < 0 || ia == ib)
        active = false;  // a body not simulated, or both sides parts of one merged body
    if (!active) {
        for (int i = 0; i < joint.getNumElementaryConstraints(); ++i)
            clearForces(*joint.getElementaryConstraint(i));
        for (int i = 0; i < joint.getNumSecondaryConstraints(); ++i)
            clearForces(*joint.getSecondaryConstraint(i));
        return;
    }
    const kyn::AttachmentPair& pair = *joint.getAttachmentPair();
    AffineMatrix4x4 m1 = pair.getAttachment(0)->getFrame()->getMatrix();
    AffineMatrix4x4 m2 = pair.getAttachment(1)->getFrame()->getMatrix();
    const Vec3 p1 = m1.getTranslate(), p2 = m2.getTranslate();
    const Vec3 axes[3] = {m2.transform3x3(Vec3::X_AXIS()), m2.transform3x3(Vec3::Y_AXIS()), m2.transform3x3(Vec3::Z_AXIS())};
    const SolverBody &a = solverBodies[ia], &b = solverBodies[ib];
    // Both sides act at the first attachment point, so the joint exerts no net torque.
    const Vec3 ra = ia == worldIndex ? Vec3() : p1 - a.cm;
    const Vec3 rb = ib == worldIndex ? Vec3() : p1 - b.cm;

    const auto& rowAxes = joint.getRowAxes();
    bool holdsTwist = false;
    for (const auto& r : rowAxes)
        holdsTwist = holdsTwist || (r.rotational && r.axis == 2);
    // Joints free about the main axis hold only its direction, so the twist does not leak in.
    const Vec3 phi = holdsTwist ? rotationError(m1.getRotate(), m2.getRotate())
                                : axes[2].cross(m1.transform3x3(Vec3::Z_AXIS()));

    // The joint's normal force of the last step: its translational rows across the main axis.
    double normal2 = 0;
    int index = 0;
    for (int e = 0; e < joint.getNumElementaryConstraints(); ++e) {
        kyn::ElementaryConstraint& elementary = *joint.getElementaryConstraint(e);
        for (int r = 0; r < elementary.getNumRows(); ++r, ++index)
            if (!rowAxes[index].rotational && rowAxes[index].axis != 2 && std::isfinite(elementary.row(r)->force))
                normal2 += elementary.row(r)->force * elementary.row(r)->force;
    }
    const double normal = std::sqrt(normal2);

    JointRow row;
    row.a = ia;
    row.b = ib;
    index = 0;
    for (int e = 0; e < joint.getNumElementaryConstraints(); ++e) {
        kyn::ElementaryConstraint& elementary = *joint.getElementaryConstraint(e);
        if (!elementary.getEnable()) {
            clearForces(elementary);
            index += elementary.getNumRows();
            continue;
        }
        for (int r = 0; r < elementary.getNumRows(); ++r, ++index) {
            const auto& spec = rowAxes[index];
            const Vec3& u = axes[spec.axis];
            double error;
            if (spec.rotational) {
                row.dir.setupAngular(u, a, b);
                row.angular = true;
                error = phi.dot(u);
            } else {
                row.dir.setup(u, a, b, ra, rb);
                row.angular = false;
                error = (p1 - p2).dot(u);
            }
            kyn::ElementaryConstraint::Row& source = *elementary.row(r);
            double slack = spec.rotational ? joint.getSlackAngle() : joint.getSlackDistance(spec.axis);
            if (slack > 0)
                addBounded(row, source, joint, h, error + slack, error - slack, source.lower, source.upper);
            else
                addRow(row, source, joint, h, Goal::Position, error, source.lower, source.upper);
        }
    }


    for (int i = 0; i < joint.getNumSecondaryConstraints(); ++i) {
        kyn::ElementaryConstraint* secondary = joint.getSecondaryConstraint(i);
        // Most controllers are switched off: they cost no type test.
        auto* controller = secondary->getEnable() ? dynamic_cast<kyn::BasicControllerConstraint*>(secondary) : nullptr;
        if (!controller || !controller->getData().getAngle() || controller->getData().getAttachmentPair() != &pair) {
            clearForces(*secondary);
            if (holdingMotors.erase(secondary))
                static_cast<kyn::TargetSpeedController*>(secondary)->holding = false;
            continue;
        }
        const kyn::Angle& angle = *controller->getData().getAngle();
        row.angular = angle.getType() == kyn::Angle::ROTATIONAL;
        if (row.angular)
            row.dir.setupAngular(axes[2], a, b);
        else
            row.dir.setup(axes[2], a, b, ra, rb);
        kyn::ElementaryConstraint::Row& source = *controller->row(0);
        const double lo = source.lower, hi = source.upper;
        if (auto* motor = dynamic_cast<kyn::TargetSpeedController*>(controller)) {
            if (motor->getSpeed() == 0 && motor->getLockedAtZeroSpeed()) {
                if (!motor->holding) {
                    motor->holding = true;
                    motor->heldAt = angle.getValue();
                }
                holdingMotors.insert(motor);
                addRow(row, source, joint, h, Goal::Position, angle.getValue() - motor->heldAt, lo, hi);
            } else {
                motor->holding = false;
                holdingMotors.erase(motor);
                addRow(row, source, joint, h, Goal::Velocity, motor->getSpeed(), lo, hi);
            }
        } else if (auto* range = dynamic_cast<kyn::RangeController*>(controller)) {
            double value = angle.getValue();
            addBounded(row, source, joint, h, value - range->getRange().lower(), value - range->getRange().upper(), lo, hi);
        } else if (auto* lock = dynamic_cast<kyn::LockController*>(controller)) {
            addRow(row, source, joint, h, Goal::Position, angle.getValue() - lock->getPosition(), lo, hi);
        } else if (auto* friction = dynamic_cast<kyn::FrictionController*>(controller)) {
            double mu = friction->getFrictionCoefficient();
            double limit = mu > 0 && std::isfinite(mu) ? mu * normal : 0.0;
            const auto& minimum = friction->getMinimumStaticFrictionForceRange();
            double fl = std::isnan(minimum.lower()) ? 0.0 : std::min(0.0, minimum.lower());
            double fu = std::isnan(minimum.upper()) ? 0.0 : std::max(0.0, minimum.upper());
            addRow(row, source, joint, h, Goal::Velocity, 0.0, std::min(-limit, fl), std::max(limit, fu));
        } else {
            source.force = 0;
        }
    }
}

// Members of a group sit in their held placement on the root, wherever they were moved to.
void Simulation::Dynamics::World::placeMembers()
{
    for (const Group& group : groups) {
        const AffineMatrix4x4 root = bodies[group.members.front()]->getFrame()->getMatrix();
        for (std::size_t k = 1; k < group.members.size(); ++k)
            bodies[group.members[k]]->getFrame()->setMatrix(group.local[k] * root);
    }
}

Simulation::Dynamics::Dynamics() : world_(std::make_unique<World>()) {}
Simulation::Dynamics::~Dynamics() = default;

bool Simulation::Dynamics::prepare(Simulation& simulation, double h)
{
    World& w = *world_;
    if (!positive(h)) {
        w.warnOnce(&simulation, "The time step " + std::to_string(h) + " cannot be used; the simulation does not step");
        return false;
    }
    w.space = simulation.getSpace();
    w.h = h;
    if (w.revision != Assembly::getStructureRevision() || w.mergedControlsChanged()) {
        w.gather(simulation);
        w.revision = Assembly::getStructureRevision();
    }
    w.placeMembers();
    for (auto& e : w.entries) {
        w.refresh(*e);
        // A switched-off geometry finds no pairs and no rays hit it: it leaves the broadphase.
        const Geometry& g = *e->geometry;
        const bool collides = e->object && g.getEnable() && g.getEnableCollisions();
        if (collides)
            e->object->setWorldTransform(toBt(g.getFrame()->getMatrix()));
        if (collides != e->inWorld) {
            if (collides)
                w.world.addCollisionObject(e->object.get());
            else
                w.world.removeCollisionObject(e->object.get());
            e->inWorld = collides;
        }
    }
    return true;
}

void Simulation::Dynamics::collide()
{
    currentSpace = world_->space;
    currentUnpaired = &world_->unpaired;
    world_->world.performDiscreteCollisionDetection();
    currentSpace = nullptr;
    currentUnpaired = nullptr;
    world_->measureSuctionCups();
    world_->digTerrains();
}

namespace {

// The nearest hit of a ray on a geometry that can touch, skipping one body's own geometries.
struct LipRay : btCollisionWorld::ClosestRayResultCallback {
    LipRay(const btVector3& from, const btVector3& to, const RigidBody* skip)
        : btCollisionWorld::ClosestRayResultCallback(from, to), skip(skip)
    {
    }
    bool needsCollision(btBroadphaseProxy* proxy) const override
    {
        const auto* e = static_cast<const Entry*>(static_cast<btCollisionObject*>(proxy->m_clientObject)->getUserPointer());
        const Geometry& g = *e->geometry;
        return e->body != skip && g.getEnable() && g.getEnableCollisions() && !g.isSensor();
    }
    const RigidBody* skip;
};

}  // namespace

// Each lip point measures its gap along the lip normal, capped at the seal gap; with the pump on
// the cup pulls the body it touches and its own body together.
void Simulation::Dynamics::World::measureSuctionCups()
{
    for (const auto& g : grippers) {
        kynModel::SuctionGripper* gripper = g.get();
        if (!gripper)
            continue;
        kynModel::VacuumSystem* vacuum = gripper->getVacuumSystem();
        for (const auto& cup : gripper->getSuctionCups()) {
            RigidBody* body = cup->getRigidBody();
            std::vector<Vec3> points = cup->getLipPoints();
            const double seal = cup->getSealGap(), r = cup->getLipRadius();
            if (points.empty() || !positive(seal)) {
                cup->setMeasurement(0, nullptr, 0);
                continue;
            }
            const Vec3 n = cup->getWorldLipNormal();
            const double arc = 2 * std::numbers::pi * r / double(points.size());
            double leakage = 0;
            RigidBody* touched = nullptr;
            bool touchedSomething = false;
            Vec3 centre;
            for (const Vec3& p : points) {
                centre += p / double(points.size());
                // From behind the lip, so that a surface pressed into the lip is found too.
                btVector3 from = toBt(p - n * seal), to = toBt(p + n * seal);
                LipRay ray(from, to, body);
                world.rayTest(from, to, ray);
                double gap = seal;
                if (ray.hasHit()) {
                    gap = std::clamp(ray.m_closestHitFraction * 2 * seal - seal, 0.0, seal);
                    if (!touchedSomething) {
                        touchedSomething = true;
                        touched = static_cast<const Entry*>(ray.m_collisionObject->getUserPointer())->body;
                    }
                }
                leakage += gap * arc;
            }
            double force = 0;
            if (vacuum && vacuum->getEnablePump() && touchedSomething) {
                double sealed = std::max(0.0, 1 - leakage / (2 * std::numbers::pi * r * seal));
                force = vacuum->getEffectiveVacuumLevel() * kynModel::AtmosphericPressure * std::numbers::pi * r * r * sealed;
                const Vec3 pull = n * force;  // on the cup's body, towards the touched surface
                auto push = [&](RigidBody* b, const Vec3& f) {
                    if (b && b->getMotionControl() == RigidBody::DYNAMICS) {
                        b->addForce(f);
                        b->addTorque((centre - b->getCmPosition()).cross(f));
                    }
                };
                push(body, pull);
                push(touched, -pull);
            }
            cup->setMeasurement(leakage, touched, force);
        }
    }
}

// Shovels whose cutting edge moves along its cutting direction below a terrain's surface lower
// the heights under the edge to it and meet a resistance against that motion.
void Simulation::Dynamics::World::digTerrains()
{
    for (const auto& t : terrains) {
        kynTerrain::Terrain* terrain = t.get();
        kynCollide::HeightField* field = terrain ? terrain->getHeightField() : nullptr;
        if (!field)
            continue;
        const double e = field->getElementSize();
        const double floor = field->getLowest();
        const std::size_t nx = field->getNumPointsX(), ny = field->getNumPointsY();
        const AffineMatrix4x4 toTerrain = terrain->getGeometry()->getFrame()->getMatrix().inverse();
        for (const auto& shovel : terrain->getShovels()) {
            shovel->setCurrentResistance(0);
            RigidBody* body = shovel->getRigidBody();
            Vec3 direction = shovel->getCuttingDirection();
            if (!body || !(direction.length() > 0) || !std::isfinite(direction.length()))
                continue;
            const AffineMatrix4x4 placement = body->getFrame()->getMatrix();
            const Vec3 a = shovel->getCuttingEdge().p1() * placement, b = shovel->getCuttingEdge().p2() * placement;
            const Vec3 dir = body->getFrame()->transformVectorToWorld(direction.normal());
            const double length = (b - a).length();
            if (!std::isfinite(length))
                continue;
            // The edge's speed along the cutting direction, at its middle.
            const Vec3 middle = (a + b) * 0.5;
            const Vec3 speed = body->getVelocity() + body->getAngularVelocity().cross(middle - body->getCmPosition());
            if (!(speed.dot(dir) > 1e-9))
                continue;
            // Samples at most half an element apart along the edge.
            const int samples = int(std::min(1000.0, std::ceil(length / (e / 2)))) + 1;
            const double spacing = length / std::max(1, samples - 1);
            double section = 0, removed = 0;
            Vec3 where;
            // The height of the cell under a point, NaN outside the terrain.
            auto cell = [&](const Vec3& q, std::size_t& i, std::size_t& j) {
                double fi = std::round(q.x() / e + (double(nx) - 1) / 2), fj = std::round(q.y() / e + (double(ny) - 1) / 2);
                if (!(fi >= 0 && fi < double(nx) && fj >= 0 && fj < double(ny)))
                    return std::numeric_limits<double>::quiet_NaN();
                i = std::size_t(fi);
                j = std::size_t(fj);
                return field->getHeight(i, j);
            };
            const Vec3 ahead = toTerrain.transform3x3(dir) * e;
            for (int k = 0; k < samples; ++k) {
                Vec3 p = a + (b - a) * (samples > 1 ? double(k) / (samples - 1) : 0.5);
                Vec3 q = p * toTerrain;
                std::size_t i = 0, j = 0, ia = 0, ja = 0;
                double height = cell(q, i, j);
                if (std::isnan(height))
                    continue;
                double cut = std::max(q.z(), floor);
                // The blade meets the soil it is about to enter: the deeper of its cell and the next.
                double front = cell(q + ahead, ia, ja);
                double depth = std::max(height, std::isnan(front) ? height : front) - cut;
                if (depth > 0) {
                    section += depth * spacing;
                    where += p * (depth * spacing);
                }
                if (cut < height) {
                    removed += (height - cut) * e * e;
                    field->setHeight(i, j, cut);
                }
            }
            shovel->setSoilVolume(shovel->getSoilVolume() + removed);
            double pressure = shovel->getCuttingResistance();
            if (!(section > 0) || !positive(pressure))
                continue;
            double force = pressure * section;
            if (body->getMotionControl() == RigidBody::DYNAMICS) {
                // No more than stops the edge within the step.
                double mass = body->getEffectiveMassProperties().mass;
                if (positive(mass) && positive(h))
                    force = std::min(force, mass * speed.dot(dir) / h);
                const Vec3 f = dir * -force;
                body->addForce(f);
                body->addTorque((where / section - body->getCmPosition()).cross(f));
            }
            shovel->setCurrentResistance(force);
        }
    }
}

void Simulation::Dynamics::solveAndIntegrate(Simulation& simulation, double h)
{
    World& w = *world_;
    const Vec3 gravity = simulation.getUniformGravity();
    auto& sb = w.solverBodies;
    sb.assign(w.solverCount + 1, SolverBody());  // the last one stands for the world
    const int worldIndex = w.solverCount;

    // Mass, centre of mass and world inertia of a dynamic body, made usable.
    auto inertial = [&](RigidBody& body, bool withTensor) {
        RigidBody::Effective effective = body.getEffectiveMassProperties();
        AffineMatrix4x4 placement = body.getFrame()->getMatrix();
        Inertial in;
        in.cmOffset = effective.cmOffset;
        in.cm = in.cmOffset * placement;
        in.mass = effective.mass;
        Matrix3x3 tensor = effective.tensor.getMatrix();
        Matrix3x3 inverse = tensor.inverse();
        bool sound = positive(in.mass) && tensor(0, 0) > 0 && tensor.determinant() > 0 &&
                     tensor(0, 0) * tensor(1, 1) - tensor(0, 1) * tensor(1, 0) > 0 && std::isfinite(inverse(0, 0)) &&
                     std::isfinite(inverse(1, 1)) && std::isfinite(inverse(2, 2));
        if (!sound) {
            w.warnOnce(&body, "Body '" + body.getName().str() +
                                  "' has no positive finite mass and inertia; it moves with mass 1 and unit inertia");
            in.mass = 1;
            tensor = inverse = Matrix3x3();
        }
        Matrix3x3 r = (effective.cmRotation * placement.getRotate()).toMatrix();  // rows: the tensor's axes in world
        if (withTensor)
            in.tensor = r.transpose() * tensor * r;
        in.inverse = r.transpose() * inverse * r;
        return in;
    };

    for (std::size_t i = 0; i < w.bodies.size(); ++i) {
        if (w.groupOf[i] >= 0)
            continue;
        RigidBody& body = *w.bodies[i];
        SolverBody& s = sb[w.slotOf[i]];
        if (body.getMotionControl() != RigidBody::DYNAMICS) {
            s.cmOffset = body.getCmFrame()->getLocalTranslate();
            s.cm = s.cmOffset * body.getFrame()->getMatrix();
        }
        switch (body.getMotionControl()) {
        case RigidBody::STATIC:
            break;
        case RigidBody::KINEMATICS:
            s.v = s.v0 = body.getVelocity();
            s.w = s.w0 = body.getAngularVelocity();
            break;
        default: {
            const Inertial in = inertial(body, false);
            s.cmOffset = in.cmOffset;
            s.cm = in.cm;
            s.invMass = 1 / in.mass;
            s.invInertia = in.inverse;
            s.v0 = body.getVelocity();
            s.w0 = body.getAngularVelocity();
            s.v = s.v0 + (gravity + body.getForce() / in.mass) * h;
            s.w = s.w0 + s.invInertia.mulColumn(body.getTorque()) * h;
        }
        }
    }

    // A group is one body: the parts' masses, centres and tensors combined, and their momenta,
    // forces and torques summed about the common centre.
    auto& parts = w.groupParts;
    parts.clear();
    for (const auto& group : w.groups) {
        const std::size_t first = parts.size();
        double mass = 0;
        Vec3 moment;
        for (int member : group.members) {
            parts.push_back(inertial(*w.bodies[member], true));
            mass += parts.back().mass;
            moment += parts.back().cm * parts.back().mass;
        }
        const Vec3 cm = moment / mass;
        Matrix3x3 tensor(0, 0, 0, 0, 0, 0, 0, 0, 0);
        Vec3 momentum, angular, force, torque;
        for (std::size_t k = 0; k < group.members.size(); ++k) {
            const RigidBody& body = *w.bodies[group.members[k]];
            const Inertial& part = parts[first + k];
            const Vec3 d = part.cm - cm;
            const Matrix3x3 shift(d.y() * d.y() + d.z() * d.z(), -d.x() * d.y(), -d.x() * d.z(), -d.x() * d.y(),
                                  d.x() * d.x() + d.z() * d.z(), -d.y() * d.z(), -d.x() * d.z(), -d.y() * d.z(),
                                  d.x() * d.x() + d.y() * d.y());
            tensor = tensor + part.tensor + shift * part.mass;
            momentum += body.getVelocity() * part.mass;
            angular += part.tensor.mulColumn(body.getAngularVelocity()) + d.cross(body.getVelocity() * part.mass);
            force += body.getForce();
            torque += body.getTorque() + d.cross(body.getForce());
        }
        SolverBody& s = sb[w.slotOf[group.members.front()]];
        s.cm = cm;
        s.cmOffset = cm * w.bodies[group.members.front()]->getFrame()->getMatrix().inverse();
        s.invMass = 1 / mass;
        s.invInertia = tensor.inverse();
        s.v0 = momentum / mass;
        s.w0 = s.invInertia.mulColumn(angular);
        s.v = s.v0 + (gravity + force / mass) * h;
        s.w = s.w0 + s.invInertia.mulColumn(torque) * h;
    }

    std::vector<Vec3> observedVelocity, observedAngular;
    for (const auto& o : w.observers) {
        observedVelocity.push_back(o->getVelocity());
        observedAngular.push_back(o->getAngularVelocity());
    }

    // Contact rows from Bullet's manifolds.
    auto& rows = w.rows;
    rows.clear();
    MaterialManager& materials = *simulation.getMaterialManager();
    std::unordered_map<const kyn::ContactMaterial*, ContactParameters> parameterCache;
    const double restitutionThreshold = 0.05;
    for (int m = 0; m < w.dispatcher.getNumManifolds(); ++m) {
        btPersistentManifold* manifold = w.dispatcher.getManifoldByIndexInternal(m);
        int count = manifold->getNumContacts();
        if (count == 0)
            continue;
        const auto& ea = *static_cast<const Entry*>(manifold->getBody0()->getUserPointer());
        const auto& eb = *static_cast<const Entry*>(manifold->getBody1()->getUserPointer());
        currentSpace = w.space;
        currentUnpaired = &w.unpaired;
        bool collides = pairCollides(ea, eb);
        currentSpace = nullptr;
        currentUnpaired = nullptr;
        if (!collides)
            continue;
        kyn::Material* ma = ea.geometry->getMaterial() ? ea.geometry->getMaterial() : materials.getDefaultMaterial();
        kyn::Material* mb = eb.geometry->getMaterial() ? eb.geometry->getMaterial() : materials.getDefaultMaterial();
        const kyn::ContactMaterial* cm = materials.getContactMaterial(ma, mb);
        if (!cm) {
            auto& slot = w.implicit[{std::min(ma, mb), std::max(ma, mb)}];
            if (!slot)
                slot = new kyn::ContactMaterial(ma, mb);
            cm = slot.get();
        }
        auto cached = parameterCache.find(cm);
        if (cached == parameterCache.end())
            cached = parameterCache.emplace(cm, w.parameters(*cm, h)).first;
        const ContactParameters& p = cached->second;
        if (p.noForce)
            continue;

        auto indexOf = [&](const RigidBody* body) {
            auto it = body ? w.bodyIndex.find(body) : w.bodyIndex.end();
            return it == w.bodyIndex.end() ? worldIndex : it->second;
        };
        int ia = indexOf(ea.geometry->getRigidBody()), ib = indexOf(eb.geometry->getRigidBody());
        const SolverBody &a = sb[ia], &b = sb[ib];
        double compliance = p.compliance * (p.contactArea ? count : 1);
        double upsilon = 1 / (1 + 4 * p.relaxation / h);
        auto last = w.lastNormal.find(manifold);
        double previousNormal = last == w.lastNormal.end() ? 0.0 : last->second / count;
        Vec3 primary;
        if (p.friction == Friction::OrientedCone || p.friction == Friction::OrientedScaleBox)
            primary = p.reference ? p.primary * p.reference->getRotate() : p.primary;

        for (int k = 0; k < count; ++k) {
            btManifoldPoint& pt = manifold->getContactPoint(k);
            ContactRow row;
            row.a = ia;
            row.b = ib;
            row.point = &pt;
            row.manifold = manifold;
            Vec3 normal = fromBt(pt.m_normalWorldOnB);  // from B towards A
            Vec3 ra = ia == worldIndex ? Vec3() : fromBt(pt.getPositionWorldOnA()) - a.cm;
            Vec3 rb = ib == worldIndex ? Vec3() : fromBt(pt.getPositionWorldOnB()) - b.cm;
            row.n.setup(normal, a, b, ra, rb);
            double gap = pt.getDistance();
            double vn0 = row.n.startVelocity(a, b);
            double vnPredicted = row.n.velocity(a, b);
            if (gap > 0) {
                row.target = -gap / h;  // may close the gap, not more
            } else {
                row.target = -4 / h * upsilon * gap + upsilon * vn0;
                row.sigma = 4 * upsilon * compliance / (h * h);
            }
            if (p.restitution > 0 && vn0 < -restitutionThreshold && gap + vnPredicted * h <= 0) {
                row.target = -p.restitution * vn0;
                row.sigma = 0;
            }
            if (p.adhesion > 0 && gap <= p.overlap)
                row.lower = -p.adhesion * h / count;

            Vec3 t1;
            if (primary.length2() > 0)
                t1 = primary - normal * normal.dot(primary);
            if (t1.length2() < 1e-20) {
                Vec3 relative = (a.v + a.w.cross(ra)) - (b.v + b.w.cross(rb));
                t1 = relative - normal * normal.dot(relative);
            }
            t1 = t1.length2() > 1e-20 ? t1.normal() : anyPerpendicular(normal);
            row.normalMass = 1 / (row.n.k + row.sigma);
            row.t1.setup(t1, a, b, ra, rb);
            row.t2.setup(normal.cross(t1), a, b, ra, rb);
            row.friction = p.friction;
            row.mu1 = p.mu1;
            row.mu2 = p.mu2;
            row.previousNormal = previousNormal;
            rows.push_back(row);
        }
    }

    // Warm start from the previous step's normal impulses of points that persist.
    for (ContactRow& r : rows) {
        double kept = r.point->m_appliedImpulse;
        double start = std::isfinite(kept) ? std::max(r.lower, kept) : 0.0;
        if (r.sigma == 0 && r.target > 0)
            start = 0;
        r.pn = start;
        r.n.apply(sb[r.a], sb[r.b], start);
    }

    w.jointRows.clear();
    for (const auto& c : w.constraints)
        if (c)
            w.addJointRows(*c, h, worldIndex);
    for (JointRow& r : w.jointRows)
        r.dir.apply(sb[r.a], sb[r.b], r.p);
    const kyn::solver::PowerLineSolver::BodyIndex powerLineBodyIndex = [&](const RigidBody* body) {
        return w.solverIndex(body, worldIndex);
    };
    const kyn::solver::PowerLineSolver::Warn warn = [&](const void* object, const std::string& text) {
        w.warnOnce(object, text);
    };
    w.powerLine.prepare(sb, h, powerLineBodyIndex, warn);

    const int iterations = std::max(1, simulation.getSolverIterations());
    for (int it = 0; it < iterations; ++it) {
        for (ContactRow& r : rows) {
            SolverBody &a = sb[r.a], &b = sb[r.b];
            if (r.n.k <= 0)
                continue;
            double vn = r.n.velocity(a, b);
            double pn = std::max(r.lower, r.pn + (r.target - vn - r.sigma * r.pn) * r.normalMass);
            r.n.apply(a, b, pn - r.pn);
            r.pn = pn;

            double c1 = r.p1 - r.t1.velocity(a, b) * r.t1.invK;
            double c2 = r.p2 - r.t2.velocity(a, b) * r.t2.invK;
            double load = std::max(0.0, r.pn);
            switch (r.friction) {
            case Friction::Cone: {
                double limit = r.mu1 * load, size = std::sqrt(c1 * c1 + c2 * c2);
                if (size > limit) {
                    c1 *= limit / size;
                    c2 *= limit / size;
                }
                break;
            }
            case Friction::OrientedCone: {
                // An ellipse with half axes μ1·load and μ2·load, scaled towards its centre.
                double e1 = r.mu1 * load, e2 = r.mu2 * load;
                c1 = e1 > 0 ? c1 : 0;
                c2 = e2 > 0 ? c2 : 0;
                double q1 = e1 > 0 ? c1 / e1 : 0, q2 = e2 > 0 ? c2 / e2 : 0;
                double size = std::sqrt(q1 * q1 + q2 * q2);
                if (size > 1) {
                    c1 /= size;
                    c2 /= size;
                }
                break;
            }
            case Friction::Box:
                c1 = std::clamp(c1, -r.mu1 * r.previousNormal, r.mu1 * r.previousNormal);
                c2 = std::clamp(c2, -r.mu2 * r.previousNormal, r.mu2 * r.previousNormal);
                break;
            case Friction::ScaleBox:
            case Friction::OrientedScaleBox:
                c1 = std::clamp(c1, -r.mu1 * load, r.mu1 * load);
                c2 = std::clamp(c2, -r.mu2 * load, r.mu2 * load);
                break;
            }
            r.t1.apply(a, b, c1 - r.p1);
            r.t2.apply(a, b, c2 - r.p2);
            r.p1 = c1;
            r.p2 = c2;
        }
        for (JointRow& r : w.jointRows) {
            SolverBody &a = sb[r.a], &b = sb[r.b];
            const double velocity = r.angular ? r.dir.angularVelocity(a, b) : r.dir.velocity(a, b);
            double p = r.p + (r.target - velocity - r.sigma * r.p) * r.mass;
            p = std::max(r.lower, std::min(r.upper, p));
            if (r.angular)
                r.dir.applyAngular(a, b, p - r.p);
            else
                r.dir.apply(a, b, p - r.p);
            r.p = p;
        }
        w.powerLine.iterate(sb);
    }
    w.powerLine.finish(sb, h);
    for (JointRow& r : w.jointRows)
        r.source->force = r.p / h;
    w.lastNormal.clear();
    for (ContactRow& r : rows) {
        r.point->m_appliedImpulse = r.pn;
        w.lastNormal[r.manifold] += std::max(0.0, r.pn);
    }

    // Semi-implicit Euler: positions move with the new velocities.
    auto advance = [h](const kyn::Frame& frame, const SolverBody& s) {
        Quat q = frame.getRotate();
        if (s.w.length2() > 0) {
            Quat spin = q * Quat(s.w.x(), s.w.y(), s.w.z(), 0);  // ω ⊗ q
            q = Quat(q.x() + 0.5 * h * spin.x(), q.y() + 0.5 * h * spin.y(), q.z() + 0.5 * h * spin.z(),
                     q.w() + 0.5 * h * spin.w())
                    .normal();
        }
        Vec3 cm = s.cm + s.v * h;
        return AffineMatrix4x4(q, cm - s.cmOffset * q);
    };
    for (std::size_t i = 0; i < w.bodies.size(); ++i) {
        RigidBody& body = *w.bodies[i];
        body.clearForces();
        if (w.groupOf[i] >= 0)
            continue;
        const SolverBody& s = sb[w.slotOf[i]];
        auto control = body.getMotionControl();
        if (control == RigidBody::DYNAMICS) {
            body.setVelocity(s.v);
            body.setAngularVelocity(s.w);
        }
        if (control != RigidBody::STATIC)
            body.getFrame()->setMatrix(advance(*body.getFrame(), s));
    }
    // Members of a group follow its root rigidly, each moving with the group at its centre.
    std::size_t part = 0;
    for (const auto& group : w.groups) {
        const SolverBody& s = sb[w.slotOf[group.members.front()]];
        const AffineMatrix4x4 root = advance(*w.bodies[group.members.front()]->getFrame(), s);
        const Vec3 cm = s.cmOffset * root;
        for (std::size_t k = 0; k < group.members.size(); ++k, ++part) {
            RigidBody& body = *w.bodies[group.members[k]];
            const AffineMatrix4x4 placement = group.local[k] * root;
            body.getFrame()->setMatrix(placement);
            body.setVelocity(s.v + s.w.cross(parts[part].cmOffset * placement - cm));
            body.setAngularVelocity(s.w);
        }
    }

    // Rotational angles count turns from their readings: read them every step.
    for (const auto& c : w.constraints)
        if (c)
            for (const auto& angle : c->getAttachmentPair()->getAngles())
                if (angle->getType() == kyn::Angle::ROTATIONAL)
                    angle->getValue();

    for (std::size_t i = 0; i < w.observers.size(); ++i) {
        kyn::ObserverFrame& o = *w.observers[i];
        o.setAccelerations((o.getVelocity() - observedVelocity[i]) / h, (o.getAngularVelocity() - observedAngular[i]) / h);
    }
}

}  // namespace kynSDK
