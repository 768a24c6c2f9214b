// Suction grippers: vacuum systems, cups, the gripper assembly, and the deformer of a cup's mesh.

namespace kynModel {

class VacuumSystem : public kyn::Object {
public:
    explicit VacuumSystem(double level = 0);
    void setVacuumLevel(double level);
    double getVacuumLevel() const;
    double getEffectiveVacuumLevel() const;
    void setEnablePump(bool enable);
    bool getEnablePump() const;
};

class SuctionCup : public kyn::Object {
public:
    SuctionCup(kyn::RigidBody* body, double lipRadius, double restingHeight, unsigned lipPoints,
               const kyn::Vec3& lipNormal, double sealGap);
    kyn::RigidBody* getRigidBody() const;
    double getLipRadius() const;
    double getRestingHeight() const;
    unsigned getNumLipPoints() const;
    const kyn::Vec3& getLipNormal() const;
    double getSealGap() const;
    double getCurrentLeakageArea() const;
    kyn::RigidBody* getGrippedBody() const;
    double getCurrentForce() const;
    kyn::Vec3 getWorldLipNormal() const;
};

class SuctionGripper : public kynSDK::Assembly {
public:
    explicit SuctionGripper(kyn::RigidBody* holder);
    kyn::RigidBody* getHolder() const;
    void setVacuumSystem(kynModel::VacuumSystem* system);
    kynModel::VacuumSystem* getVacuumSystem() const;
    bool addSuctionCup(kynModel::SuctionCup* cup);
    const std::vector<kyn::ref_ptr<kynModel::SuctionCup>>& getSuctionCups() const;
};

}  // namespace kynModel

namespace kynUtil {

class TrimeshDeformer : public kynSDK::StepEventListener {
public:
    TrimeshDeformer(kynCollide::Trimesh* mesh, kynCollide::Geometry* geometry);
    void activateDualFrameInterapolation(kyn::Frame* cupFrame, kyn::Frame* holderFrame, const kyn::Vec3& axis);
    void setEnableUpdateCollisionGeometry(bool enable);
    bool getEnableUpdateCollisionGeometry() const;
    kynCollide::Trimesh* getTrimesh() const;
    const std::vector<kyn::Vec3>& getDeformedVertices() const;
    void update();
};

}  // namespace kynUtil
