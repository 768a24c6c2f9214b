#pragma once

// The mate kinds of Physics3D.Interactions, one row each: the model class, the degrees of freedom
// a mate of it leaves free and where its initial angle and position are read. The snap solver
// reads it (which degrees of freedom a mate leaves, where it starts them) and so does the mapping
// onto the physics layer (which layer joint a mate becomes). A mate class without a row is no
// joint: a new mate kind is a row here (a test fails for a registered mate class without one).

#include <span>

namespace Quarn::Core {
class Object;
}
namespace Quarn::Physics3D::Interactions {
class Mate;
}

namespace Quarn::Physics3D {

// A degree of freedom a mate leaves free: turning about or sliding along its connectors' main
// axis.
enum class MateFreedom {
    Rotational,
    Translational,
};

// A mate's initial angle or position: the model's value, and whether the model left it at its
// default (a kind without the member counts as defaulted with 0).
struct MateInitialValue {
    double value = 0;
    bool defaulted = true;
};

struct MateKind {
    // The model class under Physics3D.Interactions.
    const char* model;
    // Whether a model object is of this kind (of the class or a class derived from it).
    bool (*isModel)(const Core::Object& object);
    // The free degrees of freedom, in the order the layer joint has them.
    std::span<const MateFreedom> free;
    // The members `initial_angle` and `initial_position` of a mate of this kind.
    MateInitialValue (*initialAngle)(const Interactions::Mate& mate);
    MateInitialValue (*initialPosition)(const Interactions::Mate& mate);

    // Whether one of the free degrees of freedom slides.
    bool slides() const;
};

// The rows: hinge, cylindrical, prismatic, lock.
std::span<const MateKind> mateKinds();
// The row of a model object; null for an object of no mate kind.
const MateKind* mateKindOf(const Core::Object& object);

}  // namespace Quarn::Physics3D
