#pragma once

// The viewer application: a simulation shown in an OpenSceneGraph scene, stepped frame by frame,
// with listeners around each frame. It works without a window (frame() builds and updates the
// scene graph only, for tests and for pictures taken off screen) and in a window (run()).

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kyn/kyn.h"

namespace osg {
class Group;
}

namespace kynOSG {

class ExampleApplication;

// Told before and after each frame of the application it was added to; the application holds it.
class ExampleApplicationListener : public kyn::Referenced {
public:
    virtual void preFrame(ExampleApplication* /*app*/) {}
    virtual void postFrame(ExampleApplication* /*app*/) {}
    // Called when an application takes the listener on, and when it lets it go (removed, or the
    // application destroyed); a host that keeps a listener alive for the application uses them.
    virtual void addNotification(ExampleApplication* /*app*/) {}
    virtual void removeNotification(ExampleApplication* /*app*/) {}
};

class ExampleApplication : public kyn::Referenced {
public:
    // Shows `simulation`, or a new one when null.
    explicit ExampleApplication(kynSDK::Simulation* simulation = nullptr);
    ~ExampleApplication() override;
    ExampleApplication(const ExampleApplication&) = delete;
    ExampleApplication& operator=(const ExampleApplication&) = delete;

    kynSDK::Simulation* getSimulation() const { return simulation_.get(); }
    // Shows another simulation from the next frame (a reloaded scene).
    void setSimulation(kynSDK::Simulation* simulation);
    // The group under which the scene's visuals go; the application owns it.
    osg::Group* getSceneRoot() const;

    // Listeners are told in the order of adding; one held already is not added again.
    void addListener(ExampleApplicationListener* listener);
    bool removeListener(ExampleApplicationListener* listener);
    const std::vector<kyn::ref_ptr<ExampleApplicationListener>>& getListeners() const { return listeners_; }

    // Whether each frame steps the simulation (on at first). With `announce` the change is
    // logged at info level ("Auto-stepping on" or "off").
    bool getAutoStepping() const { return autoStepping_; }
    void setAutoStepping(bool enable, bool announce = false);
    // The simulation's time.
    kyn::TimeStamp getTimeStamp() const;

    // One frame: the listeners' preFrame, a step when auto-stepping (or when one step was asked
    // for), the visuals moved to their geometries, the picture drawn when a window is open, the
    // listeners' postFrame. A step's exception leaves here.
    void frame();
    // Asks the next frame to step once, auto-stepping or not.
    void stepOnce() { stepOnce_ = true; }

    // Reloading is the host's business: it sets what reloadScene() calls (typically a fresh
    // simulation and scene via setSimulation and the scene root). Without a callback nothing
    // happens. Returns whether a callback ran.
    using ReloadCallback = std::function<void(ExampleApplication&)>;
    void setReloadSceneCallback(ReloadCallback callback) { reload_ = std::move(callback); }
    bool reloadScene();

    // A request to end run(): the flag and the exit code run() returns.
    void setStopRequest(bool stop, int exitCode = 0) {
        stop_ = stop;
        exitCode_ = exitCode;
    }
    bool getStopRequested() const { return stop_; }
    int getExitCode() const { return exitCode_; }

    // A key event: handed to the simulation's keyboard listeners (highest priority first) until
    // one consumes it; otherwise the application's own keys act on a press: "s" and "r" step
    // once, " " toggles auto-stepping. Whether anything took the key.
    bool handleKey(int key, unsigned modkeyMask = 0, float x = 0, float y = 0, bool keyDown = true);

    // There is no remote viewer or outside controller of the application itself: null, and a
    // push that sends nothing.
    kyn::Referenced* getController() const { return nullptr; }
    void pushFrameToRemoteViewer() {}

    // Opens a window of the given size and runs frames until the window closes or a stop is
    // requested; the exit code (1, with an error log, when no window can be opened).
    int run(int width = 1024, int height = 768);
    // Draws the scene as it is now into a PNG file of the given size without opening a window
    // (an off-screen buffer of the display's GL). False, with the reason in `error`, when no
    // off-screen context can be made (no display), the PNG's directory does not exist or the file
    // cannot be written.
    bool renderToImage(const std::string& pngPath, int width, int height, std::string* error = nullptr);
    // The direction (world) from which the camera looks at the scene's bounds when a window
    // opens or a picture is drawn; by default from the right front, about 35 degrees above the
    // ground, so that a floor or a terrain's surface shows.
    void setViewDirection(const kyn::Vec3& direction) { viewDirection_ = direction; }

private:
    struct Scene;
    void step();
    kyn::ref_ptr<kynSDK::Simulation> simulation_;
    std::unique_ptr<Scene> scene_;
    std::vector<kyn::ref_ptr<ExampleApplicationListener>> listeners_;
    ReloadCallback reload_;
    bool autoStepping_ = true;
    bool stepOnce_ = false;
    bool stop_ = false;
    int exitCode_ = 0;
    kyn::Vec3 viewDirection_{1, -2, 1.5};
};

}  // namespace kynOSG
