#pragma once

#include <vector>

#include "kyn/Frame.h"
#include "kyn/Object.h"

namespace kyn {

// Bulk properties of a material. Density in kg/m³, Young's modulus in Pa.
class BulkMaterial {
public:
    void setDensity(double d) { density_ = d; }
    double getDensity() const { return density_; }
    void setYoungsModulus(double e) { youngsModulus_ = e; }
    double getYoungsModulus() const { return youngsModulus_; }

private:
    double density_ = 1000;
    double youngsModulus_ = 4e8;
};

class Material : public Object {
public:
    // A material made from a base starts with a copy of the base's bulk values.
    explicit Material(const Name& name = Name(), const Material* base = nullptr);
    BulkMaterial* getBulkMaterial() { return &bulk_; }
    const BulkMaterial* getBulkMaterial() const { return &bulk_; }

private:
    BulkMaterial bulk_;
};

// The kind of a friction model, one for each concrete class (Plain for FrictionModel itself);
// code that treats the kinds apart switches on it without a default, so the compiler lists each
// place a new kind needs. LastFrictionModelKind is the last one (kinds are numbered from 0).
enum class FrictionModelKind { Plain, Cone, OrientedCone, Box, ScaleBox, OrientedScaleBox };
inline constexpr FrictionModelKind LastFrictionModelKind = FrictionModelKind::OrientedScaleBox;

// How tangential contact forces are bounded. The solve type is recorded only.
class FrictionModel : public Object {
public:
    enum SolveType { NOT_DEFINED = 0, DIRECT = 1, ITERATIVE = 2, SPLIT = 3, DIRECT_AND_ITERATIVE = 4 };
    explicit FrictionModel(int solveType = SPLIT) : solveType_(solveType) {}
    virtual FrictionModelKind getKind() const { return FrictionModelKind::Plain; }
    void setSolveType(int solveType) { solveType_ = solveType; }
    int getSolveType() const { return solveType_; }

private:
    int solveType_;
};

// Coulomb friction in a disc of radius μ·normal force.
class IterativeProjectedConeFriction : public FrictionModel {
public:
    FrictionModelKind getKind() const override { return FrictionModelKind::Cone; }
    explicit IterativeProjectedConeFriction(int solveType = SPLIT) : FrictionModel(solveType) {}
    void setEnableDirectExactConeProjection(bool enable) { exactProjection_ = enable; }
    bool getEnableDirectExactConeProjection() const { return exactProjection_; }

private:
    bool exactProjection_ = false;
};

// What oriented friction models add: a primary direction fixed in a reference frame (held
// weakly; world when null). The primary coefficient acts along it, the secondary across it.
class FrictionOrientation {
public:
    FrictionOrientation(Frame* referenceFrame, const Vec3& primaryDirection)
        : frame_(referenceFrame), primary_(primaryDirection)
    {
    }
    Frame* getReferenceFrame() const { return frame_.get(); }
    void setReferenceFrame(Frame* frame) { frame_ = frame; }
    const Vec3& getPrimaryDirection() const { return primary_; }
    void setPrimaryDirection(const Vec3& d) { primary_ = d; }

private:
    observer_ptr<Frame> frame_;
    Vec3 primary_;
};

class OrientedIterativeProjectedConeFrictionModel : public IterativeProjectedConeFriction, public FrictionOrientation {
public:
    FrictionModelKind getKind() const override { return FrictionModelKind::OrientedCone; }
    OrientedIterativeProjectedConeFrictionModel(Frame* referenceFrame, const Vec3& primaryDirection,
                                                int solveType = SPLIT)
        : IterativeProjectedConeFriction(solveType), FrictionOrientation(referenceFrame, primaryDirection)
    {
    }
};

// Each tangential direction bounded by μ times the normal force of the previous step.
class BoxFrictionModel : public FrictionModel {
public:
    FrictionModelKind getKind() const override { return FrictionModelKind::Box; }
    explicit BoxFrictionModel(int solveType = SPLIT) : FrictionModel(solveType) {}
};

// Each tangential direction bounded by μ times the current normal force.
class ScaleBoxFrictionModel : public BoxFrictionModel {
public:
    FrictionModelKind getKind() const override { return FrictionModelKind::ScaleBox; }
    explicit ScaleBoxFrictionModel(int solveType = SPLIT) : BoxFrictionModel(solveType) {}
};

class OrientedScaleBoxFrictionModel : public ScaleBoxFrictionModel, public FrictionOrientation {
public:
    FrictionModelKind getKind() const override { return FrictionModelKind::OrientedScaleBox; }
    OrientedScaleBoxFrictionModel(Frame* referenceFrame, const Vec3& primaryDirection, int solveType = SPLIT)
        : ScaleBoxFrictionModel(solveType), FrictionOrientation(referenceFrame, primaryDirection)
    {
    }
};

// Contact parameters of a pair of materials. Young's modulus (N/m per contact point), damping
// as the relaxation time of the contact (s). Values are stored as given; the dynamics replaces
// the unusable ones (see src/kyn/README.md).
class ContactMaterial : public Object {
public:
    enum FrictionDirection { PRIMARY_DIRECTION = 0, SECONDARY_DIRECTION = 1, BOTH_PRIMARY_AND_SECONDARY = 2 };

    ContactMaterial(Material* m1, Material* m2);
    Material* getMaterial1() const { return m1_.get(); }
    Material* getMaterial2() const { return m2_.get(); }

    void setYoungsModulus(double e) { youngsModulus_ = e; }
    double getYoungsModulus() const { return youngsModulus_; }
    void setDamping(double relaxationTime) { damping_ = relaxationTime; }
    double getDamping() const { return damping_; }
    void setUseContactAreaApproach(bool use) { contactArea_ = use; }
    bool getUseContactAreaApproach() const { return contactArea_; }
    void setFrictionCoefficient(double mu, int direction = BOTH_PRIMARY_AND_SECONDARY);
    double getFrictionCoefficient(int direction = PRIMARY_DIRECTION) const;
    void setFrictionModel(FrictionModel* model) { frictionModel_ = model; }
    FrictionModel* getFrictionModel() const { return frictionModel_.get(); }
    void setAdhesion(double force, double overlap)
    {
        adhesionForce_ = force;
        adhesiveOverlap_ = overlap;
    }
    double getAdhesion() const { return adhesionForce_; }
    double getAdhesiveOverlap() const { return adhesiveOverlap_; }
    void setRestitution(double e) { restitution_ = e; }
    double getRestitution() const { return restitution_; }
    void setTangentialRestitution(double e, int direction = BOTH_PRIMARY_AND_SECONDARY);
    double getTangentialRestitution(int direction = PRIMARY_DIRECTION) const;

private:
    ref_ptr<Material> m1_, m2_;
    double youngsModulus_;
    double damping_ = 4.5 / 60;
    bool contactArea_ = false;
    double friction_[2] = {0.5, 0.5};
    ref_ptr<FrictionModel> frictionModel_;
    double adhesionForce_ = 0, adhesiveOverlap_ = 0;
    double restitution_ = 0;
    double tangentialRestitution_[2] = {0, 0};
};

}  // namespace kyn

namespace kynSDK {

// The materials and contact materials of a simulation, in insertion order.
class MaterialManager : public kyn::Referenced {
public:
    MaterialManager();
    bool add(kyn::Material* material);
    // Adding a contact material replaces the one held for the same pair.
    bool add(kyn::ContactMaterial* contactMaterial);
    bool remove(kyn::Material* material);
    bool remove(kyn::ContactMaterial* contactMaterial);
    kyn::Material* getMaterial(const kyn::Name& name) const;
    // The contact material of the pair in either order, else null.
    kyn::ContactMaterial* getContactMaterial(const kyn::Material* a, const kyn::Material* b) const;
    kyn::ContactMaterial* getOrCreateContactMaterial(kyn::Material* a, kyn::Material* b);
    const std::vector<kyn::ref_ptr<kyn::Material>>& getMaterials() const { return materials_; }
    const std::vector<kyn::ref_ptr<kyn::ContactMaterial>>& getContactMaterials() const { return contactMaterials_; }
    // The material of geometries that have none.
    kyn::Material* getDefaultMaterial() const { return default_.get(); }

private:
    std::vector<kyn::ref_ptr<kyn::Material>> materials_;
    std::vector<kyn::ref_ptr<kyn::ContactMaterial>> contactMaterials_;
    kyn::ref_ptr<kyn::Material> default_;
};

}  // namespace kynSDK
