#pragma once

// The snap solver as the bundle uses it. Its steps are in SnapSteps.h.

namespace Quarn::Physics3D {
class System;
}  // namespace Quarn::Physics3D

namespace Quarn::Physics3D::Snap {

// Moves the local transforms of the bodies and sub-systems of the top-level `system` so that the
// connectors of every snap-enabled mate coincide, in place; an empty pointer is no run. Whatever
// goes wrong inside is logged ("SNAP aborted for ...") and ends the run; what it wrote stays.
void snapSystem(System* system);

}  // namespace Quarn::Physics3D::Snap
