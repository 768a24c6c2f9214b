/*
 * Connects a loaded model to the viewer: visuals for its bodies and tracks, updaters for deforming
 * meshes, and a scene reload when the watched file changes. The first two work on the mapper held
 * by the result and do nothing without one. The file watch runs on its own, driven by the
 * application's frames through preFrame and pollAt.
 */
#include "quarnkyn/viewer/ViewerFunctions.h"

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <fmt/color.h>
#include <spdlog/spdlog.h>

#include "kynOSG/Visual.h"
#include "quarn/lang/EscapeControl.h"
#include "quarnkyn/KynQuarnErrorFormatter.h"
#include "quarnkyn/QuarnKynApi.h"
#include "quarnkyn/QuarnToKynMapper.h"
#include "quarnkyn/viewer/QuarnToOsgMapper.h"

namespace QuarnKyn {
namespace {

// Priority of the visual updaters among the simulation's step listeners.
constexpr int kUpdaterPriority = 50;
// A poll is due once more than this many whole milliseconds have passed since the last one.
constexpr auto kPollInterval = std::chrono::milliseconds(300);

}  // namespace

bool addVisuals(Result result, osg::Group* osg_root) {
    auto reporter = std::make_shared<Quarn::ErrorReporter>();
    const auto mapper = result.quarn_to_kyn_mapper();
    if (!mapper) {
        return false;
    }
    QuarnToOsgMapper visuals(mapper, osg_root, reporter);
    const bool mapped = visuals.mapObject(result.quarn_object());
    // Printed before the result is looked at, so errors show even when no visual was made.
    print_errors(reporter->getErrors());
    if (mapped) {
        for (const auto& track : mapper->getTracks()) {
            for (const auto& node : track->nodes()) {
                kynOSG::createVisual(node->getRigidBody(), osg_root, 1.0, false);
            }
        }
    }
    return mapped;
}

void addDeformableVisualUpdaters(Result result, osg::Group* osg_root) {
    const auto mapper = result.quarn_to_kyn_mapper();
    if (!mapper || !mapper->getSimulation()) {
        return;
    }
    for (const auto& listener : mapper->getEventListeners()) {
        // The cast picks out the deformers and gives null for any other listener.
        if (auto* deformer = dynamic_cast<kynUtil::TrimeshDeformer*>(listener.get())) {
            if (auto updater = kynOSG::createVisualUpdater(deformer, osg_root)) {
                mapper->getSimulation()->add(updater.get(), kUpdaterPriority);
            }
        }
    }
}

void add_file_changed_listener(kynOSG::ExampleApplication* app, const std::string& quarnfile) {
    // Created before app is tested, so a missing file throws even for a null application.
    kyn::ref_ptr<FileChangedListener> listener = kyn::make_ref<FileChangedListener>(quarnfile);
    if (app) {
        app->addListener(listener.get());
    }
}

FileChangedListener::FileChangedListener(std::string file_to_track)
    : path_(std::move(file_to_track)), lastPoll_(Clock::now()) {
    std::error_code error;
    // status() with an error code does not throw; a status that could not be determined counts as
    // not existing here.
    if (!std::filesystem::exists(std::filesystem::status(path_, error))) {
        throw std::runtime_error("File does not exist: " + path_.string());
    }
}

void FileChangedListener::preFrame(kynOSG::ExampleApplication* app) { pollAt(app, Clock::now()); }

bool FileChangedListener::pollAt(kynOSG::ExampleApplication* app, Clock::time_point now) {
    // The cast cuts off fractions: 300.9 ms counts as 300 and is too early, 301 ms is due.
    if (std::chrono::duration_cast<std::chrono::milliseconds>(now - lastPoll_) <= kPollInterval) {
        return false;
    }
    // Set before the file is read, so a failed read also waits a full interval.
    lastPoll_ = now;
    std::error_code error;
    const auto written = std::filesystem::last_write_time(path_, error);
    if (error) {
        // An editor that saves by replacing the file leaves a moment without it.
        SPDLOG_DEBUG("Cannot read the modification time of {} ({}); trying again at the next poll", path_.string(),
                     error.message());
        return true;
    }
    // A change made before this first successful read becomes part of the baseline and causes no
    // reload.
    if (!haveTime_) {
        lastWrite_ = written;
        haveTime_ = true;
        return true;
    }
    // Any difference counts, so putting back an older copy reloads too. The new time is stored
    // first, so one change reloads once.
    if (written != lastWrite_) {
        lastWrite_ = written;
        if (app) {
            app->reloadScene();
        }
        SPDLOG_DEBUG("Reloading scene, {} was changed on disk", path_.string());
    }
    return true;
}

}  // namespace QuarnKyn
