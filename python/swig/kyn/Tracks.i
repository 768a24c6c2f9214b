// Tracks: a belt of nodes around wheels, with its properties.

namespace kynSDK {

class LinkedSegment : public kyn::Referenced {
public:
    LinkedSegment(kyn::RigidBody* body, double length, const kyn::Vec3& halfExtents);
    kyn::RigidBody* getRigidBody() const;
    double getLength() const;
    const kyn::Vec3& getHalfExtents() const;
};

}  // namespace kynSDK

namespace kynVehicle {

class TrackWheel : public kyn::Referenced {
public:
    enum Model { SPROCKET = 0, IDLER = 1, ROLLER = 2 };
    TrackWheel(int model, double radius, kyn::RigidBody* body, kyn::AffineMatrix4x4 frame);
    int getModel() const;
    double getRadius() const;
    kyn::RigidBody* getRigidBody() const;
    const kyn::AffineMatrix4x4& getFrame() const;
    kyn::AffineMatrix4x4 getWorldFrame() const;
};

%nodefaultctor TrackNode;
class TrackNode : public kynSDK::LinkedSegment {};

%nodefaultctor TrackProperties;
class TrackProperties : public kyn::Referenced {
public:
    void setEnableHingeRange(bool v);
    bool getEnableHingeRange() const;
    void setHingeRangeRange(double lower, double upper);
    kyn::RangeReal getHingeRangeRange() const;
    void setHingeCompliance(double v);
    double getHingeCompliance() const;
    void setHingeDamping(double v);
    double getHingeDamping() const;
};

%nodefaultctor TrackInternalMergeProperties;
class TrackInternalMergeProperties : public kyn::Referenced {
public:
    void setEnableMerge(bool v);
    bool getEnableMerge() const;
};

class Track : public kynSDK::Assembly {
public:
    using kynSDK::Assembly::add;
    Track(std::uint64_t nodes, double width, double height, double initialDistanceTension);
    bool add(kyn::ref_ptr<kynVehicle::TrackWheel> wheel);
    const std::vector<kyn::ref_ptr<kynVehicle::TrackWheel>>& getWheels() const;
    virtual void setMaterial(kyn::Material* material);
    kyn::Material* getMaterial() const;
    const std::vector<kyn::ref_ptr<kynVehicle::TrackNode>>& nodes() const;
    const std::vector<kyn::ref_ptr<kyn::Hinge>>& getHinges() const;
    std::uint64_t getNumNodes() const;
    double getWidth() const;
    double getHeight() const;
    double getInitialDistanceTension() const;
    kynVehicle::TrackProperties* getProperties() const;
    kynVehicle::TrackInternalMergeProperties* getInternalMergeProperties() const;
};

}  // namespace kynVehicle

%extend kynVehicle::Track {
    // Lays the belt and makes its nodes once; false when made already or without a usable path.
    bool initialize() { return $self->initialize(); }
}
