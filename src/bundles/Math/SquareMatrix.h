#pragma once

// Row-major element access shared by the square matrix classes: element (r, c) has index
// r * N + c. Every helper returns a new matrix and sums in the order written, so results stay
// bit-for-bit what the explicit formulas give.

#include <array>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "bundles/Math/Plain.h"

namespace Quarn::Math {

// Matrix is the generated class, N its size and Accessors the getter of each element in storage
// order.
template <typename Matrix, std::size_t N, const std::array<double (Matrix::*)() const, N * N>& Accessors>
struct SquareMatrix {
    static constexpr std::size_t size = N;
    using Elements = std::array<double, N * N>;

    static Elements elementsOf(const Matrix& matrix) {
        Elements elements{};
        for (std::size_t i = 0; i < elements.size(); ++i) {
            elements[i] = (matrix.*Accessors[i])();
        }
        return elements;
    }

    static std::shared_ptr<Matrix> fromElements(const Elements& elements) {
        return std::apply(&Matrix::fromRowMajor, elements);
    }

    // The matrix whose element (r, c) is element(r, c) at every position.
    template <typename Element>
    static std::shared_ptr<Matrix> generate(Element element) {
        Elements result{};
        for (std::size_t r = 0; r < N; ++r) {
            for (std::size_t c = 0; c < N; ++c) {
                result[r * N + c] = element(r, c);
            }
        }
        return fromElements(result);
    }

    // Element by element: `a op b` for each pair.
    template <typename Op>
    static std::shared_ptr<Matrix> elementwise(const Matrix& a, const Matrix& b, Op op) {
        const Elements left = elementsOf(a);
        const Elements right = elementsOf(b);
        return generate([&](std::size_t r, std::size_t c) { return op(left[r * N + c], right[r * N + c]); });
    }

    // (A·B)(r, c) = ((A(r,0)·B(0,c) + A(r,1)·B(1,c)) + ...): the left operand gives the rows, so
    // B applies first to a column vector.
    static std::shared_ptr<Matrix> product(const Matrix& a, const Matrix& b) {
        return fromElements(Plain::product<N>(elementsOf(a), elementsOf(b)));
    }

    // Checks that each list holds at least N numbers (longer lists are cut); what names a list
    // ("row", "column") in the error.
    static void requireLength(const std::array<const std::vector<double>*, N>& lists, const char* native,
                              const char* what) {
        for (std::size_t i = 0; i < lists.size(); ++i) {
            if (lists[i]->size() < N) {
                throw std::runtime_error(fmt::format("{}: {} {} has {} element{}, needs {}", native, what, i,
                                                     lists[i]->size(), lists[i]->size() == 1 ? "" : "s", N));
            }
        }
    }
};

}  // namespace Quarn::Math
