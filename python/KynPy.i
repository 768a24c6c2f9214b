// The physics layer's module: simulations, assemblies, bodies, geometry, materials, joints and
// their controllers, power lines, terrain, tracks, suction grippers and scene files. Its types are
// on SWIG's shared type table, so the other modules take and give these objects. Step listeners
// can be written in Python.
%module(directors="1") KynPy

%include "swig/QuarnRuntime.swg"
%include "swig/KynRuntime.swg"

// As every module does, and a Python exception raised inside a listener written in Python leaves
// the step unchanged (the layer passes it on). Modules that import this one keep their own.
#if !defined(SWIGIMPORTED)
%exception {
    try {
        $action
        if (PyErr_Occurred()) {
            SWIG_fail;
        }
    } catch (const Swig::DirectorException&) {
        SWIG_fail;
    } catch (const std::invalid_argument& error) {
        // A refused argument (a time step that is not positive and finite, say).
        SWIG_exception_fail(SWIG_ValueError, error.what());
    } catch (const std::exception& error) {
        SWIG_exception_fail(SWIG_RuntimeError, error.what());
    } catch (...) {
        SWIG_exception_fail(SWIG_RuntimeError, "unknown C++ exception");
    }
}
#endif

%include "swig/kyn/Counted.i"
%kyn_counted_classes
%include "swig/kyn/Values.i"
%include "swig/kyn/Objects.i"
%include "swig/kyn/Geometry.i"
%include "swig/kyn/Bodies.i"
%include "swig/kyn/Materials.i"
%include "swig/kyn/Joints.i"
%include "swig/kyn/Simulation.i"
%include "swig/kyn/PowerLine.i"
%include "swig/kyn/Terrain.i"
%include "swig/kyn/Tracks.i"
%include "swig/kyn/Suction.i"
%include "swig/kyn/IO.i"
