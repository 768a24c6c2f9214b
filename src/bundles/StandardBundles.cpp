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
#include "quarn/core/EvaluatorContext.h"

namespace Quarn::Bundles {

namespace {

void registerEachBundle(Core::EvaluatorContext* context) {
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

// The registrations of every standard bundle, entered once per process (their class method
// tables with them) and never written again.
const Core::EvaluatorContext& standardRegistry() {
    static const Core::EvaluatorContext registry = [] {
        Core::EvaluatorContext context;
        registerEachBundle(&context);
        return context;
    }();
    return registry;
}

}  // namespace

void registerStandardBundles(Core::EvaluatorContext* context) {
    const Core::EvaluatorContext& standard = standardRegistry();
    // A context with nothing registered yet takes the process's registrations as they are: its
    // tables share their entries until it registers something of its own.
    if (context->isEmpty()) {
        *context = standard;
        return;
    }
    if (context->sharesEntriesWith(standard)) {
        return;
    }
    registerEachBundle(context);
}

}  // namespace Quarn::Bundles
