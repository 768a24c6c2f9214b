// Collision shapes, geometries, collision groups and the collision space, and the makers of
// meshes and convex hulls.

%template(Vec3Vector) std::vector<kyn::Vec3>;
%template(IndexVector) std::vector<unsigned int>;

%nodefaultctor kynCollide::Shape;
%nodefaultctor kynCollide::AxialShape;
%nodefaultctor kynCollide::Mesh;

namespace kynCollide {

class Shape : public kyn::Object {
public:
    enum Type { CONTAINER = 0, BOX = 1, CYLINDER = 3, SPHERE = 6, TRIMESH = 7, CAPSULE = 8, CONVEX = 9, HEIGHT_FIELD = 11 };
    int getType() const;
    const char* getTypeName() const;
    virtual kyn::ref_ptr<kynCollide::Shape> clone() const;
    void setLocalTransform(const kyn::AffineMatrix4x4& m);
    const kyn::AffineMatrix4x4& getLocalTransform() const;
    unsigned getRevision() const;
};

class Box : public Shape {
public:
    explicit Box(const kyn::Vec3& halfExtents);
    const kyn::Vec3& getHalfExtents() const;
    void setHalfExtents(const kyn::Vec3& h);
};

class Sphere : public Shape {
public:
    explicit Sphere(double radius);
    double getRadius() const;
    void setRadius(double r);
};

class AxialShape : public Shape {
public:
    double getRadius() const;
    double getHeight() const;
    void setSize(double radius, double height);
};

class Cylinder : public AxialShape {
public:
    Cylinder(double radius, double height);
};

class Capsule : public AxialShape {
public:
    Capsule(double radius, double height);
};

class Mesh : public Shape {
public:
    const std::vector<kyn::Vec3>& getVertices() const;
    const std::vector<unsigned int>& getIndices() const;
    std::size_t getNumTriangles() const;
};

%nodefaultctor Convex;
class Convex : public Mesh {
public:
    double getVolume() const;
    const std::vector<kyn::Vec3>& getPoints() const;
};

class Trimesh : public Mesh {
public:
    Trimesh(std::vector<kyn::Vec3> vertices, std::vector<unsigned int> indices);
    bool isClosed() const;
    bool setVertices(const std::vector<kyn::Vec3>& vertices);
};

class HeightField : public Shape {
public:
    HeightField(std::size_t nx, std::size_t ny, double elementSize, double lowest);
    std::size_t getNumPointsX() const;
    std::size_t getNumPointsY() const;
    double getElementSize() const;
    double getLowest() const;
    double getHeight(std::size_t i, std::size_t j) const;
    void setHeight(std::size_t i, std::size_t j, double height);
};

class Container : public Shape {
public:
    Container();
    void add(kynCollide::Shape* shape);
    const std::vector<kyn::ref_ptr<kynCollide::Shape>>& getShapes() const;
};

class CollisionGroupSet : public kyn::Referenced {
public:
    CollisionGroupSet();
    void add(const kyn::Name& name);
    void add(std::uint32_t id);
    void remove(const kyn::Name& name);
    void remove(std::uint32_t id);
    bool contains(const kyn::Name& name) const;
    bool contains(std::uint32_t id) const;
    bool empty() const;
};

class Geometry : public kyn::Object {
public:
    Geometry();
    explicit Geometry(kynCollide::Shape* shape);
    Geometry(kynCollide::Shape* shape, const kyn::AffineMatrix4x4& shapeTransform);
    kyn::Frame* getFrame() const;
    void setLocalPosition(const kyn::Vec3& p);
    void setLocalRotation(const kyn::Quat& q);
    void setLocalTransform(const kyn::AffineMatrix4x4& m);
    kyn::AffineMatrix4x4 getLocalTransform() const;
    bool add(kynCollide::Shape* shape, const kyn::AffineMatrix4x4& matrix = kyn::AffineMatrix4x4());
    bool remove(kynCollide::Shape* shape);
    const std::vector<kyn::ref_ptr<kynCollide::Shape>>& getShapes() const;
    kynCollide::Shape* getShape() const;
    void setEnable(bool enable);
    bool getEnable() const;
    void setEnableCollisions(bool enable);
    bool getEnableCollisions() const;
    void setSensor(bool sensor, bool onlySensorContacts = false);
    bool isSensor() const;
    void setMaterial(kyn::Material* material);
    kyn::Material* getMaterial() const;
    void addGroup(const kyn::Name& name, bool propagate = false);
    void addGroup(std::uint32_t id, bool propagate = false);
    void removeGroup(const kyn::Name& name);
    void removeGroup(std::uint32_t id);
    bool hasGroup(const kyn::Name& name) const;
    bool hasGroup(std::uint32_t id) const;
    kynCollide::CollisionGroupSet* getGroupSet() const;
    kyn::RigidBody* getRigidBody() const;
};

%nodefaultctor Space;
class Space : public kyn::Referenced {
public:
    void setEnablePair(const kyn::Name& a, const kyn::Name& b, bool enable);
    void setEnablePair(std::uint32_t a, std::uint32_t b, bool enable);
    bool getEnablePair(const kyn::Name& a, const kyn::Name& b) const;
    bool getEnablePair(std::uint32_t a, std::uint32_t b) const;
    bool canCollide(const kynCollide::Geometry& a, const kynCollide::Geometry& b) const;
};

}  // namespace kynCollide

namespace kynUtil {

%nodefaultctor ConvexReaderWriter;
class ConvexReaderWriter {
public:
    static kyn::ref_ptr<kynCollide::Convex> createConvex(const std::vector<kyn::Vec3>& points,
                                                         const kyn::Matrix3x3& transform = kyn::Matrix3x3(),
                                                         const kyn::Vec3& translation = kyn::Vec3());
};

%nodefaultctor TrimeshReaderWriter;
class TrimeshReaderWriter {
public:
    static kyn::ref_ptr<kynCollide::Trimesh> createTrimesh(const std::vector<kyn::Vec3>& vertices,
                                                           const std::vector<unsigned int>& indices,
                                                           std::uint32_t options = 0,
                                                           const kyn::Matrix3x3& transform = kyn::Matrix3x3(),
                                                           const kyn::Vec3& translation = kyn::Vec3());
    static kyn::ref_ptr<kynCollide::Trimesh> createTrimesh(const std::string& path, std::uint32_t options = 0,
                                                           const kyn::Matrix3x3& transform = kyn::Matrix3x3(),
                                                           const kyn::Vec3& translation = kyn::Vec3());
    static bool exportTrimesh(const kynCollide::Trimesh* mesh, const std::string& path);
};

}  // namespace kynUtil
