// The toolkit's own module: loading models into simulations of the physics layer, the load's
// Result, the mapper with its tables, and the shape cache. It carries the standard bundles, the
// snap solver, the URDF import and the mapping, and registers nothing on import. Objects of the
// layer are the physics layer module's (KynPy), model objects the core types module's.
//
// Each class or group of functions is one interface in swig/quarnkyn/, all included (in name
// order) through the generated Classes.i; a class that others name by std::shared_ptr is
// declared below first.
%module QuarnKynPyApi

%include "swig/QuarnRuntime.swg"
%include "swig/KynRuntime.swg"
%import(module="QuarnCorePy") "swig/CoreTypes.i"
%include "bundles/Math/MathClasses.swg"
%import(module="KynPy") "KynPy.i"
// The layer's classes again, so that this module's results too take their dynamic class.
%kyn_counted_classes

%{
#include "quarnkyn/KynCache.h"
#include "quarnkyn/QuarnKynApi.h"
#include "quarnkyn/QuarnToKynMapper.h"
#include "quarnkyn/Result.h"
%}

%shared_ptr(Quarn::Error)
%shared_ptr(Quarn::ErrorReporter)
%shared_ptr(QuarnKyn::KynCache)
%shared_ptr(QuarnKyn::QuarnToKynMapper)

// A function that throws std::invalid_argument for a bad argument raises ValueError.
%define %quarnkyn_value_error(FUNCTION)
%exception FUNCTION {
    try {
        $action
        if (PyErr_Occurred()) {
            SWIG_fail;
        }
    } catch (const std::invalid_argument& error) {
        SWIG_exception_fail(SWIG_ValueError, error.what());
    } catch (const std::exception& error) {
        SWIG_exception_fail(SWIG_RuntimeError, error.what());
    }
}
%enddef

%include "python/QuarnKynPyApi/Classes.i"

// The viewer's functions and classes live in QuarnKynViewerPy, so that loading models loads no
// OpenSceneGraph; asked for by name here, they are handed out from there, the viewer module
// imported on that first use.
%pythoncode %{
_VIEWER_NAMES = frozenset({
    "addVisuals", "addDeformableVisualUpdaters", "add_file_changed_listener", "addContactGeometryVisuals",
    "FileChangedListener", "OsgTrelkAdapter", "OsgTrelkInputListener", "TrelkKeyboardEventListener",
    "TrelkKeyboardEventListener_RECOMMENDED_PRIO",
})


def __getattr__(name):
    if name in _VIEWER_NAMES:
        import QuarnKynViewerPy
        return getattr(QuarnKynViewerPy, name)
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")


def __dir__():
    return sorted(set(globals()) | _VIEWER_NAMES)
%}
