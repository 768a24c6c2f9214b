#pragma once

#include <osg/Matrixd>
#include <osg/Vec3>

#include "kyn/Math.h"

namespace kynOSG {

// Both the layer and OpenSceneGraph transform row vectors (p' = p·M, translation in the last
// row), so a matrix is copied element for element.
inline osg::Matrixd toOsg(const kyn::AffineMatrix4x4& m) {
    return osg::Matrixd(m(0, 0), m(0, 1), m(0, 2), m(0, 3), m(1, 0), m(1, 1), m(1, 2), m(1, 3), m(2, 0), m(2, 1), m(2, 2),
                        m(2, 3), m(3, 0), m(3, 1), m(3, 2), m(3, 3));
}

inline osg::Vec3 toOsgf(const kyn::Vec3& v) { return osg::Vec3(float(v.x()), float(v.y()), float(v.z())); }

}  // namespace kynOSG
