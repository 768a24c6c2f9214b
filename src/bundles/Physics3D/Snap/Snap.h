#pragma once

#include <cstddef>
#include <memory>

namespace Quarn::Math {
class AffineTransform;
class Vec3;
}  // namespace Quarn::Math

namespace Quarn::Physics3D {
class System;
}  // namespace Quarn::Physics3D

namespace Quarn::Physics3D::Charges {
class MateConnector;
}  // namespace Quarn::Physics3D::Charges

namespace Quarn::Physics3D::Snap {

// The snap solver: moves the local transforms of the bodies and sub-systems of a top-level
// system so that the connectors of every snap-enabled mate coincide. One instance is one run:
// the caller default-constructs it, calls snap once and destroys it, which frees everything the
// run collected. What a run cannot satisfy it reports through the log instead of failing.
//
// The solving itself is not written yet: a run leaves the system as it is. Every run is counted,
// so callers can be checked for when and how often they start one.
class Snap {
public:
    Snap();
    ~Snap();
    Snap(const Snap&) = delete;
    Snap& operator=(const Snap&) = delete;

    // One complete run on the top-level `system`, in place; an empty pointer is no run.
    void snap(System* system);

    // Gives `connector` a new frame: its position becomes the translation of `transform`, its
    // main axis and normal the given directions turned by `transform` and normalised (both
    // computed before anything is written, so the connector's own directions may be passed).
    // The members are replaced through setDynamic in the order position, main_axis, normal. An
    // empty transform is the identity; an empty connector or direction is refused with
    // std::runtime_error and nothing is written.
    void updateConnectorTransform(std::shared_ptr<Charges::MateConnector> connector,
                                  std::shared_ptr<Math::AffineTransform> transform,
                                  std::shared_ptr<Math::Vec3> mainAxis, std::shared_ptr<Math::Vec3> normal);

    // The number of runs started in this process so far.
    static std::size_t runCount();
};

}  // namespace Quarn::Physics3D::Snap
