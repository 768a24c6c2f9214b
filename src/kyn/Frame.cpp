#include "kyn/Frame.h"

namespace kyn {

Frame::~Frame() = default;

bool Frame::setParent(Frame* parent)
{
    for (const Frame* f = parent; f; f = f->getParent())
        if (f == this)
            return false;
    parent_ = parent;
    return true;
}

void Frame::setLocalTranslate(const Vec3& t)
{
    localTranslate_ = t;
    localMatrix_.setTranslate(t);
    movesChildren_ = !(localTranslate_ == Vec3() && localRotate_ == Quat());
}

void Frame::setLocalRotate(const Quat& q)
{
    localRotate_ = q;
    localMatrix_.setRotate(q);
    movesChildren_ = !(localTranslate_ == Vec3() && localRotate_ == Quat());
}

void Frame::setLocalMatrix(const AffineMatrix4x4& m)
{
    setLocalTranslate(m.getTranslate());
    setLocalRotate(m.getRotate());
}

AffineMatrix4x4 Frame::getMatrix() const
{
    AffineMatrix4x4 m = localMatrix_;
    // Frames that do not move their children (an assembly's, most often) are passed over.
    for (const Frame* f = getParent(); f; f = f->getParent())
        if (f->movesChildren_)
            m = m * f->localMatrix_;
    return m;
}

Quat Frame::getRotate() const
{
    Quat q = localRotate_;
    for (const Frame* f = getParent(); f; f = f->getParent())
        q = q * f->localRotate_;
    return q;
}

void Frame::setMatrix(const AffineMatrix4x4& world)
{
    const Frame* parent = getParent();
    setLocalMatrix(parent ? world * parent->getMatrix().inverse() : world);
}

}  // namespace kyn
