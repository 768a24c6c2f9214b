// The viewer application and its frame listeners. A Python class may derive from
// ExampleApplicationListener and override preFrame and postFrame; such a listener lives while an
// application holds it, as the physics layer's step listeners live while a simulation holds them.

%kyn_counted(kynOSG::ExampleApplicationListener)
%kyn_counted(kynOSG::ExampleApplication)

%feature("director") kynOSG::ExampleApplicationListener;

// See swig/kyn/HeldListeners.i.
%kyn_held_while_notified(kynOSG::ExampleApplicationListener, addNotification, removeNotification)

%{
namespace KynOsgPython {
namespace {

// Calls a Python callable with the application; a Python error raised by it leaves as the
// director exception, which the module's handler turns back into that error.
void callWithApplication(PyObject* callable, kynOSG::ExampleApplication& app) {
    SWIG_PYTHON_THREAD_BEGIN_BLOCK;
    PyObject* argument = KynPython::toPython(&app, SWIGTYPE_p_kynOSG__ExampleApplication);
    PyObject* result = argument ? PyObject_CallFunctionObjArgs(callable, argument, nullptr) : nullptr;
    Py_XDECREF(argument);
    if (result == nullptr) {
        SWIG_PYTHON_THREAD_END_BLOCK;
        throw Swig::DirectorMethodException();
    }
    Py_DECREF(result);
    SWIG_PYTHON_THREAD_END_BLOCK;
}

}  // namespace
}  // namespace KynOsgPython
%}

namespace kynOSG {

class ExampleApplication;

class ExampleApplicationListener : public kyn::Referenced {
public:
    ExampleApplicationListener();
    // Before and after each frame of the application the listener was added to.
    virtual void preFrame(kynOSG::ExampleApplication* app);
    virtual void postFrame(kynOSG::ExampleApplication* app);
    // When an application takes the listener on and lets it go; an override calls the base.
    virtual void addNotification(kynOSG::ExampleApplication* app);
    virtual void removeNotification(kynOSG::ExampleApplication* app);
};

class ExampleApplication : public kyn::Referenced {
public:
    // Shows the simulation, or a new one when None.
    ExampleApplication(kynSDK::Simulation* simulation = nullptr);
    kynSDK::Simulation* getSimulation() const;
    // Shows another simulation from the next frame (None changes nothing).
    void setSimulation(kynSDK::Simulation* simulation);
    // The group under which the scene's visuals go; the application owns it.
    osg::Group* getSceneRoot() const;
    // Listeners are told in the order of adding; one held already is not added again.
    void addListener(kynOSG::ExampleApplicationListener* listener);
    bool removeListener(kynOSG::ExampleApplicationListener* listener);
    const std::vector<kyn::ref_ptr<kynOSG::ExampleApplicationListener>>& getListeners() const;
    bool getAutoStepping() const;
    void setAutoStepping(bool enable, bool announce = false);
    kyn::TimeStamp getTimeStamp() const;
    // One frame: the listeners' preFrame, a step when auto-stepping (or asked for by stepOnce),
    // the visuals moved to their geometries (and drawn in a window), the listeners' postFrame.
    void frame();
    void stepOnce();
    // Runs the reload callback; whether there was one.
    bool reloadScene();
    void setStopRequest(bool stop, int exitCode = 0);
    bool getStopRequested() const;
    int getExitCode() const;
    // A key event (`key` a character code, ord("e")): to the simulation's keyboard listeners,
    // then the application's own keys; whether anything took it.
    bool handleKey(int key, unsigned int modkeyMask = 0, float x = 0, float y = 0, bool keyDown = true);
    // No outside controller or remote viewer: None, and a push that sends nothing.
    kyn::Referenced* getController() const;
    void pushFrameToRemoteViewer();
    // Opens a window and runs frames until it closes or a stop is requested; the exit code (1
    // when no window can be opened).
    int run(int width = 1024, int height = 768);
    void setViewDirection(const kyn::Vec3& direction);
};

}  // namespace kynOSG

%extend kynOSG::ExampleApplication {
    // What reloadScene() calls: a callable taking the application (None: nothing). Typically it
    // loads the model into a new simulation, puts its visuals under the scene root and calls
    // setSimulation. A Python error raised by it leaves the call that reloaded.
    void setReloadSceneCallback(PyObject* callback) {
        if (callback == Py_None) {
            $self->setReloadSceneCallback(nullptr);
            return;
        }
        if (!PyCallable_Check(callback)) {
            throw std::invalid_argument("the reload callback must be callable or None");
        }
        Py_INCREF(callback);
        std::shared_ptr<PyObject> held(callback, [](PyObject* object) {
            SWIG_PYTHON_THREAD_BEGIN_BLOCK;
            Py_DECREF(object);
            SWIG_PYTHON_THREAD_END_BLOCK;
        });
        $self->setReloadSceneCallback(
            [held](kynOSG::ExampleApplication& app) { KynOsgPython::callWithApplication(held.get(), app); });
    }
    // Draws the scene as it is now into a PNG file of the given size without opening a window.
    // Raises RuntimeError with the reason when it cannot (no X display for an off-screen GL
    // context, a file that cannot be written).
    void renderToImage(const std::string& pngPath, int width, int height) {
        std::string reason;
        if (!$self->renderToImage(pngPath, width, height, &reason)) {
            throw std::runtime_error("no picture drawn: " + reason);
        }
    }
}
