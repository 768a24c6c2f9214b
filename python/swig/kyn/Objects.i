// The counted base, named objects with their identifiers, and frames.

%nodefaultctor kyn::Referenced;
%nodefaultctor kynStream::Serializable;
%nodefaultctor kyn::Object;

namespace kyn {

class Referenced {
public:
    virtual ~Referenced();
    int getReferenceCount() const;
};

}  // namespace kyn

namespace kynStream {

class Serializable : public kyn::Referenced {
public:
    const kyn::Uuid& getUuid() const;
    void setUuid(const kyn::Uuid& uuid);
};

}  // namespace kynStream

namespace kyn {

class Object : public kynStream::Serializable {
public:
    const kyn::Name& getName() const;
    void setName(const kyn::Name& name);
};

class Frame : public kyn::Referenced {
public:
    Frame();
    bool setParent(kyn::Frame* parent);
    kyn::Frame* getParent() const;
    void setLocalTranslate(const kyn::Vec3& t);
    const kyn::Vec3& getLocalTranslate() const;
    void setLocalRotate(const kyn::Quat& q);
    const kyn::Quat& getLocalRotate() const;
    void setLocalMatrix(const kyn::AffineMatrix4x4& m);
    kyn::AffineMatrix4x4 getLocalMatrix() const;
    kyn::AffineMatrix4x4 getMatrix() const;
    kyn::Vec3 getTranslate() const;
    kyn::Quat getRotate() const;
    void setMatrix(const kyn::AffineMatrix4x4& world);
    kyn::Vec3 transformPointToWorld(const kyn::Vec3& p) const;
    kyn::Vec3 transformVectorToWorld(const kyn::Vec3& v) const;
    kyn::Vec3 transformVectorToLocal(const kyn::Vec3& v) const;
    kyn::RigidBody* getRigidBody() const;
};

}  // namespace kyn

