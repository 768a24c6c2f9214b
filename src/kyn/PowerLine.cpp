#include "kyn/PowerLine.h"

#include "ListUtil.h"

namespace kynPowerLine {

using kyn::detail::addOnce;

bool PowerLine::add(Unit* unit) { return addOnce(units_, unit); }
bool PowerLine::add(SubGraph* subGraph) { return addOnce(subGraphs_, subGraph); }

Unit* PowerLine::getUnit(const kyn::Name& name) const { return kyn::detail::findByName(units_, name); }

}  // namespace kynPowerLine
