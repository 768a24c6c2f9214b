// The native of Math.Line, a segment between two points.
#include "bundles/Math/Line.h"

#include <utility>

#include "bundles/Math/MathValues.h"
#include "bundles/Math/Vec3.h"

namespace Quarn::Math {

// A new line holding the given points themselves, shared with the caller, not copies. Both
// points must be present: an empty one throws rather than making a line without that point.
std::shared_ptr<Line> Line::fromPoints(std::shared_ptr<Vec3> start, std::shared_ptr<Vec3> end) {
    need(start, "Math.Line.fromPoints", "argument start");
    need(end, "Math.Line.fromPoints", "argument end");
    auto line = std::make_shared<Line>();
    line->start_ = std::move(start);
    line->end_ = std::move(end);
    return line;
}

}  // namespace Quarn::Math
