#include "CppNames.h"

#include <algorithm>
#include <iterator>

namespace Quarn::BundleGen {

namespace {

// C++20 keywords and alternative tokens, plus the names generated code writes unqualified at
// namespace scope.
constexpr std::string_view kUnusableNames[] = {
    "alignas", "alignof", "and", "and_eq", "asm", "auto", "bitand", "bitor", "bool", "break", "case", "catch",
    "char", "char8_t", "char16_t", "char32_t", "class", "compl", "concept", "const", "consteval", "constexpr",
    "constinit", "const_cast", "continue", "co_await", "co_return", "co_yield", "decltype", "default", "delete",
    "do", "double", "dynamic_cast", "else", "enum", "explicit", "export", "extern", "false", "float", "for",
    "friend", "goto", "if", "inline", "int", "long", "mutable", "namespace", "new", "noexcept", "not", "not_eq",
    "nullptr", "operator", "or", "or_eq", "private", "protected", "public", "register", "reinterpret_cast",
    "requires", "return", "short", "signed", "sizeof", "static", "static_assert", "static_cast", "struct",
    "switch", "template", "this", "thread_local", "throw", "true", "try", "typedef", "typeid", "typename",
    "union", "unsigned", "using", "virtual", "void", "volatile", "wchar_t", "while", "xor", "xor_eq",
    "Quarn", "std",
};

// Operations of Quarn::Core::Object and of the generated classes, and the type-name list the
// generated constructor fills; a member accessor or native of the same name would hide or clash
// with them.
constexpr std::string_view kReservedMemberNames[] = {
    "onInit", "setDynamic", "extractObjectFieldsTo", "extractEntriesTo", "getDynamic", "callDynamic",
    "triggerOnInit", "getTypeList", "getName", "setName", "getType", "getOwner", "isDefault",
    "appendToAnnotations", "getAnnotations", "findAnnotations", "get", "getObject", "getNumber", "getString",
    "getBool", "getValues", "getEntries", "toJson", "writeMembersAsJson", "writeValueAsJson",
    "triggerMemberOnInit", "memberRows", "typeList",
};

bool contains(const std::string_view* begin, const std::string_view* end, std::string_view text) {
    return std::find(begin, end, text) != end;
}

bool isIdentifierStart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool isIdentifierPart(char c) {
    return isIdentifierStart(c) || (c >= '0' && c <= '9');
}

}  // namespace

bool isUsableCppName(std::string_view text) {
    if (text.empty() || !isIdentifierStart(text.front()) ||
        !std::all_of(text.begin(), text.end(), isIdentifierPart)) {
        return false;
    }
    // Names with a double underscore, or an underscore and a capital first, belong to the
    // implementation.
    if (text.find("__") != std::string_view::npos || (text.size() > 1 && text[0] == '_' && text[1] >= 'A' &&
                                                      text[1] <= 'Z')) {
        return false;
    }
    return !contains(std::begin(kUnusableNames), std::end(kUnusableNames), text);
}

bool isReservedMemberName(std::string_view text) {
    return contains(std::begin(kReservedMemberNames), std::end(kReservedMemberNames), text);
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string joined;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            joined += separator;
        }
        joined += parts[i];
    }
    return joined;
}

std::string quoted(std::string_view text) {
    std::string literal = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            literal += '\\';
        }
        literal += c;
    }
    return literal + "\"";
}

}  // namespace Quarn::BundleGen
