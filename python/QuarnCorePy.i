// The core types module: the runtime's value types and the Math classes, for every other
// Quarn Python module (they import it and share its types through the type table).
%module QuarnCorePy

%include "swig/QuarnRuntime.swg"
%include "bundles/Math/MathClasses.swg"
%include "swig/CoreTypes.i"
