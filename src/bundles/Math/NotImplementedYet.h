#pragma once

#include <stdexcept>
#include <string>

namespace Quarn::Math {

// The body of a native that the bundle declares but whose implementation is still to be written:
// a call throws "<native> is not implemented yet", which evaluation reports at the call.
[[noreturn]] inline void notImplementedYet(const char* native) {
    throw std::runtime_error(std::string(native) + " is not implemented yet");
}

}  // namespace Quarn::Math
