#include "StandardBundles.h"

#include "bundles/Math.h"
#include "bundles/Physics.h"
#include "bundles/Physics1D.h"
#include "bundles/Physics3D.h"
#include "bundles/DriveTrain.h"
#include "bundles/Robotics.h"
#include "bundles/Simulation.h"
#include "bundles/Terrain.h"
#include "bundles/Urdf.h"
#include "bundles/Vehicles.h"
#include "bundles/Visuals.h"

namespace Quarn::Bundles {

void registerStandardBundles(Core::EvaluatorContext* context) {
    // One line per bundle, in load-path order.
    Math_register_factories(context);
    Physics_register_factories(context);
    Physics1D_register_factories(context);
    Physics3D_register_factories(context);
    DriveTrain_register_factories(context);
    Robotics_register_factories(context);
    Simulation_register_factories(context);
    Vehicles_register_factories(context);
    Terrain_register_factories(context);
    Visuals_register_factories(context);
    Urdf_register_factories(context);
}

}  // namespace Quarn::Bundles
