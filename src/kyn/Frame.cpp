#include "kyn/Frame.h"

#include <atomic>
#include <cmath>

namespace kyn {

namespace {

std::atomic<std::uint64_t> frameChanges{0};

void changed() { frameChanges.fetch_add(1, std::memory_order_relaxed); }

}  // namespace

// Children of a destroyed frame lose their parent: their world matrices change.
Frame::~Frame() { changed(); }

std::uint64_t Frame::changes() { return frameChanges.load(std::memory_order_relaxed); }

bool Frame::setParent(Frame* parent)
{
    for (const Frame* f = parent; f; f = f->getParent())
        if (f == this)
            return false;
    parent_ = parent;
    changed();
    return true;
}

void Frame::setLocalTranslate(const Vec3& t)
{
    localTranslate_ = t;
    localMatrix_.setTranslate(t);
    changed();
    movesChildren_ = !(localTranslate_ == Vec3() && localRotate_ == Quat());
}

void Frame::setLocalRotate(const Quat& q)
{
    localRotate_ = q;
    localMatrix_.setRotate(q);
    changed();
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
    const Frame* f = getParent();
    // Frames that do not move their children (an assembly's, most often) are passed over.
    while (f && !f->movesChildren_)
        f = f->getParent();
    // A frame that moves nothing itself (a geometry's at its body's origin, most often) takes the
    // first moving parent's matrix as the product with its identity would: that product's terms
    // of the identity's zeros add nothing to its sums, which start at +0 (and so turn a −0 into
    // +0), where the parent's rotation is finite (0·∞ would not be 0).
    if (f && !movesChildren_) {
        const AffineMatrix4x4& b = f->localMatrix_;
        bool finite = true;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                finite = finite && std::isfinite(b(i, j));
        if (finite) {
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 3; ++j)
                    m(i, j) = 0.0 + b(i, j);
            f = f->getParent();
        }
    }
    for (; f; f = f->getParent())
        if (f->movesChildren_)
            m = affineProduct(m, f->localMatrix_);
    return m;
}

Vec3 Frame::getTranslate() const
{
    double t[3] = {localMatrix_(3, 0), localMatrix_(3, 1), localMatrix_(3, 2)};
    for (const Frame* f = getParent(); f; f = f->getParent())
        if (f->movesChildren_) {
            const AffineMatrix4x4& b = f->localMatrix_;
            double r[3];
            for (int j = 0; j < 3; ++j)
                r[j] = 0.0 + t[0] * b(0, j) + t[1] * b(1, j) + t[2] * b(2, j) + b(3, j);
            for (int j = 0; j < 3; ++j)
                t[j] = r[j];
        }
    return {t[0], t[1], t[2]};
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
    bool placed = true;  // whether the parents leave their children where they are (every one the identity)
    for (const Frame* f = parent; f && placed; f = f->getParent())
        placed = !f->movesChildren_;
    if (!parent || !placed) {
        setLocalMatrix(parent ? world * parent->getMatrix().inverse() : world);
        return;
    }
    // The product with the identity and its inverse, whose entries are ones and zeros: each entry
    // is the world's, a −0 made +0 (the product's sums start from +0): the same bits, without the
    // product, while the world's entries are finite.
    AffineMatrix4x4 local;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            local(i, j) = 0.0 + world(i, j);
    setLocalMatrix(local);
}

}  // namespace kyn
