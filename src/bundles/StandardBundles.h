// Registers the natives of every standard bundle that this build links, in the order of the
// load path (Math, Physics, Physics1D, Physics3D, DriveTrain, Robotics, Simulation, Vehicles,
// Terrain, Visuals, Urdf), so that whatever loads models (the command line, tests, fuzz targets)
// has one place that knows the list.
#pragma once

namespace Quarn::Core {
class EvaluatorContext;
}

namespace Quarn::Bundles {

// Enters the factories, static natives and method-table entries of every standard bundle into
// `context`. Registering twice changes nothing. They are entered once per process: a context
// with nothing registered yet shares them without copying (see NativeTable).
void registerStandardBundles(Core::EvaluatorContext* context);

}  // namespace Quarn::Bundles
