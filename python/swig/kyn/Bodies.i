// Rigid bodies with their mass properties and motion control, and observer frames.

// The mass properties belong to their body: the Python object keeps the body alive (set past
// the guard on attributes, which refuses names the class does not define).
%pythonappend kyn::RigidBody::getMassProperties %{
    object.__setattr__(val, "_body", self)
%}

namespace kyn {

%nodefaultctor MassProperties;
class MassProperties {
public:
    enum AutoGenerateFlags { MASS = 1, CM_OFFSET = 2, INERTIA = 4, AUTO_GENERATE_ALL = 7 };
    void setMass(double mass, bool autoGenerate = false);
    double getMass() const;
    void setInertiaTensor(const kyn::SPDMatrix3x3& tensor, bool autoGenerate = false);
    kyn::SPDMatrix3x3 getInertiaTensor() const;
    void setAutoGenerateMask(unsigned mask);
    unsigned getAutoGenerateMask() const;
};

class RigidBody : public kyn::Object {
public:
    enum MotionControl { STATIC = 1, KINEMATICS = 2, DYNAMICS = 3 };
    explicit RigidBody(const kyn::Name& name = kyn::Name());
    kyn::Frame* getFrame() const;
    kyn::Frame* getCmFrame() const;
    kyn::MassProperties* getMassProperties();
    void setLocalTransform(const kyn::AffineMatrix4x4& m);
    kyn::AffineMatrix4x4 getLocalTransform() const;
    void setPosition(const kyn::Vec3& p);
    kyn::Vec3 getPosition() const;
    void setRotation(const kyn::Quat& q);
    kyn::Quat getRotation() const;
    kyn::Vec3 getCmPosition() const;
    bool add(kynCollide::Geometry* geometry, bool incremental = false);
    bool remove(kynCollide::Geometry* geometry);
    const std::vector<kyn::ref_ptr<kynCollide::Geometry>>& getGeometries() const;
    kynCollide::Geometry* getGeometry(const kyn::Name& name) const;
    void setMotionControl(kyn::RigidBody::MotionControl control);
    kyn::RigidBody::MotionControl getMotionControl() const;
    void setVelocity(const kyn::Vec3& v);
    const kyn::Vec3& getVelocity() const;
    void setAngularVelocity(const kyn::Vec3& w);
    const kyn::Vec3& getAngularVelocity() const;
    void addForce(const kyn::Vec3& f);
    void addTorque(const kyn::Vec3& t);
    const kyn::Vec3& getForce() const;
    const kyn::Vec3& getTorque() const;
    kynSDK::Assembly* getAssembly() const;
};

class ObserverFrame : public kyn::Object {
public:
    ObserverFrame(kyn::RigidBody* body, const kyn::AffineMatrix4x4& local);
    kyn::Frame* getFrame() const;
    kyn::RigidBody* getRigidBody() const;
    kyn::Vec3 getPosition() const;
    kyn::Quat getRotation() const;
    kyn::Vec3 getVelocity() const;
    kyn::Vec3 getAngularVelocity() const;
    const kyn::Vec3& getAcceleration() const;
    const kyn::Vec3& getAngularAcceleration() const;
    kyn::Vec3 getPosition(const kyn::ObserverFrame& reference) const;
    kyn::Quat getRotation(const kyn::ObserverFrame& reference) const;
    kyn::Vec3 getVelocity(const kyn::ObserverFrame& reference) const;
    kyn::Vec3 getAngularVelocity(const kyn::ObserverFrame& reference) const;
    kynSDK::Assembly* getAssembly() const;
};

}  // namespace kyn
