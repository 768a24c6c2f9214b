#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "quarn/lang/Error.h"

namespace Quarn {

// The one candidate close to `name`: the fewest single-byte edits (insert, delete, replace, or
// swap of two neighbours) away, at most one edit (two for names of twelve bytes or more; no
// suggestion for names shorter than three), and no other candidate as close. Empty when there is
// none, or when `name` is a candidate.
std::string closeName(std::string_view name, const std::vector<std::string>& candidates);

// 20002 for a member name that is not declared where a close one is: the formatter adds
// ` (did you mean "NAME"?)` to the message.
class VariableNotFoundWithSuggestion : public VariableNotFound {
public:
    VariableNotFoundWithSuggestion(unsigned long line, unsigned long column, const std::string& sourceId,
                                   const std::string& name, std::string suggestion)
        : VariableNotFound(line, column, sourceId, name), suggestion_(std::move(suggestion)) {}

    const std::string& getSuggestion() const { return suggestion_; }

private:
    std::string suggestion_;
};

}  // namespace Quarn
