#pragma once

#include <memory>
#include <stdexcept>
#include <string>

namespace Quarn::Math {

// The object behind a pointer that an operation reads (an argument, an operand or an object
// member). An empty pointer throws std::runtime_error "<operation>: <what> is missing", for
// example "Math.Quat.rotate: argument v is missing", which evaluation reports at the call
// instead of the operation dereferencing null.
template <typename T>
const T& need(const std::shared_ptr<T>& pointer, const char* operation, const char* what) {
    if (!pointer) {
        throw std::runtime_error(std::string(operation) + ": " + what + " is missing");
    }
    return *pointer;
}

}  // namespace Quarn::Math
