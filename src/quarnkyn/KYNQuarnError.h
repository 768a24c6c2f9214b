#pragma once

// The codes of the errors the simulation mapping reports. They travel as the code of an ordinary
// Quarn::Error (codes 5, 15, 16, 17 and 20 to 30 as a Quarn::StringParameterError carrying a path, a
// connector name, a terrain's sizes or a member), far below the language's own codes, and
// KynQuarnErrorFormatter renders them.
enum KYNQuarnError : unsigned long {
#define KYN_QUARN_ERROR(Name, Code, Text, WithParameter, Warning) Name = Code,
#include "quarnkyn/KYNQuarnError.def"
};

namespace QuarnKyn {

// The texts of one mapper code as KYNQuarnError.def gives them; null when the code is not the
// mapper's or has no such text.
struct KynQuarnErrorTexts {
    const char* text = nullptr;
    const char* withParameter = nullptr;  // "{}" stands for the parameter
    const char* warning = nullptr;        // logged when the code arrives without its parameter
};
KynQuarnErrorTexts kynQuarnErrorTexts(unsigned long code);

}  // namespace QuarnKyn
