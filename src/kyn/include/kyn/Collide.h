#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "kyn/Frame.h"
#include "kyn/Math.h"
#include "kyn/Object.h"

namespace kyn {
class RigidBody;
class Material;
}  // namespace kyn

namespace kynSDK {
class Assembly;
}

namespace kynCollide {

// Mass, centre of mass and inertia (about the centre of mass, in the shape's axes) of a shape of
// density 1; volume 0 for shapes that hold no volume (open meshes, non-positive sizes).
struct VolumeProperties {
    double volume = 0;
    kyn::Vec3 centre;
    kyn::Matrix3x3 inertia = kyn::Matrix3x3(0, 0, 0, 0, 0, 0, 0, 0, 0);
};

class Geometry;

// The kinds of shape, valued by the type code the layer reports for them (Shape::getType). The
// code that treats kinds apart switches on the kind without a default, so that the build names
// every place a new kind needs.
enum class ShapeKind { Container = 0, Box = 1, Cylinder = 3, Sphere = 6, Trimesh = 7, Capsule = 8, Convex = 9, HeightField = 11 };
// The kind of the highest code: the codes up to it are all a kind can have.
inline constexpr ShapeKind LastShapeKind = ShapeKind::HeightField;
// The kind's name, its class's name (null for a code between the kinds').
const char* shapeKindName(ShapeKind kind);

// A collision shape with its local transform inside its geometry, an identifier and a slot for
// render data that the layer only carries.
class Shape : public kyn::Object {
public:
    // The type codes by name, as the Python module offers them; the layer's own code reads the kind.
    enum Type {
        CONTAINER = int(ShapeKind::Container),
        BOX = int(ShapeKind::Box),
        CYLINDER = int(ShapeKind::Cylinder),
        SPHERE = int(ShapeKind::Sphere),
        TRIMESH = int(ShapeKind::Trimesh),
        CAPSULE = int(ShapeKind::Capsule),
        CONVEX = int(ShapeKind::Convex),
        HEIGHT_FIELD = int(ShapeKind::HeightField)
    };

    virtual ShapeKind getKind() const = 0;
    // The kind's type code.
    int getType() const { return static_cast<int>(getKind()); }
    const char* getTypeName() const { return shapeKindName(getKind()); }
    // A deep copy with a new identifier; the render data is shared.
    virtual kyn::ref_ptr<Shape> clone() const = 0;
    virtual VolumeProperties getVolumeProperties() const = 0;

    void setLocalTransform(const kyn::AffineMatrix4x4& m) { localTransform_ = m; ++revision_; }
    const kyn::AffineMatrix4x4& getLocalTransform() const { return localTransform_; }
    void setRenderData(kyn::Referenced* data) { renderData_ = data; }
    kyn::Referenced* getRenderData() const { return renderData_.get(); }
    // Increases with every change that alters the collision form.
    unsigned getRevision() const { return revision_; }

protected:
    void copyShapeStateTo(Shape& copy) const;
    void touch() { ++revision_; }

private:
    kyn::AffineMatrix4x4 localTransform_;
    kyn::ref_ptr<kyn::Referenced> renderData_;
    unsigned revision_ = 0;
};
using ShapeRef = kyn::ref_ptr<Shape>;

class Box : public Shape {
public:
    explicit Box(const kyn::Vec3& halfExtents) : halfExtents_(halfExtents) {}
    ShapeKind getKind() const override { return ShapeKind::Box; }
    kyn::ref_ptr<Shape> clone() const override;
    VolumeProperties getVolumeProperties() const override;
    const kyn::Vec3& getHalfExtents() const { return halfExtents_; }
    void setHalfExtents(const kyn::Vec3& h) { halfExtents_ = h; touch(); }

private:
    kyn::Vec3 halfExtents_;
};

class Sphere : public Shape {
public:
    explicit Sphere(double radius) : radius_(radius) {}
    ShapeKind getKind() const override { return ShapeKind::Sphere; }
    kyn::ref_ptr<Shape> clone() const override;
    VolumeProperties getVolumeProperties() const override;
    double getRadius() const { return radius_; }
    void setRadius(double r) { radius_ = r; touch(); }

private:
    double radius_;
};

// A round shape along its local Y axis, given by radius and height.
class AxialShape : public Shape {
public:
    double getRadius() const { return radius_; }
    double getHeight() const { return height_; }
    void setSize(double radius, double height)
    {
        radius_ = radius;
        height_ = height;
        touch();
    }

protected:
    AxialShape(double radius, double height) : radius_(radius), height_(height) {}

private:
    double radius_, height_;
};

// A cylinder along its local Y axis, height the full length.
class Cylinder : public AxialShape {
public:
    Cylinder(double radius, double height) : AxialShape(radius, height) {}
    ShapeKind getKind() const override { return ShapeKind::Cylinder; }
    kyn::ref_ptr<Shape> clone() const override;
    VolumeProperties getVolumeProperties() const override;
};

// A capsule along its local Y axis: height is the distance between the centres of its caps.
class Capsule : public AxialShape {
public:
    Capsule(double radius, double height) : AxialShape(radius, height) {}
    ShapeKind getKind() const override { return ShapeKind::Capsule; }
    kyn::ref_ptr<Shape> clone() const override;
    VolumeProperties getVolumeProperties() const override;
};

// A closed triangle mesh given by vertices and index triples.
class Mesh : public Shape {
public:
    const std::vector<kyn::Vec3>& getVertices() const { return vertices_; }
    const std::vector<std::uint32_t>& getIndices() const { return indices_; }
    std::size_t getNumTriangles() const { return indices_.size() / 3; }

protected:
    Mesh(std::vector<kyn::Vec3> vertices, std::vector<std::uint32_t> indices)
        : vertices_(std::move(vertices)), indices_(std::move(indices))
    {
    }
    std::vector<kyn::Vec3> vertices_;
    std::vector<std::uint32_t> indices_;
};

// A convex hull: the points it was made from, and the hull's vertices and outward triangles.
// kynUtil::ConvexReaderWriter makes it from points.
class Convex : public Mesh {
public:
    Convex(std::vector<kyn::Vec3> points, std::vector<kyn::Vec3> hullVertices, std::vector<std::uint32_t> hullIndices)
        : Mesh(std::move(hullVertices), std::move(hullIndices)), points_(std::move(points))
    {
    }
    ShapeKind getKind() const override { return ShapeKind::Convex; }
    kyn::ref_ptr<Shape> clone() const override;
    VolumeProperties getVolumeProperties() const override;
    double getVolume() const { return getVolumeProperties().volume; }
    // The points the hull was made from, in order.
    const std::vector<kyn::Vec3>& getPoints() const { return points_; }

private:
    std::vector<kyn::Vec3> points_;
};

// A triangle mesh; made by kynUtil::TrimeshReaderWriter. Degenerate triangles are kept in the
// lists and give no contacts. Only a closed mesh has volume.
class Trimesh : public Mesh {
public:
    Trimesh(std::vector<kyn::Vec3> vertices, std::vector<std::uint32_t> indices)
        : Mesh(std::move(vertices), std::move(indices))
    {
    }
    ShapeKind getKind() const override { return ShapeKind::Trimesh; }
    kyn::ref_ptr<Shape> clone() const override;
    VolumeProperties getVolumeProperties() const override;
    bool isClosed() const;
    // Moves the vertices (the triangles stay); false, changing nothing, for another count.
    bool setVertices(const std::vector<kyn::Vec3>& vertices)
    {
        if (vertices.size() != vertices_.size())
            return false;
        vertices_ = vertices;
        touch();
        return true;
    }
};

// A grid of heights along Z: nx × ny points elementSize apart, centred on the shape's origin;
// point (i, j) lies at ((i − (nx − 1)/2)·size, (j − (ny − 1)/2)·size, height). It holds no volume.
class HeightField : public Shape {
public:
    HeightField(std::size_t nx, std::size_t ny, double elementSize, double lowest)
        : nx_(nx), ny_(ny), size_(elementSize), lowest_(lowest), heights_(nx * ny, 0.0)
    {
    }
    ShapeKind getKind() const override { return ShapeKind::HeightField; }
    kyn::ref_ptr<Shape> clone() const override;
    VolumeProperties getVolumeProperties() const override { return {}; }
    std::size_t getNumPointsX() const { return nx_; }
    std::size_t getNumPointsY() const { return ny_; }
    double getElementSize() const { return size_; }
    // The lowest height the field may take.
    double getLowest() const { return lowest_; }
    // Heights by row of constant j: heights()[j·nx + i]; out of range reads NaN.
    const std::vector<double>& getHeights() const { return heights_; }
    double getHeight(std::size_t i, std::size_t j) const;
    // Changes nothing out of range.
    void setHeight(std::size_t i, std::size_t j, double height);

private:
    std::size_t nx_, ny_;
    double size_, lowest_;
    std::vector<double> heights_;
};

// Several shapes as one; what Geometry::getShape returns for a geometry of more than one shape.
class Container : public Shape {
public:
    ShapeKind getKind() const override { return ShapeKind::Container; }
    kyn::ref_ptr<Shape> clone() const override;
    VolumeProperties getVolumeProperties() const override;
    void add(Shape* shape) { shapes_.push_back(shape); touch(); }
    const std::vector<kyn::ref_ptr<Shape>>& getShapes() const { return shapes_; }

private:
    std::vector<kyn::ref_ptr<Shape>> shapes_;
};

// A set of collision groups, by name and by id.
class CollisionGroupSet : public kyn::Referenced {
public:
    void add(const kyn::Name& name) { addUnique(names_, name); }
    void add(std::uint32_t id) { addUnique(ids_, id); }
    void remove(const kyn::Name& name) { std::erase(names_, name); }
    void remove(std::uint32_t id) { std::erase(ids_, id); }
    bool contains(const kyn::Name& name) const;
    bool contains(std::uint32_t id) const;
    const std::vector<kyn::Name>& getNames() const { return names_; }
    const std::vector<std::uint32_t>& getIds() const { return ids_; }
    bool empty() const { return names_.empty() && ids_.empty(); }

private:
    template <class T>
    static void addUnique(std::vector<T>& list, const T& v)
    {
        for (const T& e : list)
            if (e == v)
                return;
        list.push_back(v);
    }
    std::vector<kyn::Name> names_;
    std::vector<std::uint32_t> ids_;
};

class CollisionGroupManager {
public:
    static bool hasGroup(const CollisionGroupSet* set, std::uint32_t id) { return set && set->contains(id); }
    static bool hasGroup(const CollisionGroupSet* set, const kyn::Name& name) { return set && set->contains(name); }
};

// A collision geometry: shapes placed in the geometry's frame, which sits in its body's frame
// (or in its assembly's frame when it has no body).
class Geometry : public kyn::Object {
public:
    Geometry();
    explicit Geometry(Shape* shape);
    Geometry(Shape* shape, const kyn::AffineMatrix4x4& shapeTransform);
    ~Geometry() override;

    kyn::Frame* getFrame() const { return frame_.get(); }
    void setLocalPosition(const kyn::Vec3& p) { frame_->setLocalTranslate(p); }
    void setLocalRotation(const kyn::Quat& q) { frame_->setLocalRotate(q); }
    void setLocalTransform(const kyn::AffineMatrix4x4& m) { frame_->setLocalMatrix(m); }
    kyn::AffineMatrix4x4 getLocalTransform() const { return frame_->getLocalMatrix(); }

    // Adds a shape placed by matrix in the geometry; a shape already held changes nothing.
    bool add(Shape* shape, const kyn::AffineMatrix4x4& matrix = kyn::AffineMatrix4x4());
    bool remove(Shape* shape);
    const std::vector<kyn::ref_ptr<Shape>>& getShapes() const { return shapes_; }
    // Null without shapes, the shape itself with one, a container of them with several.
    Shape* getShape() const;

    void setEnable(bool enable) { enable_ = enable; }
    bool getEnable() const { return enable_; }
    void setEnableCollisions(bool enable) { enableCollisions_ = enable; }
    bool getEnableCollisions() const { return enableCollisions_; }
    // A sensor detects contacts but gives no force. The second flag is recorded only.
    void setSensor(bool sensor, bool onlySensorContacts = false)
    {
        sensor_ = sensor;
        sensorOnlyContacts_ = onlySensorContacts;
    }
    bool isSensor() const { return sensor_; }
    // Whether the geometry adds to its body's generated mass, centre of mass and inertia (on by
    // default). A geometry that only shows a body in a viewer has it off.
    void setEnableMassProperties(bool enable) { enableMass_ = enable; }
    bool getEnableMassProperties() const { return enableMass_; }
    bool getSensorOnlyContacts() const { return sensorOnlyContacts_; }

    void setMaterial(kyn::Material* material);
    kyn::Material* getMaterial() const;

    // The second argument is recorded nowhere; groups act through the space's disabled pairs.
    void addGroup(const kyn::Name& name, bool propagate = false);
    void addGroup(std::uint32_t id, bool propagate = false);
    void removeGroup(const kyn::Name& name) { groups_->remove(name); }
    void removeGroup(std::uint32_t id) { groups_->remove(id); }
    bool hasGroup(const kyn::Name& name) const { return groups_->contains(name); }
    bool hasGroup(std::uint32_t id) const { return groups_->contains(id); }
    CollisionGroupSet* getGroupSet() const { return groups_.get(); }

    kyn::RigidBody* getRigidBody() const { return body_; }
    // Increases with every change of the shapes.
    unsigned getRevision() const;

private:
    friend class kyn::RigidBody;
    friend class kynSDK::Assembly;
    kyn::ref_ptr<kyn::Frame> frame_;
    std::vector<kyn::ref_ptr<Shape>> shapes_;
    mutable kyn::ref_ptr<Shape> container_;
    bool enable_ = true;
    bool enableCollisions_ = true;
    bool sensor_ = false;
    bool sensorOnlyContacts_ = false;
    bool enableMass_ = true;
    kyn::ref_ptr<kyn::Material> material_;
    kyn::ref_ptr<CollisionGroupSet> groups_;
    kyn::RigidBody* body_ = nullptr;
    kyn::observer_ptr<kynSDK::Assembly> assembly_;
    unsigned revision_ = 0;
};
using GeometryRef = kyn::ref_ptr<Geometry>;

// The disabled group pairs of a space, in the order they were disabled.
class DisabledCollisionsState {
public:
    const std::vector<std::pair<std::uint32_t, std::uint32_t>>& getDisabledIds() const { return ids_; }
    const std::vector<std::pair<kyn::Name, kyn::Name>>& getDisabledNames() const { return names_; }

private:
    friend class Space;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ids_;
    std::vector<std::pair<kyn::Name, kyn::Name>> names_;
};

// The collision space of a simulation: which group pairs collide.
class Space : public kyn::Referenced {
public:
    void setEnablePair(const kyn::Name& a, const kyn::Name& b, bool enable);
    void setEnablePair(std::uint32_t a, std::uint32_t b, bool enable);
    bool getEnablePair(const kyn::Name& a, const kyn::Name& b) const;
    bool getEnablePair(std::uint32_t a, std::uint32_t b) const;
    DisabledCollisionsState findDisabledCollisionsState() const { return state_; }
    // Whether two geometries may touch: both switched on, neither a sensor, on different bodies,
    // and no disabled pair between their groups.
    bool canCollide(const Geometry& a, const Geometry& b) const;
    // Whether any disabled pair joins a group of one set with a group of the other.
    bool isDisabled(const CollisionGroupSet& a, const CollisionGroupSet& b) const;

private:
    DisabledCollisionsState state_;
};

}  // namespace kynCollide

namespace kyn::Physics {
using CollisionGroupSetPtr = kyn::ref_ptr<kynCollide::CollisionGroupSet>;
}
