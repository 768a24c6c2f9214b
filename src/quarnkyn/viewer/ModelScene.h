#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kynOSG/ExampleApplication.h"
#include "quarnkyn/Result.h"

namespace QuarnKyn {

// A model file shown in a viewer application: each load maps the file into a fresh simulation
// and, when the model has no errors, makes it the application's simulation and scene (the old
// visuals removed). Bodies are drawn by their visual geometries; a body without any is drawn by
// its contact geometries, so that every model shows something.
class ModelScene {
public:
    ModelScene(kynOSG::ExampleApplication& app, std::string file, std::vector<std::string> bundle_directories,
               std::string model = "");

    // Loads the file again. The load's errors (the language's and the mapping's); with any, the
    // application keeps what it showed. Errors of the visuals are printed by addVisuals. Throws
    // as load_without_printing does for an unreadable file or bundle set-up.
    Quarn::Errors load();
    // The result of the last load that replaced the scene.
    const std::optional<Result>& result() const { return result_; }
    // Called by each load that replaces the scene, with its result and new simulation, before the
    // application shows them: where a host adds its listeners to each new simulation (the
    // viewer's keys, a controller's link).
    using LoadedCallback = std::function<void(const Result&, kynSDK::Simulation&)>;
    void setLoadedCallback(LoadedCallback callback) { loaded_ = std::move(callback); }

private:
    kynOSG::ExampleApplication& app_;
    std::string file_;
    std::vector<std::string> directories_;
    std::string model_;
    std::optional<Result> result_;
    LoadedCallback loaded_;
};

// Draws, below `root`, the geometries of every body of the assembly tree that has no visual-only
// geometry (one that adds no mass), and every geometry of the tree held by no body (a floor).
void addContactGeometryVisuals(const kynSDK::Assembly& assembly, osg::Group* root);

}  // namespace QuarnKyn
