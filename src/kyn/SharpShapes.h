#pragma once

// Shapes measured without Bullet's collision margin, by the round features (RoundContacts.cpp)
// and by the end pose (EndPose.cpp).

#include <btBulletCollisionCommon.h>

#include <optional>

namespace kynSDK::dynamics::facing {

// A shape as Bullet's detector would take it without its collision margin: a cylinder's rim and
// a box's edges sharp (a capsule is exactly a segment grown by its radius).
struct Sharp {
    std::optional<btCylinderShape> cylinder;
    std::optional<btBoxShape> box;

    const btConvexShape& of(const btConvexShape& shape)
    {
        if (shape.getShapeType() == CYLINDER_SHAPE_PROXYTYPE) {
            cylinder.emplace(static_cast<const btCylinderShape&>(shape).getHalfExtentsWithMargin());
            cylinder->setMargin(0);
            return *cylinder;
        }
        if (shape.getShapeType() == BOX_SHAPE_PROXYTYPE) {
            box.emplace(static_cast<const btBoxShape&>(shape).getHalfExtentsWithMargin());
            box->setMargin(0);
            return *box;
        }
        return shape;
    }
};

}  // namespace kynSDK::dynamics::facing
