// Materials, the friction models and contact materials, and a simulation's material manager.

// The bulk values belong to their material: the Python object keeps the material alive (set past
// the guard on attributes, which refuses names the class does not define).
%pythonappend kyn::Material::getBulkMaterial %{
    object.__setattr__(val, "_material", self)
%}

namespace kyn {

%nodefaultctor BulkMaterial;
class BulkMaterial {
public:
    void setDensity(double d);
    double getDensity() const;
    void setYoungsModulus(double e);
    double getYoungsModulus() const;
};

class Material : public kyn::Object {
public:
    explicit Material(const kyn::Name& name = kyn::Name(), const kyn::Material* base = nullptr);
    kyn::BulkMaterial* getBulkMaterial();
};

class FrictionModel : public kyn::Object {
public:
    enum SolveType { NOT_DEFINED = 0, DIRECT = 1, ITERATIVE = 2, SPLIT = 3, DIRECT_AND_ITERATIVE = 4 };
    explicit FrictionModel(int solveType = SPLIT);
    void setSolveType(int solveType);
    int getSolveType() const;
};

class IterativeProjectedConeFriction : public kyn::FrictionModel {
public:
    explicit IterativeProjectedConeFriction(int solveType = SPLIT);
    void setEnableDirectExactConeProjection(bool enable);
    bool getEnableDirectExactConeProjection() const;
};

class OrientedIterativeProjectedConeFrictionModel : public kyn::IterativeProjectedConeFriction {
public:
    OrientedIterativeProjectedConeFrictionModel(kyn::Frame* referenceFrame, const kyn::Vec3& primaryDirection,
                                                int solveType = SPLIT);
    kyn::Frame* getReferenceFrame() const;
    void setReferenceFrame(kyn::Frame* frame);
    const kyn::Vec3& getPrimaryDirection() const;
    void setPrimaryDirection(const kyn::Vec3& d);
};

class BoxFrictionModel : public kyn::FrictionModel {
public:
    explicit BoxFrictionModel(int solveType = SPLIT);
};

class ScaleBoxFrictionModel : public kyn::BoxFrictionModel {
public:
    explicit ScaleBoxFrictionModel(int solveType = SPLIT);
};

class OrientedScaleBoxFrictionModel : public kyn::ScaleBoxFrictionModel {
public:
    OrientedScaleBoxFrictionModel(kyn::Frame* referenceFrame, const kyn::Vec3& primaryDirection, int solveType = SPLIT);
    kyn::Frame* getReferenceFrame() const;
    void setReferenceFrame(kyn::Frame* frame);
    const kyn::Vec3& getPrimaryDirection() const;
    void setPrimaryDirection(const kyn::Vec3& d);
};

class ContactMaterial : public kyn::Object {
public:
    enum FrictionDirection { PRIMARY_DIRECTION = 0, SECONDARY_DIRECTION = 1, BOTH_PRIMARY_AND_SECONDARY = 2 };
    ContactMaterial(kyn::Material* m1, kyn::Material* m2);
    kyn::Material* getMaterial1() const;
    kyn::Material* getMaterial2() const;
    void setYoungsModulus(double e);
    double getYoungsModulus() const;
    void setDamping(double relaxationTime);
    double getDamping() const;
    void setUseContactAreaApproach(bool use);
    bool getUseContactAreaApproach() const;
    void setFrictionCoefficient(double mu, int direction = BOTH_PRIMARY_AND_SECONDARY);
    double getFrictionCoefficient(int direction = PRIMARY_DIRECTION) const;
    void setFrictionModel(kyn::FrictionModel* model);
    kyn::FrictionModel* getFrictionModel() const;
    void setAdhesion(double force, double overlap);
    double getAdhesion() const;
    double getAdhesiveOverlap() const;
    void setRestitution(double e);
    double getRestitution() const;
    void setTangentialRestitution(double e, int direction = BOTH_PRIMARY_AND_SECONDARY);
    double getTangentialRestitution(int direction = PRIMARY_DIRECTION) const;
};

}  // namespace kyn

namespace kynSDK {

class MaterialManager : public kyn::Referenced {
public:
    MaterialManager();
    bool add(kyn::Material* material);
    bool add(kyn::ContactMaterial* contactMaterial);
    bool remove(kyn::Material* material);
    bool remove(kyn::ContactMaterial* contactMaterial);
    kyn::Material* getMaterial(const kyn::Name& name) const;
    kyn::ContactMaterial* getContactMaterial(const kyn::Material* a, const kyn::Material* b) const;
    kyn::ContactMaterial* getOrCreateContactMaterial(kyn::Material* a, kyn::Material* b);
    const std::vector<kyn::ref_ptr<kyn::Material>>& getMaterials() const;
    const std::vector<kyn::ref_ptr<kyn::ContactMaterial>>& getContactMaterials() const;
    kyn::Material* getDefaultMaterial() const;
};

}  // namespace kynSDK
