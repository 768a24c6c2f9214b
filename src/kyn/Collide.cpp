/*
 * Works out the mass properties of collision shapes, groups shapes into geometries and decides
 * which geometries may collide. Shapes give volume, centre and inertia at density 1;
 * MassAccumulator scales them by a density, turns them into common axes and sums them, and a
 * container uses it for its children. Meshes and hulls get theirs from the signed sums in
 * polyhedronProperties. A geometry shows its list of shapes as a single shape and reports changes
 * through a revision, while Space holds the group pairs that are switched off and consults them
 * last in canCollide.
 */
#include "kyn/Collide.h"

#include <limits>
#include <map>

#include "MassMath.h"
#include "kyn/Material.h"
#include "kyn/RigidBody.h"

namespace kyn::detail {

// Inertia of a point mass at offset d: m(|d|² on the diagonal, less d·dᵀ). Mass 2 at (3, 0, 0)
// gives the diagonal (0, 18, 18). The sign of d does not matter.
Matrix3x3 pointTensor(double m, const Vec3& d)
{
    double d2 = d.length2();
    Matrix3x3 t(0, 0, 0, 0, 0, 0, 0, 0, 0);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            t(i, j) = m * ((i == j ? d2 : 0) - d[i] * d[j]);
    return t;
}

void MassAccumulator::add(const kynCollide::VolumeProperties& part, double density, const AffineMatrix4x4& transform)
{
    double m = part.volume * density;
    // Written as a negated comparison so that NaN is dropped along with zero and negative masses;
    // one such part would spoil every sum.
    if (!(m > 0) || !std::isfinite(m))
        return;
    Matrix3x3 r = transform.get3x3();
    // Rows of r are the part's axes in ours: I' = rᵀ·I·r.
    Matrix3x3 tensor = r.transpose() * (part.inertia * density) * r;
    // Points are row vectors here, multiplied from the left, which is also why the transpose
    // stands first in the tensor above.
    Vec3 c = part.centre * transform;
    parts_.push_back({m, c, tensor});
    mass_ += m;
    weighted_ += c * m;
}

// Parallel-axis sum: each stored tensor is about its part's own centre, so the part's mass, taken
// as a point at that centre, is added for the distance to `point`.
Matrix3x3 MassAccumulator::tensorAbout(const Vec3& point) const
{
    Matrix3x3 sum(0, 0, 0, 0, 0, 0, 0, 0, 0);
    for (const Part& p : parts_)
        sum = sum + p.tensor + pointTensor(p.mass, p.centre - point);
    return sum;
}

// The surface must be closed, or the sums depend on where the origin lies, and each index must be
// below vertices.size(). One or two indices left over after the last full triangle are ignored.
kynCollide::VolumeProperties polyhedronProperties(const std::vector<Vec3>& vertices,
                                                  const std::vector<std::uint32_t>& indices)
{
    // Each triangle spans a tetrahedron with the origin; signed sums of their volumes, first
    // moments and covariances give the solid's.
    static const Matrix3x3 canonical = Matrix3x3(2, 1, 1, 1, 2, 1, 1, 1, 2) * (1.0 / 120);
    double volume = 0;
    Vec3 moment;
    Matrix3x3 covariance(0, 0, 0, 0, 0, 0, 0, 0, 0);
    for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
        const Vec3& a = vertices[indices[t]];
        const Vec3& b = vertices[indices[t + 1]];
        const Vec3& c = vertices[indices[t + 2]];
        Matrix3x3 columns(a.x(), b.x(), c.x(), a.y(), b.y(), c.y(), a.z(), b.z(), c.z());
        // Six times the signed volume of the tetrahedron. For corners (1,0,0), (0,1,0), (0,0,1) it
        // is 1: volume 1/6, moment 1/24 on each axis, hence a centre at 1/4.
        double det = columns.determinant();
        volume += det / 6;
        moment += (a + b + c) * (det / 24);
        covariance = covariance + columns * canonical * columns.transpose() * det;
    }
    kynCollide::VolumeProperties result;
    // Triangles wound inwards give every sum the opposite sign, so all three are flipped together.
    if (volume < 0) {
        volume = -volume;
        moment = -moment;
        covariance = covariance * -1.0;
    }
    // A flat, empty or non-finite solid returns the default properties, before the division by
    // volume.
    if (!(volume > 1e-300) || !std::isfinite(volume))
        return result;
    result.volume = volume;
    result.centre = moment / volume;
    const Vec3& c = result.centre;
    Matrix3x3 centred = covariance;
    // Moves the covariance from the origin to the centre. For the unit tetrahedron, 1/60 - 1/6 ·
    // 1/16 = 1/160 on the diagonal.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            centred(i, j) -= volume * c[i] * c[j];
    // Inertia is the trace on the diagonal less the covariance: for the same tetrahedron, 3/160 -
    // 1/160 = 1/80 about each axis.
    double trace = centred(0, 0) + centred(1, 1) + centred(2, 2);
    Matrix3x3 inertia = centred * -1.0;
    for (int i = 0; i < 3; ++i)
        inertia(i, i) += trace;
    result.inertia = inertia;
    return result;
}

}  // namespace kyn::detail

namespace kynCollide {

// A value that matches none of the cases gives null, so check the result before using it as a
// string.
const char* shapeKindName(ShapeKind kind)
{
    switch (kind) {
    case ShapeKind::Container:
        return "Container";
    case ShapeKind::Box:
        return "Box";
    case ShapeKind::Cylinder:
        return "Cylinder";
    case ShapeKind::Sphere:
        return "Sphere";
    case ShapeKind::Trimesh:
        return "Trimesh";
    case ShapeKind::Capsule:
        return "Capsule";
    case ShapeKind::Convex:
        return "Convex";
    case ShapeKind::HeightField:
        return "HeightField";
    }
    return nullptr;
}

using kyn::Vec3;

namespace {

// NaN fails the comparison and infinity the second test, so neither gets into a volume formula.
bool positive(double v) { return v > 0 && std::isfinite(v); }

// Properties at density 1 of a solid symmetric about its own origin; the centre keeps its default.
VolumeProperties solid(double volume, const Vec3& diagonal)
{
    VolumeProperties p;
    p.volume = volume;
    p.inertia = kyn::Matrix3x3::diagonal(diagonal);
    return p;
}

}  // namespace

// Each clone() calls this last, because the constructors used there are given dimensions or mesh
// data, not the name, local transform or render data.
void Shape::copyShapeStateTo(Shape& copy) const
{
    copy.setName(getName());
    copy.localTransform_ = localTransform_;
    copy.renderData_ = renderData_;
}

kyn::ref_ptr<Shape> Box::clone() const
{
    kyn::ref_ptr<Shape> copy = kyn::make_ref<Box>(halfExtents_);
    copyShapeStateTo(*copy);
    return copy;
}

VolumeProperties Box::getVolumeProperties() const
{
    double a = halfExtents_.x(), b = halfExtents_.y(), c = halfExtents_.z();
    if (!positive(a) || !positive(b) || !positive(c))
        return {};
    // The extents are halves, hence 8abc for the volume and v/3 in place of the usual v/12 for
    // full sides. Half extents of 1 give volume 8 and 16/3 about each axis.
    double v = 8 * a * b * c;
    return solid(v, Vec3(b * b + c * c, a * a + c * c, a * a + b * b) * (v / 3));
}

kyn::ref_ptr<Shape> Sphere::clone() const
{
    kyn::ref_ptr<Shape> copy = kyn::make_ref<Sphere>(radius_);
    copyShapeStateTo(*copy);
    return copy;
}

VolumeProperties Sphere::getVolumeProperties() const
{
    if (!positive(radius_))
        return {};
    double v = 4.0 / 3 * M_PI * radius_ * radius_ * radius_;
    double i = 0.4 * v * radius_ * radius_;
    return solid(v, Vec3(i, i, i));
}

kyn::ref_ptr<Shape> Cylinder::clone() const
{
    kyn::ref_ptr<Shape> copy = kyn::make_ref<Cylinder>(getRadius(), getHeight());
    copyShapeStateTo(*copy);
    return copy;
}

// The axis of the cylinder is y, so the middle entry is the moment along it. Radius 1 and height 2
// give volume 2π, π along the axis and 7π/6 across it.
VolumeProperties Cylinder::getVolumeProperties() const
{
    double r = getRadius(), h = getHeight();
    if (!positive(r) || !positive(h))
        return {};
    double r2 = r * r, v = M_PI * r2 * h;
    double across = v * (3 * r2 + h * h) / 12;
    return solid(v, Vec3(across, v * r2 / 2, across));
}

kyn::ref_ptr<Shape> Capsule::clone() const
{
    kyn::ref_ptr<Shape> copy = kyn::make_ref<Capsule>(getRadius(), getHeight());
    copyShapeStateTo(*copy);
    return copy;
}

VolumeProperties Capsule::getVolumeProperties() const
{
    double r = getRadius(), h = getHeight(), r2 = r * r;
    // Height is that of the cylindrical part without the caps, so zero is allowed and leaves a
    // sphere.
    if (!positive(r) || !(h >= 0) || !std::isfinite(h))
        return {};
    double vc = M_PI * r2 * h, vs = 4.0 / 3 * M_PI * r2 * r;
    double along = vc * r2 / 2 + vs * 0.4 * r2;
    // The two caps make one sphere of volume vs. Each is shifted by h/2 from the middle, and as a
    // hemisphere's centre lies 3r/8 from its flat side, the shift adds h²/4 + 3hr/8 per unit of
    // volume.
    double across = vc * (3 * r2 + h * h) / 12 + vs * (0.4 * r2 + h * h / 4 + 3 * h * r / 8);
    return solid(vc + vs, Vec3(across, along, across));
}

kyn::ref_ptr<Shape> Convex::clone() const
{
    kyn::ref_ptr<Shape> copy = kyn::make_ref<Convex>(points_, vertices_, indices_);
    copyShapeStateTo(*copy);
    return copy;
}

// No test for closedness as in Trimesh: this relies on vertices_ and indices_ describing a closed
// hull.
VolumeProperties Convex::getVolumeProperties() const { return kyn::detail::polyhedronProperties(vertices_, indices_); }

kyn::ref_ptr<Shape> Trimesh::clone() const
{
    kyn::ref_ptr<Shape> copy = kyn::make_ref<Trimesh>(vertices_, indices_);
    copyShapeStateTo(*copy);
    return copy;
}

// Compares indices, not positions: two triangles that meet at equal points stored under different
// indices count as open there. Whether the winding faces in or out is not told apart.
bool Trimesh::isClosed() const
{
    // Closed: every edge of a non-degenerate triangle is met once in each direction.
    std::map<std::pair<std::uint32_t, std::uint32_t>, int> edges;
    std::size_t triangles = 0;
    for (std::size_t t = 0; t + 2 < indices_.size(); t += 3) {
        std::uint32_t v[3] = {indices_[t], indices_[t + 1], indices_[t + 2]};
        if (v[0] == v[1] || v[1] == v[2] || v[0] == v[2])
            continue;
        ++triangles;
        // Counts directed edges. A tetrahedron with consistent winding gives 12, which pair up as
        // 6 opposite ones; a triangle wound the wrong way repeats a direction and makes a count of
        // 2.
        for (int e = 0; e < 3; ++e)
            ++edges[{v[e], v[(e + 1) % 3]}];
    }
    if (triangles == 0)
        return false;
    for (const auto& [edge, count] : edges) {
        auto back = edges.find({edge.second, edge.first});
        if (count != 1 || back == edges.end() || back->second != 1)
            return false;
    }
    return true;
}

VolumeProperties Trimesh::getVolumeProperties() const
{
    // An open mesh encloses no volume, so it gets the default properties rather than sums that
    // depend on the origin.
    if (!isClosed())
        return {};
    return kyn::detail::polyhedronProperties(vertices_, indices_);
}

kyn::ref_ptr<Shape> HeightField::clone() const
{
    kyn::ref_ptr<HeightField> copy = kyn::make_ref<HeightField>(*this);
    // The copy is made from the whole object here, so it is given an identifier of its own.
    copy->setUuid(kyn::UuidGenerator::shared().generate());
    copyShapeStateTo(*copy);
    return copy;
}

// Heights are stored row by row with i running fastest: with nx_ = 4, sample (1, 2) is entry 9.
// Outside the grid the result is NaN, so test it with isnan.
double HeightField::getHeight(std::size_t i, std::size_t j) const
{
    return i < nx_ && j < ny_ ? heights_[j * nx_ + i] : std::numeric_limits<double>::quiet_NaN();
}

void HeightField::setHeight(std::size_t i, std::size_t j, double height)
{
    // Samples outside the grid are ignored, and writing the value already there does not count as
    // a change.
    if (i < nx_ && j < ny_ && heights_[j * nx_ + i] != height) {
        heights_[j * nx_ + i] = height;
        touch();
    }
}

kyn::ref_ptr<Shape> Container::clone() const
{
    kyn::ref_ptr<Container> copy = kyn::make_ref<Container>();
    for (const auto& s : shapes_)
        copy->add(s->clone());
    copyShapeStateTo(*copy);
    return copy;
}

// With density 1 the summed mass is the volume. Children that overlap are counted in full each,
// and the result is in the container's own axes, without its local transform.
VolumeProperties Container::getVolumeProperties() const
{
    kyn::detail::MassAccumulator sum;
    for (const auto& s : shapes_)
        sum.add(s->getVolumeProperties(), 1, s->getLocalTransform());
    VolumeProperties p;
    p.volume = sum.mass();
    p.centre = sum.centre();
    p.inertia = sum.tensor();
    return p;
}

bool CollisionGroupSet::contains(const kyn::Name& name) const
{
    for (const auto& n : names_)
        if (n == name)
            return true;
    return false;
}

bool CollisionGroupSet::contains(std::uint32_t id) const
{
    for (auto i : ids_)
        if (i == id)
            return true;
    return false;
}

Geometry::Geometry() : frame_(new kyn::Frame), groups_(new CollisionGroupSet) {}

Geometry::Geometry(Shape* shape) : Geometry()
{
    if (shape)
        add(shape, shape->getLocalTransform());
}

Geometry::Geometry(Shape* shape, const kyn::AffineMatrix4x4& shapeTransform) : Geometry()
{
    if (shape)
        add(shape, shapeTransform);
}

Geometry::~Geometry() = default;

// Overwrites the shape's local transform with `matrix`. A null shape or one already in the list is
// refused, and the latter then keeps the transform it had.
bool Geometry::add(Shape* shape, const kyn::AffineMatrix4x4& matrix)
{
    if (!shape)
        return false;
    for (const auto& s : shapes_)
        if (s.get() == shape)
            return false;
    shape->setLocalTransform(matrix);
    shapes_.push_back(shape);
    // Drops the combined shape, so that getShape builds it anew from the changed list.
    container_ = nullptr;
    ++revision_;
    return true;
}

bool Geometry::remove(Shape* shape)
{
    for (auto it = shapes_.begin(); it != shapes_.end(); ++it)
        if (it->get() == shape) {
            // The shape's own count leaves the revision's sum: it grows by one all the same, so
            // that no other set of shapes ever shows a revision seen before.
            revision_ += 1 + shape->getRevision();
            // Comes after the shape's revision is read, as the list may hold the last reference to
            // it.
            shapes_.erase(it);
            container_ = nullptr;
            return true;
        }
    return false;
}

// Null without shapes, the shape itself if there is one, otherwise a container sharing the same
// shape objects, built on first use. The geometry owns that container and lets go of it at the
// next add or successful remove, so a caller who keeps it longer needs a reference.
Shape* Geometry::getShape() const
{
    if (shapes_.empty())
        return nullptr;
    if (shapes_.size() == 1)
        return shapes_.front().get();
    if (!container_) {
        kyn::ref_ptr<Container> c = kyn::make_ref<Container>();
        for (const auto& s : shapes_)
            c->add(s);
        container_ = c;
    }
    return container_.get();
}

void Geometry::setMaterial(kyn::Material* material) { material_ = material; }
kyn::Material* Geometry::getMaterial() const { return material_.get(); }
void Geometry::addGroup(const kyn::Name& name, bool) { groups_->add(name); }
void Geometry::addGroup(std::uint32_t id, bool) { groups_->add(id); }

// Includes the shapes' own revisions, so a change inside a shape shows without the geometry being
// told. Compare for inequality, not order, as the unsigned sum may wrap.
unsigned Geometry::getRevision() const
{
    unsigned r = revision_;
    for (const auto& s : shapes_)
        r += s->getRevision();
    return r;
}

namespace {

template <class T>
bool samePair(const std::pair<T, T>& p, const T& a, const T& b)
{
    return (p.first == a && p.second == b) || (p.first == b && p.second == a);
}

// The list holds only disabled pairs, in either order: disabling adds a pair once, enabling erases
// it, and repeating either changes nothing. The return right after the erase matters, since the
// iterator is no longer valid.
template <class T>
void setPair(std::vector<std::pair<T, T>>& list, const T& a, const T& b, bool enable)
{
    for (auto it = list.begin(); it != list.end(); ++it)
        if (samePair(*it, a, b)) {
            if (enable)
                list.erase(it);
            return;
        }
    if (!enable)
        list.emplace_back(a, b);
}

template <class T>
bool pairEnabled(const std::vector<std::pair<T, T>>& list, const T& a, const T& b)
{
    for (const auto& p : list)
        if (samePair(p, a, b))
            return false;
    return true;
}

}  // namespace

void Space::setEnablePair(const kyn::Name& a, const kyn::Name& b, bool enable) { setPair(state_.names_, a, b, enable); }
void Space::setEnablePair(std::uint32_t a, std::uint32_t b, bool enable) { setPair(state_.ids_, a, b, enable); }
bool Space::getEnablePair(const kyn::Name& a, const kyn::Name& b) const { return pairEnabled(state_.names_, a, b); }
bool Space::getEnablePair(std::uint32_t a, std::uint32_t b) const { return pairEnabled(state_.ids_, a, b); }

bool Space::isDisabled(const CollisionGroupSet& a, const CollisionGroupSet& b) const
{
    // A pair applies whichever geometry holds which group. A pair of a group with itself keeps the
    // members of that group from colliding with each other.
    auto joins = [&](const auto& x, const auto& y) {
        return (a.contains(x) && b.contains(y)) || (a.contains(y) && b.contains(x));
    };
    for (const auto& [x, y] : state_.names_)
        if (joins(x, y))
            return true;
    for (const auto& [x, y] : state_.ids_)
        if (joins(x, y))
            return true;
    return false;
}

bool Space::canCollide(const Geometry& a, const Geometry& b) const
{
    if (!a.getEnable() || !b.getEnable() || !a.getEnableCollisions() || !b.getEnableCollisions())
        return false;
    if (a.isSensor() || b.isSensor())
        return false;
    // Geometries of one body do not collide with each other. The first test keeps two geometries
    // without a body from being taken for the same body, as both pointers are null.
    if (a.getRigidBody() && a.getRigidBody() == b.getRigidBody())
        return false;
    return !isDisabled(*a.getGroupSet(), *b.getGroupSet());
}

}  // namespace kynCollide
