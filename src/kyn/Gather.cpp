// Gathering: what a simulation holds, found again whenever its structure changes.
#include "Stages.h"
#include "kyn/Track.h"

namespace kynSDK::dynamics {

namespace {

// Walks the simulation once, each object taken the first time it is met.
struct Collector {
    explicit Collector(World& w) : w(w) {}

    void addConstraint(kyn::Constraint* c)
    {
        if (!seen.insert(c).second)
            return;
        // A velocity constraint goes to the power line's gather and not into w.constraints, so it
        // is held in one of the two lists, never both.
        if (auto* velocity = dynamic_cast<kynDriveTrain::VelocityConstraint*>(c))
            velocityConstraints.push_back(velocity);  // a row of the power line
        else
            w.constraints.push_back(c);
    }
    void addBody(RigidBody* body)
    {
        if (!seen.insert(body).second)
            return;
        w.recordParts(*body);
        w.bodies.push_back(body);
        // A body brings its geometries with it. One that an assembly or the simulation lists as
        // well is passed over, whichever way it is met first, as both ways test the same set.
        for (const auto& g : body->getGeometries())
            if (seen.insert(g.get()).second)
                geometries.push_back(g);
    }
    void addGeometry(Geometry* g)
    {
        if (seen.insert(g).second)
            geometries.push_back(g);
    }
    void addKind(const Assembly& assembly)
    {
        if (auto* line = dynamic_cast<const kynPowerLine::PowerLine*>(&assembly))
            lines.push_back(const_cast<kynPowerLine::PowerLine*>(line));
        if (auto* gripper = dynamic_cast<const kynModel::SuctionGripper*>(&assembly))
            w.grippers.push_back(const_cast<kynModel::SuctionGripper*>(gripper));
        if (auto* track = dynamic_cast<const kynVehicle::Track*>(&assembly))
            tracks.push_back(track);
    }
    void walk(const Assembly& assembly)
    {
        // Marked before its parts are walked, so an assembly reached by two paths, or again from
        // inside itself, ends the recursion here.
        if (!seen.insert(&assembly).second)
            return;
        w.recordParts(const_cast<Assembly&>(assembly));
        addKind(assembly);
        for (const auto& b : assembly.getRigidBodies())
            addBody(b.get());
        for (const auto& g : assembly.getGeometries())
            addGeometry(g.get());
        for (const auto& o : assembly.getObserverFrames())
            if (seen.insert(o.get()).second)
                w.observers.push_back(o.get());
        for (const auto& c : assembly.getConstraints())
            addConstraint(c.get());
        for (const auto& m : assembly.getMergedBodies()) {
            w.recordParts(*m);
            for (const auto& edge : m->getEdgeInteractions())
                edges.push_back(edge.get());
        }
        // Sub-assemblies come last, so an assembly's own new bodies stand before theirs in
        // w.bodies. That order gives the body indices and, through them, the solver slots.
        for (const auto& sub : assembly.getAssemblies())
            walk(*sub);
    }
    void walk(const Simulation& simulation)
    {
        for (const auto& a : simulation.getAssemblies())
            walk(*a);
        for (const auto& b : simulation.getRigidBodies())
            addBody(b.get());
        for (const auto& g : simulation.getGeometries())
            addGeometry(g.get());
        for (const auto& c : simulation.getConstraints())
            addConstraint(c.get());
    }

    World& w;
    std::vector<kyn::ref_ptr<Geometry>> geometries;
    // One set for objects of different kinds, keyed by address alone.
    std::unordered_set<const void*> seen;
    std::vector<const kyn::EdgeInteraction*> edges;
    std::vector<kynPowerLine::PowerLine*> lines;
    std::vector<const kynVehicle::Track*> tracks;
    std::vector<kynDriveTrain::VelocityConstraint*> velocityConstraints;
};

// Neighbouring track nodes do not collide; terrains and their shovels do not either.
void gatherTerrainsAndUnpaired(World& w, Collector& found, const Simulation& simulation)
{
    w.terrains.clear();
    w.unpaired.clear();
    for (const kynVehicle::Track* track : found.tracks) {
        const auto& nodes = track->nodes();
        // The remainder closes the track into a loop: four nodes give 0-1, 1-2, 2-3 and 3-0. A
        // single node would be paired with itself, hence the size test.
        for (std::size_t i = 0; nodes.size() > 1 && i < nodes.size(); ++i) {
            RigidBody* a = nodes[i]->getRigidBody();
            RigidBody* b = nodes[(i + 1) % nodes.size()]->getRigidBody();
            // A pair is a body and a geometry, stored here from one side: the node's body with the
            // next node's geometries.
            for (const auto& g : b->getGeometries())
                w.unpaired.insert({a, g.get()});
        }
    }
    for (const auto& t : simulation.getTerrains()) {
        w.recordParts(*t);
        w.terrains.push_back(t.get());
        // The terrain's geometry joins the collected ones here, so this has to run before
        // matchEntries makes the entries.
        found.addGeometry(t->getGeometry());
        for (const auto& shovel : t->getShovels())
            w.unpaired.insert({shovel->getRigidBody(), t->getGeometry()});
    }
}

// Bodies joined by merged bodies' edges: one collision cluster each (a union find).
struct Clusters {
    explicit Clusters(int n) : parent(n)
    {
        for (int i = 0; i < n; ++i)
            parent[i] = i;
    }
    int root(int i)
    {
        // Each step points a body at its grandparent, which shortens the path for later calls.
        // With 0→1→2→3, root(0) sets parent[0] to 2, goes on from 2 and returns 3.
        while (parent[i] != i)
            i = parent[i] = parent[parent[i]];
        return i;
    }
    // Indexed by a body's position in w.bodies; a root is its own parent.
    std::vector<int> parent;
};

struct Link {
    int other;
    AffineMatrix4x4 placement;  // the other body in this one's frame
};
using Links = std::vector<std::vector<Link>>;

// The weld of an edge to a body that does not move dynamically: kept from the last gather.
kyn::ref_ptr<kyn::LockJoint> weldFor(World& w, const kyn::EdgeInteraction* edge, const AffineMatrix4x4& placement)
{
    // A weld found here fits the placement passed in, since linkMergedBodies keeps the edge's
    // placement from gather to gather as well.
    auto weld = w.welds.find(edge);
    if (weld != w.welds.end())
        return weld->second;
    auto* frame = new kyn::Frame;
    frame->setLocalMatrix(placement);
    kyn::ref_ptr<kyn::LockJoint> joint = kyn::make_ref<kyn::LockJoint>(edge->getRigidBody(0), frame, edge->getRigidBody(1), nullptr);
    joint->setCompliance(0);
    return joint;
}

// Merged bodies: every edge joins its bodies' collision clusters; edges between two dynamic
// bodies link them into one solver body, the others are rigid welds.
Links linkMergedBodies(World& w, const std::vector<const kyn::EdgeInteraction*>& edges,
                       const std::unordered_map<const RigidBody*, int>& position, Clusters& clusters)
{
    Links links(w.bodies.size());
    std::map<const kyn::EdgeInteraction*, AffineMatrix4x4> placements;
    std::map<const kyn::EdgeInteraction*, kyn::ref_ptr<kyn::LockJoint>> kept;
    w.mergedControls.clear();
    for (const kyn::EdgeInteraction* edge : edges) {
        RigidBody *b1 = edge->getRigidBody(0), *b2 = edge->getRigidBody(1);
        auto i1 = position.find(b1), i2 = position.find(b2);
        // An edge counts only between two different bodies that were both gathered. One skipped
        // here also loses its kept weld and placement, as the maps that replace the old ones lack
        // it.
        if (!b1 || !b2 || b1 == b2 || i1 == position.end() || i2 == position.end())
            continue;
        auto found = w.edgePlacements.find(edge);
        // Measured the first time the edge is gathered and reused while it stays, so drift between
        // the bodies does not become part of their merged shape. Products apply the left matrix
        // first: unrotated, with b1 at x = 2 and b2 at x = 5, the placement is x = 3, and
        // placement * b1 gives b2 again.
        const AffineMatrix4x4 placement = found != w.edgePlacements.end()
                                              ? found->second
                                              : b2->getFrame()->getMatrix() * b1->getFrame()->getMatrix().inverse();
        placements[edge] = placement;
        clusters.parent[clusters.root(i1->second)] = clusters.root(i2->second);
        // The motion controls the bodies had when this edge was sorted into a link or a weld.
        w.mergedControls.emplace_back(b1, b1->getMotionControl());
        w.mergedControls.emplace_back(b2, b2->getMotionControl());
        if (moves(b1) && moves(b2)) {
            // Stored both ways, the second inverted, so that a group can grow across the edge from
            // either body.
            links[i1->second].push_back({i2->second, placement});
            links[i2->second].push_back({i1->second, placement.inverse()});
            continue;
        }
        kept[edge] = weldFor(w, edge, placement);
        w.constraints.push_back(kept[edge].get());
    }
    // Replaced only after the loop, which still looks up the old welds and placements. Edges that
    // are gone drop out here.
    w.welds = std::move(kept);
    w.edgePlacements = std::move(placements);
    return links;
}

// Groups grow from their first body over the dynamic edges.
void buildGroups(World& w, const Links& links)
{
    const int n = int(w.bodies.size());
    w.groups.clear();
    w.groupOf.assign(n, -1);
    for (int i = 0; i < n; ++i) {
        // A body without dynamic edges keeps group -1, and one already reached from an earlier
        // body starts no second group.
        if (links[i].empty() || w.groupOf[i] >= 0)
            continue;
        Group group;
        group.members.push_back(i);
        group.local.push_back(AffineMatrix4x4());
        w.groupOf[i] = int(w.groups.size());
        // The member list grows while it is walked, which makes this a breadth-first search, so it
        // goes by index and reads the size anew each time.
        for (std::size_t k = 0; k < group.members.size(); ++k)
            for (const Link& link : links[group.members[k]])
                if (w.groupOf[link.other] < 0) {
                    // Marked as soon as it is added, so a ring of edges does not add a body twice.
                    // The group's index is the current count, as the group is appended only once
                    // complete.
                    w.groupOf[link.other] = int(w.groups.size());
                    group.members.push_back(link.other);
                    // The other body in this member's frame, then this member in the root's.
                    // Unrotated, a member at x = 2 on the root and a link of x = 3 put the other
                    // at x = 5.
                    group.local.push_back(link.placement * group.local[k]);
                }
        w.groups.push_back(std::move(group));
    }
}

// A solver body for each group and each body outside groups, in order.
void assignSolverSlots(World& w)
{
    const int n = int(w.bodies.size());
    w.slotOf.assign(n, 0);
    w.solverCount = 0;
    w.bodyIndex.clear();
    w.carrier.clear();
    for (int i = 0; i < n; ++i) {
        const int group = w.groupOf[i];
        const bool member = group >= 0 && w.groups[group].members.front() != i;
        // A group's first member has its lowest index, since buildGroups scans upwards, so its
        // slot is set before the others copy it. Four bodies with 1 and 3 grouped get slots 0, 1,
        // 2, 1 and a solverCount of 3.
        w.slotOf[i] = member ? w.slotOf[w.groups[group].members.front()] : w.solverCount++;
        // One frame for each slot, in slot order: carrier[slot] is the frame of the group's root
        // or of the lone body.
        if (!member)
            w.carrier.push_back(w.bodies[i]->getFrame());
        w.bodyIndex[w.bodies[i].get()] = w.slotOf[i];
    }
}

// Entries of geometries still held are kept (with their Bullet objects), new ones are made to
// build at the next refresh, and those of geometries gone leave Bullet's world.
void matchEntries(World& w, const std::vector<kyn::ref_ptr<Geometry>>& geometries,
                  const std::unordered_map<const RigidBody*, int>& position, Clusters& clusters)
{
    std::unordered_map<const Geometry*, std::unique_ptr<Entry>> old;
    for (auto& e : w.entries)
        old[e->geometry.get()] = std::move(e);
    // The entries left here are emptied pointers, their objects having moved to old; the list is
    // rebuilt in the order of the geometries.
    w.entries.clear();
    for (const auto& g : geometries) {
        auto found = old.find(g.get());
        if (found != old.end()) {
            w.entries.push_back(std::move(found->second));
            old.erase(found);
        } else {
            auto e = std::make_unique<Entry>();
            e->geometry = g;
            e->revision = g->getRevision() + 1;  // forces the first build
            w.entries.push_back(std::move(e));
        }
        auto at = position.find(g->getRigidBody());
        // The cluster is the index of its root body, so the joins must be finished before this is
        // read. A geometry without a gathered body gets -1.
        w.entries.back()->cluster = at == position.end() ? -1 : clusters.root(at->second);
    }
    // What is left in old matched no geometry. Its objects leave Bullet's world before old frees
    // the entries at the end of the function.
    for (auto& [g, e] : old)
        if (e->inWorld)
            w.world.removeCollisionObject(e->object.get());
}

// The power line's units and connectors gain links.
void recordPowerLineParts(World& w)
{
    for (const auto& unit : w.powerLine.units())
        if (unit)
            w.recordParts(*unit);
    for (const auto& connector : w.powerLine.connectors())
        if (connector)
            w.recordParts(*connector);
}

}  // namespace

// Rebuilds the world's lists in an order the steps depend on. The walk must finish before bodies
// get their positions, since those index the clusters, links, groups and slots. Merged bodies are
// linked before groups grow, and groups before slots are given out. The entries are not cleared
// with the other lists, because matchEntries carries them over.
void gather(World& w, Simulation& simulation)
{
    w.gathered = true;
    w.simulationRevision = simulation.getPartsRevision();
    w.partsRevisions.clear();
    w.bodies.clear();
    w.observers.clear();
    w.constraints.clear();
    w.joinedPairsBuilt = false;
    w.grippers.clear();
    Collector found(w);
    found.walk(simulation);
    gatherTerrainsAndUnpaired(w, found, simulation);
    // Has to come before recordPowerLineParts, which goes through the units and connectors the
    // power line holds after this.
    w.powerLine.gather(found.lines, found.velocityConstraints);
    recordPowerLineParts(w);

    std::unordered_map<const RigidBody*, int> position;
    for (std::size_t i = 0; i < w.bodies.size(); ++i)
        position[w.bodies[i].get()] = int(i);
    Clusters clusters(int(w.bodies.size()));
    const Links links = linkMergedBodies(w, found.edges, position, clusters);
    buildGroups(w, links);
    assignSolverSlots(w);
    matchEntries(w, found.geometries, position, clusters);
}

}  // namespace kynSDK::dynamics
