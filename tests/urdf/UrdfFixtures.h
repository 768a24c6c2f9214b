#pragma once

#include <filesystem>

namespace Quarn::Testing {

// The URDF files written for these tests, with the golden files of `quarn import` beside them.
inline const std::filesystem::path kUrdfFixtures =
    std::filesystem::path(QUARN_TEST_DATA_DIR) / ".." / "fixtures" / "urdf";

}  // namespace Quarn::Testing
