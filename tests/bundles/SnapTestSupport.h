#pragma once

// Small evaluated trees for the snap solver's tests. A scene is a plain model holding the system
// under test as its member `top`: the system then has an owner, so its initialisation runs no
// solver, and the test drives the solver's steps itself on an untouched tree.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bundles/Math/AffineTransform.h"
#include "bundles/Math/Plain.h"
#include "bundles/Math/PlainObjects.h"
#include "bundles/Math/Quat.h"
#include "bundles/Math/Vec3.h"
#include "bundles/Physics3D/Bodies/Body.h"
#include "bundles/Physics3D/Bodies/Kinematics.h"
#include "bundles/Physics3D/Charges/MateConnector.h"
#include "bundles/Physics3D/Interactions/LinearRange.h"
#include "bundles/Physics3D/Interactions/Mate.h"
#include "bundles/Physics3D/Interactions/RotationalRange.h"
#include "bundles/Physics3D/Snap/SnapSteps.h"
#include "bundles/Physics3D/System.h"
#include "bundles/Physics3D/Transform.h"
#include "bundles/StandardBundles.h"
#include "quarn/core/QuarnContext.h"
#include "quarn/core/QuarnCoreApi.h"
#include "quarn/lang/Error.h"
#include "quarn/lang/ErrorFormatter.h"

namespace Quarn::Testing::SnapScenes {

inline const std::filesystem::path& bundlesDir() {
    static const auto dir = std::filesystem::path(QUARN_TEST_DATA_DIR) / ".." / ".." / "bundles";
    return dir;
}

// One evaluated scene with the standard bundles; every load error fails the test.
class Scene {
public:
    explicit Scene(const std::string& text) : context_{std::vector<std::string>{bundlesDir().string()}} {
        Bundles::registerStandardBundles(context_.evaluatorContext().get());
        root_ = Core::Api::loadModelFromString(text, std::nullopt, context_);
        ErrorFormatter formatter;
        for (const auto& error : context_.getErrors()) {
            ADD_FAILURE() << formatter.format(*error);
        }
    }

    // The object at a dotted path below the scene, cast to T; fails the test when missing.
    template <typename T = Core::Object>
    std::shared_ptr<T> get(const std::string& path) const {
        auto object = root_ ? std::dynamic_pointer_cast<T>(root_->getObject(path)) : nullptr;
        EXPECT_NE(object, nullptr) << path;
        return object;
    }

    std::shared_ptr<Physics3D::System> top() const { return get<Physics3D::System>("top"); }
    // The evaluated root: a root system has run the solver on itself.
    const std::shared_ptr<Core::Object>& root() const { return root_; }
    bool hasErrors() const { return context_.hasErrors(); }
    std::shared_ptr<Physics3D::Charges::MateConnector> connector(const std::string& path) const {
        return get<Physics3D::Charges::MateConnector>(path);
    }

private:
    Core::Api::QuarnContext context_;
    std::shared_ptr<Core::Object> root_;
};

// A solver on the scene's `top` with collection done and the frames linked, every collected
// mate given its common ancestor, as a run has them before it starts solving.
class Collected {
public:
    explicit Collected(const std::string& text) : scene(text) {
        system = scene.top();
        snap.collectRanges(system.get(), rotationalRanges, linearRanges);
        snap.collectMatesAndFrames(system.get(), kinematicallyControlled, rotationalRanges, linearRanges);
        snap.linkFrames();
        snap.m_system = system.get();
        snap.m_rootFrame = snap.m_frames.find(system.get());
        for (auto& [mate, record] : snap.m_mates) {
            auto [first, second] = Physics3D::Snap::Snap::connectorsOf(*record->m_mate);
            record->m_commonAncestor = Physics3D::Snap::findCommonAncestor(snap.connectorFrame(first, false),
                                                                           snap.connectorFrame(second, false));
        }
    }

    std::shared_ptr<Physics3D::Snap::SnapFrame> frame(const std::string& path) const {
        return snap.m_frames.find(scene.get(path).get());
    }
    std::shared_ptr<Physics3D::Snap::SnapMate> mate(const std::string& path) const {
        return snap.m_mates.find(scene.get<Physics3D::Interactions::Mate>(path).get());
    }

    Scene scene;
    std::shared_ptr<Physics3D::System> system;
    Physics3D::Snap::Snap snap;
    std::vector<Physics3D::Interactions::RotationalRange*> rotationalRanges;
    std::vector<Physics3D::Interactions::LinearRange*> linearRanges;
    std::vector<Core::Object*> kinematicallyControlled;
};

// The model transform that a System's or a Body's frame stands for.
inline std::shared_ptr<Physics3D::Transform> transformOf(const Core::Object& object) {
    if (auto system = dynamic_cast<const Physics3D::System*>(&object)) {
        return system->local_transform();
    }
    if (auto body = dynamic_cast<const Physics3D::Bodies::Body*>(&object)) {
        return body->kinematics() ? body->kinematics()->local_transform() : nullptr;
    }
    return nullptr;
}

// The components of a vector, for comparing with a list; an empty pointer gives an empty list.
inline std::vector<double> xyz(const std::shared_ptr<Math::Vec3>& v) {
    return v ? std::vector<double>{v->x(), v->y(), v->z()} : std::vector<double>{};
}

// Maps the same probe points through both transforms and fails when any pair lies further apart
// than `tolerance`.
inline void expectSameTransform(const std::shared_ptr<Math::AffineTransform>& actual,
                                const std::shared_ptr<Math::AffineTransform>& expected, double tolerance = 1e-12) {
    ASSERT_NE(actual, nullptr);
    for (const auto& probe : {Math::Vec3::fromXYZ(0, 0, 0), Math::Vec3::fromXYZ(1, 0, 0),
                              Math::Vec3::fromXYZ(0, 1, 0), Math::Vec3::fromXYZ(0, 0, 1)}) {
        auto a = actual->transformVec3Point(probe);
        auto e = expected->transformVec3Point(probe);
        EXPECT_NEAR(a->x(), e->x(), tolerance);
        EXPECT_NEAR(a->y(), e->y(), tolerance);
        EXPECT_NEAR(a->z(), e->z(), tolerance);
    }
}

// The same for a transform the solver computed as a value.
inline void expectSameTransform(const Math::Plain::Affine& actual,
                                const std::shared_ptr<Math::AffineTransform>& expected, double tolerance = 1e-12) {
    expectSameTransform(Math::AffineTransform::from(Math::Plain::objectOf(actual.position),
                                                    Math::Plain::objectOf(actual.rotation)),
                        expected, tolerance);
}

inline void expectSameTransform(const Math::Plain::Affine& actual, const Math::Plain::Affine& expected,
                                double tolerance = 1e-12) {
    expectSameTransform(actual,
                        Math::AffineTransform::from(Math::Plain::objectOf(expected.position),
                                                    Math::Plain::objectOf(expected.rotation)),
                        tolerance);
}

// Where the connector's origin lies in the coordinates around the top of its tree: its position
// carried through the transforms of every Body and System that holds it.
inline std::shared_ptr<Math::Vec3> worldPoint(const Physics3D::Charges::MateConnector& connector) {
    auto point = connector.position();
    for (auto holder = connector.getOwner(); holder && point; holder = holder->getOwner()) {
        if (auto transform = transformOf(*holder)) {
            point = Math::AffineTransform::from(transform->position(), transform->rotation())->transformVec3Point(point);
        }
    }
    return point;
}

// The distance between the origins of two connectors around the top of their tree.
inline double gap(const Physics3D::Charges::MateConnector& a, const Physics3D::Charges::MateConnector& b) {
    return (worldPoint(a) - worldPoint(b))->length();
}

}  // namespace Quarn::Testing::SnapScenes
