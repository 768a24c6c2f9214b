// The toolkit's viewer module: a loaded model's visuals in the viewer layer's scene, redrawing of
// deforming meshes, a reload when the model file changes, and the viewer's keys. It takes the
// load's Result from QuarnKynPyApi and the application and scene roots from KynOsgPy, and carries
// its own copy of the mapping (the visual mapping reads the mapper's tables), so that
// QuarnKynPyApi itself needs no OpenSceneGraph.
%module(directors="1") QuarnKynViewerPy

%include "swig/QuarnRuntime.swg"
%include "swig/KynRuntime.swg"
%include "swig/DirectorErrors.swg"
%import(module="KynOsgPy") "KynOsgPy.i"
%kyn_counted_classes
%kyn_counted(kynOSG::ExampleApplicationListener)
%kyn_counted(kynOSG::ExampleApplication)
%kyn_counted(kynOSG::TerrainVoxelRenderer)
%kyn_counted(QuarnKyn::FileChangedListener)
%kyn_counted(QuarnKyn::TrelkKeyboardEventListener)

// The scene graph's classes that KynOsgPy presents, for the casts between them.
%{
#include <osg/Group>
#include <osg/MatrixTransform>

#include "kynOSG/Visual.h"
#include "quarnkyn/Result.h"
#include "quarnkyn/viewer/ModelScene.h"
#include "quarnkyn/viewer/TrelkKeyboardEventListener.h"
#include "quarnkyn/viewer/ViewerFunctions.h"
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

class Result;

// Gives the result's model its visuals below `osg_root` and prints the errors of doing so as the
// load prints its errors; whether any visual was made.
bool addVisuals(QuarnKyn::Result result, osg::Group* osg_root);
// A visual updater for each deforming mesh of the result's mapping, added to its simulation.
void addDeformableVisualUpdaters(QuarnKyn::Result result, osg::Group* osg_root);
// Watches the model file and reloads the application's scene when it changes on disk. Raises
// RuntimeError "File does not exist: FILE" for a missing file.
void add_file_changed_listener(kynOSG::ExampleApplication* app, const std::string& quarnfile);
// Draws the contact geometries of every body of the assembly that has no visual geometry, so that
// every model shows something.
void addContactGeometryVisuals(const kynSDK::Assembly& assembly, osg::Group* root);

class FileChangedListener : public kynOSG::ExampleApplicationListener {
public:
    FileChangedListener(std::string file_to_track);
    void preFrame(kynOSG::ExampleApplication* app);
    void postFrame(kynOSG::ExampleApplication* app);
};

// The viewer's keys for an application that no controller drives: "1" to "9" and "N" reload its
// scene, "e" switches auto-stepping, "r" is left to the application, which steps once. Add it to
// each simulation the application shows, with RECOMMENDED_PRIO.
class TrelkKeyboardEventListener : public kynSDK::GuiEventListener {
public:
    static const int RECOMMENDED_PRIO = 99;
    TrelkKeyboardEventListener(kynOSG::ExampleApplication* app);
    bool keyboard(int key, unsigned int modkeyMask, float x, float y, bool keyDown);
};

}  // namespace QuarnKyn

%pythoncode %{
TrelkKeyboardEventListener_RECOMMENDED_PRIO = TrelkKeyboardEventListener.RECOMMENDED_PRIO
%}
