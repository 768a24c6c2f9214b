/*
 * Builds a new simulation and its group of visuals apart from the application and swaps both in at
 * the end, so a load that returns errors leaves the shown model untouched. The visuals are made
 * first, then the loaded callback runs, then the application gets the scene and the simulation.
 * The contact geometry walk descends through nested assemblies and fills the same group.
 */
#include "quarnkyn/viewer/ModelScene.h"

#include <utility>

#include <osg/Group>

#include "kynOSG/Visual.h"
#include "quarnkyn/QuarnKynApi.h"
#include "quarnkyn/viewer/ViewerFunctions.h"

namespace QuarnKyn {

ModelScene::ModelScene(kynOSG::ExampleApplication& app, std::string file, std::vector<std::string> bundle_directories,
                       std::string model)
    : app_(app), file_(std::move(file)), directories_(std::move(bundle_directories)), model_(std::move(model)) {}

Quarn::Errors ModelScene::load() {
    kyn::ref_ptr<kynSDK::Simulation> simulation = kyn::make_ref<kynSDK::Simulation>();
    Result result = load_without_printing(simulation.get(), ModelInput::File, file_, directories_, model_);
    if (!result.errors().empty()) {
        return result.errors();
    }
    simulation->add(result.assembly());
    osg::ref_ptr<osg::Group> scene = new osg::Group;
    addVisuals(result, scene.get());
    addDeformableVisualUpdaters(result, scene.get());
    addContactGeometryVisuals(*result.assembly(), scene.get());
    if (loaded_) {
        loaded_(result, *simulation);
    }
    osg::Group* root = app_.getSceneRoot();
    root->removeChildren(0, root->getNumChildren());
    root->addChild(scene);
    app_.setSimulation(simulation.get());
    // Moved last because the visual builders and the callback above read the local result; the
    // early return on errors therefore leaves result_ describing the model still shown.
    result_ = std::move(result);
    return {};
}

void addContactGeometryVisuals(const kynSDK::Assembly& assembly, osg::Group* root) {
    for (const auto& body : assembly.getRigidBodies()) {
        bool hasVisual = false;
        // One geometry with mass properties disabled is enough to count as a visual. A body with
        // one enabled and one disabled adds nothing here; with both enabled, or with no
        // geometries, hasVisual stays false and the body goes to createVisual.
        for (const auto& geometry : body->getGeometries()) {
            hasVisual = hasVisual || !geometry->getEnableMassProperties();
        }
        if (!hasVisual) {
            kynOSG::createVisual(body.get(), root);
        }
    }
    // Geometries held by no body (a floor, a ground slab) never move; they are drawn as they are.
    for (const auto& geometry : assembly.getGeometries()) {
        if (!geometry->getRigidBody()) {
            kynOSG::createVisual(geometry.get(), root);
        }
    }
    for (const auto& part : assembly.getAssemblies()) {
        addContactGeometryVisuals(*part, root);
    }
}

}  // namespace QuarnKyn
