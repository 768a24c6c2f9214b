#pragma once

#include "kyn/Collide.h"

namespace kyn::detail {

// Sums masses with their centres and tensors (about their own centres, in common axes) into
// one mass, centre and tensor about that centre.
class MassAccumulator {
public:
    // Adds a part of the given density whose properties are in axes that transform places in
    // the accumulator's axes. Parts without positive finite mass add nothing.
    void add(const kynCollide::VolumeProperties& part, double density, const AffineMatrix4x4& transform);
    double mass() const { return mass_; }
    Vec3 centre() const { return mass_ > 0 ? weighted_ / mass_ : Vec3(); }
    // Tensor about the combined centre.
    Matrix3x3 tensor() const { return tensorAbout(centre()); }
    Matrix3x3 tensorAbout(const Vec3& point) const;

private:
    struct Part {
        double mass;
        Vec3 centre;
        Matrix3x3 tensor;
    };
    std::vector<Part> parts_;
    double mass_ = 0;
    Vec3 weighted_;
};

// Tensor of a point mass m at offset d: m(|d|²·1 − d·dᵀ).
Matrix3x3 pointTensor(double m, const Vec3& d);

// Volume, centroid and tensor of a closed, outward-oriented triangle mesh of density 1;
// orientation inward is turned outward, a mesh enclosing nothing gives volume 0.
kynCollide::VolumeProperties polyhedronProperties(const std::vector<Vec3>& vertices,
                                                  const std::vector<std::uint32_t>& indices);

}  // namespace kyn::detail
