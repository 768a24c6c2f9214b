// The viewer layer's module: the application that shows a simulation of the physics layer in an
// OpenSceneGraph scene, frame by frame, in a window or drawn off screen into a picture; its frame
// listeners, which Python classes may derive from; visuals of geometries, bodies, deforming
// meshes and terrains; and a handle on OpenSceneGraph groups, the scene roots that visuals go
// under (nothing more of OpenSceneGraph is presented). Objects of the physics layer are KynPy's.
// This module, and the modules that import it, are the only ones that load OpenSceneGraph.
%module(directors="1") KynOsgPy

%include "swig/QuarnRuntime.swg"
%include "swig/KynRuntime.swg"
#if !defined(SWIGIMPORTED)
%include "swig/DirectorErrors.swg"
#endif
%import(module="KynPy") "KynPy.i"
%kyn_counted_classes

%{
#include <stdexcept>
#include <string>

#include <osg/Group>
#include <osg/MatrixTransform>

#include "kynOSG/ExampleApplication.h"
#include "kynOSG/Visual.h"
%}

%include "swig/kynosg/Groups.i"
%include "swig/kynosg/Application.i"
%include "swig/kynosg/Visuals.i"
