#pragma once

// The codes of the errors the simulation mapping reports. They travel as the code of an ordinary
// Quarn::Error (codes 5 and 15 as a Quarn::StringParameterError carrying a path or a connector
// name), far below the language's own codes, and KynQuarnErrorFormatter renders them.
enum KYNQuarnError : unsigned long {
#define KYN_QUARN_ERROR(Name, Code, Text, WithParameter, Warning) Name = Code,
#include "quarnkyn/KYNQuarnError.def"
};
