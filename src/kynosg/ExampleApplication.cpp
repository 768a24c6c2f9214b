/*
 * Shows one scene graph in a window or in an off-screen picture, and steps a physics simulation
 * along with it. run() builds the viewer and repeats frame(), which calls the listeners, steps the
 * simulation when asked, and draws. Window key presses reach handleKey() from inside the viewer's
 * own frame call, after the step, so a step asked for by key happens in the next frame.
 * renderToImage() takes no step and draws the same root with a viewer and context of its own. Both
 * run updateVisuals() before aiming the camera, because the aim depends on where the visuals
 * stand.
 */
#include "kynOSG/ExampleApplication.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <filesystem>
#include <system_error>
#include <thread>

#include <osg/Camera>
#include <osg/ComputeBoundsVisitor>
#include <osg/GraphicsContext>
#include <osg/Group>
#include <osg/Image>
#include <osgDB/WriteFile>
#include <osgGA/GUIEventHandler>
#include <osgGA/TrackballManipulator>
#include <osgViewer/Viewer>
#include <osgViewer/ViewerEventHandlers>
#include <spdlog/spdlog.h>

#include "kynOSG/Visual.h"

namespace kynOSG {
namespace {

const osg::Vec4 kBackground(0.78f, 0.84f, 0.9f, 1.0f);

// Passes the window's key events to the application.
class KeyHandler : public osgGA::GUIEventHandler {
public:
    // The raw pointer adds no reference, so the application has to outlive the viewer this handler
    // is added to.
    explicit KeyHandler(ExampleApplication& app) : app_(&app) {}
    bool handle(const osgGA::GUIEventAdapter& event, osgGA::GUIActionAdapter&) override {
        const auto type = event.getEventType();
        // Mouse and other events arrive here as well; returning false leaves them to the other
        // handlers and the manipulator.
        if (type != osgGA::GUIEventAdapter::KEYDOWN && type != osgGA::GUIEventAdapter::KEYUP)
            return false;
        return app_->handleKey(event.getKey(), event.getModKeyMask(), event.getX(), event.getY(),
                               type == osgGA::GUIEventAdapter::KEYDOWN);
    }

private:
    ExampleApplication* app_;
};

// Reads the picture back after the camera has drawn it.
class ReadPixels : public osg::Camera::DrawCallback {
public:
    explicit ReadPixels(osg::Image* image) : image_(image) {}
    void operator()(osg::RenderInfo&) const override {
        // Reading has to happen in this callback, while the camera's context is still current. The
        // image must already be allocated, since its s() and t() decide how much is read.
        image_->readPixels(0, 0, image_->s(), image_->t(), GL_RGB, GL_UNSIGNED_BYTE);
    }

private:
    osg::ref_ptr<osg::Image> image_;
};

// Looks at the bounds of the scene from the direction, the whole scene in view. The bounds are
// the box around what is drawn (tighter than the spheres OpenSceneGraph keeps per node, which
// leave a flat floor or a long vehicle small in the picture).
void aimCamera(osg::Camera& camera, osg::Node& scene, const kyn::Vec3& direction, double aspect) {
    osg::ComputeBoundsVisitor drawn;
    scene.accept(drawn);
    const osg::BoundingBox& box = drawn.getBoundingBox();
    const osg::BoundingSphere sphere = scene.getBound();
    // With nothing drawn, or only a single point, the box is of no use; the bounding sphere serves
    // instead, and failing that a radius of 1 about the origin.
    const bool boxed = box.valid() && box.radius() > 0;
    const double radius = boxed ? box.radius() : sphere.valid() && sphere.radius() > 0 ? sphere.radius() : 1.0;
    const osg::Vec3d centre = boxed ? osg::Vec3d(box.center()) : sphere.valid() ? osg::Vec3d(sphere.center()) : osg::Vec3d();
    osg::Vec3d towards(direction.x(), direction.y(), direction.z());
    // Written as a negated comparison so that a NaN direction takes the default too, along with a
    // zero one.
    if (!(towards.length() > 0))
        towards.set(1, -2, 1.5);
    towards.normalize();
    const double fovy = 30.0;
    // A sphere of this radius just touches the edges of the vertical angle at radius / sin(15°),
    // and 1.1 adds a margin. For radius 1 the eye stands about 4.25 away, with the near plane at
    // 2.25 and the far plane at 6.25.
    const double distance = radius / std::sin(osg::DegreesToRadians(fovy / 2)) * 1.1;
    camera.setProjectionMatrixAsPerspective(fovy, aspect, std::max(distance - 2 * radius, distance * 0.01),
                                            distance + 2 * radius);
    camera.setViewMatrixAsLookAt(centre + towards * distance, centre, osg::Vec3d(0, 0, 1));
}

}  // namespace

// The root lives as long as the application. The viewer is set only while run() is looping, and
// frame() tells by it whether there is a window to draw.
struct ExampleApplication::Scene {
    osg::ref_ptr<osg::Group> root = new osg::Group;
    osg::ref_ptr<osgViewer::Viewer> viewer;  // while a window is open
};

// A null simulation is replaced by a new one here and ignored in setSimulation(), which lets the
// other methods use simulation_ without a test.
ExampleApplication::ExampleApplication(kynSDK::Simulation* simulation)
    : simulation_(simulation ? simulation : new kynSDK::Simulation), scene_(new Scene) {
    scene_->root->setName("scene");
}

ExampleApplication::~ExampleApplication() {
    // Told while this application still exists; the listeners go with the vector. A destructor
    // cannot pass an exception on.
    const auto listeners = std::move(listeners_);
    // Emptied explicitly, as a moved-from vector has no promised content. A listener that calls
    // removeListener() from its notification then finds nothing and is not told twice.
    listeners_.clear();
    for (const auto& listener : listeners) {
        // Caught inside the loop, so that one failing listener does not keep the rest from being
        // told.
        try {
            listener->removeNotification(this);
        } catch (const std::exception& error) {
            SPDLOG_ERROR("A frame listener failed when its application went: {}", error.what());
        } catch (...) {
            SPDLOG_ERROR("A frame listener failed when its application went");
        }
    }
}

void ExampleApplication::setSimulation(kynSDK::Simulation* simulation) {
    if (simulation)
        simulation_ = simulation;
}

osg::Group* ExampleApplication::getSceneRoot() const { return scene_->root.get(); }

void ExampleApplication::addListener(ExampleApplicationListener* listener) {
    if (!listener || std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end())
        return;
    listeners_.push_back(listener);
    listener->addNotification(this);
}

bool ExampleApplication::removeListener(ExampleApplicationListener* listener) {
    auto at = std::find(listeners_.begin(), listeners_.end(), listener);
    if (at == listeners_.end())
        return false;
    // Held until told: the notification may release the last other holder.
    const kyn::ref_ptr<ExampleApplicationListener> held = *at;
    // Erased before the notification, so that a listener calling back sees itself already gone.
    // The iterator must not be used after this, as the callback may change the vector.
    listeners_.erase(at);
    held->removeNotification(this);
    return true;
}

void ExampleApplication::setAutoStepping(bool enable, bool announce) {
    autoStepping_ = enable;
    if (announce)
        SPDLOG_INFO("Auto-stepping {}", enable ? "on" : "off");
}

kyn::TimeStamp ExampleApplication::getTimeStamp() const { return simulation_->getTimeStamp(); }

bool ExampleApplication::reloadScene() {
    if (!reload_)
        return false;
    // A copy: the callback may set another one.
    ReloadCallback reload = reload_;
    reload(*this);
    return true;
}

void ExampleApplication::step() {
    // The simulation may be replaced during the step's hooks (a reload); this one finishes.
    kyn::ref_ptr<kynSDK::Simulation> simulation = simulation_;
    simulation->stepForward();
}

void ExampleApplication::frame() {
    // Holds a reference for the whole call, because a listener or a step hook may release the last
    // one outside.
    kyn::ref_ptr<ExampleApplication> keep = this;
    // Copies: a listener may add or remove listeners.
    const auto listeners = listeners_;
    // Both loops use the same copy: a listener removed in mid-frame still gets its postFrame(),
    // and one added in mid-frame is first called in the next frame.
    for (const auto& listener : listeners)
        listener->preFrame(this);
    if (autoStepping_ || stepOnce_) {
        // Cleared before the step, so that a request made by a hook during it survives for the
        // next frame. With both flags set, one step is taken, not two.
        stepOnce_ = false;
        step();
    }
    // The viewer's frame handles events, runs the update callbacks and draws. Without a window the
    // callbacks are run directly, so the visuals still follow their geometries.
    if (scene_->viewer)
        scene_->viewer->frame();
    else
        updateVisuals(scene_->root.get());
    for (const auto& listener : listeners)
        listener->postFrame(this);
}

bool ExampleApplication::handleKey(int key, unsigned modkeyMask, float x, float y, bool keyDown) {
    kyn::ref_ptr<kynSDK::Simulation> simulation = simulation_;
    // The simulation's own key listeners come first; a key they take does not reach the shortcuts
    // below.
    if (simulation->dispatchKeyboard(key, modkeyMask, x, y, keyDown))
        return true;
    // Releases are offered to the simulation only; acting on them here would step or toggle twice
    // per key stroke.
    if (!keyDown)
        return false;
    if (key == 's' || key == 'r') {
        stepOnce();
        return true;
    }
    if (key == ' ') {
        setAutoStepping(!autoStepping_, true);
        return true;
    }
    return false;
}

int ExampleApplication::run(int width, int height) {
    osg::ref_ptr<osgViewer::Viewer> viewer = new osgViewer::Viewer;
    viewer->setThreadingModel(osgViewer::ViewerBase::SingleThreaded);
    viewer->setUpViewInWindow(50, 50, width, height);
    viewer->setSceneData(scene_->root.get());
    viewer->getCamera()->setClearColor(kBackground);
    viewer->addEventHandler(new KeyHandler(*this));
    viewer->addEventHandler(new osgViewer::StatsHandler);
    viewer->setKeyEventSetsDone(osgGA::GUIEventAdapter::KEY_Escape);
    updateVisuals(scene_->root.get());
    osg::ref_ptr<osgGA::TrackballManipulator> manipulator = new osgGA::TrackballManipulator;
    viewer->setCameraManipulator(manipulator);
    viewer->realize();
    // scene_->viewer is still null at this exit, so a later frame() takes the windowless path.
    if (!viewer->isRealized()) {
        SPDLOG_ERROR("No window could be opened (is DISPLAY set?)");
        return 1;
    }
    // Start looking at the scene from the application's direction.
    osg::ref_ptr<osg::Camera> probe = new osg::Camera;
    // A spare camera turns the aim into eye, centre and up, the form the manipulator takes. Set on
    // the viewer's camera directly, the view would be overwritten by the manipulator in the next
    // frame.
    aimCamera(*probe, *scene_->root, viewDirection_, double(width) / height);
    osg::Vec3d eye, centre, up;
    probe->getViewMatrixAsLookAt(eye, centre, up);
    manipulator->setHomePosition(eye, centre, up);
    viewer->home();
    scene_->viewer = viewer;
    // A stop asked for before this point is dropped; one made during the loop ends it after the
    // current frame.
    stop_ = false;
    using Clock = std::chrono::steady_clock;
    while (!viewer->done() && !stop_) {
        const auto start = Clock::now();
        frame();
        // At most one step of simulated time per the same span of wall time.
        const auto span = std::chrono::duration<double>(simulation_->getTimeStep());
        // With a step of 0.01 s and a frame that took 0.004 s, the loop sleeps for the other 0.006
        // s. After a frame longer than the step there is no wait, and simulated time falls behind.
        // A step of zero, or of a second or more, is not paced.
        if (autoStepping_ && span.count() > 0 && span.count() < 1)
            std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(span));
    }
    scene_->viewer = nullptr;
    return exitCode_;
}

bool ExampleApplication::renderToImage(const std::string& pngPath, int width, int height, std::string* error) {
    const auto fail = [&](const std::string& reason) {
        if (error)
            *error = reason;
        return false;
    };
    if (width <= 0 || height <= 0 || width > 8192 || height > 8192)
        return fail("the picture's size must be 1 to 8192 pixels each way");
    // Told before anything is drawn, and in words: OpenSceneGraph's writer only says it failed.
    const std::filesystem::path directory = std::filesystem::path(pngPath).parent_path();
    std::error_code statusError;
    // A bare file name such as "view.png" has an empty parent path, which stands for the working
    // directory. The error_code form reports a failure through the status instead of throwing.
    const auto status = std::filesystem::status(directory.empty() ? "." : directory, statusError);
    if (!std::filesystem::exists(status))
        return fail("the directory \"" + directory.string() + "\" of " + pngPath + " does not exist");
    if (!std::filesystem::is_directory(status))
        return fail("\"" + directory.string() + "\" is not a directory, so " + pngPath + " cannot be written");
    osg::ref_ptr<osg::GraphicsContext::Traits> traits = new osg::GraphicsContext::Traits;
    traits->x = 0;
    traits->y = 0;
    traits->width = width;
    traits->height = height;
    traits->red = traits->green = traits->blue = 8;
    traits->depth = 24;
    traits->windowDecoration = false;
    traits->pbuffer = true;
    // Single-buffered, which is why drawing and reading both name GL_FRONT further down.
    traits->doubleBuffer = false;
    traits->sharedContext = nullptr;
    traits->readDISPLAY();
    if (!osg::GraphicsContext::getWindowingSystemInterface())
        return fail("no windowing system is available to OpenSceneGraph");
    osg::ref_ptr<osg::GraphicsContext> context = osg::GraphicsContext::createGraphicsContext(traits.get());
    if (!context || !context->valid())
        return fail("no off-screen GL context could be made (no X display: set DISPLAY, or run under xvfb-run)");

    osg::ref_ptr<osgViewer::Viewer> viewer = new osgViewer::Viewer;
    viewer->setThreadingModel(osgViewer::ViewerBase::SingleThreaded);
    osg::Camera* camera = viewer->getCamera();
    camera->setGraphicsContext(context.get());
    camera->setViewport(new osg::Viewport(0, 0, width, height));
    camera->setClearColor(kBackground);
    const GLenum buffer = GL_FRONT;
    camera->setDrawBuffer(buffer);
    camera->setReadBuffer(buffer);
    viewer->setSceneData(scene_->root.get());
    updateVisuals(scene_->root.get());
    aimCamera(*camera, *scene_->root, viewDirection_, double(width) / height);
    osg::ref_ptr<osg::Image> image = new osg::Image;
    // ReadPixels takes its width and height from this allocation.
    image->allocateImage(width, height, 1, GL_RGB, GL_UNSIGNED_BYTE);
    camera->setFinalDrawCallback(new ReadPixels(image.get()));
    viewer->realize();
    if (!viewer->isRealized())
        return fail("the off-screen GL context could not be realised");
    // The camera is placed by hand; no manipulator moves it.
    viewer->frame();
    // The draw callback runs in both frames, so the picture written is that of the second.
    viewer->frame();
    camera->setFinalDrawCallback(nullptr);
    // The scene outlives this context: what it made in the context goes with it, so that a later
    // context given the same id makes its own.
    scene_->root->releaseGLObjects(context->getState());
    if (!osgDB::writeImageFile(*image, pngPath))
        return fail("cannot write the picture to " + pngPath + " (is OpenSceneGraph's png plug-in installed?)");
    return true;
}

}  // namespace kynOSG
