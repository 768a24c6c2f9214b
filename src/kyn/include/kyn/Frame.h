#pragma once

#include <cstdint>

#include "kyn/Math.h"
#include "kyn/Referenced.h"

namespace kyn {

class RigidBody;

// A coordinate frame: a local transform relative to an optional parent (held weakly).
// World = local · parent world.
class Frame : public Referenced {
public:
    Frame() = default;
    ~Frame() override;

    // False (and nothing changes) when the parent would make a cycle.
    bool setParent(Frame* parent);
    Frame* getParent() const { return parent_.get(); }

    void setLocalTranslate(const Vec3& t);
    const Vec3& getLocalTranslate() const { return localTranslate_; }
    void setLocalRotate(const Quat& q);
    const Quat& getLocalRotate() const { return localRotate_; }
    void setLocalMatrix(const AffineMatrix4x4& m);
    const AffineMatrix4x4& getLocalMatrix() const { return localMatrix_; }

    AffineMatrix4x4 getMatrix() const;
    // The translation of getMatrix() (the same operations on its last row, which no other row
    // enters), without the rotations.
    Vec3 getTranslate() const;
    Quat getRotate() const;
    // Sets the world transform by adjusting the local one.
    void setMatrix(const AffineMatrix4x4& world);
    // World transforms are computed when read, so nothing is pending; kept for callers that
    // mark the end of a change.
    void postTransformUpdate() {}

    Vec3 transformPointToWorld(const Vec3& p) const { return p * getMatrix(); }
    Vec3 transformVectorToWorld(const Vec3& v) const { return v * getRotate(); }
    Vec3 transformVectorToLocal(const Vec3& v) const { return v * getRotate().conj(); }

    // The body whose own frame this is, else null.
    RigidBody* getRigidBody() const { return body_; }

    // A count of the changes made to any frame of the process (a local transform set, a parent
    // set, a frame destroyed): while it stays the same, no world matrix has moved, and what was
    // worked out from the frames still holds.
    // One count for the whole process because a frame knows its parent but not its children: a
    // count of its own would miss a change of an ancestor, which moves its world matrix too, and
    // checking every ancestor's would cost a walk up the chain on each read. Atomic because
    // frames of different simulations may be set from different threads at once. The cost: one
    // relaxed atomic increment per change (a few nanoseconds; a cache line shared between threads
    // that set frames at the same time), and a change anywhere (another simulation's bodies
    // moving too) makes every reading kept against the count be worked out again: only speed,
    // never a result, since a reading is a function of the frames alone.
    static std::uint64_t changes();

private:
    friend class RigidBody;
    Vec3 localTranslate_;
    Quat localRotate_;
    // The local matrix, made when the local transform is set (world matrices are read far more
    // often than frames move), and whether it moves the frame's children at all.
    AffineMatrix4x4 localMatrix_{Quat(), Vec3()};
    bool movesChildren_ = false;
    observer_ptr<Frame> parent_;
    RigidBody* body_ = nullptr;
};

}  // namespace kyn
