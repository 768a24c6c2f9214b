// Contact rows: a normal row and two friction directions for each point of Bullet's manifolds,
// with the contact material's parameters made usable.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "Stages.h"

namespace kynSDK::dynamics {

namespace {

// Impacts slower than this make no bounce (m/s): the points of a resting face, touching or apart
// by less than restingBand, meet the surface at 0.14 m/s at most.
const double restitutionThreshold = 0.15;

double sound(double v) { return v >= 0 && !std::isnan(v) ? v : 0.0; }

Friction frictionOf(const kyn::FrictionModel* model)
{
    if (!model)
        return Friction::Cone;
    switch (model->getKind()) {
    case kyn::FrictionModelKind::Plain:
    case kyn::FrictionModelKind::Cone:
        return Friction::Cone;
    case kyn::FrictionModelKind::OrientedCone:
        return Friction::OrientedCone;
    case kyn::FrictionModelKind::Box:
        return Friction::Box;
    case kyn::FrictionModelKind::ScaleBox:
        return Friction::ScaleBox;
    case kyn::FrictionModelKind::OrientedScaleBox:
        return Friction::OrientedScaleBox;
    }
    return Friction::Cone;
}

// The primary direction of the oriented kinds; null for the others.
const kyn::FrictionOrientation* orientationOf(const kyn::FrictionModel* model)
{
    if (!model)
        return nullptr;
    switch (model->getKind()) {
    case kyn::FrictionModelKind::Plain:
    case kyn::FrictionModelKind::Cone:
    case kyn::FrictionModelKind::Box:
    case kyn::FrictionModelKind::ScaleBox:
        return nullptr;
    case kyn::FrictionModelKind::OrientedCone:
        return static_cast<const kyn::OrientedIterativeProjectedConeFrictionModel*>(model);
    case kyn::FrictionModelKind::OrientedScaleBox:
        return static_cast<const kyn::OrientedScaleBoxFrictionModel*>(model);
    }
    return nullptr;
}

Vec3 anyPerpendicular(const Vec3& n)
{
    Vec3 t = n.cross(std::abs(n.x()) < 0.9 ? Vec3::X_AXIS() : Vec3::Y_AXIS());
    return t.normal();
}

// The contact material of a pair: the material manager's, else one made for the pair from the
// two materials, made again when their Young's moduli change.
const kyn::ContactMaterial* contactMaterialOf(World& w, MaterialManager& materials, const Entry& ea, const Entry& eb)
{
    kyn::Material* ma = ea.geometry->getMaterial() ? ea.geometry->getMaterial() : materials.getDefaultMaterial();
    kyn::Material* mb = eb.geometry->getMaterial() ? eb.geometry->getMaterial() : materials.getDefaultMaterial();
    if (const kyn::ContactMaterial* cm = materials.getContactMaterial(ma, mb))
        return cm;
    kyn::Material* first = std::min(ma, mb);
    kyn::Material* second = std::max(ma, mb);
    World::ImplicitContact& slot = w.implicit[{first, second}];
    const double moduli[2] = {first->getBulkMaterial()->getYoungsModulus(), second->getBulkMaterial()->getYoungsModulus()};
    if (!slot.material || std::memcmp(slot.youngsModulus, moduli, sizeof moduli) != 0) {
        slot.material = new kyn::ContactMaterial(first, second);
        std::memcpy(slot.youngsModulus, moduli, sizeof moduli);
    }
    return slot.material.get();
}

// What one manifold's points share.
struct ManifoldTerms {
    int ia, ib;
    double compliance, upsilon, previousNormal;
    Vec3 primary;
    Friction friction;
    bool resting = false;  // some point touches or overlaps, and not both bodies are on joints
    // Not both bodies on joints: the contact takes the same rows as between free bodies (its
    // face a block, its resting band and anchor, the cone's slide), and the overlap beyond the
    // spring's is taken by the move without momentum (through the joints where a body is on one,
    // see correctContactDepth). Two bodies on joints (within one chain a contact may ask for what
    // no motion gives) keep their rows one by one and their whole overlap in the velocity row.
    bool movable = false;
    // Each body touches something through another manifold, other than the ground it meets here
    // (found for restitution only).
    bool heldA = false, heldB = false;
};

// The first friction direction: the material's primary direction across the normal, else the
// sliding direction, else any.
Vec3 firstTangent(const ManifoldTerms& m, const SolverBody& a, const SolverBody& b, const Vec3& normal, const Vec3& ra,
                  const Vec3& rb)
{
    Vec3 t1;
    if (m.primary.length2() > 0)
        t1 = m.primary - normal * normal.dot(m.primary);
    // The cone is the same in every direction: a direction fixed to the normal keeps the
    // friction impulses of persisting points comparable from step to step. The box models
    // follow a clear slide.
    if (t1.length2() < 1e-20 && m.friction != Friction::Cone) {
        Vec3 relative = (a.v + a.w.cross(ra)) - (b.v + b.w.cross(rb));
        t1 = relative - normal * normal.dot(relative);
        if (t1.length2() < slideSpeed * slideSpeed)
            t1 = Vec3();
    }
    return t1.length2() > 1e-20 ? t1.normal() : anyPerpendicular(normal);
}

// The pair's approach along the row over the step, without contact forces (gravity, applied
// forces): its acceleration a towards each other, from the normal speed vn0 at the start, and
// the normal speed u of its flight at the start. A body that touches something through another
// manifold counts as held there: a cube falling onto a block on the ground closes on it at g,
// not at the 0 of two bodies falling together. The still bodies are one ground: a body landing
// on it is not held by the ground it lands on, whatever number of pieces it meets (a box landing
// across the seam of two floor boxes must leave at e·v − g·h/2, as on one). Semi-implicit Euler
// moves a body by its velocity at a step's end, so a velocity that the last step left is the
// body's over that step, half a step behind its position: the flight through the positions
// moves at the mean of it and this step's velocity. A velocity set since is the one at the
// step's start.
struct Approach {
    double a, u, vn0, end;  // vn0, end: the normal speed at the step's start and end
};
Approach approachOf(const World& w, const ManifoldTerms& m, const Direction& n, double vn0)
{
    const auto motion = [&](int i, bool held, Velocities& end, Velocities& start) {
        const SolverBody& s = w.solverBodies[std::size_t(i)];
        end = held ? Velocities{s.v0, s.w0} : Velocities{s.v, s.w};
        start = w.moved[std::size_t(i)] ? Velocities{(s.v0 + end.v) / 2, (s.w0 + end.w) / 2} : Velocities{s.v0, s.w0};
    };
    Velocities endA, endB, startA, startB;
    motion(m.ia, m.heldA, endA, startA);
    motion(m.ib, m.heldB, endB, startB);
    const double end = n.velocity(endA, endB);
    return {std::max(0.0, (vn0 - end) / w.h), n.velocity(startA, startB), vn0, end};
}

// Restitution. A point apart that the pair closes within the step is only stopped at the surface
// (its row closes the gap, never more), so the step ends with the two touching. The speed v =
// √(u² + 2a·gap) at which they meet (see approachOf) earns the point a rebound of e·v: its row
// holds e²·v² (PointRebound::earned; 0 for none), and what the next step keeps of it is that less
// the square of the normal speed that the stop left it (recordForces; one exactly 0 is lost),
// since the normal speed it starts the next step with may differ (a spinning body turns the
// point's velocity in between, and a rebound to e·v from there would give a body dropped corner
// first at e = 1 more energy than it fell with). There,
// touching, the row leaves at the speed w = √(kept + vn0²) (vn0 its normal speed at the start;
// e·v when nothing turned) less a·h/2: a flight that leaves the surface at w at the step's start
// moves at w − a·h/2 over the step, and rises w²/(2a). A point found touching and closing faster
// than the threshold rebounds the same way from its own normal speed (w = e·|u|). A point apart
// does not rebound where it is: it would turn back above the ground.
//
// The energy the point's stop took (see stopEnergy) is kept in the row where it rebounds after
// one (0 where it rebounds from its own speed, −1 where it does not rebound), for
// keepReboundEnergy, and returned. from: what the point kept of the step before (see findEarned),
// else null.
double bounce(const ContactParameters& p, const Carried::Earned* from, double gap, const Approach& approach, double h,
              ContactRow& row)
{
    const double a = approach.a, u = approach.u, e = p.restitution;
    const double kept = from ? from->kept : 0.0;
    double leaving = 0, took = 0;
    if (kept != 0 && gap <= restingBand) {
        leaving = std::sqrt(std::max(0.0, kept + approach.vn0 * approach.vn0));
        took = std::max(0.0, from->took);
    } else if (gap > 0) {
        if (gap + approach.end * h <= 0) {
            const double meeting = std::sqrt(u * u + 2 * a * gap);
            row.rebound.earned = meeting > restitutionThreshold ? e * e * meeting * meeting : 0.0;
        }
        took = -1;
    } else if (-u > restitutionThreshold) {
        leaving = -e * u;
    }
    if (took >= 0 && leaving - a * h / 2 > 0) {
        row.target = leaving - a * h / 2;
        row.sigma = 0;
    } else {
        took = -1;
    }
    row.rebound.took = took;
    row.rebound.restitution = e;
    return took;
}

// Solves A·x = b for the m × m symmetric positive semidefinite A by elimination, overwriting A and
// b; a row whose pivot falls within 1e-9 of own (its size before, the diagonal entry) depends on
// those before it and is left out, its x 0.
template <int N>
void solveIndependent(double (&A)[N][N], double* b, const double* own, int m, double* x)
{
    bool kept[N];
    for (int k = 0; k < m; ++k) {
        kept[k] = A[k][k] > 1e-9 * own[k];
        if (!kept[k])
            continue;
        for (int i = k + 1; i < m; ++i) {
            const double f = A[i][k] / A[k][k];
            for (int j = k; j < m; ++j)
                A[i][j] -= f * A[k][j];
            b[i] -= f * b[k];
        }
    }
    for (int k = m - 1; k >= 0; --k) {
        x[k] = 0;
        if (!kept[k])
            continue;
        double v = b[k];
        for (int j = k + 1; j < m; ++j)
            v -= A[k][j] * x[j];
        x[k] = v / A[k][k];
    }
}

// The least kinetic energy with which the two bodies of one manifold move so that its rows'
// velocities are c (the m directions of dirs): ½·cᵀx for A·x = c, A the rows' velocity change per
// unit impulse of each. Whatever else the bodies do is unseen by the rows and left out. A row
// whose pivot falls to rounding depends on those before it (a face of four points has twelve
// rows, its bodies six ways to move) and is left out.
// The rebounds of one body on the ground are judged together over at most this many of its
// manifolds (the pieces of ground it touches at once: four tiles meet at a corner).
constexpr int mostPieces = 4;
constexpr int mostReboundRows = 3 * MANIFOLD_CACHE_SIZE * mostPieces;

double leastEnergy(const Direction* const* dirs, int m, const double* c)
{
    constexpr int most = mostReboundRows;
    double A[most][most], b[most], x[most], own[most];
    for (int r = 0; r < m; ++r) {
        for (int k = 0; k < m; ++k)
            A[r][k] = dirs[r]->response(*dirs[k]);
        b[r] = c[r];
        own[r] = dirs[r]->k;
    }
    solveIndependent(A, b, own, m, x);
    double energy = 0;
    for (int k = m - 1; k >= 0; --k)
        energy += c[k] * x[k] / 2;
    return energy;
}

// Sets up row, made afresh in the step's rows (not copied there: it is the size of a few
// hundred doubles' worth of moves). earned: what the point kept of the step before (see
// findEarned), else null.
void contactRow(World& w, const ContactParameters& p, const ManifoldTerms& m, const btPersistentManifold* manifold,
                btManifoldPoint& pt, const Carried::Earned* earned, int count, double& took, ContactRow& row)
{
    const double h = w.h;
    const SolverBody &a = w.solverBodies[m.ia], &b = w.solverBodies[m.ib];
    row.a = m.ia;
    row.b = m.ib;
    row.point = &pt;
    row.manifold = manifold;
    Vec3 normal = fromBt(pt.m_normalWorldOnB);  // from B towards A
    Vec3 ra = m.ia == w.worldIndex ? Vec3() : fromBt(pt.getPositionWorldOnA()) - a.cm;
    Vec3 rb = m.ib == w.worldIndex ? Vec3() : fromBt(pt.getPositionWorldOnB()) - b.cm;
    row.n.setup(normal, a, b, ra, rb);
    double gap = pt.getDistance();
    double vn0 = row.n.startVelocity(a, b);
    const double rate = 4 * m.upsilon;  // of the overlap taken away per step
    if (gap > 0) {
        // May close the gap, not more. The points of a resting face that are apart by a hair
        // close it at the rate at which an overlap opens: the targets of one face then follow
        // one plane, which a rigid box can meet, wherever its corners sit around the surface.
        const double band = m.resting ? restingBand : 0.0;
        row.target = -std::max(rate * gap, gap - band * (1 - rate)) / h;
    } else {
        // The spring acts on the overlap that its last load explains (twice it); any more is a
        // position error that correctContactDepth takes away without momentum, moving a body on
        // joints with the bodies its joints hold to it. Two bodies on joints keep their whole
        // overlap here: a contact within one chain may ask for what no motion of it gives.
        const double held = m.movable ? std::max(gap, -2 * m.compliance * std::max(0.0, pt.m_appliedImpulse) / h) : gap;
        row.target = -rate / h * held + m.upsilon * vn0;
        row.sigma = 4 * m.upsilon * m.compliance / (h * h);
        row.depthTarget = -rate / h * (gap - held);
    }
    row.give = 2 * m.compliance / h;
    took = -1;
    if (p.restitution > 0)
        took = bounce(p, earned, gap, approachOf(w, m, row.n, vn0), h, row);
    if (p.adhesion > 0 && gap <= p.overlap)
        row.lower = -p.adhesion * h / count;

    Vec3 t1 = firstTangent(m, a, b, normal, ra, rb);
    row.normalMass = 1 / (row.n.k + row.sigma);
    row.t1.setup(t1, a, b, ra, rb);
    row.t2.setup(normal.cross(t1), a, b, ra, rb);
    row.friction = p.friction;
    row.movable = m.movable;
    row.mu1 = p.mu1;
    row.mu2 = p.mu2;
    row.previousNormal = m.previousNormal;
    if (p.restitution > 0) {
        // The velocities before the solve, for the energy a stop takes or a rebound gives (see
        // stopEnergy and keepReboundEnergy).
        row.rebound.before[0] = row.n.velocity(a, b);
        row.rebound.before[1] = row.t1.velocity(a, b);
        row.rebound.before[2] = row.t2.velocity(a, b);
    }
}

// The solver body of a geometry: its body's, else the world's.
[[gnu::always_inline]] inline int solverIndexOf(const World& w, const Entry& e)
{
    const RigidBody* body = e.geometry->getRigidBody();
    auto it = body ? w.bodyIndex.find(body) : w.bodyIndex.end();
    return it == w.bodyIndex.end() ? w.worldIndex : it->second;
}

// Whether no row moves a solver body: the world, a static or a kinematic one (all one ground).
bool isStill(const World& w, int i) { return !w.kinds[std::size_t(i)].dynamic(); }

bool touches(const btPersistentManifold& manifold)
{
    for (int k = 0; k < manifold.getNumContacts(); ++k)
        if (manifold.getContactPoint(k).getDistance() <= 0)
            return true;
    return false;
}

// Static friction held at position level. Friction rows that only ask for no slip let slip
// accumulate: whatever velocity the sweeps leave across a sticking face (they do not converge,
// and the last third solve normal rows alone) moves it a little every step, and a block on a
// slope below its friction angle creeps down it and turns. So a touching manifold keeps
// where its first body sat on its second when it began to stick (its anchor), and each step a
// part anchorGain of the slip since then beyond anchorHold is taken back by a move without
// momentum along the friction directions, while the face still sticks (see correctContactDepth;
// a face that slid starts anew at the next step). The slip of each
// point is that of the first body's material point there, from the two bodies' placements: the
// points of one face follow one rigid motion, which takes the face's turn back with its shift.
// Once a point has moved by more than anchorReach (normal included), the face slides, rolls or
// tips, and the anchor starts again where it is: a rolling shape's contact point moves over its
// surface, and its anchored point lifts off by r·φ²/2 long before it moves across (r·φ³/6).
// anchorGain is small: taken back as fast as overlap is, the moves keep a stack swaying.
constexpr double anchorReach = 1e-4;
constexpr double anchorGain = 0.05;
// Slip across a face up to this is left as it is (a settling pile's faces all slip by a little).
constexpr double anchorHold = 1e-6;

void anchorFriction(World& w, const btPersistentManifold* manifold, ContactRow* rows, int count)
{
    const btCollisionObject *oa = manifold->getBody0(), *ob = manifold->getBody1();
    const btTransform& ta = oa->getWorldTransform();
    const btTransform& tb = ob->getWorldTransform();
    Carried::FrictionAnchor& anchor = w.frictionAnchors[manifold];
    const bool kept = anchor.a == oa && anchor.b == ob && anchor.step + 1 == w.anchorStep && !anchor.sliding;
    anchor.a = oa;
    anchor.b = ob;
    anchor.step = w.anchorStep;
    anchor.sliding = false;
    if (kept) {
        // Where the placement the face began to stick in puts each point of the first body.
        const btTransform back = tb * anchor.relative * ta.inverse();
        Vec3 slip[MANIFOLD_CACHE_SIZE];
        bool within = count <= int(std::size(slip));
        double most = 0;  // the largest slip across the face, squared
        for (int k = 0; k < count && within; ++k) {
            const btVector3 at = rows[k].point->getPositionWorldOnA();
            slip[k] = fromBt(back(at) - at);
            const double s1 = rows[k].t1.d.dot(slip[k]), s2 = rows[k].t2.d.dot(slip[k]);
            most = std::max(most, s1 * s1 + s2 * s2);
            within = slip[k].length2() <= anchorReach * anchorReach;
        }
        if (within) {
            // The part of the slip beyond anchorHold, alike at every point of the face.
            const double beyond = most > anchorHold * anchorHold ? anchorGain / w.h * (1 - anchorHold / std::sqrt(most)) : 0;
            rows[0].slipping = beyond > 0;
            for (int k = 0; k < count; ++k) {
                rows[k].anchored = true;
                rows[k].slip1 = beyond * rows[k].t1.d.dot(slip[k]);
                rows[k].slip2 = beyond * rows[k].t2.d.dot(slip[k]);
            }
            return;
        }
    }
    anchor.relative = tb.inverseTimes(ta);
    for (int k = 0; k < count; ++k)
        rows[k].anchored = true;  // slip 0: whether it sticks is still asked
}

// The points' impulses moved onto the last load (see keepFaceLoad), from start (their kept
// impulses, none below 0). Apart from keepFaceLoad's check, which most resting faces stop at, so
// that its work does not weigh on addManifoldRows where it is not done.
[[gnu::noinline]] void spreadFaceLoad(btPersistentManifold& manifold, const Carried::LastLoad& last, int count,
                                      const double* start)
{
    if (count < 1 || count > int(MANIFOLD_CACHE_SIZE))
        return;
    const btTransform& onB = manifold.getBody1()->getWorldTransform();
    const btVector3 centre = onB(last.moment / last.total);
    const Vec3 n = fromBt(manifold.getContactPoint(0).m_normalWorldOnB), u = anyPerpendicular(n), v = n.cross(u);
    // The rows of the three conditions (total, moment about u, moment about v) over the points.
    double rows[3][MANIFOLD_CACHE_SIZE];
    for (int k = 0; k < count; ++k) {
        const Vec3 arm = fromBt(manifold.getContactPoint(k).getPositionWorldOnB() - centre);
        rows[0][k] = 1;
        rows[1][k] = u.dot(arm);
        rows[2][k] = v.dot(arm);
    }
    const double want[3] = {last.total, 0, 0};
    bool in[MANIFOLD_CACHE_SIZE];
    double p[MANIFOLD_CACHE_SIZE];
    std::fill(in, in + count, true);
    for (int attempt = 0; attempt < count; ++attempt) {
        // p = start + Aᵀ·λ over the points in, A·p = want: (A·Aᵀ)·λ = want − A·start, solved by
        // elimination; a condition that depends on those before it (points on a line) is dropped.
        double G[3][3] = {}, r[3];
        for (int i = 0; i < 3; ++i) {
            r[i] = want[i];
            for (int k = 0; k < count; ++k)
                if (in[k]) {
                    r[i] -= rows[i][k] * start[k];
                    for (int j = 0; j < 3; ++j)
                        G[i][j] += rows[i][k] * rows[j][k];
                }
        }
        const double own[3] = {G[0][0], G[1][1], G[2][2]};
        double lambda[3];
        solveIndependent(G, r, own, 3, lambda);
        int worst = -1;
        for (int k = 0; k < count; ++k) {
            p[k] = in[k] ? start[k] + rows[0][k] * lambda[0] + rows[1][k] * lambda[1] + rows[2][k] * lambda[2] : 0.0;
            if (p[k] < 0 && (worst < 0 || p[k] < p[worst]))
                worst = k;
        }
        if (worst < 0)
            break;
        in[worst] = false;
        if (std::none_of(in, in + count, [](bool b) { return b; })) {
            // The centre lies off the points: the total, shared alike.
            std::fill(p, p + count, last.total / count);
            break;
        }
    }
    for (int k = 0; k < count; ++k)
        manifold.getContactPoint(k).m_appliedImpulse = std::max(0.0, p[k]);
}

// A resting face's warm start where its points change: the load it carried in the last step,
// spread over its points so that it acts where it did. Each point starts from the normal impulse
// of the last step's point it took over (the nearest within a reach, see replacePoints); a point
// that took over none starts from nothing, and a face whose points change by more than that (the
// corners of two turned boxes' overlap, one traded for another as the two tilt by a hair) loses
// that point's share: the body on it sinks and tilts within the sweeps, which leave a column
// moving, friction pushing it aside. So where the points' impulses do not add up to
// the last step's load, they are moved as little as may be (least squares) to its total and its
// centre (taken on the second body, where the load lay), none below 0: a point that would pull
// starts at 0 and the others carry the load.
void keepFaceLoad(btPersistentManifold& manifold, const Carried::LastLoad& last)
{
    const int count = std::min(manifold.getNumContacts(), int(MANIFOLD_CACHE_SIZE));
    double start[MANIFOLD_CACHE_SIZE], sum = 0;
    for (int k = 0; k < count; ++k) {
        const double kept = manifold.getContactPoint(k).m_appliedImpulse;
        start[k] = std::isfinite(kept) ? std::max(0.0, kept) : 0.0;
        sum += start[k];
    }
    if (count == 0 || !(last.total > 0) || std::abs(sum - last.total) <= 1e-9 * last.total)
        return;
    spreadFaceLoad(manifold, last, count, start);
}

// The rebounds the manifold's points earned in the last step, each given to the point of this
// step nearest where it was earned, on either body: a point is found again where it lies now, and
// a face sliding along the ground is found a few centimetres from where it touched the step
// before on the ground, as a spinning ball is on itself; a disc's corners or a face's clipped
// points may be others than the step before. Bullet's manifolds and the face contacts carry a
// point's values only to a point near it on the first body (the ground, often), which loses the
// rebound of a body landing as it slides. The points of one manifold are one patch of contact:
// each earned rebound goes to one point, the nearest pairs first, and a point given none has
// none. given: by the manifold's point, what it is given, else null.
void findEarned(World& w, const btPersistentManifold& manifold, const Carried::Earned** given)
{
    const int count = manifold.getNumContacts();
    if (w.earned.empty())
        return;
    auto found = w.earned.find(&manifold);
    if (found == w.earned.end())
        return;
    std::vector<Carried::Earned>& earned = found->second;
    for (;;) {
        double nearest = std::numeric_limits<double>::infinity();
        Carried::Earned* from = nullptr;
        int to = -1;
        for (Carried::Earned& e : earned) {
            if (e.a != manifold.getBody0() || e.b != manifold.getBody1())
                continue;
            for (int k = 0; k < count && k < MANIFOLD_CACHE_SIZE; ++k) {
                const btManifoldPoint& pt = manifold.getContactPoint(k);
                const double d = std::min((e.onA - pt.m_localPointA).length2(), (e.onB - pt.m_localPointB).length2());
                if (!given[k] && d < nearest) {
                    nearest = d;
                    from = &e;
                    to = k;
                }
            }
        }
        if (!from)
            return;
        given[to] = from;
        from->a = nullptr;  // given
    }
}

// ia and ib: the solver bodies of ea and eb (solverIndexOf).
// What each side of a manifold's rows is, for where the step's end pose puts its point (see
// ContactRow::Support): a side's shape type where it is a body's geometry and not both bodies are
// on joints (their moves then go through the joints, see correctContactDepth), and a cylinder's
// or a capsule's axis and the origin of its shape, where a side is one.
struct Supports {
    ContactRow::Support a = ContactRow::NoSupport, b = ContactRow::NoSupport;
    bool roundA = false, roundB = false;
    Vec3 axisA, originA, axisB, originB;
};

Supports supportsOf(const World& w, const ManifoldTerms& m, const Entry& ea, const Entry& eb)
{
    const auto typeOf = [&](const Entry& e, int index) {
        return m.movable && index != w.worldIndex && e.object ? e.object->getCollisionShape()->getShapeType() : -1;
    };
    const int typeA = typeOf(ea, m.ia), typeB = typeOf(eb, m.ib);
    const auto roundAxis = [&](const Entry& e, int type, Vec3& axis, Vec3& origin) {
        if (type != CYLINDER_SHAPE_PROXYTYPE && type != CAPSULE_SHAPE_PROXYTYPE)
            return false;
        const btTransform& t = e.object->getWorldTransform();
        axis = fromBt(t.getBasis().getColumn(1));
        origin = fromBt(t.getOrigin());
        return true;
    };
    const auto support = [](int type) {
        if (type == CYLINDER_SHAPE_PROXYTYPE || type == CAPSULE_SHAPE_PROXYTYPE)
            return ContactRow::Round;
        return type >= 0 && btBroadphaseProxy::isPolyhedral(type) ? ContactRow::BodyPoint : ContactRow::NoSupport;
    };
    Supports s;
    s.roundA = roundAxis(ea, typeA, s.axisA, s.originA);
    s.roundB = roundAxis(eb, typeB, s.axisB, s.originB);
    s.a = support(typeA);
    s.b = support(typeB);
    return s;
}

void setSupports(const World& w, const ManifoldTerms& m, const Supports& s, const btManifoldPoint& pt, ContactRow& row)
{
    row.supportA = s.a;
    row.supportB = s.b;
    if (s.roundA || s.roundB) {
        row.round = true;
        if (s.roundA)
            row.endA = s.originA - w.solverBodies[m.ia].cm + s.axisA * s.axisA.dot(fromBt(pt.getPositionWorldOnA()) - s.originA);
        if (s.roundB)
            row.endB = s.originB - w.solverBodies[m.ib].cm + s.axisB * s.axisB.dot(fromBt(pt.getPositionWorldOnB()) - s.originB);
    }
}

void addManifoldRows(World& w, const ContactParameters& p, btPersistentManifold* manifold, const Entry& ea,
                     const Entry& eb, int ia, int ib)
{
    const int count = manifold->getNumContacts();
    ManifoldTerms m;
    m.ia = ia;
    m.ib = ib;
    m.compliance = p.compliance * (p.contactArea ? count : 1);
    m.upsilon = 1 / (1 + 4 * p.relaxation / w.h);
    auto last = w.lastNormal.find(manifold);
    if (last != w.lastNormal.end() && last->second.step + 1 != w.anchorStep)
        last = w.lastNormal.end();
    m.previousNormal = last == w.lastNormal.end() ? 0.0 : last->second.total / count;
    m.friction = p.friction;
    m.movable = !(w.kinds[std::size_t(m.ia)].jointed && w.kinds[std::size_t(m.ib)].jointed);
    m.resting = touches(*manifold);
    if (p.restitution > 0) {
        const bool stillA = isStill(w, m.ia), stillB = isStill(w, m.ib);
        const auto held = [&](int i, bool otherStill) {
            const std::size_t s = std::size_t(i);
            const int own = m.resting && !otherStill ? 1 : 0;
            return i != w.worldIndex && (w.touching[s] > own || (w.touchingStill[s] && !otherStill));
        };
        m.heldA = held(m.ia, stillB);
        m.heldB = held(m.ib, stillA);
    }
    m.resting = m.resting && m.movable;
    if (m.resting && last != w.lastNormal.end() && last->second.b == manifold->getBody1())
        keepFaceLoad(*manifold, last->second);
    if (p.friction == Friction::OrientedCone || p.friction == Friction::OrientedScaleBox)
        m.primary = p.reference ? p.primary * p.reference->getRotate() : p.primary;
    const Carried::Earned* earned[MANIFOLD_CACHE_SIZE] = {};
    if (p.restitution > 0)
        findEarned(w, *manifold, earned);
    const std::size_t first = w.rows.size();
    bool rebounds = false;
    const Supports supports = supportsOf(w, m, ea, eb);
    for (int k = 0; k < count; ++k) {
        double took = -1;
        btManifoldPoint& pt = manifold->getContactPoint(k);
        ContactRow& row = w.rows.emplace_back();
        contactRow(w, p, m, manifold, pt, k < MANIFOLD_CACHE_SIZE ? earned[k] : nullptr, count, took, row);
        rebounds = rebounds || took >= 0;
        setSupports(w, m, supports, pt, row);
    }
    if (rebounds)
        w.rebounds.push_back({int(first), count, p.restitution});
    if (m.resting)
        anchorFriction(w, manifold, &w.rows[first], count);
    // The normal rows of a resting face are solved as one block (see solveRows); two bodies on
    // joints keep the row-by-row sweep (see ManifoldTerms::movable). So are
    // those of a face or line still apart, closing within the step: swept one by one, its points
    // reach the surface a few 1e-9 m apart, the first one there takes the next step's impact as
    // a compliant row, one a hair above as a rigid one, and a body landing level comes to rest
    // leaning. Four points of one rigid face, all apart,
    // make a singular block (rigid rows, three degrees of freedom): it is solved by its least-norm
    // inverse, which shares a level face's load evenly, and its rows are swept one by one only
    // where their targets are ones no rigid motion meets (see invertActive in Solve.cpp).
    if (m.movable && count >= 2 && count <= maxBlock &&
        std::all_of(w.rows.begin() + first, w.rows.end(), [](const ContactRow& r) { return r.n.k > 0; })) {
        ContactRow& r = w.rows[first];
        r.block = count;
        r.stillA = isStill(w, m.ia);
        r.stillB = isStill(w, m.ib);
    }
}

}  // namespace

namespace {

// What a row's velocity in the solve exceeds the one its impulse's energy goes with: the solve
// works on the velocities the bodies move with over the step, and semi-implicit Euler keeps the
// energy of a flight with those where the bodies are, half a step of the forces back (an impulse
// that turns a fall at v back changes the energy of the flight by about m·g·h·v more than the
// kinetic energy at the step's end); a body whose step took the gyroscopic term ends it with the
// angular momentum of its velocity less its free rotation's (see endAngularVelocity).
double energyOffset(const World& w, const ContactRow& r, const Direction& d)
{
    const auto offset = [&](int i) {
        const auto& applied = w.applied[std::size_t(i)];
        const World::FreeTurn& free = w.freeTurns[std::size_t(i)];
        // A free rotation's turn is the step's only where the step took it (else it is an earlier
        // step's, or another body's that had the slot).
        return Velocities{applied[0] * (w.h / 2), (free.gyroscopic ? free.turn : Vec3()) + applied[1] * (w.h / 2)};
    };
    return d.velocity(offset(r.a), offset(r.b));
}

// The part of the energy the solve gave the bodies that a row's impulse made: the impulse times
// the mean of its row's velocities before and after the solve (the sum over all rows is the
// change, exactly), those velocities taken as energyOffset says.
double share(const World& w, const ContactRow& r, const Direction& d, double before, double impulse)
{
    const SolverBody &a = w.solverBodies[std::size_t(r.a)], &b = w.solverBodies[std::size_t(r.b)];
    return impulse * ((before + d.velocity(a, b)) / 2 - energyOffset(w, r, d));
}

}  // namespace

namespace {

// The energy a point's stop took from the bodies, kept for its rebound (see keepReboundEnergy):
// less the shares of its three rows. The velocities before the solve were kept with its rows
// (see contactRow).
double stopEnergy(const World& w, const ContactRow& r)
{
    const double* before = r.rebound.before;
    return -(share(w, r, r.n, before[0], r.pn) + share(w, r, r.t1, before[1], r.p1) + share(w, r, r.t2, before[2], r.p2));
}

}  // namespace

// Keeps what a point earned, and the energy its stop took, for the next step, where the point
// lies on the two bodies (see findEarned); one that keeps exactly 0 is lost.
void keepEarned(World& w, const ContactRow& r)
{
    if (r.rebound.earned == 0)
        return;
    const btManifoldPoint& pt = *r.point;
    w.earned[r.manifold].push_back(
        {r.manifold->getBody0(), r.manifold->getBody1(), pt.m_localPointA, pt.m_localPointB, r.rebound.earned, stopEnergy(w, r)});
}

// The rebounds of each body on the ground kept within the energy its impact took. A target speed
// is not an energy: the same normal speed takes a larger impulse and more energy where a point's
// friction sticks at the rebound but slid at its stop, where the body turned between the two
// steps (the point's lever changed), or where one point of an edge rebounds and the other does
// not push, and bounce after bounce the body gains energy. So after the solve the energy that
// the rows of one impact gave the bodies (their shares, see share; rows of points stopping in
// the step left out, their shares are their stops') is kept within e² of what the impact took:
// what the stops of its rebounding points took, less (1 − e²) of the least energy with which
// the bodies met its rebounds that push at the start along their normals (see leastEnergy),
// less the lift of the overlap's move. Where it gave more, a part δ of those rows' impulses P
// is taken back, the least that brings it within. The bodies then lose at least (1 − e²) of
// what the impact took, none at e = 1, whatever the sweeps left unconverged. The motion along
// the surface is no part of the impact: counted with the friction rows' velocities at the
// start, a body sliding as it rebounds would have its slide's energy count against its
// rebound, all its impulses taken back, its support too, and fall through the ground. Nor is
// the stop: δ is held where a normal row that pushes would be left approaching the surface (or
// approaching faster than the solve left it), since taking back more than the rebound sinks
// the bodies into each other.
//
// One impact is a pair's manifold, or all the manifolds of one body on the still ground (its
// pieces, as many as mostPieces): a box landing across the seam of two floor boxes makes one
// impact on both. Judged a manifold at a time, each piece would be held to the least energy of
// its own points' rebound, which counts most of the body's mass on each, and to the stops its
// own points happened to take, and the rebound would be cut short.
//
// An impact is judged once the passes that change its bodies' velocities have run: one of
// bodies on no joint after the overlap's move (whose lift it counts), and the step's end pose is
// then measured again (see holdEndPose), since what is taken back turns the body from the motion
// the end pose was measured on (a disc rocking nearly flat, its rebound taken back in part, brings
// a point of its rim far from its rows down into the floor); one with a body on a joint after the
// joints' drift passes, which change that body's velocity again. Returns whether any impulse was
// taken back.
bool keepReboundEnergy(World& w, ReboundsOf which)
{
    constexpr int most = mostReboundRows;
    const std::size_t count = w.rebounds.size();
    bool taken = false;
    // Each rebound's impact: the body that meets the ground (second −1), else its own pair.
    struct Impact {
        int first, second;
        double restitution;
    };
    std::vector<Impact> impacts(count);
    std::vector<char> judged(count, 0);
    for (std::size_t i = 0; i < count; ++i) {
        const StepState::Rebound& rebound = w.rebounds[i];
        const ContactRow& row = w.rows[std::size_t(rebound.first)];
        const bool stillA = isStill(w, row.a), stillB = isStill(w, row.b);
        impacts[i] = stillA != stillB ? Impact{stillA ? row.b : row.a, -1, rebound.restitution}
                                      : Impact{row.a, -2 - int(i), rebound.restitution};
    }
    ContactRow* rows[most];
    for (std::size_t i = 0; i < count; ++i) {
        if (judged[i])
            continue;
        const Impact& impact = impacts[i];
        if (const ContactRow& r = w.rows[std::size_t(w.rebounds[i].first)];
            (which == ReboundsOf::BodiesOnJoints) != (w.kinds[std::size_t(r.a)].jointed || w.kinds[std::size_t(r.b)].jointed))
            continue;
        int n = 0;
        bool whole = true;  // every manifold of the impact taken, none through joints
        for (std::size_t j = i; j < count; ++j) {
            if (judged[j] || impacts[j].first != impact.first || impacts[j].second != impact.second ||
                impacts[j].restitution != impact.restitution)
                continue;
            judged[j] = 1;
            const StepState::Rebound& rebound = w.rebounds[j];
            ContactRow* first = &w.rows[std::size_t(rebound.first)];
            if (rebound.count > MANIFOLD_CACHE_SIZE || n + rebound.count > most ||
                std::any_of(first, first + rebound.count, [](const ContactRow& r) { return r.throughJoints(); })) {
                whole = false;
                continue;
            }
            for (int k = 0; k < rebound.count; ++k)
                rows[n++] = first + k;
        }
        if (!whole)
            continue;
        const int mover = impact.first;
        // The velocity changes of the impact's body (the first) and of what it meets.
        Velocities dMover{Vec3(), Vec3()}, dOther{Vec3(), Vec3()};
        const auto apply = [&](const ContactRow& r, const Direction& d, double p) {
            if (r.a == mover)
                d.apply(dMover, dOther, p);
            else
                d.apply(dOther, dMover, p);
        };
        const auto change = [&](const ContactRow& r, const Direction& d) {
            return r.a == mover ? d.velocity(dMover, dOther) : d.velocity(dOther, dMover);
        };
        const auto velocity = [&](const ContactRow& r, const Direction& d) {
            return d.velocity(w.solverBodies[std::size_t(r.a)], w.solverBodies[std::size_t(r.b)]);
        };
        // Points stopping in this step keep their share for their own rebound (stopEnergy): they
        // are left out here, counted once.
        const auto stopping = [](const ContactRow& r) { return r.rebound.earned > 0; };
        const Direction* pushing[most];
        double start[most];
        int m = 0;
        double stops = 0, given = 0;
        for (int k = 0; k < n; ++k) {
            const ContactRow& r = *rows[k];
            if (stopping(r))
                continue;
            const PointRebound& pt = r.rebound;
            stops += std::max(0.0, pt.took);
            const std::pair<const Direction*, double> parts[3] = {
                {&r.n, pt.before[0]}, {&r.t1, pt.before[1]}, {&r.t2, pt.before[2]}};
            const double impulses[3] = {r.pn, r.p1, r.p2};
            for (int i = 0; i < 3; ++i) {
                const auto [d, before] = parts[i];
                given += share(w, r, *d, before, impulses[i]);
                apply(r, *d, impulses[i]);
            }
            if (pt.took >= 0 && r.pn > 0) {
                pushing[m] = &r.n;
                start[m++] = pt.before[0] - energyOffset(w, r, r.n);
            }
        }
        // Overlap taken away by a move without momentum (correctContactDepth) lifts the bodies
        // against gravity: the impulse pd of a row's move lifts them by h·pd·(its part of the
        // fall they are moved against), which the rebound's energy makes room for.
        double lift = 0;
        for (int k = 0; k < n; ++k)
            if (const ContactRow& r = *rows[k]; !stopping(r)) {
                const Vec3 fallA = w.kinds[std::size_t(r.a)].dynamic() ? w.gravity : Vec3();
                const Vec3 fallB = w.kinds[std::size_t(r.b)].dynamic() ? w.gravity : Vec3();
                lift -= w.h * (r.pd * r.n.d.dot(fallA - fallB) + r.pd1 * r.t1.d.dot(fallA - fallB) + r.pd2 * r.t2.d.dot(fallA - fallB));
            }
        const double e = impact.restitution;
        const double allowed = e * e * stops - (1 - e * e) * leastEnergy(pushing, m, start) - lift;
        // Rounding is left as it is: where the speeds' rebound is sound (a box landing flat, on no
        // turn) its energy meets what is allowed to about 1e-11 of it.
        if (!(given > allowed + 1e-9 * (stops + std::abs(given))))
            continue;
        double quadratic = 0;  // Pᵀ·A·P
        for (int k = 0; k < n; ++k)
            if (const ContactRow& r = *rows[k]; !stopping(r))
                quadratic += r.pn * change(r, r.n) + r.p1 * change(r, r.t1) + r.p2 * change(r, r.t2);
        // Taking back δ·P leaves the rows' shares (1 − δ)·(given − δ·PᵀAP/2), A the rows' velocity
        // change per unit impulse: the least δ that brings them to what is allowed, all of P
        // where nothing does.
        double delta = 1;
        const double c = given + quadratic / 2, disc = c * c - 2 * quadratic * (given - allowed);
        if (quadratic > 0 && disc >= 0)
            delta = (c - std::sqrt(disc)) / quadratic;
        else if (!(quadratic > 0) && given > 0)
            delta = 1 - allowed / given;
        // What is taken back is rebound alone: no normal row that pushes is left approaching (or
        // approaching faster than the solve left it), so what the stops hold stays held.
        for (int k = 0; k < n; ++k)
            if (const ContactRow& r = *rows[k]; !stopping(r) && r.pn > 0)
                if (const double slowed = change(r, r.n); slowed > 0)
                    delta = std::min(delta, std::max(0.0, velocity(r, r.n)) / slowed);
        delta = std::clamp(delta, 0.0, 1.0);
        taken = taken || delta > 0;
        for (int k = 0; k < n; ++k)
            if (ContactRow& r = *rows[k]; !stopping(r)) {
                SolverBody &a = w.solverBodies[std::size_t(r.a)], &b = w.solverBodies[std::size_t(r.b)];
                r.n.apply(a, b, -delta * r.pn);
                r.t1.apply(a, b, -delta * r.p1);
                r.t2.apply(a, b, -delta * r.p2);
                r.pn -= delta * r.pn;
                r.p1 -= delta * r.p1;
                r.p2 -= delta * r.p2;
            }
    }
    return taken;
}

kyn::detail::DisjointSets touchingIslands(const World& w, std::vector<int>& parent)
{
    kyn::detail::DisjointSets sets{parent};
    sets.reset(w.solverBodies.size());
    for (const ContactRow& r : w.rows)
        if (w.kinds[std::size_t(r.a)].dynamic() && w.kinds[std::size_t(r.b)].dynamic())
            sets.join(r.a, r.b);
    return sets;
}

void recordVelocitiesBeforeRows(World& w)
{
    w.beforeRows.resize(w.solverBodies.size());
    for (std::size_t i = 0; i < w.solverBodies.size(); ++i)
        w.beforeRows[i] = {w.solverBodies[i].v, w.solverBodies[i].w};
}

namespace {

// What an island's rows gave its bodies beyond what its rebounds may give back (J; > 0 over):
// the energy its rows gave (their shares, from the velocities before the rows acted, see share),
// plus e² of what the stops of the step took (their rebounds give that back in the next step),
// less e² of what the stops of the last step took where their points rebound in this one. What a
// stop puts into its row's spring is part of what it took, and kept with it: the spring's store
// is not counted again (at 1/1000 s a steel cube landing on a wooden block, counted twice, lost
// half its rebound). scale: the size of the terms, for rounding.
double reboundExcess(const World& w, const std::vector<std::size_t>& rows, double& scale)
{
    const auto& sb = w.solverBodies;
    double given = 0, kept = 0, owed = 0;
    for (const std::size_t i : rows) {
        const ContactRow& r = w.rows[i];
        const Velocities &beforeA = w.beforeRows[std::size_t(r.a)], &beforeB = w.beforeRows[std::size_t(r.b)];
        for (const auto& [d, p] : {std::pair{&r.n, r.pn}, std::pair{&r.t1, r.p1}, std::pair{&r.t2, r.p2}})
            if (p != 0)
                given += p * ((d->velocity(beforeA, beforeB) + d->velocity(sb[std::size_t(r.a)], sb[std::size_t(r.b)])) / 2 -
                              energyOffset(w, r, *d));
        const double e2 = r.rebound.restitution * r.rebound.restitution;
        if (r.rebound.earned > 0)
            kept += e2 * std::max(0.0, stopEnergy(w, r));
        else if (r.rebound.took > 0)
            owed += e2 * r.rebound.took;
    }
    scale = std::abs(given) + kept + owed;
    return given + kept - owed;
}

// Halvings of the share of the rebounds kept where the quadratic's root misses (see
// keepIslandRebounds): within 2⁻¹² of the most that keeps the island's energy.
constexpr int reboundHalvings = 12;

}  // namespace

// The rebounds of each island of moving bodies that touch kept within what its stops kept for
// them. A rebound row's target is a speed, not an energy, and the rows of an island share their
// impulses: the rebound of a box off one the floor holds pushes that box down, the
// floor's rows stop it and give it back as it is let up, and judged as though the box below were
// free (see keepReboundEnergy), the impact gives many times what its stop took. So after the
// solve the island's rows are judged together (see reboundExcess): where they gave more than the
// last step's stops kept for the rebounds of this one, net of what this step's stops keep for
// the next, its rows are swept again from where they stand with the rebounds after a stop taken
// out (their targets 0), and the island is left at the most of the way back to the solve's
// answer that gives no more than that sweep's (what the rows give with no rebound, an overlap
// pushed out, is no rebound's), the rebound rows' targets scaled by as much. The way back moves
// the rows' impulses and the bodies' velocities alike, which keeps the island's momentum and
// each impulse within its bounds (both ends are within them). An island of one body is held
// so too, its rebounds from their own speed among them (nothing was kept for those: the rows
// may give back no more than they took): the share of every impulse that keepReboundEnergy
// takes back would leave a row that touches and stops (a pivot) approaching, so it took none,
// and a box rocking over tiles a step apart gained energy at every rebound. In an island of
// several bodies a point that rebounds from its own speed, or after a stop that took nothing,
// is left to keepReboundEnergy. Islands with a body on a joint or a row through the joints are
// left out (the joints' impulses are no part of its rows'), and so are those a moving kinematic
// body pushes (its work is no rebound's). Returns whether any rebound was lowered.
bool keepIslandRebounds(World& w, int iterations)
{
    auto& sb = w.solverBodies;
    const auto moving = [&](int i) { return w.kinds[std::size_t(i)].dynamic(); };
    kyn::detail::DisjointSets sets = touchingIslands(w, w.reboundParent);
    const auto islandOf = [&](const ContactRow& r) { return std::size_t(sets.find(moving(r.a) ? r.a : r.b)); };
    enum : char { Rebounds = 1, LeftOut = 2, Several = 4 };
    std::vector<char>& islands = w.reboundIslands;
    islands.assign(sb.size(), 0);
    for (std::size_t i = 0; i < sb.size(); ++i)
        if (moving(int(i)) && sets.find(int(i)) != int(i))
            islands[std::size_t(sets.find(int(i)))] |= Several;
    // The rows whose rebounds are held here: those after a stop that took energy, and in an
    // island of one body those from their own speed too.
    const auto held = [&](const ContactRow& r) {
        return r.rebound.took > 0 || (r.rebound.took == 0 && !(islands[islandOf(r)] & Several));
    };
    for (const ContactRow& r : w.rows) {
        char& island = islands[islandOf(r)];
        if (held(r))
            island |= Rebounds;
        for (const int body : {r.a, r.b})
            if (w.kinds[std::size_t(body)].jointed || w.kinds[std::size_t(body)].motion == BodyKind::Kinematic)
                island |= LeftOut;
        if (r.throughJoints())
            island |= LeftOut;
    }
    bool lowered = false;
    std::vector<std::size_t>& rows = w.islandRows;
    std::vector<double>& solved = w.reboundSolved;  // the solve's impulses, by row
    std::vector<Velocities>& velocities = w.reboundVelocities;  // the solve's, by body
    for (std::size_t island = 0; island < sb.size(); ++island) {
        if ((islands[island] & ~Several) != Rebounds)
            continue;
        rows.clear();
        for (std::size_t i = 0; i < w.rows.size(); ++i)
            if (islandOf(w.rows[i]) == island)
                rows.push_back(i);
        double scale = 0;
        // What the island's rows give beyond bound, read (see reboundExcess), and whether that is
        // more than rounding.
        double excess = 0;
        const auto over = [&](double bound) {
            countWork(w, 3 * rowWork * rows.size());
            excess = reboundExcess(w, rows, scale) - bound;
            return excess > 1e-9 * scale;
        };
        if (!over(0))
            continue;
        const double at1 = excess;
        solved.clear();
        for (const std::size_t i : rows)
            for (const double p : {w.rows[i].pn, w.rows[i].p1, w.rows[i].p2})
                solved.push_back(p);
        std::vector<char>& concerned = w.endConcerned;
        concerned.assign(sb.size(), 0);
        velocities.resize(sb.size());
        for (std::size_t i = 0; i < sb.size(); ++i) {
            concerned[i] = moving(int(i)) && std::size_t(sets.find(int(i))) == island;
            velocities[i] = {sb[i].v, sb[i].w};
        }
        std::vector<double>& targets = w.reboundTargetsSet;
        targets.clear();
        for (const std::size_t i : rows) {
            ContactRow& r = w.rows[i];
            targets.push_back(r.target);
            if (held(r))
                r.target = 0;
        }
        sweepBodiesAgain(w, concerned, iterations);
        std::vector<double>& none = w.reboundNone;
        none.clear();
        for (const std::size_t i : rows)
            for (const double p : {w.rows[i].pn, w.rows[i].p1, w.rows[i].p2})
                none.push_back(p);
        std::vector<Velocities>& still = w.reboundNoneVelocities;
        still.resize(sb.size());
        for (std::size_t i = 0; i < sb.size(); ++i)
            still[i] = {sb[i].v, sb[i].w};
        const auto placeAt = [&](double f) {
            for (std::size_t k = 0; k < rows.size(); ++k) {
                ContactRow& r = w.rows[rows[k]];
                r.pn = none[3 * k] + f * (solved[3 * k] - none[3 * k]);
                r.p1 = none[3 * k + 1] + f * (solved[3 * k + 1] - none[3 * k + 1]);
                r.p2 = none[3 * k + 2] + f * (solved[3 * k + 2] - none[3 * k + 2]);
            }
            for (std::size_t i = 0; i < sb.size(); ++i)
                if (concerned[i]) {
                    sb[i].v = still[i].v + f * (velocities[i].v - still[i].v);
                    sb[i].w = still[i].w + f * (velocities[i].w - still[i].w);
                }
        };
        // What the rows give with no rebound is no rebound's: the rebounds may add nothing to it
        // beyond what was kept for them.
        (void)over(0);
        const double bound = std::max(0.0, excess), at0 = excess - bound;
        double low = 0, high = 1;
        if (!(at1 - bound > 1e-9 * scale)) {
            low = 1;
        } else {
            // The excess is quadratic in the share f kept (what the rows gave is their impulses
            // times their velocities, both linear in f): read at 0, ½ and 1, its root between is
            // the share, checked, else halved down to.
            placeAt(0.5);
            (void)over(bound);
            const double atHalf = excess;
            const double a = 2 * (at1 - bound + at0) - 4 * atHalf, b = at1 - bound - at0 - a;
            double root = 0;
            if (std::abs(a) > 1e-12 * (std::abs(b) + std::abs(at0)))
                root = (-b + std::sqrt(std::max(0.0, b * b - 4 * a * at0))) / (2 * a);
            else if (b > 0)
                root = -at0 / b;
            if (root > 0 && root < 1) {
                placeAt(root);
                (over(bound) ? high : low) = root;
            }
            if (low == 0)
                for (int k = 0; k < reboundHalvings; ++k) {
                    const double mid = (low + high) / 2;
                    placeAt(mid);
                    (over(bound) ? high : low) = mid;
                }
            lowered = true;
        }
        placeAt(low);
        for (std::size_t k = 0; k < rows.size(); ++k)
            if (ContactRow& r = w.rows[rows[k]]; held(r))
                r.target = low * targets[k];
    }
    return lowered;
}

ContactParameters contactParameters(World& w, const kyn::ContactMaterial& cm)
{
    ContactParameters p;
    double e = cm.getYoungsModulus();
    if (e == 0) {
        p.noForce = true;
    } else if (std::isnan(e) || e < 0) {
        w.warnOnce(&cm, "Contact material " + cm.getUuid().str() + " has an unusable Young's modulus; its contacts are rigid");
        p.compliance = 0;
    } else {
        p.compliance = 1 / e;
    }
    // Relaxation times shorter than two steps make the contact unstable.
    double floor = 2 * w.h, d = cm.getDamping();
    if (!(d >= floor) || !std::isfinite(d)) {
        if (!(d >= 0) || !std::isfinite(d))
            w.warnOnce(&cm, "Contact material " + cm.getUuid().str() + " has an unusable damping; " + std::to_string(floor) +
                                " s is used");
        d = floor;
    }
    p.relaxation = d;
    p.contactArea = cm.getUseContactAreaApproach();
    p.restitution = sound(cm.getRestitution());
    p.adhesion = std::isfinite(cm.getAdhesion()) ? sound(cm.getAdhesion()) : 0.0;
    p.overlap = std::isfinite(cm.getAdhesiveOverlap()) ? sound(cm.getAdhesiveOverlap()) : 0.0;
    p.mu1 = sound(cm.getFrictionCoefficient(0));
    p.mu2 = p.mu1;
    const kyn::FrictionModel* model = cm.getFrictionModel();
    p.friction = frictionOf(model);
    if (const kyn::FrictionOrientation* oriented = orientationOf(model)) {
        p.reference = oriented->getReferenceFrame();
        p.primary = oriented->getPrimaryDirection();
        p.mu2 = sound(cm.getFrictionCoefficient(1));
    }
    return p;
}

namespace {

// What the rows of contacts with restitution read of each solver body: its manifolds with a point
// touching or overlapping, of the pairs that make rows, and whether its velocities are those the
// last step left it (see approachOf).
void prepareBounces(World& w)
{
    w.moved.assign(w.solverBodies.size(), 0);
    for (std::size_t i = 0; i < w.bodies.size() && i < w.left.size(); ++i) {
        const RigidBody& body = *w.bodies[i];
        const World::Left& left = w.left[i];
        if (w.groupOf[i] < 0 && left.body == &body && left.v == body.getVelocity() && left.w == body.getAngularVelocity())
            w.moved[std::size_t(w.slotOf[i])] = 1;
    }
    w.touching.assign(w.solverBodies.size(), 0);
    w.touchingStill.assign(w.solverBodies.size(), 0);
    for (int m = 0; m < w.dispatcher.getNumManifolds(); ++m) {
        const btPersistentManifold* manifold = w.dispatcher.getManifoldByIndexInternal(m);
        const Entry& ea = entryOf(manifold->getBody0());
        const Entry& eb = entryOf(manifold->getBody1());
        if (touches(*manifold) && pairCollides(w, ea, eb)) {
            const int ia = solverIndexOf(w, ea), ib = solverIndexOf(w, eb);
            const auto touch = [&](int i, int other) {
                if (isStill(w, other))
                    w.touchingStill[std::size_t(i)] = 1;
                else
                    ++w.touching[std::size_t(i)];
            };
            touch(ia, ib);
            touch(ib, ia);
        }
    }
}

}  // namespace

void addContactRows(World& w, MaterialManager& materials)
{
    w.rows.clear();
    w.rebounds.clear();
    // Anchors of faces that did not touch in the last step are gone.
    if (!w.frictionAnchors.empty())
        std::erase_if(w.frictionAnchors, [&](const auto& entry) { return entry.second.step != w.anchorStep; });
    ++w.anchorStep;
    if (w.dispatcher.getNumManifolds() == 0)
        return;  // nothing touches (a robot in the air)
    bool bouncesPrepared = false;  // at the first manifold with restitution
    std::unordered_map<const kyn::ContactMaterial*, ContactParameters> parameterCache;
    // The faces of a body on no joint on a geometry that nothing moves (held by no body, or by a
    // static one) make their rows first, the others after them in the order Bullet found them:
    // the sweeps then pass each sweep's answer of the ground up a stack within the sweep (with the
    // ground's faces swept last, a stack rocks). Bodies on joints keep Bullet's order, which their
    // joint solve is balanced with.
    const auto onStatic = [&](int i) { return w.kinds[std::size_t(i)].motion == BodyKind::Static; };
    std::vector<int>& later = w.laterManifolds;  // the manifolds of the second pass
    later.clear();
    for (int pass = 0; pass < 2; ++pass) {
        const int passCount = pass == 0 ? w.dispatcher.getNumManifolds() : int(later.size());
        for (int k = 0; k < passCount; ++k) {
            btPersistentManifold* manifold = w.dispatcher.getManifoldByIndexInternal(pass == 0 ? k : later[std::size_t(k)]);
            const Entry& ea = entryOf(manifold->getBody0());
            const Entry& eb = entryOf(manifold->getBody1());
            if (pass == 0 && (manifold->getNumContacts() == 0 || !pairCollides(w, ea, eb)))
                continue;
            const int ia = solverIndexOf(w, ea), ib = solverIndexOf(w, eb);
            if (pass == 0 && ((!onStatic(ia) && !onStatic(ib)) || w.kinds[std::size_t(ia)].jointed ||
                              w.kinds[std::size_t(ib)].jointed)) {
                later.push_back(k);
                continue;
            }
            const kyn::ContactMaterial* cm = contactMaterialOf(w, materials, ea, eb);
            auto cached = parameterCache.find(cm);
            if (cached == parameterCache.end())
                cached = parameterCache.emplace(cm, contactParameters(w, *cm)).first;
            if (!bouncesPrepared && cached->second.restitution > 0 && !cached->second.noForce) {
                prepareBounces(w);
                bouncesPrepared = true;
            }
            if (!cached->second.noForce)
                addManifoldRows(w, cached->second, manifold, ea, eb, ia, ib);
        }
    }
}

void addPointRow(World& w, MaterialManager& materials, btPersistentManifold* manifold, btManifoldPoint& pt)
{
    const Entry &ea = entryOf(manifold->getBody0()), &eb = entryOf(manifold->getBody1());
    ContactParameters p = contactParameters(w, *contactMaterialOf(w, materials, ea, eb));
    if (p.noForce)
        return;
    ManifoldTerms m;
    m.ia = solverIndexOf(w, ea);
    m.ib = solverIndexOf(w, eb);
    m.compliance = p.compliance;
    m.upsilon = 1 / (1 + 4 * p.relaxation / w.h);
    m.previousNormal = 0;
    m.friction = p.friction;
    m.movable = !(w.kinds[std::size_t(m.ia)].jointed && w.kinds[std::size_t(m.ib)].jointed);
    if (p.friction == Friction::OrientedCone || p.friction == Friction::OrientedScaleBox)
        m.primary = p.reference ? p.primary * p.reference->getRotate() : p.primary;
    // Its approach is the solve's, not the start's: it stops where it meets the surface, with no
    // rebound of its own.
    p.restitution = 0;
    double took = -1;
    ContactRow& row = w.rows.emplace_back();
    contactRow(w, p, m, manifold, pt, nullptr, 1, took, row);
    setSupports(w, m, supportsOf(w, m, ea, eb), pt, row);
}

}  // namespace kynSDK::dynamics
