// The natives of Math.Line. Their bodies are still to be written: each throws when called.
#include "bundles/Math/Line.h"
#include "bundles/Math/NotImplementedYet.h"
#include "bundles/Math/Vec3.h"

namespace Quarn::Math {

std::shared_ptr<Line> Line::fromPoints(std::shared_ptr<Vec3>, std::shared_ptr<Vec3>) {
    notImplementedYet("Math.Line.fromPoints");
}

}  // namespace Quarn::Math
