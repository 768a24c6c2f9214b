#pragma once

// The codes of the errors the simulation mapping reports. They travel as the code of an ordinary
// Quarn::Error (codes 5, 15, 16, 17 and 20 as a Quarn::StringParameterError carrying a path, a connector
// name, a terrain's sizes or a member), far below the language's own codes, and KynQuarnErrorFormatter renders them.
enum KYNQuarnError : unsigned long {
#define KYN_QUARN_ERROR(Name, Code, Text, WithParameter, Warning) Name = Code,
#include "quarnkyn/KYNQuarnError.def"
};
