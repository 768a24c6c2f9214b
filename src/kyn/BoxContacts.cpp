// Contacts between two boxes that touch face to face: the incident face clipped to the reference
// face, reduced to at most four points that span the largest area, found before overlap too.
// Bullet's box detector keeps up to four of the clipped points by its own choice and its manifold
// swaps points in and out one at a time, so a box resting on another can lose the point under a
// corner when the two turn or shift by a hair; here every step reports the polygon's corners.
#include <BulletCollision/CollisionShapes/btBoxShape.h>

#include <array>
#include <cmath>

#include "FaceContacts.h"
#include "Stages.h"

namespace kynSDK::dynamics {

int clip(const btVector3* in, int count, btVector3* out, const btVector3& n, double offset)
{
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        const btVector3 &p = in[i], &q = in[(i + 1) % count];
        const double dp = n.dot(p) - offset, dq = n.dot(q) - offset;
        if (dp <= 0)
            out[kept++] = p;
        if ((dp < 0 && dq > 0) || (dp > 0 && dq < 0))
            out[kept++] = p + (q - p) * (dp / (dp - dq));
    }
    return kept;
}

int reduce(const btVector3* points, const double* separation, int count, const btVector3& normal, int* chosen)
{
    if (count <= 4) {
        for (int i = 0; i < count; ++i)
            chosen[i] = i;
        return count;
    }
    int first = 0;
    for (int i = 1; i < count; ++i)
        if (separation[i] < separation[first])
            first = i;
    int second = first == 0 ? 1 : 0;
    for (int i = 0; i < count; ++i)
        if ((points[i] - points[first]).length2() > (points[second] - points[first]).length2())
            second = i;
    const btVector3 line = points[second] - points[first];
    int left = -1, right = -1;
    double most = 0, least = 0;
    for (int i = 0; i < count; ++i) {
        const double area = line.cross(points[i] - points[first]).dot(normal);
        if (area > most) {
            most = area;
            left = i;
        }
        if (area < least) {
            least = area;
            right = i;
        }
    }
    int n = 0;
    chosen[n++] = first;
    if (left >= 0)
        chosen[n++] = left;
    chosen[n++] = second;
    if (right >= 0)
        chosen[n++] = right;
    return n;
}

FacePoints pointsWithin(const btVector3* polygon, int count, const btVector3& n, const btVector3& refPoint, double distance)
{
    FacePoints found;
    for (int i = 0; i < count; ++i) {
        // A separation within rounding of zero is zero: the corners of a face that lies flat on
        // another come out a few 1e-12 m above and below it, and a contact apart is solved as a
        // rigid row, one touching as a compliant one, so that noise would tilt a box landing flat.
        double s = n.dot(polygon[i] - refPoint);
        if (std::abs(s) < kTouching)
            s = 0;
        if (s <= distance) {
            found.points[found.count] = polygon[i];
            found.separation[found.count++] = s;
        }
    }
    return found;
}

void replacePoints(btPersistentManifold& manifold, const FacePoints& found, const int* chosen, int kept,
                   const btVector3& n, bool incIsBody1, double size)
{
    const double match = std::min(0.02, 0.2 * size);
    const int oldCount = manifold.getNumContacts();
    std::array<btManifoldPoint, 4> old;
    for (int i = 0; i < oldCount && i < 4; ++i)
        old[i] = manifold.getContactPoint(i);
    manifold.clearManifold();
    // Bullet's normal points from body1 towards body0; the points lie on body1's surface.
    const btVector3 normalOnB = incIsBody1 ? -n : n;
    const btTransform &t0 = manifold.getBody0()->getWorldTransform(), &t1 = manifold.getBody1()->getWorldTransform();
    for (int k = 0; k < kept; ++k) {
        const btVector3& p = found.points[chosen[k]];  // on the incident face
        const double s = found.separation[chosen[k]];
        const btVector3 onRef = p - n * s;
        const btVector3& onA = incIsBody1 ? onRef : p;
        const btVector3& onB = incIsBody1 ? p : onRef;
        btManifoldPoint pt(t0.invXform(onA), t1.invXform(onB), normalOnB, s);
        pt.m_positionWorldOnA = onA;
        pt.m_positionWorldOnB = onB;
        int nearest = -1;
        double closest = match * match;
        for (int i = 0; i < oldCount && i < 4; ++i) {
            const double gap = (old[i].m_localPointA - pt.m_localPointA).length2();
            if (gap < closest) {
                closest = gap;
                nearest = i;
            }
        }
        if (nearest >= 0) {
            const btManifoldPoint& o = old[nearest];
            pt.m_appliedImpulse = o.m_appliedImpulse;
            pt.m_lifeTime = o.m_lifeTime + 1;
            old[nearest].m_localPointA = btVector3(1e300, 1e300, 1e300);  // taken
        }
        manifold.addManifoldPoint(pt);
    }
}

Box boxOf(const btCollisionObject& object)
{
    return boxOf(static_cast<const btBoxShape&>(*object.getCollisionShape()), object.getWorldTransform());
}

Box boxOf(const btBoxShape& shape, const btTransform& t)
{
    Box b;
    b.centre = t.getOrigin();
    for (int i = 0; i < 3; ++i)
        b.axis[i] = t.getBasis().getColumn(i);
    b.half = shape.getHalfExtentsWithMargin();
    return b;
}

namespace {

// The face axis along which two boxes are farthest apart (or overlap least): which box's face
// (0 or 1) on which of its axes, and the separation along it.
struct FaceAxis {
    int reference = -1, face = 0;
    double separation = -1e300;
    btVector3 axis;
};

FaceAxis farthestFaceAxis(const Box& b0, const Box& b1, const btVector3& d)
{
    FaceAxis best;
    for (int side = 0; side < 2; ++side)
        for (int i = 0; i < 3; ++i) {
            const btVector3 u = (side == 0 ? b0 : b1).axis[i];
            const double s = std::abs(d.dot(u)) - b0.radius(u) - b1.radius(u);
            if (s > best.separation) {
                best.separation = s;
                best.reference = side;
                best.face = i;
                best.axis = u;
            }
        }
    return best;
}

// A face of a still box within the lean of the best axis is the reference instead. A body sliding
// over it meets it along that face's normal; along its own tilted face's, the slide itself would
// count as an approach or a parting, and its rows would let its points apart close more than
// their gap, into the floor.
void stillReference(FaceAxis& best, const Box& b0, const Box& b1, const btVector3& d, int still)
{
    if (still < 0 || still == best.reference)
        return;
    const Box& s = still == 0 ? b0 : b1;
    for (int i = 0; i < 3; ++i)
        if (withinLean(s.axis[i], best.axis)) {
            best.reference = still;
            best.face = i;
            best.axis = s.axis[i];
            best.separation = std::abs(d.dot(s.axis[i])) - b0.radius(s.axis[i]) - b1.radius(s.axis[i]);
            return;
        }
}

// Whether an edge pair is farther apart than the best face pair by more than kCloser.
bool edgesFartherApart(const Box& b0, const Box& b1, const btVector3& d, double faceSeparation)
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            btVector3 u = b0.axis[i].cross(b1.axis[j]);
            if (u.length2() < 1e-12)
                continue;
            u.normalize();
            const double s = std::abs(d.dot(u)) - b0.radius(u) - b1.radius(u);
            if (s > faceSeparation + kCloser)
                return true;
        }
    return false;
}

// The corners of the incident box's face whose normal is most against n.
std::array<btVector3, 4> incidentFace(const Box& inc, const btVector3& n)
{
    const int face = inc.facing(n);
    return inc.face(face, inc.axis[face].dot(n) > 0 ? -inc.axis[face] : inc.axis[face]);
}

// The polygon (count corners) clipped to the side planes of the reference box's face on axis
// `face`; returns the corners left.
int clipToSides(const Box& ref, int face, std::array<btVector3, 16>& polygon, int count)
{
    std::array<btVector3, 16> scratch;
    for (int k = 1; k < 3 && count > 0; ++k) {
        const int a = (face + k) % 3;
        const btVector3& s = ref.axis[a];
        const double c = s.dot(ref.centre);
        count = clip(polygon.data(), count, scratch.data(), s, c + ref.half[a]);
        count = clip(scratch.data(), count, polygon.data(), -s, -c + ref.half[a]);
    }
    return count;
}

}  // namespace

bool boxFaceContacts(btPersistentManifold& manifold, double distance)
{
    const Box b0 = boxOf(*manifold.getBody0()), b1 = boxOf(*manifold.getBody1());
    const btVector3 d = b1.centre - b0.centre;
    FaceAxis best = farthestFaceAxis(b0, b1, d);
    if (best.separation > distance) {
        manifold.clearManifold();
        return true;
    }
    // An edge pair farther apart than the faces: Bullet's detector handles edge contacts.
    if (edgesFartherApart(b0, b1, d, best.separation))
        return false;
    stillReference(best, b0, b1, d, stillOf(manifold.getBody0(), manifold.getBody1()));
    const Box& ref = best.reference == 0 ? b0 : b1;
    const Box& inc = best.reference == 0 ? b1 : b0;
    // The reference face's outward normal, towards the incident box.
    const btVector3 n = (inc.centre - ref.centre).dot(best.axis) >= 0 ? best.axis : -best.axis;
    std::array<btVector3, 16> polygon;
    const std::array<btVector3, 4> corners = incidentFace(inc, n);
    std::copy(corners.begin(), corners.end(), polygon.begin());
    const int count = clipToSides(ref, best.face, polygon, 4);
    const FacePoints found = pointsWithin(polygon.data(), count, n, ref.centre + n * ref.half[best.face], distance);
    std::array<int, 4> chosen;
    const int kept = reduce(found.points, found.separation, found.count, n, chosen.data());
    const double smallest = std::min({b0.half.x(), b0.half.y(), b0.half.z(), b1.half.x(), b1.half.y(), b1.half.z()});
    replacePoints(manifold, found, chosen.data(), kept, n, best.reference == 0, smallest);
    return true;
}

}  // namespace kynSDK::dynamics
