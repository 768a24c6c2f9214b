#pragma once

#include "kyn/Frame.h"

namespace kyn_test {

// A new frame placed at t, turned by q: an attachment frame for a joint, which holds it.
inline kyn::Frame* frameAt(const kyn::Vec3& t, const kyn::Quat& q = kyn::Quat())
{
    auto* f = new kyn::Frame;
    f->setLocalTranslate(t);
    f->setLocalRotate(q);
    return f;
}

}  // namespace kyn_test
