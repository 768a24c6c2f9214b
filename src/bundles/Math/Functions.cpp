// The natives of Math.Functions. Their bodies are still to be written: each throws when called.
#include "bundles/Math/Functions.h"
#include "bundles/Math/NotImplementedYet.h"

namespace Quarn::Math {

double Functions::sin(double) {
    notImplementedYet("Math.Functions.sin");
}

double Functions::cos(double) {
    notImplementedYet("Math.Functions.cos");
}

double Functions::tan(double) {
    notImplementedYet("Math.Functions.tan");
}

double Functions::arcsin(double) {
    notImplementedYet("Math.Functions.arcsin");
}

double Functions::arccos(double) {
    notImplementedYet("Math.Functions.arccos");
}

double Functions::arctan(double) {
    notImplementedYet("Math.Functions.arctan");
}

double Functions::arctan2(double, double) {
    notImplementedYet("Math.Functions.arctan2");
}

double Functions::sqrt(double) {
    notImplementedYet("Math.Functions.sqrt");
}

double Functions::pow(double, double) {
    notImplementedYet("Math.Functions.pow");
}

double Functions::mean(std::vector<double>) {
    notImplementedYet("Math.Functions.mean");
}

double Functions::median(std::vector<double>) {
    notImplementedYet("Math.Functions.median");
}

double Functions::harmonicMean(std::vector<double>) {
    notImplementedYet("Math.Functions.harmonicMean");
}

double Functions::min(std::vector<double>) {
    notImplementedYet("Math.Functions.min");
}

double Functions::max(std::vector<double>) {
    notImplementedYet("Math.Functions.max");
}

double Functions::sum(std::vector<double>) {
    notImplementedYet("Math.Functions.sum");
}

bool Functions::equals_approx(double, double) {
    notImplementedYet("Math.Functions.equals_approx");
}

double Functions::inf() {
    notImplementedYet("Math.Functions.inf");
}

double Functions::neg_inf() {
    notImplementedYet("Math.Functions.neg_inf");
}

}  // namespace Quarn::Math
