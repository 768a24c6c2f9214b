// The table of mate kinds (see MateKinds.h).
#include "bundles/Physics3D/MateKinds.h"

#include <algorithm>

#include "bundles/Physics3D/Interactions/Cylindrical.h"
#include "bundles/Physics3D/Interactions/Hinge.h"
#include "bundles/Physics3D/Interactions/Lock.h"
#include "bundles/Physics3D/Interactions/Prismatic.h"

namespace Quarn::Physics3D {

namespace {

// One instance per class, so that each row can hold its test as a plain function pointer. The
// pointer form of dynamic_cast gives null for another class instead of throwing.
template <class Mate>
bool isModel(const Core::Object& object) {
    return dynamic_cast<const Mate*>(&object) != nullptr;
}

// The initial values are read through the class's own accessors where it has the member.
template <class Mate>
MateInitialValue initialAngle(const Interactions::Mate& mate) {
    if constexpr (requires(const Mate& typed) { typed.initial_angle(); }) {
        // The cast is unchecked: the mate passed in must be one that the isModel of the same row
        // accepts, as mateKindOf makes sure.
        const auto& typed = static_cast<const Mate&>(mate);
        return {typed.initial_angle(), typed.isDefault("initial_angle")};
    } else {
        return {};
    }
}

template <class Mate>
MateInitialValue initialPosition(const Interactions::Mate& mate) {
    if constexpr (requires(const Mate& typed) { typed.initial_position(); }) {
        const auto& typed = static_cast<const Mate&>(mate);
        return {typed.initial_position(), typed.isDefault("initial_position")};
    } else {
        return {};
    }
}

// Takes the test and both readers from one Mate, so a row cannot mix the functions of two classes.
template <class Mate>
constexpr MateKind row(const char* model, std::span<const MateFreedom> free) {
    return {model, &isModel<Mate>, free, &initialAngle<Mate>, &initialPosition<Mate>};
}

// The rows hold spans into these arrays, which therefore have to live as long as kKinds.
constexpr MateFreedom kTurns[] = {MateFreedom::Rotational};
constexpr MateFreedom kSlides[] = {MateFreedom::Translational};
constexpr MateFreedom kSlidesAndTurns[] = {MateFreedom::Translational, MateFreedom::Rotational};

constexpr MateKind kKinds[] = {
    row<Interactions::Hinge>("Hinge", kTurns),
    row<Interactions::Cylindrical>("Cylindrical", kSlidesAndTurns),
    row<Interactions::Prismatic>("Prismatic", kSlides),
    row<Interactions::Lock>("Lock", {}),
};

}  // namespace

bool MateKind::slides() const {
    return std::ranges::find(free, MateFreedom::Translational) != free.end();
}

std::span<const MateKind> mateKinds() {
    return kKinds;
}

// The first row that accepts the object wins, so a class derived from another row's class would
// have to stand before it. The result points into the static table and is not to be freed.
const MateKind* mateKindOf(const Core::Object& object) {
    const auto found = std::ranges::find_if(kKinds, [&](const MateKind& kind) { return kind.isModel(object); });
    return found == std::ranges::end(kKinds) ? nullptr : &*found;
}

}  // namespace Quarn::Physics3D
