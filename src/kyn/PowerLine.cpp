#include "kyn/PowerLine.h"

#include "ListUtil.h"

namespace kynPowerLine {

using kyn::detail::addOnce;

bool PowerLine::add(Unit* unit) { return addOnce(units_, unit); }
bool PowerLine::add(SubGraph* subGraph) { return addOnce(subGraphs_, subGraph); }

Unit* PowerLine::getUnit(const kyn::Name& name) const
{
    if (name.empty())
        return nullptr;
    for (const auto& u : units_)
        if (u->getName() == name)
            return u.get();
    return nullptr;
}

}  // namespace kynPowerLine
