#pragma once

// The keywords that model annotations name the layer's enumerations by, one table per
// enumeration read both ways: the load looks a keyword up (exactly so), the export writes the
// keyword of a value. The first row is the layer's default, written for a value no row has.

#include <optional>
#include <span>
#include <string_view>

#include "kyn/kyn.h"

namespace QuarnKyn {

struct Keyword {
    const char* name;
    int value;
};

// `kyn_solve_type` of a joint.
inline constexpr Keyword kSolveTypes[] = {
    {"DIRECT", kyn::Constraint::DIRECT},
    {"DIRECT_AND_ITERATIVE", kyn::Constraint::DIRECT_AND_ITERATIVE},
    {"ITERATIVE", kyn::Constraint::ITERATIVE},
};

// `kyn_friction_solve_type` of a contact material's friction.
inline constexpr Keyword kFrictionSolveTypes[] = {
    {"DIRECT", kyn::FrictionModel::DIRECT},
    {"SPLIT", kyn::FrictionModel::SPLIT},
    {"DIRECT_AND_ITERATIVE", kyn::FrictionModel::DIRECT_AND_ITERATIVE},
    {"ITERATIVE", kyn::FrictionModel::ITERATIVE},
};

// The value the keyword names; none for any other text.
inline std::optional<int> keywordValue(std::span<const Keyword> table, std::string_view name) {
    for (const Keyword& keyword : table) {
        if (name == keyword.name) {
            return keyword.value;
        }
    }
    return std::nullopt;
}

// The keyword of the value; the first row's for a value no row has.
inline const char* keywordName(std::span<const Keyword> table, int value) {
    for (const Keyword& keyword : table) {
        if (keyword.value == value) {
            return keyword.name;
        }
    }
    return table.front().name;
}

}  // namespace QuarnKyn
