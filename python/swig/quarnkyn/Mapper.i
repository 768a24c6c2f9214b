// The mapper of one load, with its tables: what it made for the model's objects.

%{
#include "bundles/Physics3D/Bodies/RigidBody.h"
#include "bundles/Terrain/Terrain.h"
%}

namespace QuarnKyn {

class QuarnToKynMapper {
public:
    QuarnToKynMapper(kynSDK::Simulation* simulation, const std::string& source_id,
                     std::shared_ptr<QuarnKyn::KynCache> kyn_cache = nullptr, const std::string& debug_tnc_path = "",
                     std::shared_ptr<Quarn::ErrorReporter> error_reporter = std::make_shared<Quarn::ErrorReporter>());
    ~QuarnToKynMapper();
    kyn::ref_ptr<kynSDK::Assembly> mapObject(std::shared_ptr<Quarn::Core::Object> root);
    std::shared_ptr<Quarn::ErrorReporter> getErrorReporter();
    kyn::ref_ptr<kynPowerLine::PowerLine> getPowerLine() const;
    kynSDK::Simulation* getSimulation() const;
    std::shared_ptr<QuarnKyn::KynCache> getKynCache() const;
    const std::vector<kyn::ref_ptr<kynVehicle::Track>>& getTracks() const;
    const std::vector<kyn::ref_ptr<kynSDK::EventListener>>& getEventListeners() const;
};

}  // namespace QuarnKyn

// Model objects are taken as any model object: one of another class finds nothing (None).
%extend QuarnKyn::QuarnToKynMapper {
    kyn::ref_ptr<kyn::RigidBody> lookupKynRigidBody(const std::shared_ptr<Quarn::Core::Object>& body) const {
        return $self->lookupKynRigidBody(std::dynamic_pointer_cast<Quarn::Physics3D::Bodies::RigidBody>(body));
    }
    kyn::ref_ptr<kynTerrain::Terrain> getKynTerrainFor(const std::shared_ptr<Quarn::Core::Object>& terrain) const {
        return $self->getKynTerrainFor(std::dynamic_pointer_cast<Quarn::Terrain::Terrain>(terrain));
    }
}
