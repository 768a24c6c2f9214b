#pragma once

// The twenty Physics3D signal ports as the tests check them: each class with its base and own
// members, and the signal kind code its model gives it.

#include <cstdint>
#include <string>
#include <vector>

#include "PhysicsTestSupport.h"

namespace Quarn::Testing::Physics3DPorts {

// A port with the kind code its model gives it.
struct PortRow {
    PhysicsBundle::ClassRow row;
    std::int64_t kind;
};

// The twenty ports in the byte order of their keys.
inline const std::vector<PortRow>& ports() {
    static const std::string S = "Physics3D::Signals::";
    static const std::string M = "Physics3D::Signals::MateConnector::";
    static const std::string In = "Physics::Signals::Input";
    static const std::string Out = "Physics::Signals::Output";
    static const std::string I = "Physics3D.Interactions.";
    static const std::vector<PortRow> rows = {
        {{S + "ForceMotorForceInput", In, {{"motor", I + "ForceMotor"}}}, 11},
        {{S + "HingeAngleOutput", Out, {{"hinge", I + "Hinge"}}}, 4},
        {{S + "HingeAngularVelocityOutput", Out, {{"hinge", I + "Hinge"}}}, 7},
        {{S + "LinearSpringPositionInput", In, {{"spring", I + "LinearSpring"}}}, 1},
        {{S + "LinearVelocityMotorVelocityInput", In, {{"motor", I + "LinearVelocityMotor"}}}, 5},
        {{M + "Acceleration3DOutput", M + "Output", {}}, 13},
        {{M + "AngularAcceleration3DOutput", M + "Output", {}}, 14},
        {{M + "AngularVelocity3DOutput", M + "Output", {}}, 8},
        {{M + "Output", Out,
          {{"source", "Physics3D.Charges.MateConnector"}, {"relative_to", "Physics3D.Charges.MateConnector"}}},
         0},
        {{M + "PositionOutput", M + "Output", {}}, 2},
        {{M + "RPYOutput", M + "Output", {}}, 3},
        {{M + "Velocity3DOutput", M + "Output", {}}, 6},
        {{S + "PrismaticPositionOutput", Out, {{"prismatic", I + "Prismatic"}}}, 1},
        {{S + "PrismaticVelocityOutput", Out, {{"prismatic", I + "Prismatic"}}}, 5},
        {{S + "RigidBodyPositionOutput", Out, {{"rigid_body", "Physics3D.Bodies.RigidBody"}}}, 2},
        {{S + "RigidBodyRPYOutput", Out, {{"rigid_body", "Physics3D.Bodies.RigidBody"}}}, 3},
        {{S + "RigidBodyVelocityOutput", Out, {{"rigid_body", "Physics3D.Bodies.RigidBody"}}}, 6},
        {{S + "RotationalVelocityMotorVelocityInput", In, {{"motor", I + "RotationalVelocityMotor"}}}, 7},
        {{S + "TorqueMotorTorqueInput", In, {{"motor", I + "TorqueMotor"}}}, 9},
        {{S + "TorsionSpringAngleInput", In, {{"spring", I + "TorsionSpring"}}}, 4},
    };
    return rows;
}

}  // namespace Quarn::Testing::Physics3DPorts
