#pragma once

// The physics layer: values and frames (kyn), simulations and assemblies (kynSDK), collision
// geometry (kynCollide), mesh readers and deformers (kynUtil), power lines and drive trains
// (kynPowerLine, kynDriveTrain), suction grippers (kynModel), terrain (kynTerrain), tracks (kynVehicle).
#include "kyn/Assembly.h"
#include "kyn/Collide.h"
#include "kyn/Constraint.h"
#include "kyn/Frame.h"
#include "kyn/KynIO.h"
#include "kyn/Material.h"
#include "kyn/Math.h"
#include "kyn/Model.h"
#include "kyn/Object.h"
#include "kyn/PowerLine.h"
#include "kyn/Referenced.h"
#include "kyn/RigidBody.h"
#include "kyn/Simulation.h"
#include "kyn/Terrain.h"
#include "kyn/Track.h"
#include "kyn/Util.h"
