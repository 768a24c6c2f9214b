#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quarn/lang/Error.h"

namespace Quarn {

// The one candidate close to `name`: the fewest single-byte edits (insert, delete, replace, or
// swap of two neighbours) away, at most one edit (two for names of twelve bytes or more; no
// suggestion for names shorter than three), and no other candidate as close. Empty when there is
// none, or when `name` is a candidate.
std::string closeName(std::string_view name, const std::vector<std::string>& candidates);

// The close name that a name error carries: the formatter adds ` (did you mean "NAME"?)` to the
// message.
class WithSuggestion {
public:
    explicit WithSuggestion(std::string suggestion) : suggestion_(std::move(suggestion)) {}
    virtual ~WithSuggestion() = default;
    const std::string& getSuggestion() const { return suggestion_; }

private:
    std::string suggestion_;
};

// 20002 for a member name that is not declared where a close one is.
class VariableNotFoundWithSuggestion : public VariableNotFound, public WithSuggestion {
public:
    VariableNotFoundWithSuggestion(unsigned long line, unsigned long column, const std::string& sourceId,
                                   const std::string& name, std::string suggestion)
        : VariableNotFound(line, column, sourceId, name), WithSuggestion(std::move(suggestion)) {}
};

// 20001 for a type name that names no model where a close one does; placed as TypeNotFound places.
class TypeNotFoundWithSuggestion : public TypeNotFound, public WithSuggestion {
public:
    TypeNotFoundWithSuggestion(const TypeNotFound& plain, std::string suggestion)
        : TypeNotFound(plain), WithSuggestion(std::move(suggestion)) {}
};

}  // namespace Quarn
