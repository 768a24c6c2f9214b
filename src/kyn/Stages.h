#pragma once

// The stages of a step, each a function of the dynamics' world, in the order Dynamics.cpp calls
// them. Each group lives in the file named above it.

#include "DynamicsWorld.h"
#include "ListUtil.h"

namespace kynSDK::dynamics {

// Gather.cpp: the bodies, geometries, joints, merged-body groups, power lines, grippers and
// terrains the simulation holds, and the collision entries of its geometries.
void gather(World& w, Simulation& simulation);

// CollisionShapes.cpp: rebuilds an entry's Bullet shapes when its geometry has changed.
void refreshEntry(World& w, Entry& entry);

// Collision.cpp: puts the collision objects of geometries that can collide in Bullet's world,
// and finds the contacts of the pairs that may touch.
void updateCollisionObjects(World& w);
void collide(World& w);
// How far apart the contacts of two geometries are looked for: as far as they may close within
// the step, and 1 mm (and in an impact, as far as its impulses may swing them).
double contactReach(const Entry& a, const Entry& b);
// BoxContacts.cpp: the contacts of a manifold between two boxes that touch face to face, kept
// up to the distance; false leaves an edge contact to Bullet's detector.
bool boxFaceContacts(btPersistentManifold& manifold, double distance);
// FeaturePoints.cpp: the flag (Bullet's contact point flags) of a box's corner added over a
// still shape beside the detector's points.
constexpr int cornerPoint = 1 << 12;
// The features of a moving shape that the step's turn may bring down onto the still shape
// (`still`, one of the manifold's two): a box's corners, the lowest point of each end of a
// capsule or cylinder; each up to the distance, measured by GJK to the still shape, added to the
// manifold of the two where it has no point there (Bullet's detector finds the closest points only);
// true where it added a box's corners.
bool addFeaturePoints(btPersistentManifold& manifold, double distance, const btCollisionObject* still);
// A box's corner measured from a still box's edge or corner keeps that slant while the step
// brings it over the face beyond or down the side: once the seams have given the corners on a
// flush floor's edges the joined top's normal, those whose normal is still no face's are dropped.
void dropCornersOffFaces(World& w);
// The features of a shape that a turn may bring down along `down` (its own axes), in its own
// axes: a box's corners, the lowest point of each end of a capsule or cylinder; their number.
int turnFeatures(const btCollisionShape& shape, const btVector3& down, btVector3 (&points)[8]);
// RoundContacts.cpp: cylinders and capsules against boxes, cylinders and capsules get contacts of
// the features that face each other (a side's line, an end's disc, a box's face), found whole.
void registerRoundContacts(btCollisionDispatcher& dispatcher);
// MeshContacts.cpp: the same against triangle meshes and height fields, each triangle a face.
void registerMeshContacts(btCollisionDispatcher& dispatcher);
// Seams.cpp: contacts on a still box's edge or side that a flush neighbour's face covers (whether
// or not the body touches it yet) are dropped or take the face's normal (after every pair is
// tested), and so do those of one pair
// on a still mesh's inner edges (as the pair is tested, before its points apart are weighed).
void coverSeams(World& w);
// How much farther than its reach a round body's pair with a still box is searched (`still` as
// stillOf gives it): as far as Bullet's rounding of the box's edges lies inside them (0 for other
// pairs); and the gap of such a pair's point as the seams will measure it (along the joined top,
// from the body's lowest point, where a flush neighbour covers the box's edge), by which it is
// kept or dropped as found apart.
double roundedReach(const btCollisionObject* o0, const btCollisionObject* o1, int still);
double seamGap(const World& w, const btPersistentManifold& m, const btManifoldPoint& pt, const btCollisionObject* mover);
void coverMeshEdges(btManifoldArray& manifolds, const btCollisionObject* o0, const btCollisionObject* o1);
// Whether two geometries may touch now (filters, sensors, motion control, merged bodies).
bool pairCollides(const World& w, const Entry& a, const Entry& b);

// Suction.cpp: the leakage of every suction cup, and the pull of those with the pump on.
void measureSuctionCups(World& w);

// TerrainDigging.cpp: shovels cut the terrains and meet their resistance.
void digTerrains(World& w);

// SolverBodies.cpp: a solver body for each body (mass properties made usable, velocities with
// gravity and the applied forces over the step), and one for each merged group.
void setUpSolverBodies(World& w, const Vec3& gravity);
void setUpGroups(World& w, const Vec3& gravity);

// ContactRows.cpp: rows for the points of Bullet's manifolds.
// Below this tangential speed a contact is taken as sticking: its friction directions stay fixed
// (and a contact group's point at its friction bound is held there while the group's other rows
// are solved, see Solve.cpp).
constexpr double slideSpeed = 0.01;
// Below this tangential speed after the solve, a point of a face that sticks has its slip since it
// began to stick taken back (see correctContactDepth); faster, it slides.
constexpr double stickSpeed = 0.001;
// Within this gap the points of a resting face close at the rate an overlap opens (see
// contactRow), and those of a body pressed against the still ground stop the overlap's move (see
// correctContactDepth).
constexpr double restingBand = 0.001;
ContactParameters contactParameters(World& w, const kyn::ContactMaterial& cm);
void addContactRows(World& w, MaterialManager& materials);
// A row for a point found after the solve (see holdEndPose), appended to the step's rows: a row
// of its own, without restitution, pt kept by the caller until the step ends.
void addPointRow(World& w, MaterialManager& materials, btPersistentManifold* manifold, btManifoldPoint& pt);

// JointRows.cpp: rows for the joints' enabled elementary constraints and controllers, and the
// errors they hold.
void addJointRows(World& w);
// Sets BodyKind::jointed of the solver bodies that the joints with rows this step hold, and
// each joint's solver bodies (World::jointSides).
void markJointedBodies(World& w);
bool holdsTwist(const kyn::Constraint& joint);
// The rotation between the attachment frames that the joint's rotation rows hold: all of it, or
// for a joint free about its main axis only the tilt of that axis.
Vec3 rotationErrorOf(const AffineMatrix4x4& m1, const AffineMatrix4x4& m2, bool holdsTwist);
// The position error of one joint row between the attachment frames m1 and m2.
double rowError(const kyn::Constraint::RowAxis& spec, const AffineMatrix4x4& m1, const AffineMatrix4x4& m2, bool holdsTwist);

// Solve.cpp: the power line's rows, warm starts, the sweeps over every row, and the forces kept.
void warmStartContacts(World& w);
void warmStartJoints(World& w);
// Factorises the rows solved directly and applies their warm start.
void prepareDirectRows(World& w);
void preparePowerLine(World& w);
// The most normal rows of one manifold solved together as a block.
constexpr int maxBlock = NormalBlock::size;
void solveRows(World& w, int iterations);
// The rows from `first` on, added after the solve, swept with every row of their moving bodies
// (and the joints, where one is on a joint) for the step's sweeps, from where the solve left them.
void sweepRowsAgain(World& w, std::size_t first, int iterations);
// The same for the rows of the moving bodies marked in concerned (by solver body).
void sweepBodiesAgain(World& w, const std::vector<char>& concerned, int iterations);

// EndPose.cpp: after the solve, the features that the step's end pose brings into still shapes
// with no row on them become rows of the step, swept again with their bodies' rows (two rounds at
// most); whether any was added. Measured `again` after the rebounds' energy took some back, the
// points of the first measure are kept.
bool holdEndPose(World& w, MaterialManager& materials, int iterations, bool again = false);
// After the solve, before the end pose's features: a row apart that pushes a moving convex shape
// off a still one closes the gap the two shapes' end pose leaves beyond its own measure of it
// (a plane through a still edge does not see that a round body passing over the edge clears it);
// the bodies whose rows closed more are swept again (two rounds at most).
void clearApartRows(World& w, int iterations);
// How far a point lies outside every still convex shape that a moving collision object's pairs
// reach this step (m, negative inside the nearest; infinity where it has none).
double endDistance(const World& w, const btCollisionObject* moving, const Vec3& point);
// After the overlap's move (correctContactDepth): a body whose move turns one of its features
// more than the end pose's tolerance into a still shape of its pairs, deeper than the step's
// motion leaves it, keeps the move's shift but not its turn (the move sees no row on the side
// that the turn brings down).
void keepTurnsOut(World& w);

// JointSprings.cpp: each spring applies what it carried from the last step and acts by its rule
// over this one; after the solve, the springs that carry keep what they leave to the next step.
void keepSpringEnergy(World& w);
void carrySpringHalves(World& w);
// A row solved through the exact joint rows (see prepareContactResponses): `change` of its impulse
// applied with the joints' answer to it (the bodies it moves, the exact rows' impulses).
inline void applyThroughJoints(World& w, const JointAnswer& answer, double change)
{
    for (const JointAnswer::Moved& m : answer.moved) {
        w.solverBodies[m.body].v += m.v * change;
        w.solverBodies[m.body].w += m.w * change;
    }
    for (const auto& [row, factor] : answer.answers)
        w.direct.addImpulse(row, factor * change);
}
void recordForces(World& w);
// Keeps what a point's stop earned and the energy the stop took for the next step, where the
// point lies on its two bodies, and keeps the rebounds of the step within what their impacts
// took (ContactRows.cpp).
void keepEarned(World& w, const ContactRow& r);
// Which impacts keepReboundEnergy judges: those of bodies on no joint (after the overlap's move)
// or those with a body on a joint (after the joints' drift passes).
enum class ReboundsOf { FreeBodies, BodiesOnJoints };
bool keepReboundEnergy(World& w, ReboundsOf which);
// The solver bodies' velocities before the rows act (in a step with rebounds), and after the
// solve, the rebounds of each island of several bodies on no joint kept within what its stops
// kept for them, its rows swept again; whether any rebound was lowered (ContactRows.cpp).
void recordVelocitiesBeforeRows(World& w);
// The islands of moving bodies that touch (the still ones join none), as disjoint sets over the
// solver bodies kept in parent (ContactRows.cpp).
kyn::detail::DisjointSets touchingIslands(const World& w, std::vector<int>& parent);
bool keepIslandRebounds(World& w, int iterations);
// Contacts overlapping beyond their spring's deflection are pushed apart by a move of the step
// that adds no velocity.
void correctContactDepth(World& w, int iterations);
// After the joints' drift passes: the rows of bodies on joints with the still ground that the
// step ends deeper than their overlap or load explains stopped there through the joints, their
// resting rows held where the solve left them as far as the energy the passes took pays, and
// the passes run again, in turns until the stops leave the rows where they are.
void holdJointedContacts(World& w, int iterations);
// The velocities of those rows where the overlap's move leaves them, and the step's end energy,
// before the drift passes.
void recordJointedEnds(World& w);

// ContactGroups.cpp: the contacts of light bodies under heavy ones solved together, a block of the
// rows of each group of touching bodies.
// Finds the step's groups and their matrices; each row learns its group.
void prepareContactGroups(World& w);
// One sweep over group g's rows (its friction rows point by point, when withFriction, where they
// are not in the block); false where no active set is found (its faces are then swept one by one
// this time).
bool sweepGroup(World& w, std::size_t g, bool withFriction);
// The friction rows of a contact swept once, through the joints when its normal row is (Solve.cpp).
void sweepFrictionRows(World& w, ContactRow& r);
// The velocity change along d between bodies a and b per unit impulse of a row solved through the
// joints whose answer is `answer`.
double responseThroughJoints(const Direction& d, int a, int b, const JointAnswer& answer);

// JointDrift.cpp: the drift that the linearised joint rows would leave after the step, taken
// away within it (the exact rows held at position level where the step ends).
void correctJointDrift(World& w);
// The velocities the bodies keep brought onto the rigid exact joint rows where the step ends,
// the step's motion unchanged; bodies that only such rows hold report the second half of the
// step's applied acceleration too.
void projectJointVelocities(World& w);

// Integrate.cpp: positions and velocities from the solve, the joints' turn counts and observer
// frames' accelerations.
// The frame's placement after the step, moving with the solver body's velocities.
AffineMatrix4x4 advance(const kyn::Frame& frame, const SolverBody& s, double h);
// The same for a frame of the given rotation.
AffineMatrix4x4 advance(Quat rotation, const SolverBody& s, double h);
// The same, setting turn to the step's rotation (left alone where the body does not turn).
AffineMatrix4x4 advance(Quat rotation, const SolverBody& s, double h, Quat& turn);
// The rotation of a body over the step turning at the solve's angular velocity rate and the
// overlap's move's `moved`: the exact rotation of their sum, and for a body of two equal
// principal moments on no joint whose shapes are round about its axis the exact free rotation of
// its momentum (its spin about its own axis apart from the turn of that axis), then the move's.
Quat stepTurn(const World& w, int slot, const Vec3& rate, const Vec3& moved);
void placeMembers(World& w);
void recordObserverVelocities(World& w);
void integrateBodies(World& w);
void integrateGroups(World& w);
void updateAngles(World& w);
void setObserverAccelerations(World& w);

}  // namespace kynSDK::dynamics
