#pragma once

// The pile of unit cubes that the physics layer's, bare Bullet's and the mapped model's step
// benchmarks all step: columns on a square grid 1.5 m apart, as many boxes high as the pile
// needs, 1 cm between the boxes of a column, the lowest resting on the ground (z = 0).

#include <vector>

#include "kyn/kyn.h"

namespace BoxPile {

constexpr double timeStep = 1.0 / 60;
constexpr int sweeps = 30;
constexpr double half = 0.5;

// Box centres.
inline std::vector<kyn::Vec3> pile(int boxes)
{
    int height = boxes >= 1000 ? 10 : 4;
    int columns = boxes / height;
    int side = 1;
    while (side * side < columns)
        ++side;
    std::vector<kyn::Vec3> centres;
    for (int i = 0; i < boxes; ++i) {
        int column = i / height, level = i % height;
        centres.emplace_back((column % side) * 1.5, (column / side) * 1.5, half + level * (2 * half + 0.01));
    }
    return centres;
}

}  // namespace BoxPile
