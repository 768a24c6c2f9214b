#pragma once

namespace trelk {

// The kinds of values that the protocol carries. The numbers are those of the schema's ValueType,
// so a value converts either way by a plain numeric copy.
enum class ValueType : int {
    Angle = 0,
    AngularVelocity1D = 1,
    Torque1D = 2,
    Position = 3,
    RPY = 4,
    Activated = 5,
    Acceleration3D = 6,
    Force1D = 12,
    Force3D = 7,
    Torque3D = 8,
    AngularAcceleration3D = 9,
    Velocity3D = 10,
    AngularVelocity3D = 11,
    Multiple = 15,
};

}  // namespace trelk
