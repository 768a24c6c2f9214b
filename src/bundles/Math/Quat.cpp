// The natives of Math.Quat. Their bodies are still to be written: each throws when called.
#include "bundles/Math/NotImplementedYet.h"
#include "bundles/Math/Quat.h"
#include "bundles/Math/Vec3.h"

namespace Quarn::Math {

std::shared_ptr<Vec3> Quat::rotate(std::shared_ptr<Vec3>) const {
    notImplementedYet("Math.Quat.rotate");
}

std::shared_ptr<Quat> Quat::conj() const {
    notImplementedYet("Math.Quat.conj");
}

std::shared_ptr<Quat> Quat::inverse() const {
    notImplementedYet("Math.Quat.inverse");
}

std::shared_ptr<Quat> Quat::angleAxis(double, std::shared_ptr<Vec3>) {
    notImplementedYet("Math.Quat.angleAxis");
}

std::shared_ptr<Quat> Quat::fromTo(std::shared_ptr<Vec3>, std::shared_ptr<Vec3>) {
    notImplementedYet("Math.Quat.fromTo");
}

std::shared_ptr<Quat> Quat::normal(std::shared_ptr<Quat>) {
    notImplementedYet("Math.Quat.normal");
}

std::shared_ptr<Quat> Quat::fromXYZW(double, double, double, double) {
    notImplementedYet("Math.Quat.fromXYZW");
}

}  // namespace Quarn::Math

using Quarn::Math::notImplementedYet;

std::shared_ptr<Quarn::Math::Quat> operator*(const std::shared_ptr<Quarn::Math::Quat>&, double) {
    notImplementedYet("Math operator* (Quat, double)");
}

std::shared_ptr<Quarn::Math::Quat> operator*(double, const std::shared_ptr<Quarn::Math::Quat>&) {
    notImplementedYet("Math operator* (double, Quat)");
}

std::shared_ptr<Quarn::Math::Quat> operator*(const std::shared_ptr<Quarn::Math::Quat>&, const std::shared_ptr<Quarn::Math::Quat>&) {
    notImplementedYet("Math operator* (Quat, Quat)");
}

std::shared_ptr<Quarn::Math::Quat> operator/(const std::shared_ptr<Quarn::Math::Quat>&, double) {
    notImplementedYet("Math operator/ (Quat, double)");
}

std::shared_ptr<Quarn::Math::Quat> operator/(const std::shared_ptr<Quarn::Math::Quat>&, const std::shared_ptr<Quarn::Math::Quat>&) {
    notImplementedYet("Math operator/ (Quat, Quat)");
}

std::shared_ptr<Quarn::Math::Quat> operator+(const std::shared_ptr<Quarn::Math::Quat>&, const std::shared_ptr<Quarn::Math::Quat>&) {
    notImplementedYet("Math operator+ (Quat, Quat)");
}

std::shared_ptr<Quarn::Math::Quat> operator-(const std::shared_ptr<Quarn::Math::Quat>&, const std::shared_ptr<Quarn::Math::Quat>&) {
    notImplementedYet("Math operator- (Quat, Quat)");
}

std::shared_ptr<Quarn::Math::Quat> operator-(const std::shared_ptr<Quarn::Math::Quat>&) {
    notImplementedYet("Math operator- (Quat)");
}
