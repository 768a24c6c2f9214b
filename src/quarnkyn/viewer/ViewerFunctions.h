#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "kynOSG/ExampleApplication.h"
#include "quarnkyn/Result.h"

namespace osg {
class Group;
}

// What a host that shows a loaded model in the viewer application calls: visuals for the model,
// redrawing of deforming meshes, and a reload when the model file changes on disk.
namespace QuarnKyn {

// Gives the result's model its visuals below `osg_root` (a QuarnToOsgMapper over the result's
// mapper), prints the mapping's errors as the load functions print theirs (print_errors: one
// line each on standard output, bold red on a terminal), and, when any visual was made, draws the nodes of the mapper's
// tracks. Whether any visual was made; false for a root object that is no Physics3D system.
bool addVisuals(Result result, osg::Group* osg_root);
// A visual updater (kynOSG::createVisualUpdater) for each triangle-mesh deformer the mapper made,
// added to the mapper's simulation at priority 50; other listeners are passed over.
void addDeformableVisualUpdaters(Result result, osg::Group* osg_root);
// Adds a FileChangedListener for the file to the application. Throws as its constructor does.
void add_file_changed_listener(kynOSG::ExampleApplication* app, const std::string& quarnfile);

// Reloads the application's scene when the watched file's modification time changes. Polls at
// most once per 301 ms (before a frame, only when more than 300 whole milliseconds have passed
// since the last poll); the first poll only takes the time as the baseline. A poll whose time
// cannot be read (an editor replacing the file at that moment, the file gone) is skipped with a
// debug log line: the next one tries again.
class FileChangedListener : public kynOSG::ExampleApplicationListener {
public:
    using Clock = std::chrono::steady_clock;

    // Throws std::runtime_error "File does not exist: PATH" when there is no such file.
    explicit FileChangedListener(std::string file_to_track);
    void preFrame(kynOSG::ExampleApplication* app) override;
    void postFrame(kynOSG::ExampleApplication*) override {}
    // preFrame at a given time (preFrame passes now): whether this call polled.
    bool pollAt(kynOSG::ExampleApplication* app, Clock::time_point now);
    // Makes the last poll have happened at `when` (for callers that drive the clock themselves).
    void setLastPoll(Clock::time_point when) { lastPoll_ = when; }

private:
    std::filesystem::path path_;
    std::filesystem::file_time_type lastWrite_{};
    bool haveTime_ = false;
    Clock::time_point lastPoll_;
};

}  // namespace QuarnKyn
