// The toolkit's viewer module: a loaded model's visuals in the viewer layer's scene, redrawing of
// deforming meshes, a reload when the model file changes, the viewer's keys, and the link that
// lets an outside controller drive the shown simulation over the Trelk protocol. It takes the
// load's Result, the signal listeners and the Trelk server from QuarnKynPyApi and the application
// and scene roots from KynOsgPy; the mapping itself is the one both modules share
// (libquarnkyn.so), so QuarnKynPyApi needs no OpenSceneGraph.
%module(directors="1") QuarnKynViewerPy

%include "swig/QuarnRuntime.swg"
%include "swig/KynRuntime.swg"
%include "swig/DirectorErrors.swg"
%import(module="KynOsgPy") "KynOsgPy.i"
%import(module="QuarnKynPyApi") "QuarnKynPyApi.i"
%kyn_counted_classes
%kyn_counted(kynOSG::ExampleApplicationListener)
%kyn_counted(kynOSG::ExampleApplication)
%kyn_counted(kynOSG::TerrainVoxelRenderer)
%kyn_counted(QuarnKyn::TrelkOutputListener)
%kyn_counted(QuarnKyn::FileChangedListener)
%kyn_counted(QuarnKyn::TrelkKeyboardEventListener)
%kyn_counted(QuarnKyn::OsgTrelkInputListener)

// The scene graph's classes that KynOsgPy presents and the classes that QuarnKynPyApi presents,
// for the casts between them.
%{
#include <osg/Group>
#include <osg/MatrixTransform>

#include "bundles/Math/AffineTransform.h"
#include "bundles/Math/Functions.h"
#include "bundles/Math/Line.h"
#include "bundles/Math/Matrix3x3.h"
#include "bundles/Math/Matrix4x4.h"
#include "bundles/Math/Quat.h"
#include "bundles/Math/Vec2.h"
#include "bundles/Math/Vec3.h"
#include "bundles/Physics/Signals/BoolInputSignal.h"
#include "bundles/Physics/Signals/InputSignal.h"
#include "bundles/Physics/Signals/OutputSignal.h"
#include "bundles/Physics/Signals/RealInputSignal.h"
#include "bundles/Physics/Signals/ValueOutputSignal.h"
#include "kynOSG/Visual.h"
#include "quarn/core/Plugin.h"
#include "quarn/urdf/UrdfPlugin.h"
#include "quarnkyn/InputSignalListener.h"
#include "quarnkyn/KynPlugin.h"
#include "quarnkyn/OutputSignalListener.h"
#include "quarnkyn/Result.h"
#include "quarnkyn/trelk/TrelkOutputListener.h"
#include "quarnkyn/viewer/ModelScene.h"
#include "quarnkyn/viewer/OsgTrelkAdapter.h"
#include "quarnkyn/viewer/TrelkKeyboardEventListener.h"
#include "quarnkyn/viewer/ViewerFunctions.h"
#include "trelk/Server.h"
%}

// Visuals need somewhere to go, and the keys an application to act on.
%typemap(check) osg::Group* osg_root, osg::Group* root {
    if ($1 == nullptr) {
        SWIG_exception_fail(SWIG_ValueError, "visuals need a scene root (an osg Group), got None");
    }
}
%typemap(check) kynOSG::ExampleApplication* app {
    if ($1 == nullptr) {
        SWIG_exception_fail(SWIG_ValueError, "an ExampleApplication is needed, got None");
    }
}

// What a load returned (QuarnKynPyApi.Result), taken by value: it has no default constructor.
%feature("valuewrapper") QuarnKyn::Result;

namespace QuarnKyn {

// Gives the result's model its visuals below `osg_root` and prints the errors of doing so as the
// load prints its errors; whether any visual was made.
bool addVisuals(QuarnKyn::Result result, osg::Group* osg_root);
// A visual updater for each deforming mesh of the result's mapping, added to its simulation.
void addDeformableVisualUpdaters(QuarnKyn::Result result, osg::Group* osg_root);
// Watches the model file and reloads the application's scene when it changes on disk. Raises
// RuntimeError "File does not exist: FILE" for a missing file.
void add_file_changed_listener(kynOSG::ExampleApplication* app, const std::string& quarnfile);
// Draws the contact geometries of every body of the assembly that has no visual geometry, and
// the geometries held by no body (a floor), so that every model shows something.
void addContactGeometryVisuals(const kynSDK::Assembly& assembly, osg::Group* root);

class FileChangedListener : public kynOSG::ExampleApplicationListener {
public:
    FileChangedListener(std::string file_to_track);
    void preFrame(kynOSG::ExampleApplication* app);
    void postFrame(kynOSG::ExampleApplication* app);
};

}  // namespace QuarnKyn

// The input listener of a viewer that a controller drives: a frame listener of the application
// (add it with addListener) that takes one controller request per frame and acts on the
// application: no request switches auto-stepping off, a control message switches it on for one
// step, an error message asks the application to stop, a reset message reloads its scene. Before
// its first frame, and once that application is gone, the four hooks do nothing. Python sees it
// as an application listener; asTrelkInputListener() gives it as the Trelk input listener that
// TrelkKeyboardEventListener takes. A null server or scene raises ValueError.
%feature("nodirector") QuarnKyn::OsgTrelkInputListener;
%quarnkyn_value_error(QuarnKyn::OsgTrelkInputListener::OsgTrelkInputListener)
%quarnkyn_value_error(QuarnKyn::OsgTrelkInputListener::updateScene)

namespace QuarnKyn {
class OsgTrelkInputListener : public kynOSG::ExampleApplicationListener {
public:
    OsgTrelkInputListener(std::shared_ptr<trelk::Server>& server, const std::shared_ptr<Quarn::Core::Object>& quarn_scene,
                          double time_step, bool autostepping_enabled);
    void preFrame(kynOSG::ExampleApplication* app);
    void autostepOffCallback();
    void autostepOnCallback();
    void stopApplicationCallback();
    void resetCallback();
    void set_autostepping_enabled(bool enabled);
    bool is_autostepping_enabled() const;
    bool is_trelk_signal_available() const;
    void updateScene(const std::shared_ptr<Quarn::Core::Object>& quarn_scene);
    std::shared_ptr<Quarn::Core::Object> getScene() const;
    // The application of the latest frame; None before the first or once it is gone.
    kynOSG::ExampleApplication* getApplication() const;
};
}  // namespace QuarnKyn

%extend QuarnKyn::OsgTrelkInputListener {
    // This listener as a QuarnKynPyApi.TrelkInputListener; the pointer holds a counted reference.
    std::shared_ptr<QuarnKyn::TrelkInputListener> asTrelkInputListener() {
        return QuarnKyn::sharedInputListener($self);
    }
}

// The Trelk adapter of a viewer application. For each load of a model (a new simulation of the
// application) call add_listeners with the simulation that will be shown, its scene and its
// OutputSignalListener (or None): the first call binds the server to the endpoint and adds the
// input listener (an OsgTrelkInputListener) to the application as a frame listener, later calls
// give it the new scene; every call adds an output listener and a TrelkKeyboardEventListener to
// the simulation. The simulation needs an InputSignalListener for the controls to act, as for
// QuarnKynPyApi.TrelkAdapter. A None application, simulation or scene raises ValueError, an
// endpoint that cannot be bound RuntimeError (the next add_listeners binds again). The keyboard
// listeners may outlive the adapter: a reset key then only reloads the scene.
%feature("nodirector") QuarnKyn::OsgTrelkAdapter;
%quarnkyn_value_error(QuarnKyn::OsgTrelkAdapter::add_listeners)
%quarnkyn_value_error(QuarnKyn::OsgTrelkAdapter::createTrelkInputListener)

namespace QuarnKyn {
class OsgTrelkAdapter {
public:
    OsgTrelkAdapter();
    void add_listeners(kynOSG::ExampleApplication* app, kynSDK::Simulation* simulation,
                       const std::string& trelk_server_addr, const std::shared_ptr<Quarn::Core::Object>& quarn_scene,
                       QuarnKyn::OutputSignalListener* output_signal_listener);
    // A new input listener on the adapter's server (ValueError before the first add_listeners).
    std::shared_ptr<QuarnKyn::TrelkInputListener> createTrelkInputListener(
        const std::shared_ptr<Quarn::Core::Object>& quarn_scene, double time_step, bool auto_stepping);
    void sendResetMessage();
    bool willSendResetMessage();
    // Waits at most timeout_ms milliseconds until a request waits to be taken; False before the
    // first add_listeners.
    bool waitForRequest(long timeout_ms);
    // None before the first add_listeners.
    const std::shared_ptr<trelk::Server>& getServer() const;
    const std::shared_ptr<QuarnKyn::TrelkInputListener>& getInputListener() const;
    // The output listener made by the latest add_listeners.
    QuarnKyn::TrelkOutputListener* getOutputListener() const;
};
}  // namespace QuarnKyn

%extend QuarnKyn::OsgTrelkAdapter {
    // The input listener as the application holds it; None before the first add_listeners.
    QuarnKyn::OsgTrelkInputListener* getOsgInputListener() const {
        return dynamic_cast<QuarnKyn::OsgTrelkInputListener*>($self->getInputListener().get());
    }
}

// The viewer's keys. Made for an application alone, for an application that no controller
// drives: "1" to "9" and "N" reload its scene, "e" switches auto-stepping, "r" is left to the
// application, which steps once. Made for an input listener, an application and an adapter, for
// the link to a controller (OsgTrelkAdapter.add_listeners makes these): a reset key asks the
// adapter for a reset message and reloads the scene, "e" switches the controller's stepping, "r"
// warns when the last frame brought no control input. Add it to each simulation the application
// shows, with RECOMMENDED_PRIO. A None input listener or adapter raises ValueError.
%quarnkyn_value_error(QuarnKyn::TrelkKeyboardEventListener::TrelkKeyboardEventListener)

namespace QuarnKyn {
class TrelkKeyboardEventListener : public kynSDK::GuiEventListener {
public:
    static const int RECOMMENDED_PRIO = 99;
    TrelkKeyboardEventListener(kynOSG::ExampleApplication* app);
    TrelkKeyboardEventListener(std::shared_ptr<QuarnKyn::TrelkInputListener> trelk_input_listener,
                               kynOSG::ExampleApplication* app, QuarnKyn::OsgTrelkAdapter* trelk_adapter);
    bool keyboard(int key, unsigned int modkeyMask, float x, float y, bool keyDown);
};
}  // namespace QuarnKyn

%pythoncode %{
TrelkKeyboardEventListener_RECOMMENDED_PRIO = TrelkKeyboardEventListener.RECOMMENDED_PRIO
%}
