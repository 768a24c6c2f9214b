// Joints, their attachments and angles, and their controllers: motors, ranges, locks and
// friction; merged bodies.

namespace kyn {

%nodefaultctor Interaction;
class Interaction : public kyn::Object {};

class Attachment : public kyn::Referenced {
public:
    Attachment(kyn::RigidBody* body, kyn::Frame* frame);
    kyn::RigidBody* getRigidBody() const;
    kyn::Frame* getFrame() const;
};

%nodefaultctor Angle;
class Angle : public kyn::Referenced {
public:
    enum Type { TRANSLATIONAL = 0, ROTATIONAL = 1 };
    kyn::Angle::Type getType() const;
    double getValue() const;
    double getSpeed() const;
};

%nodefaultctor AttachmentPair;
class AttachmentPair : public kyn::Referenced {
public:
    kyn::Attachment* getAttachment(int i) const;
    const std::vector<kyn::ref_ptr<kyn::Angle>>& getAngles() const;
    kyn::Angle* getAngle(int i) const;
};

class ElementaryConstraint : public kyn::Object {
public:
    explicit ElementaryConstraint(int rows);
    int getNumRows() const;
    void setCompliance(double c, int row);
    void setCompliance(double c);
    double getCompliance(int row) const;
    void setDamping(double t, int row);
    void setDamping(double t);
    double getDamping(int row) const;
    void setForceRange(double lower, double upper, int row);
    void setForceRange(const kyn::RangeReal& range, int row);
    void setForceRange(const kyn::RangeReal& range);
    kyn::RangeReal getForceRange(int row) const;
    double getCurrentForce(int row) const;
    void setEnable(bool enable);
    bool getEnable() const;
    bool isEnabled() const;
};

%nodefaultctor BasicControllerConstraint;
class BasicControllerConstraint : public kyn::ElementaryConstraint {};

%nodefaultctor TargetSpeedController;
class TargetSpeedController : public kyn::BasicControllerConstraint {
public:
    void setSpeed(double speed);
    double getSpeed() const;
    void setLockedAtZeroSpeed(bool locked);
    bool getLockedAtZeroSpeed() const;
};

%nodefaultctor RangeController;
class RangeController : public kyn::BasicControllerConstraint {
public:
    void setRange(const kyn::RangeReal& range);
    void setRange(double lower, double upper);
    const kyn::RangeReal& getRange() const;
};

%nodefaultctor LockController;
class LockController : public kyn::BasicControllerConstraint {
public:
    void setPosition(double position);
    double getPosition() const;
};

%nodefaultctor FrictionController;
class FrictionController : public kyn::BasicControllerConstraint {
public:
    void setFrictionCoefficient(double mu);
    double getFrictionCoefficient() const;
    void setMinimumStaticFrictionForceRange(const kyn::RangeReal& range);
    const kyn::RangeReal& getMinimumStaticFrictionForceRange() const;
};

%nodefaultctor Constraint;
class Constraint : public kyn::Interaction {
public:
    enum SolveType { DIRECT = 1, ITERATIVE = 4, DIRECT_AND_ITERATIVE = 5 };
    kyn::RigidBody* getBodyAt(int i) const;
    kyn::AttachmentPair* getAttachmentPair() const;
    void setEnable(bool enable);
    bool getEnable() const;
    bool isEnabled() const;
    void setSolveType(int type);
    int getSolveType() const;
    void setEnableContacts(bool enable);
    bool getEnableContacts() const;
    int getNumElementaryConstraints() const;
    kyn::ElementaryConstraint* getElementaryConstraint(int i) const;
    int getNumDOF() const;
    void setCompliance(double c, int dof);
    double getCompliance(int dof) const;
    void setDamping(double t, int dof);
    double getDamping(int dof) const;
    void setForceRange(const kyn::RangeReal& range);
    void setCompliance(double c);
    void setDamping(double t);
    bool addSecondaryConstraint(const kyn::Name& name, kyn::ElementaryConstraint* controller);
    int getNumSecondaryConstraints() const;
    kyn::ElementaryConstraint* getSecondaryConstraint(int i) const;
    kyn::ElementaryConstraint* getSecondaryConstraint(const kyn::Name& name) const;
    bool isValid() const;
    kynSDK::Assembly* getAssembly() const;
    double getSlackDistance(int axis) const;
    double getSlackAngle() const;
};

%nodefaultctor Constraint1DOF;
class Constraint1DOF : public kyn::Constraint {
public:
    kyn::TargetSpeedController* getMotor1D() const;
    kyn::RangeController* getRange1D() const;
    kyn::LockController* getLock1D() const;
    kyn::FrictionController* getFrictionController() const;
    double getAngle() const;
    double getCurrentSpeed() const;
};

%nodefaultctor Constraint2DOF;
class Constraint2DOF : public kyn::Constraint {
public:
    enum DOF { FIRST = 0, SECOND = 1, TRANSLATIONAL = 0, ROTATIONAL = 1 };
    kyn::TargetSpeedController* getMotor1D(kyn::Constraint2DOF::DOF dof) const;
    kyn::RangeController* getRange1D(kyn::Constraint2DOF::DOF dof) const;
    kyn::LockController* getLock1D(kyn::Constraint2DOF::DOF dof) const;
    kyn::FrictionController* getFrictionController(kyn::Constraint2DOF::DOF dof) const;
    double getAngle(kyn::Constraint2DOF::DOF dof) const;
    double getCurrentSpeed(kyn::Constraint2DOF::DOF dof) const;
};

class Hinge : public kyn::Constraint1DOF {
public:
    Hinge(kyn::RigidBody* b1, kyn::Frame* f1, kyn::RigidBody* b2, kyn::Frame* f2);
};

class Prismatic : public kyn::Constraint1DOF {
public:
    Prismatic(kyn::RigidBody* b1, kyn::Frame* f1, kyn::RigidBody* b2, kyn::Frame* f2);
};

class CylindricalJoint : public kyn::Constraint2DOF {
public:
    CylindricalJoint(kyn::RigidBody* b1, kyn::Frame* f1, kyn::RigidBody* b2, kyn::Frame* f2);
};

class LockJoint : public kyn::Constraint {
public:
    LockJoint(kyn::RigidBody* b1, kyn::Frame* f1, kyn::RigidBody* b2, kyn::Frame* f2);
};

class SlackHingeJoint : public kyn::Hinge {
public:
    SlackHingeJoint(kyn::RigidBody* b1, kyn::Frame* f1, kyn::RigidBody* b2, kyn::Frame* f2);
    void setSlackParameters(const kyn::Vec3& distances, double angle);
    kyn::Vec3 getSlackDistances() const;
};

class SlackLockJoint : public kyn::LockJoint {
public:
    SlackLockJoint(kyn::RigidBody* b1, kyn::Frame* f1, kyn::RigidBody* b2, kyn::Frame* f2);
    void setSlackParameters(const kyn::Vec3& distances, double angle);
    kyn::Vec3 getSlackDistances() const;
};

class MergedBody : public kyn::Object {
public:
    MergedBody();
    kynSDK::Assembly* getAssembly() const;
};

}  // namespace kyn

%extend kyn::MergedBody {
    // Welds the two bodies together; false when either is missing.
    bool addEdge(kyn::RigidBody* first, kyn::RigidBody* second) {
        if (first == nullptr || second == nullptr) {
            return false;
        }
        return $self->add(new kyn::MergedBody::EmptyEdgeInteraction(first, second));
    }
}
