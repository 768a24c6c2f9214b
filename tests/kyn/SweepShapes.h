#pragma once

// What the contact sweeps share: the four round and flat shapes they drop, where a shape's lowest
// point lies, how far a body turned, and the thread's CPU time that times a scene against its twin.
#include <time.h>

#include <algorithm>
#include <cmath>

#include "kyn/kyn.h"

namespace kyn_test {

// Cylinders and capsules lie along their local Y.
enum class Shape { Box, Sphere, Cylinder, Capsule };

// `size`: a box's half extents; x the radius and y the height of the others (a capsule's height
// between the centres of its caps).
inline kynCollide::Shape* makeShape(Shape shape, const kyn::Vec3& size)
{
    switch (shape) {
    case Shape::Box:
        return new kynCollide::Box(size);
    case Shape::Sphere:
        return new kynCollide::Sphere(size.x());
    case Shape::Cylinder:
        return new kynCollide::Cylinder(size.x(), size.y());
    case Shape::Capsule:
        return new kynCollide::Capsule(size.x(), size.y());
    }
    return nullptr;
}

// The lowest height of a shape, its centre at `position` turned by `rotation`.
inline double lowest(Shape shape, const kyn::Vec3& size, const kyn::Vec3& position, const kyn::Quat& rotation)
{
    switch (shape) {
    case Shape::Box: {
        double low = 0;
        for (int k = 0; k < 8; ++k) {
            const kyn::Vec3 corner((k & 1 ? 1 : -1) * size.x(), (k & 2 ? 1 : -1) * size.y(), (k & 4 ? 1 : -1) * size.z());
            low = std::min(low, (corner * rotation).z());
        }
        return position.z() + low;
    }
    case Shape::Sphere:
        return position.z() - size.x();
    case Shape::Cylinder:
    case Shape::Capsule: {
        const double uz = std::min(1.0, std::abs((kyn::Vec3::Y_AXIS() * rotation).z()));
        const double half = size.y() / 2;
        return shape == Shape::Cylinder ? position.z() - uz * half - size.x() * std::sqrt(1 - uz * uz)
                                        : position.z() - uz * half - size.x();
    }
    }
    return position.z();
}

// The angle of the turn from one rotation to another (rad).
inline double turnBetween(const kyn::Quat& a, const kyn::Quat& b)
{
    return 2 * std::acos(std::min(1.0, std::abs((a.inverse() * b).w())));
}

// The CPU time this thread has used (s): unlike the wall clock it does not count the time other
// processes of a loaded machine take.
inline double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

}  // namespace kyn_test
