#pragma once

// The dynamics' own state of one simulation: Bullet's collision objects, the simulated bodies
// and how they map to solver bodies, and the rows of the step. An internal header: Bullet stays
// out of the public headers under include/.

#include <btBulletCollisionCommon.h>

#include <cmath>
#include <cstdint>
#include <array>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "JointSolver.h"
#include "PowerLineSolver.h"
#include "Solver.h"
#include "kyn/Model.h"
#include "kyn/Simulation.h"
#include "kyn/Terrain.h"

namespace kynSDK::dynamics {

using kyn::AffineMatrix4x4;
using kyn::Matrix3x3;
using kyn::Quat;
using kyn::RigidBody;
using kyn::Vec3;
using kyn::solver::Direction;
using kyn::solver::Goal;
using kyn::solver::SolverBody;
using kyn::solver::LaneBody;
using kyn::solver::Lanes;
using kyn::solver::Pair;
using kyn::solver::lanesOf;
using kyn::solver::vecOf;
using kyn::solver::rowWork;
using kyn::solver::StillBody;
using kynCollide::Geometry;

inline btVector3 toBt(const Vec3& v) { return {v.x(), v.y(), v.z()}; }
inline Vec3 fromBt(const btVector3& v) { return {v.x(), v.y(), v.z()}; }

inline btTransform toBt(const AffineMatrix4x4& m)
{
    // Bullet multiplies column vectors: its basis is the transpose of our rotation block.
    btMatrix3x3 basis(m(0, 0), m(1, 0), m(2, 0), m(0, 1), m(1, 1), m(2, 1), m(0, 2), m(1, 2), m(2, 2));
    return btTransform(basis, btVector3(m(3, 0), m(3, 1), m(3, 2)));
}

inline bool positive(double v) { return v > 0 && std::isfinite(v); }
inline bool moves(const RigidBody* body) { return body && body->getMotionControl() == RigidBody::DYNAMICS; }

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
    // The radius of the shape about the geometry's origin, and how far the geometry may move
    // within the step: `sweep` along its velocity, up to `spread` in any direction (turning,
    // gravity's pull over the step).
    double reach = 0;
    double slide = 0;  // how far the two sides of a contact may slide apart before it is dropped
    Vec3 sweep;
    double spread = 0;
    // While a pair of it is searched again for an impact: how much farther (m).
    mutable double swing = 0;
    // How far a moving body that hits this geometry's body within the step may knock it (m): its
    // AABB reaches that much farther, and its pairs with still shapes are searched that much
    // farther (0 where nothing hits it).
    double knock = 0;
    Vec3 cm;  // the body's centre of mass this step, set with the motion
    // The triangles of a mesh that the seam check has read (Seams.cpp), by part and index, in
    // the placement meshFacesAt: a still mesh's are read once, not at each point each step.
    struct MeshFace {
        bool read = false;         // false: no such triangle, or a degenerate one
        btVector3 normal, corner;  // the unit normal, and the first corner
    };
    mutable std::unordered_map<std::uint64_t, MeshFace> meshFaces;
    mutable btTransform meshFacesAt = btTransform::getIdentity();

    btCollisionShape* own(std::unique_ptr<btCollisionShape> shape)
    {
        shapes.push_back(std::move(shape));
        return shapes.back().get();
    }
};

inline const Entry& entryOf(const btCollisionObject* object) { return *static_cast<const Entry*>(object->getUserPointer()); }
inline const Entry& entryOf(const btBroadphaseProxy* proxy)
{
    return entryOf(static_cast<const btCollisionObject*>(proxy->m_clientObject));
}

// A collision object whose body the dynamics do not move (static, kinematic, or none: the ground).
inline bool standsStill(const btCollisionObject* o) { return !moves(entryOf(o).geometry->getRigidBody()); }

// Of a pair of collision objects, the one (0 or 1) that stands still while the other moves; −1
// when both move or neither does.
inline int stillOf(const btCollisionObject* a, const btCollisionObject* b)
{
    const bool stillA = standsStill(a);
    if (stillA == standsStill(b))
        return -1;
    return stillA ? 0 : 1;
}

// Pairs of a body and a geometry that never touch: shovels and the terrains they dig, and
// neighbouring track nodes.
using Unpaired = std::set<std::pair<const RigidBody*, const Geometry*>>;

// Pairs of bodies whose geometries do not touch because a joint between them has its contacts
// switched off, the lower address first.
using JoinedPairs = std::set<std::pair<const RigidBody*, const RigidBody*>>;

// Pairs that can never touch (parts of one body, or two geometries without a body) do not
// enter the pair cache at all.
struct OverlapFilter : btOverlapFilterCallback {
    bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override;
};

struct World;

// Bullet's collision world, whose AABBs cover how far each geometry may move within the step,
// so that pairs about to touch are tested before they do.
struct CollisionWorld : btCollisionWorld {
    using btCollisionWorld::btCollisionWorld;
    void updateAabbs() override;
};

// Bullet's dispatcher, carrying the world whose pairs it tests: the near callback reads which
// pairs may touch from it.
struct Dispatcher : btCollisionDispatcher {
    Dispatcher(btCollisionConfiguration* config, const World& world) : btCollisionDispatcher(config), world(world) {}
    const World& world;
    // The manifolds of the pair the near callback tests, kept with their capacity (one list for
    // every pair of every step).
    btManifoldArray manifolds;
    // Within a step's detection: each fast body's hardest impact on a still shape (m/s), and its
    // pairs with a still shape that have no point met, each with the impact it was searched for.
    std::unordered_map<const RigidBody*, double> impacts;
    std::unordered_map<const btBroadphasePair*, double> unmet;
    bool corners = false;  // whether a box's corners were added beside the detector's points
    // The step's pairs of a moving and a still convex shape, whose end pose is measured after the
    // solve (see holdEndPose): each with its algorithm, whose manifold takes the points found.
    struct EndPair {
        const btCollisionObject *moving, *still;
        btCollisionAlgorithm* algorithm;
    };
    std::vector<EndPair> endPairs;
    std::size_t endPairsFirst = 0;  // how many the first pass over the pairs listed
};

enum class Friction { Cone, OrientedCone, Box, ScaleBox, OrientedScaleBox };

// What a unit impulse of a row on bodies that exactly solved joint rows hold does once those
// rows have answered it: the velocity changes of every body it moves and the impulse changes of
// the exact rows; and the row's effective mass with them.
struct JointAnswer {
    struct Moved {
        int body;
        Vec3 v, w;
    };
    std::vector<Moved> moved;
    std::vector<std::pair<int, double>> answers;
    double mass = 0;
};

// A body's velocities apart from its solver body (held in locals over the rows of one manifold,
// at either end of a step).
struct Velocities {
    Vec3 v, w;
};

// A contact point's rebound in one step (see bounce in ContactRows.cpp), kept with its row: the
// layer keeps none of its own state in Bullet's points, whose fields mean what Bullet's own
// solver and caches make of them. What a point earned is carried to the next step by
// StepState::earned, matched to that step's points by where they lie on the two bodies (see
// findEarned): Bullet moves, replaces and drops a manifold's points, and the face contacts
// rebuild theirs, so no index or point of one step is sure to be the same point in the next.
struct PointRebound {
    // The square e²·v² of the rebound that the point's stop within this step earned (0: none);
    // after the solve, that less the square of the normal speed the stop left it (kept for the
    // next step).
    double earned = 0;
    // Where the point rebounds after a stop of the step before: the energy that stop took (0
    // where it rebounds from its own speed, −1 where it does not rebound).
    double took = -1;
    // The contact's restitution (set where it has one).
    double restitution = 0;
    // The velocities along the normal and the two friction directions before the solve (set
    // where the contact has restitution).
    double before[3] = {0, 0, 0};
};

struct ContactRow {
    int a, b;
    const btPersistentManifold* manifold = nullptr;
    Direction n, t1, t2;
    double target = 0, sigma = 0, lower = 0;
    double normalMass = 0;  // 1 / (k + sigma)
    double pn = 0, p1 = 0, p2 = 0;
    // The overlap beyond the spring's deflection, taken away by a move without momentum.
    double depthTarget = 0, pd = 0;
    // The overlap the spring explains for each unit of its normal impulse (twice its deflection
    // under that load).
    double give = 0;
    // A face whose slip since it began to stick is watched (see FrictionAnchor); on its first row,
    // whether it has slipped by enough to be taken back along the friction directions by the
    // same move, with the slip's targets and impulses.
    bool anchored = false, slipping = false;
    // Not both bodies on joints: a cone's sliding point then takes the friction against its slide
    // from the two bodies' own masses (see slideOnCone); two bodies of one chain keep each row's
    // own step scaled onto the disc.
    bool movable = false;
    double slip1 = 0, slip2 = 0, pd1 = 0, pd2 = 0;
    double mu1 = 0, mu2 = 0, previousNormal = 0;
    Friction friction = Friction::Cone;
    btManifoldPoint* point = nullptr;
    // On the first row of a manifold whose normal rows are solved together (see solveRows): the
    // number of its rows and the index of its NormalBlock; 0 and -1 elsewhere. stillA, stillB:
    // no row moves body a or b (no mass, no inertia: the ground), for the sweeps (see StillBody).
    int block = 0, blockIndex = -1;
    bool stillA = false, stillB = false;
    // A contact solved through the exact joint rows (see prepareContactResponses): the index in
    // World::contactAnswers of the answers of its normal row and its two friction rows (in
    // that order), else -1; normalMass then is the normal row's effective mass with the joints.
    int joints = -1;
    bool throughJoints() const { return joints >= 0; }
    // The index in ContactGroups::groups of the group whose block solves this row, else -1.
    int group = -1;
    // Where a side is a cylinder or a capsule: the arm from its body's centre to the centre of
    // the shape's end the point lies at (the point's arm along the shape's axis), else 0; round
    // is whether either side has one (see correctContactDepth).
    bool round = false;
    Vec3 endA, endB;
    // What each side's touching point is, for where the step's end pose puts it (see turnBeyond
    // in Solve.cpp): a point of the body (a polyhedron's), a round side's (a cylinder's or a
    // capsule's, at endA, endB), else (a sphere, other shapes, the still ground, both bodies on
    // joints) not followed.
    enum Support : std::int8_t { NoSupport, BodyPoint, Round };
    Support supportA = NoSupport, supportB = NoSupport;
    // The point's rebound in this step (see PointRebound; none without restitution).
    PointRebound rebound;
};

// The end of the run of rows that starts at i: a manifold's rows follow each other.
inline std::size_t manifoldEnd(const std::vector<ContactRow>& rows, std::size_t i)
{
    std::size_t end = i + 1;
    while (end < rows.size() && rows[end].manifold == rows[i].manifold)
        ++end;
    return end;
}

// The normal rows of one manifold as a block: the velocity change of each row per unit impulse of
// each (plus the row's own sigma), fixed over the step, and its inverse over the active rows (those
// off their lower bound at the last solve). Where the active rows are fewer freedoms than rows (the
// four rigid rows of a face, three freedoms) the inverse is the least-norm one, and leastNorm is set.
struct NormalBlock {
    static constexpr int size = 4;
    double matrix[size][size];
    double inverse[size][size];  // by columns: inverse[c][r] is row r's entry in column c
    bool inverted = false, leastNorm = false;
    bool active[size] = {true, true, true, true};  // the rows off their bound at the last solve
};

// The contact rows of groups of touching bodies where a heavy body rests on a light one, each
// group's rows solved as one block (see ContactGroups.cpp). Rebuilt every step
// from the step's contact rows (the lists it is worked out with are Scratch::grouping).
struct ContactGroups {
    // A square matrix of any size, by rows: m[i][j].
    struct Square {
        int size = 0;
        std::vector<double> values;
        void resize(int n)
        {
            size = n;
            values.resize(std::size_t(n) * std::size_t(n));
        }
        double* operator[](int i) { return values.data() + std::size_t(i) * std::size_t(size); }
        const double* operator[](int i) const { return values.data() + std::size_t(i) * std::size_t(size); }
    };
    // A group's rows, three a point (its normal, then its two friction directions): the velocity
    // change of each per unit impulse of each (plus the normal rows' sigma), and that matrix swept
    // on the rows that are free (Goodnight's sweep operator), again whenever the rows held fixed
    // change. The lists keep their capacity from step to step.
    struct Block {
        Square matrix, a;
        std::vector<char> swept, fixed;  // fixed: the rows held fixed when it was swept
        int changes = 0;                 // rows swept in or out since it was swept afresh
        bool whole = false;              // its friction rows in the block with the normal rows
        // No row outside the group moves its bodies (nor a joint); quiet: its last solve changed
        // its impulses by nothing to speak of (see sweepGroup).
        bool closed = false, quiet = false;
        // The sweeps in a row in this step whose whole solve found no active sets (see sweepGroup).
        int failed = 0;
        // By point: the normal rows at their lower bound at the group's last solve (kept on the
        // block of all its rows, whichever block solved it).
        std::vector<char> atFloor;
        // Points that slid at the start of the step and whose friction stopped them in a sweep
        // of it: they stick for the rest of the step.
        std::vector<char> stuck;
        // By point: its friction held at its bound at the last solve of the whole block, while it
        // sticks.
        std::vector<char> atBound;
        // What its rows lacked of their targets at its last solve, and its largest impulse then,
        // where that solve was quiet (see sweepGroup).
        std::vector<double> quietMiss;
        double quietImpulse = 0;
        // What a sweep works with (see GroupSolve in ContactGroups.cpp).
        std::vector<ContactRow*> rows;
        std::vector<double> miss, value, x, kinetic, slide, known, pivot;
        std::vector<char> held, slides;
    };
    struct Group {
        int firstFace, faces;  // in `faces`
        int points;
        bool throughJoints;  // its manifolds' rows go through the joints
    };
    // Each group's manifolds together, as (first row, number of rows) in World::rows.
    std::vector<std::pair<int, int>> faces;
    std::vector<Group> groups;
    std::vector<Block> blocks;   // by group
    std::vector<Block> normals;  // by group: its normal rows alone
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
    // For a row on bodies that exactly solved joint rows hold: the index in World::jointAnswers
    // of what a unit impulse of the row does once those rows have answered it (−1 for none);
    // mass is then the row's effective mass with them.
    int answer = -1;
    bool throughJoints = false;
    // A spring (a lock controller's row, the controller) and the compliance, relaxation time and
    // position error it was set up with, unusable values replaced (see keepSpringEnergy).
    bool spring = false;
    kyn::ElementaryConstraint* controller = nullptr;
    double compliance = 0, relaxation = 0, error = 0;
    // A spring whose impulse over the step moves the bodies partly in this step and partly in
    // the next (see keepSpringEnergy); carried: the part of the last step's impulse that this
    // step applies; the part this step leaves to the next is p + carryRate·v (v the row's
    // velocity over the step).
    bool carries = false;
    double carried = 0, carryRate = 0;
    // How the spring acted in the last step: not at all (0), carrying (1), without carrying (2).
    char before = 0;
};

// Mass, centre of mass and world inertia of a dynamic body.
struct Inertial {
    double mass = 1;
    Vec3 cm, cmOffset;
    Matrix3x3 tensor, inverse;  // world, column vectors
};

// Dynamic bodies of merged bodies that move as one solver body. The first member is the root;
// each member keeps its placement in the root's frame.
struct Group {
    std::vector<int> members;
    std::vector<AffineMatrix4x4> local;
};

// The lifetimes of the dynamics' state. World (below) is the five side by side: each base holds
// the state of one lifetime, with the rule that ends it on the type, and the stages read the
// members by name through World.

// What the last gather found: the simulation's parts and how they map to solver bodies.
// Invalidation: rebuilt whole by gather() when partsChanged() or mergedControlsChanged() says
// the parts differ from those it was built from; between gathers nothing writes it. Held
// weakly: a body or observer frame taken out of the simulation dies when its last user lets go.
// Taking it out changes its owner's parts revision, so the next step gathers again.
struct Gathered {
    void recordParts(kyn::Object& object) { partsRevisions.emplace_back(&object, object.getPartsRevision()); }
    // Whether the simulation or an object gathered gained or lost a part (or is gone).
    bool partsChanged(const Simulation& simulation) const
    {
        if (!gathered || simulation.getPartsRevision() != simulationRevision)
            return true;
        for (const auto& [object, revision] : partsRevisions)
            if (!object || object->getPartsRevision() != revision)
                return true;
        return false;
    }
    bool mergedControlsChanged() const
    {
        for (const auto& [body, control] : mergedControls)
            if (!body || body->getMotionControl() != control)
                return true;
        return false;
    }

    bool gathered = false;
    std::uint64_t simulationRevision = 0;
    // The parts revision of each object the gather read lists of.
    std::vector<std::pair<kyn::observer_ptr<kyn::Object>, std::uint64_t>> partsRevisions;
    std::vector<kyn::observer_ptr<RigidBody>> bodies;
    std::vector<kyn::observer_ptr<kyn::ObserverFrame>> observers;
    std::vector<kyn::observer_ptr<kyn::Constraint>> constraints;
    std::vector<kyn::observer_ptr<kynModel::SuctionGripper>> grippers;
    std::vector<kyn::observer_ptr<kynTerrain::Terrain>> terrains;
    Unpaired unpaired;

    // Solver body of each simulated body: bodies of one merged body share one.
    std::unordered_map<const RigidBody*, int> bodyIndex;
    std::vector<int> slotOf;  // by index in bodies
    int solverCount = 0;
    std::vector<const kyn::Frame*> carrier;  // by solver body: the frame its motion moves
    std::vector<Group> groups;
    std::vector<int> groupOf;  // by index in bodies, −1 outside groups
    // Motion controls of merged bodies' members when gathered: a change regroups them.
    std::vector<std::pair<kyn::observer_ptr<RigidBody>, RigidBody::MotionControl>> mergedControls;
};

// What a solver body is over one step, worked out once where the solver bodies are set up
// (SolverBodies.cpp). Its motion: Static, the world or a static body; KinematicAtRest and
// Kinematic, a kinematic body without and with velocity; Dynamic, a body the rows move (a merged
// group is one). jointed: a joint holds it to another solver body, one that is enabled and has
// an enabled row (a disabled joint, or one whose rows are all switched off, holds nothing).
struct BodyKind {
    enum Motion : char { Static, KinematicAtRest, Kinematic, Dynamic };
    Motion motion = Static;
    bool jointed = false;
    bool dynamic() const { return motion == Dynamic; }
    bool stays() const { return motion <= KinematicAtRest; }  // where it is, over the step
};

// The step: built from the gathered parts and the bodies' state at the start of every step
// (setUpSolverBodies, addContactRows, addJointRows, ...) and read within it. Invalidation: each
// step sets it before it reads it, and the next step reads nothing of it; its lists keep their
// capacity, so that a step allocates nothing for them.
struct StepState {
    double h = 0;
    Vec3 gravity;
    const kynCollide::Space* space = nullptr;
    int worldIndex = 0;  // the solver body that stands for the world: the last one
    std::vector<SolverBody> solverBodies;
    std::vector<BodyKind> kinds;  // by solver body
    std::vector<std::array<int, 2>> jointSides;  // by constraint: its solver bodies where it acts, else −1
    std::vector<Inertial> groupParts;  // the members' mass properties of this step, in group order
    std::vector<Vec3> observedVelocity, observedAngular;  // observer frames' at the start of the step
    std::vector<ContactRow> rows;
    // The manifolds with a point rebounding in this step: their rows in rows, and their
    // restitution (see keepReboundEnergy in ContactRows.cpp).
    struct Rebound {
        int first, count;
        double restitution;
    };
    std::vector<Rebound> rebounds;
    std::vector<JointAnswer> contactAnswers;  // of contact rows solved through the joints
    std::vector<NormalBlock> normalBlocks;
    ContactGroups contactGroups;
    // By solver body, found in a step with restitution: its manifolds with a point touching or
    // overlapping a body that moves, whether it touches anything still (the world, a static or
    // unmoving body: all one ground, however many pieces it is made of), and whether its
    // velocities are those the last step left it (World::left).
    std::vector<int> touching;
    std::vector<char> touchingStill;
    std::vector<char> moved;
    std::vector<JointRow> jointRows;
    int springRows = 0;  // of jointRows, the springs' (lock controllers'): none, no spring passes
    // The answers of the joint rows solved through the joints.
    std::vector<JointAnswer> jointAnswers;
    // What each joint row solved directly (World::direct) reports to: for a row that holds a
    // joint's position, which row of which joint it is, so that the drift the step makes can be
    // measured where the motion takes the joint.
    struct DirectRow {
        kyn::ElementaryConstraint::Row* source;
        const kyn::Constraint* joint;  // null for rows that hold no position
        int index;                     // the row's index in its joint
        bool holdsTwist;
        double error;   // at the start of the step
        double target;  // the row's own velocity target, before any drift is taken away
        int placement;  // its joint's attachment frames at the start of the step
    };
    std::vector<DirectRow> directRows;
    std::vector<std::array<AffineMatrix4x4, 2>> jointPlacements;
    // Whether the exact joint rows were linearised again where the step ends (JointDrift.cpp).
    bool jointsRelinearised = false;
    // By solver body: the acceleration and angular acceleration its gravity, forces and torques
    // give it over this step (zero for bodies that are not dynamic).
    std::vector<std::array<Vec3, 2>> applied;
    // By solver body: the free rotation its step takes off a principal axis (SolverBodies.cpp),
    // for the angular velocity it ends the step with (Integrate.cpp).
    struct FreeTurn {
        bool gyroscopic = false;  // whether the step turns it otherwise than at its velocity
        Matrix3x3 tensor;         // its world inertia tensor at the start of the step
        Vec3 turn;                // the angular velocity the free rotation turns it with, less its own
        // A body of two equal principal moments (on no joint) turns by the exact free rotation of
        // its momentum (stepTurn, Integrate.cpp): the axis of its third moment at the start of the
        // step, the equal moments and the third.
        bool symmetric = false;
        Vec3 axis;
        double across = 0, along = 0;
    };
    std::vector<FreeTurn> freeTurns;
    // Worked out in a step only where a body's free rotation asks whether its shapes are round
    // (SolverBodies.cpp, roundAbout): by entry, the solver body of its geometry where it collides
    // (else −1); the entries by solver body, those of slot k from slotEntryStart[k] on (empty
    // until then).
    std::vector<int> entrySlots, slotEntries, slotEntryStart;
    // The step's work so far, counted by formula where the solve does it (see countWork): the
    // same count for the same scene on any machine, where its time varies.
    std::uint64_t work = 0;
};

// Adds work to the step's count: rowWork (Solver.h) for each velocity of a row, impulse applied
// and entry of a matrix made from two rows, one for each multiply-add of a dense solve.
inline void countWork(StepState& step, std::uint64_t work) { step.work += work; }

// Carried from step to step: part of the motion's state, as the bodies' placements and
// velocities are (the rows' warm starts are carried the same way, in the model's rows and in
// Bullet's contact points). Invalidation: an entry lives while its object does, or until what it
// describes ends (a motor that moves again lets its held angle go, the next step takes a half
// kick back); no cache switch touches it, since a run that dropped it would move differently.
struct Carried {
    // Bodies held by exact joint rows report their velocities at the end of the step with the
    // second half of the step's applied acceleration, brought onto the rows (see JointDrift.cpp);
    // every body whose velocities that changes (a neighbour through a joint too) keeps the change
    // here, by the body (a merged group's first member for the group), and the next step takes
    // it back while the body still has the velocity it reported, so the motion is the same.
    struct HalfKick {
        Vec3 v, w;                  // added to the velocities the solve found
        Vec3 reported, reportedW;   // the velocities the body was given
    };
    std::unordered_map<const RigidBody*, HalfKick> halfKicks;
    // The angle each motor locked at zero speed holds: switched off, it lets it go.
    kyn::solver::KeptValues<kyn::ElementaryConstraint> heldAngles;
    // The velocities each body outside merged groups was left with by the last step, by index in
    // bodies (the body, for a check): a velocity left by a step is the one the body moved with
    // over it, half a step behind its position; one set since is the velocity at the next step's
    // start (see approachOf in ContactRows.cpp).
    struct Left {
        const RigidBody* body = nullptr;
        Vec3 v, w;
    };
    std::vector<Left> left;
    // The part of the last step's impulse that each spring left to the next step (Solve.cpp),
    // by its controller: the next step applies it.
    kyn::solver::KeptValues<kyn::ElementaryConstraint> springHalves;
    // The normal impulse of each manifold in the last step, and its moment about its second
    // body's frame (Σ impulse × point, in that frame): where on that body the load lay. Points of
    // a sliding contact are often new each step, so box friction takes its bound from the
    // manifold's total, and a resting face whose points change starts from its load where it lay
    // (see keepFaceLoad in ContactRows.cpp). Each entry holds the step it was made in
    // (anchorStep's count): the entries of manifolds that go on touching are written over in
    // place, not made anew each step, and only the last step's count (see recordForces).
    struct LastLoad {
        double total = 0;
        btVector3 moment{0, 0, 0};
        const btCollisionObject* b = nullptr;
        std::uint64_t step = 0;
    };
    std::unordered_map<const btPersistentManifold*, LastLoad> lastNormal;
    // The rebounds that points of each manifold earned in the last step (see bounce in
    // ContactRows.cpp): where the point lay on each of the two bodies (in their collision
    // objects' frames), what it keeps of its rebound's square and the energy its stop took. The
    // next step gives each to the point found nearest it on either body.
    struct Earned {
        const btCollisionObject *a = nullptr, *b = nullptr;
        btVector3 onA, onB;
        double kept = 0, took = 0;
    };
    std::unordered_map<const btPersistentManifold*, std::vector<Earned>> earned;
    // Where each touching manifold's first body sat on its second when the face began to stick
    // (see anchorFriction in ContactRows.cpp), stamped with the step that last used it.
    struct FrictionAnchor {
        const btCollisionObject *a = nullptr, *b = nullptr;
        btTransform relative;
        std::uint64_t step = 0;
        bool sliding = false;  // the face slid at the end of the step: the next starts anew
    };
    std::unordered_map<const btPersistentManifold*, FrictionAnchor> frictionAnchors;
    std::uint64_t anchorStep = 0;
    // The sweep after which the last step's contact sweeps changed no impulse and stopped, −1
    // where they all ran (see solveRows): the next step follows its impulses up to the sweep
    // after it.
    int quietSweep = 2;
    // Each edge's second body in its first body's frame, taken when it first steps: gathers
    // keep it while the edge is gathered.
    std::map<const kyn::EdgeInteraction*, AffineMatrix4x4> edgePlacements;
    // The welds that hold merged bodies to bodies that do not move dynamically, by edge: kept
    // from gather to gather, with the forces their rows start the next step from.
    std::map<const kyn::EdgeInteraction*, kyn::ref_ptr<kyn::LockJoint>> welds;
    // The objects warned about: each is warned about once.
    std::unordered_set<const void*> warned;
};

// Keyed caches: what a step works out from inputs that seldom change, kept with those inputs
// (its key) and used again while they are the same. Invalidation: an entry whose key differs
// from the step's inputs is worked out afresh; each is a function of its key alone, so a step
// that uses one gets the bits it would work out anew (but for one within rounding: a joint
// block's factorisation made where the last step ended, see sameEntries in JointSolver.cpp).
// forget() drops them all at once, between steps (Simulation::setKeepCaches(false) has it done
// before every step).
struct Kept {
    void forget()
    {
        keptInverses.clear();
        joinedPairs.clear();
        joinedPairsFrom.clear();
        joinedPairsBuilt = false;
        implicit.clear();
        directBlocks.forget();
    }

    // By solver body: the last tensor (body axes) and mass whose inverse and usability were
    // worked out, with them (SolverBodies.cpp): a body's tensor stays the same from step to step
    // while its mass properties do, and they are a function of the two alone.
    struct KeptInverse {
        bool valid = false, usable = false;
        double mass = 0;
        Matrix3x3 tensor, inverse;
        bool rod = false;  // two equal moments, the third the smallest (see symmetricTop)
    };
    std::vector<KeptInverse> keptInverses;
    // The body pairs of joints with contacts off (Collision.cpp). Key: for each gathered joint,
    // whether it kept its bodies apart when joinedPairs was built; a gather clears
    // joinedPairsBuilt, so that the next collision update builds it.
    JoinedPairs joinedPairs;
    std::vector<char> joinedPairsFrom;
    bool joinedPairsBuilt = false;
    // Contact materials of pairs that the material manager has none for, by the pair, with the
    // two materials' Young's moduli they were made from (in the pair's order): a change of
    // either makes the pair's contact material again.
    struct ImplicitContact {
        kyn::ref_ptr<kyn::ContactMaterial> material;
        double youngsModulus[2] = {0, 0};
    };
    std::map<std::pair<const kyn::Material*, const kyn::Material*>, ImplicitContact> implicit;
    // The joint solver's (World::direct): its blocks and their factorisations.
    kyn::solver::DirectJointSolver::Kept directBlocks;
};

// A spring of the step (Solve.cpp): its row, its (ωh)², its effective inverse mass and the rule
// it acts by (beta: 0 explicit, 1/12 or 1/4 the Newmark rules, negative the implicit row).
struct SteppedSpring {
    JointRow* row;
    double turn2, k;
    double beta = 0;
};

// Lists kept only for their capacity. Invalidation: none needed: a pass sets them (assign,
// resize, clear) before it reads them and reads nothing of what they held before.
struct Scratch {
    // The lists the answers of rows solved through the joints are worked out with (Solve.cpp).
    struct ResponseScratch {
        std::vector<SolverBody> bodies;  // the solver bodies at rest
        std::vector<double> rhs, before;
        std::vector<char> held;  // the bodies that exact joint rows hold
        // The answers of the overlap's moves of rows on bodies on joints (correctContactDepth).
        std::vector<JointAnswer> moves;
    } responses;
    // The lists the drift passes fill each step (JointDrift.cpp).
    struct DriftScratch {
        std::vector<std::array<AffineMatrix4x4, 2>> placements;  // each carrier at the start, and its inverse
        std::vector<Quat> rotations;                             // and its rotation
        std::vector<AffineMatrix4x4> motion;
        std::vector<SolverBody> end, solved, before;
        std::vector<double> miss, rhs, impulses, solvedImpulses;
        std::vector<Vec3> axes, points;  // by row, where the last measured motion takes them
        std::vector<std::array<double, 2>> turnTerms;  // by solver body, for its turn over the step
        // For the projection of the velocities at the step's end.
        std::vector<double> targets;
        std::vector<char> held, leftOut;
        std::vector<int> parent;
    } drift;
    // The lists the contact groups are worked out and swept with (ContactGroups.cpp, Solve.cpp):
    // by solver body, whether it is light beside a body it touches, and its set of touching
    // bodies; by set, its group; by group as counted, its group once the groups through the
    // joints of one manifold are left out; by group, whether no active set was found in this
    // sweep and whether it leaves out a contact of a body of its own; by set, its heaviest body's
    // inverse mass; by solver body, its group of free bodies.
    struct GroupingScratch {
        std::vector<char> light;
        std::vector<int> parent, groupOf, kept;
        std::vector<char> unsolved, open;
        std::vector<double> heaviest;
        std::vector<int> bodyGroup;
    } grouping;
    // By solver body, its island of bodies that touch (a union-find's parents); by island, how
    // its sweeps stop, its rows' largest miss squared, whether it is still swept, whether the
    // move leaves it as the step's sweeps do, and the work
    // of a sweep of its rows; by row, its island; the manifolds still swept (Solve.cpp).
    struct IslandScratch {
        std::vector<int> parent, rowIsland, list;  // list: the islands still swept
        std::vector<double> residual;
        std::vector<char> stop, open, closed;
        std::vector<std::uint64_t> normalWork, frictionWork;
        std::vector<std::size_t> starts;
        bool found = false;  // this step's islands are in parent and closed
    } islands;
    // The manifolds whose rows are made after those of free bodies on still geometry, by index
    // (ContactRows.cpp).
    std::vector<int> laterManifolds;
    // The friction rows of the faces whose slip is taken back, as the move takes them (Solve.cpp).
    std::vector<Direction> slipAlong;
    // The rows of faces whose overlap all their points share, as the move takes it along their
    // normals, and what they share (Solve.cpp).
    std::vector<Direction> depthAlong;
    std::vector<std::pair<ContactRow*, double>> depthShared;
    // By overlapping row, the answer through the joints its move takes, or null (see
    // answerNormals in Solve.cpp).
    std::vector<const JointAnswer*> moveAnswers;
    // The hold of rows of bodies on joints with the still ground after the drift passes (see
    // holdJointedLandings in Solve.cpp): each such row's velocity before the passes (in the rows'
    // order); the rows the step ends too deep, the velocity each stops at (then the move each
    // lifts to), its velocity before the stop, and its stop's (then its lift's) impulse.
    std::vector<double> jointedBefore;
    // The step's end energy before the drift passes, and the bodies before and after the rests'
    // stops (see holdJointedRests in Solve.cpp).
    double jointedEnergy = 0;
    std::vector<SolverBody> restStart, restFull;
    std::vector<ContactRow*> jointedRows;
    std::vector<double> jointedTargets, jointedStart, jointedStops;
    // The end pose's moves that are not a row's own (Solve.cpp, addEndMove): a cylinder's ring
    // lifted at its lowest point, a pivot drawn back; the bodies, the direction, the target and
    // impulse, and whether it moves out (else in).
    struct EndMove {
        int a, b;
        Direction d;
        double target = 0, p = 0;
        bool out = false;
    };
    std::vector<EndMove> endMoves;
    // Each solver body: whether a row pushes it against another moving body after the solve
    // (see sinkOfStep, Solve.cpp).
    std::vector<char> pressed;
    // The rows of the resting faces with the still ground of the bodies so pressed, which the
    // overlap's move holds as stops (Solve.cpp).
    std::vector<ContactRow*> stops;
    // The rows with the still ground of bodies so pressed that the step's end pose leaves deeper
    // than settleSink, and how deep; by solver body, the islands of moving bodies that touch, and
    // by island, what the solve took from it and its mass (Solve.cpp, liftPressed).
    std::vector<std::pair<ContactRow*, double>> sinking;
    std::vector<int> liftParent;
    std::vector<double> liftBudget, liftMass;
    // In a step with rebounds, by solver body, its velocities before the rows act; the islands of
    // moving bodies that touch, what each holds (see keepIslandRebounds in ContactRows.cpp), the
    // rows of one island, their targets as the rows set them, and the island's impulses (by row)
    // and velocities (by body) as the solve left them and as a sweep with no rebound leaves them.
    std::vector<Velocities> beforeRows;
    std::vector<int> reboundParent;
    std::vector<char> reboundIslands;
    std::vector<std::size_t> islandRows;
    std::vector<double> reboundTargetsSet, reboundSolved, reboundNone;
    std::vector<Velocities> reboundVelocities, reboundNoneVelocities;
    // The springs of the step, and the lists that bound the springs coupled together
    // (Solve.cpp).
    struct SpringScratch {
        std::vector<SteppedSpring> list;
        std::vector<int> parent;
        std::vector<double> sum;
    } springs;
    // The points the step's end pose brings into still shapes (EndPose.cpp): the rows of the step
    // point at them, so they stay where they are made until the next step.
    std::deque<btManifoldPoint> endPoints;
    // By solver body, whether such a row moves it; the first rows of the manifolds swept again.
    std::vector<char> endConcerned;
    std::vector<std::size_t> endStarts;
    // The rows apart that a pair's end pose lets close more (EndPose.cpp, clearApartRows): each
    // row's index and the target the solve had it meet.
    std::vector<std::pair<std::size_t, double>> apartRows;
    // The manifolds of moving geometries against still boxes and meshes, by moving geometry
    // (Seams.cpp).
    std::vector<std::pair<const btCollisionObject*, btPersistentManifold*>> seams;
};

// The dynamics' state of one simulation: the lifetimes above, Bullet's collision world, and the
// two solvers (each keeps its own state apart by lifetime).
struct World : Gathered, StepState, Carried, Kept, Scratch {
    World();
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    void warnOnce(const void* object, const std::string& text);
    // The solver index of a body: the world's for null, −1 for a body not simulated.
    int solverIndex(const RigidBody* body) const
    {
        if (!body)
            return worldIndex;
        auto it = bodyIndex.find(body);
        return it == bodyIndex.end() ? -1 : it->second;
    }

    // Bullet's collision detection, as long as the simulation. An entry lives while its geometry
    // is gathered (matchEntries), its shapes while the geometry's revision stays (refreshEntry);
    // its motion is set each step.
    btDefaultCollisionConfiguration config;
    Dispatcher dispatcher{&config, *this};
    btDbvtBroadphase broadphase;
    CollisionWorld world{&dispatcher, &broadphase, &config};
    OverlapFilter filter;
    std::vector<std::unique_ptr<Entry>> entries;

    // Joint rows without a force bound, solved directly (their report in directRows).
    kyn::solver::DirectJointSolver direct{directBlocks};
    kyn::solver::PowerLineSolver powerLine;
};

}  // namespace kynSDK::dynamics
