// Materials of contact geometries and the contact materials of surface-contact models.
#include <cmath>
#include <string>
#include <typeinfo>

#include <spdlog/spdlog.h>

#include "bundles/Math/Vec3.h"
#include "bundles/Physics/Charges/ElasticMaterial.h"
#include "bundles/Physics/Charges/Material.h"
#include "bundles/Physics/Interactions/Adhesion/ConstantForceAdhesion.h"
#include "bundles/Physics/Interactions/Damping/DefaultDamping.h"
#include "bundles/Physics/Interactions/Deformation/ElasticDeformation.h"
#include "bundles/Physics/Interactions/Deformation/ElastoPlasticDeformation.h"
#include "bundles/Physics/Interactions/Deformation/RigidDeformation.h"
#include "bundles/Physics/Interactions/Friction/DefaultDryFriction.h"
#include "bundles/Physics/Interactions/Friction/DefaultFriction.h"
#include "bundles/Physics/Interactions/Friction/DryBoxFriction.h"
#include "bundles/Physics/Interactions/Friction/DryConeFriction.h"
#include "bundles/Physics/Interactions/Friction/DryScaleBoxFriction.h"
#include "bundles/Physics/Interactions/Slack/ConstantDistanceSlack.h"
#include "bundles/Physics/Interactions/SurfaceContact/Model.h"
#include "bundles/Physics/Interactions/SurfaceContact/PatchElasticity.h"
#include "bundles/Physics3D/Bodies/Body.h"
#include "bundles/Physics3D/Charges/ContactGeometry.h"
#include "bundles/Physics3D/Interactions/Friction/BodyOrientedDryConeFriction.h"
#include "bundles/Physics3D/Interactions/Friction/BodyOrientedDryScaleBoxFriction.h"
#include "bundles/Physics3D/Interactions/Friction/GeometryOrientedDryConeFriction.h"
#include "bundles/Physics3D/Interactions/Friction/GeometryOrientedDryScaleBoxFriction.h"
#include "quarn/lang/Annotation.h"
#include "quarn/lang/ModelDeclaration.h"
#include "quarn/lang/VarAssignment.h"
#include "quarnkyn/KYNQuarnError.h"
#include "quarnkyn/Keywords.h"
#include "quarnkyn/QuarnToKynMapper.h"
#include "quarnkyn/Regularization.h"

namespace QuarnKyn {
namespace {

using Quarn::Core::Object;
namespace Deformation = Quarn::Physics::Interactions::Deformation;
namespace Friction = Quarn::Physics::Interactions::Friction;
namespace OrientedFriction = Quarn::Physics3D::Interactions::Friction;

// What a rigid contact becomes: a Young's modulus far above any material's.
constexpr double kRigidContactYoungsModulus = 1e16;

template <class T>
bool is(const Object* object) {
    return dynamic_cast<const T*>(object) != nullptr;
}

// The dry friction classes that choose a friction model of their own, each with the layer's
// kind of it, tried in order (the export switches on the kind to write them back).
struct FrictionClass {
    bool (*is)(const Object* object);
    kyn::FrictionModelKind kind;
};

constexpr FrictionClass kFrictionClasses[] = {
    {&is<OrientedFriction::BodyOrientedDryConeFriction>, kyn::FrictionModelKind::OrientedCone},
    {&is<OrientedFriction::GeometryOrientedDryConeFriction>, kyn::FrictionModelKind::OrientedCone},
    {&is<OrientedFriction::BodyOrientedDryScaleBoxFriction>, kyn::FrictionModelKind::OrientedScaleBox},
    {&is<OrientedFriction::GeometryOrientedDryScaleBoxFriction>, kyn::FrictionModelKind::OrientedScaleBox},
    {&is<Friction::DryConeFriction>, kyn::FrictionModelKind::Cone},
    {&is<Friction::DryBoxFriction>, kyn::FrictionModelKind::Box},
    {&is<Friction::DryScaleBoxFriction>, kyn::FrictionModelKind::ScaleBox},
};


// The friction solve type that the friction's one string annotation `kyn_friction_solve_type`
// names: SPLIT, DIRECT_AND_ITERATIVE, ITERATIVE or DIRECT, exactly so. Any other string is DIRECT
// with a warning; no annotation, several, or one that is no string, DIRECT.
int frictionSolveType(const Object& friction) {
    const auto annotations = friction.findAnnotations("kyn_friction_solve_type");
    if (annotations.size() != 1 || !annotations.front()->isString()) {
        return kyn::FrictionModel::DIRECT;
    }
    const std::string name = annotations.front()->asString();
    if (const auto value = keywordValue(kFrictionSolveTypes, name)) {
        return *value;
    }
    SPDLOG_WARN("KYN friction solve type annotation defaults to DIRECT, {} is not supported", name);
    return kyn::FrictionModel::DIRECT;
}

// Whether the friction's one `kyn_approximate_cone_friction` annotation is the constant true.
bool approximatesCone(const Object& friction) {
    const auto annotations = friction.findAnnotations("kyn_approximate_cone_friction");
    return annotations.size() == 1 && annotations.front()->isTrue();
}

}  // namespace

std::optional<kyn::FrictionModelKind> frictionKindOf(const Object& friction) {
    for (const FrictionClass& row : kFrictionClasses) {
        if (row.is(&friction)) {
            return row.kind;
        }
    }
    return std::nullopt;
}

kyn::ref_ptr<kyn::Material> QuarnToKynMapper::mapMaterial(
    const std::shared_ptr<Quarn::Physics::Charges::Material>& material) const {
    kyn::ref_ptr<kyn::Material> mapped = kyn::make_ref<kyn::Material>(mapName(material->getName()), nullptr);
    mapped->getBulkMaterial()->setDensity(material->density());
    const auto* elastic = dynamic_cast<const Quarn::Physics::Charges::ElasticMaterial*>(material.get());
    if (elastic != nullptr && inRange(NumberRange::AboveZero, elastic->youngs_modulus())) {
        mapped->getBulkMaterial()->setYoungsModulus(elastic->youngs_modulus());
    }
    return mapped;
}

void QuarnToKynMapper::findAndMapMaterialInGeometry(std::shared_ptr<Quarn::Physics3D::Charges::ContactGeometry> geometry) {
    if (!geometry) {
        return;
    }
    const auto material = geometry->material();
    if (!material) {
        SPDLOG_ERROR("Contact geometry {} has no material: it keeps the default material", geometry->getName());
        return;
    }
    if (usesDefaultMaterial(*material) || materials.contains(material)) {
        return;
    }
    refusedNumbers(*material);
    materials.insert(material, mapMaterial(material));
}

bool refusedDensity(const Quarn::Physics::Charges::Material& material) {
    return !inRange(NumberRange::NotNegative, material.density());
}

kyn::ref_ptr<kyn::Material> QuarnToKynMapper::findMappedMaterial(
    const std::shared_ptr<Quarn::Physics::Charges::Material>& material) const {
    if (const auto* found = materials.find(material)) {
        return *found;
    }
    // The geometries of such a material collide with the default material, so a contact model
    // that names it is meant for the default material.
    if (material && usesDefaultMaterial(*material) && simulation != nullptr) {
        return simulation->getMaterialManager()->getDefaultMaterial();
    }
    return nullptr;
}

void QuarnToKynMapper::mapSurfaceContactDefinition(
    const std::shared_ptr<Quarn::Physics::Interactions::SurfaceContact::Model>& model) {
    if (!model) {
        return;
    }
    if (simulation == nullptr) {
        SPDLOG_ERROR("No simulation to add the contact material of {} to", model->getName());
        return;
    }
    if (!model->material_1() || !model->material_2()) {
        SPDLOG_ERROR("Surface contact model {} lacks one of its materials: not mapped", model->getName());
        return;
    }
    kynSDK::MaterialManager& manager = *simulation->getMaterialManager();
    // A material that no geometry uses gets a layer material of its own, each time it is named.
    const auto layerMaterial = [&](const std::shared_ptr<Quarn::Physics::Charges::Material>& material) {
        kyn::ref_ptr<kyn::Material> mapped = findMappedMaterial(material);
        if (!mapped) {
            refusedNumbers(*material);
            mapped = mapMaterial(material);
            manager.add(mapped.get());
        }
        return mapped;
    };
    const kyn::ref_ptr<kyn::Material> m1 = layerMaterial(model->material_1());
    const kyn::ref_ptr<kyn::Material> m2 = layerMaterial(model->material_2());
    if (manager.getContactMaterial(m1.get(), m2.get()) != nullptr) {
        reportAt(DuplicateMaterialPair, *model, placeOfMemberDeclaring(*model, sourceId), {});
    }
    kyn::ContactMaterial& contact = *manager.getOrCreateContactMaterial(m1.get(), m2.get());
    contact.setName(mapName(model->getName()));

    const auto deformation = model->normal_deformation();
    // A refused stiffness or damping leaves the contact's at the layer's. The normal stiffness is
    // the inverse of the contact's compliance: refusedNumbers wants it above zero.
    const bool refusedNumber = refusedNumbers(*model);
    const bool refusedDamping =
        refusedNonNegative(RefusedStiffnessOrDamping, *model, "damping", {"default_damping", "damping"});
    if (const auto* elastic = dynamic_cast<const Deformation::ElasticDeformation*>(deformation.get());
        elastic != nullptr && !refusedDamping && inRange(NumberRange::AboveZero, elastic->stiffness())) {
        contact.setYoungsModulus(elastic->stiffness());
        if (const auto time = findRelaxationTime(model->damping(), deformation)) {
            contact.setDamping(*time);
        }
        if (is<Quarn::Physics::Interactions::SurfaceContact::PatchElasticity>(elastic)) {
            contact.setUseContactAreaApproach(true);
        }
    } else if (is<Deformation::RigidDeformation>(deformation.get())) {
        const kynSDK::DynamicsSystem* dynamics = simulation->getDynamicsSystem();
        contact.setYoungsModulus(kRigidContactYoungsModulus);
        contact.setDamping(2 * (dynamics != nullptr ? dynamics->getTimeGovernor()->getTimeStep() : 0.0));
    }
    if (is<Deformation::ElastoPlasticDeformation>(deformation.get())) {
        reportAt(InvalidFrictionModel, *model, placeOfMember(*model, "normal_deformation", sourceId),
                 {"normal_deformation"});
        SPDLOG_ERROR("KYNQuarn only supports Deformation.Rigid and Deformation.Elastic.");
        return;
    }

    // An unset or plain default friction keeps the layer's default dry friction; other kinds than
    // dry friction the layer cannot model.
    const auto given = model->friction();
    const auto friction = std::dynamic_pointer_cast<Friction::DefaultDryFriction>(given);
    const Object* givenObject = given.get();
    if (!friction && givenObject != nullptr && typeid(*givenObject) != typeid(Friction::DefaultFriction)) {
        reportAt(InvalidFrictionModel, *model, placeOfMember(*model, "friction", sourceId), {"friction"});
        SPDLOG_ERROR("KYNQuarn only supports DryFriction.");
        return;
    }
    // A refused coefficient leaves the layer's default friction.
    if (friction && !refusedFrictionCoefficient(*model, "friction")) {
        const bool approximate = approximatesCone(*friction);
        const int solveType = frictionSolveType(*friction);
        contact.setFrictionCoefficient(friction->coefficient(), kyn::ContactMaterial::BOTH_PRIMARY_AND_SECONDARY);

        // The layer frame of the oriented friction's reference body or geometry; error 9 when it has none.
        const auto referenceFrame = [&]() -> kyn::Frame* {
            kyn::Frame* frame = nullptr;
            if (const auto* byBody = dynamic_cast<const OrientedFriction::DefaultBodyOrientedDryFriction*>(friction.get())) {
                const auto* body = rigidBodies.find(byBody->reference_body());
                frame = body != nullptr && *body ? (*body)->getFrame() : nullptr;
            } else if (const auto* byGeometry =
                           dynamic_cast<const OrientedFriction::DefaultGeometryOrientedDryFriction*>(friction.get())) {
                const auto* geometry = geometries.find(byGeometry->reference_geometry());
                frame = geometry != nullptr && *geometry ? (*geometry)->getFrame() : nullptr;
            }
            if (frame == nullptr) {
                reportAt(MissingInstanceGeometry, *friction, placeOfModelName(friction.get(), sourceId), {});
            }
            return frame;
        };
        const auto* oriented = dynamic_cast<const OrientedFriction::DefaultOrientedDryFriction*>(friction.get());
        const auto primaryDirection = [&] { return mapVec3(oriented->primary_direction(), 1.0); };
        // The layer's model of the kind the friction's class chooses, solved directly; any other
        // dry friction keeps the layer's cone friction, solved split.
        const std::optional<kyn::FrictionModelKind> chosen = frictionKindOf(*friction);
        kyn::ref_ptr<kyn::FrictionModel> frictionModel;
        if (!chosen) {
            frictionModel = new kyn::IterativeProjectedConeFriction(kyn::FrictionModel::SPLIT);
        } else {
            switch (*chosen) {
            case kyn::FrictionModelKind::Plain:  // no class chooses it
                frictionModel = new kyn::FrictionModel(kyn::FrictionModel::DIRECT);
                break;
            case kyn::FrictionModelKind::OrientedCone: {
                auto cone = new kyn::OrientedIterativeProjectedConeFrictionModel(referenceFrame(), primaryDirection(),
                                                                                  kyn::FrictionModel::DIRECT);
                cone->setEnableDirectExactConeProjection(!approximate);
                frictionModel = cone;
                break;
            }
            case kyn::FrictionModelKind::OrientedScaleBox:
                frictionModel = new kyn::OrientedScaleBoxFrictionModel(referenceFrame(), primaryDirection(),
                                                                       kyn::FrictionModel::DIRECT);
                break;
            case kyn::FrictionModelKind::Cone: {
                auto cone = new kyn::IterativeProjectedConeFriction(kyn::FrictionModel::DIRECT);
                cone->setEnableDirectExactConeProjection(!approximate);
                frictionModel = cone;
                break;
            }
            case kyn::FrictionModelKind::Box:
                frictionModel = new kyn::BoxFrictionModel(kyn::FrictionModel::DIRECT);
                break;
            case kyn::FrictionModelKind::ScaleBox:
                frictionModel = new kyn::ScaleBoxFrictionModel(kyn::FrictionModel::DIRECT);
                break;
            }
        }
        frictionModel->setSolveType(solveType);
        if (oriented != nullptr) {
            contact.setFrictionCoefficient(oriented->secondary_coefficient(), kyn::ContactMaterial::SECONDARY_DIRECTION);
        }
        contact.setFrictionModel(frictionModel.get());
    }

    const auto* adhesion = dynamic_cast<const Quarn::Physics::Interactions::Adhesion::ConstantForceAdhesion*>(model->adhesion().get());
    const auto* slack = dynamic_cast<const Quarn::Physics::Interactions::Slack::ConstantDistanceSlack*>(model->slack().get());
    // Refused numbers (refusedNumbers, above) leave the layer's adhesion and restitutions. A
    // normal restitution is the share of the approach speed that comes back: above 1 a bounce
    // would gain energy, below 0 it would not part.
    if (refusedNumber) {
        return;
    }
    const double force = adhesion != nullptr ? adhesion->force() : 0.0;
    const double overlap = slack != nullptr ? slack->distance() : 0.0;
    if (force > 0 || overlap > 0) {
        contact.setAdhesion(force, overlap);
    }
    contact.setTangentialRestitution(model->tangential_restitution(), kyn::ContactMaterial::BOTH_PRIMARY_AND_SECONDARY);
    contact.setRestitution(model->normal_restitution());
}

}  // namespace QuarnKyn
