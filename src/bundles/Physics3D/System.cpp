// The initialisation of a three-dimensional system: the root of an evaluated tree snaps its
// mates into place once everything below it has initialised.
#include "bundles/Physics3D/System.h"

#include "bundles/Physics3D/Snap/Snap.h"

namespace Quarn::Physics3D {

// The owner is held weakly, so a system whose owner is gone counts as having none. Whatever the
// solver throws reaches the caller unchanged.
void System::onInit() {
    if (getOwner()) {
        return;
    }
    Snap::snapSystem(this);
}

}  // namespace Quarn::Physics3D
