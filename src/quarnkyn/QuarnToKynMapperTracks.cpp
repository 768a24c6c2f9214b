// Tracks: a track system with a fixed-link-count belt becomes a layer track over the bodies of
// its sprockets, idlers and rollers, whose nodes take the link box (varied per node), material and
// mass properties, and the track settings the system's annotations give.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>

#include <spdlog/spdlog.h>

#include "bundles/Math/Vec3.h"
#include "bundles/Physics/Charges/Material.h"
#include "bundles/Physics3D/Bodies/Body.h"
#include "bundles/Physics3D/Charges/Box.h"
#include "bundles/Physics3D/System.h"
#include "bundles/Physics3D/Transform.h"
#include "bundles/Vehicles/Tracks/BoxLinkDescription.h"
#include "bundles/Vehicles/Tracks/BoxLinkVariation.h"
#include "bundles/Vehicles/Tracks/CylindricalIdler.h"
#include "bundles/Vehicles/Tracks/CylindricalRoadWheel.h"
#include "bundles/Vehicles/Tracks/CylindricalRoller.h"
#include "bundles/Vehicles/Tracks/CylindricalSprocket.h"
#include "bundles/Vehicles/Tracks/DiscretePulseVariation.h"
#include "bundles/Vehicles/Tracks/FixedLinkCountBelt.h"
#include "bundles/Vehicles/Tracks/SinusoidalVariation.h"
#include "bundles/Vehicles/Tracks/System.h"
#include "quarn/core/Any.h"
#include "quarn/lang/Annotation.h"
#include "quarnkyn/QuarnToKynMapper.h"

namespace QuarnKyn {
namespace {

using namespace Quarn::Vehicles::Tracks;

// How the height or the width of the links changes along the belt.
struct Variation {
    // The kind guards the numbers: pulsed and waved read only those of their own kind, so a
    // default Variation returns sizes unchanged and never divides by a period of 0 or takes a
    // remainder by 0.
    enum Kind { None, Sine, Pulse } kind = None;
    double amplitude = 0;
    double period = 0;         // of a sine, along the belt (m)
    std::uint64_t every = 0;   // of a pulse, in nodes

    // The size of node i (counting from 0) whose centre lies s along the belt, from the base size.
    double pulsed(double base, std::uint64_t i) const { return kind == Pulse && i % every == 0 ? base + amplitude : base; }
    // The argument is pi * s / period, so the sine changes sign after each period. With size 0.1,
    // amplitude 0.02 and period 2, s = 1 gives 0.12, s = 2 gives 0.1 and s = 3 gives 0.08.
    double waved(double size, double s) const {
        return kind == Sine ? size + amplitude * std::sin(std::numbers::pi * s / period) : size;
    }
};

// A sine of period 0 or a pulse every 0 (or fewer) nodes is no variation, nor is one whose
// numbers are not finite: each would give links of undefined size.
Variation variationOf(const std::shared_ptr<CyclicVariation>& model, const char* what, const std::string& owner) {
    // Starts as None, which is what the refusals below return.
    Variation variation;
    if (const auto sine = std::dynamic_pointer_cast<SinusoidalVariation>(model)) {
        const double period = sine->period(), amplitude = sine->additional_amplitude();
        // Only zero and non-finite periods are refused; a negative one passes and merely flips the
        // sign of the wave.
        if (period == 0 || !std::isfinite(period) || !std::isfinite(amplitude)) {
            SPDLOG_WARN("The {} variation of {} has period {} and amplitude {}: the links do not vary", what, owner,
                        period, amplitude);
            return variation;
        }
        variation = {Variation::Sine, amplitude, period, 0};
    } else if (const auto pulse = std::dynamic_pointer_cast<DiscretePulseVariation>(model)) {
        const std::int64_t every = pulse->discrete_period();
        const double amplitude = pulse->additional_amplitude();
        // Tested while the number is still signed: 0 would make the remainder in pulsed undefined,
        // and -1 would turn into 2^64 - 1 in the conversion below.
        if (every <= 0 || !std::isfinite(amplitude)) {
            SPDLOG_WARN("The {} variation of {} pulses every {} links by {}: the links do not vary", what, owner, every,
                        amplitude);
            return variation;
        }
        // With every = 3 the pulse falls on nodes 0, 3, 6 and so on, so the first node always has
        // it.
        variation = {Variation::Pulse, amplitude, 0, static_cast<std::uint64_t>(every)};
    }
    // A null model, or a variation of some other type, arrives here as None without a warning.
    return variation;
}

// The SDK wheel model of a road wheel's kind, and the kind's name in messages; none for a plain
// cylindrical road wheel.
struct WheelKind {
    int model;
    const char* name;
};

// Tests the dynamic type, so a class derived from one of the three counts as that kind. The caller
// skips a wheel without a kind and logs nothing for it.
std::optional<WheelKind> wheelKindOf(const CylindricalRoadWheel& wheel) {
    if (dynamic_cast<const CylindricalSprocket*>(&wheel)) {
        return WheelKind{kynVehicle::TrackWheel::SPROCKET, "Cylindrical Sprocket"};
    }
    if (dynamic_cast<const CylindricalIdler*>(&wheel)) {
        return WheelKind{kynVehicle::TrackWheel::IDLER, "Cylindrical Idler"};
    }
    if (dynamic_cast<const CylindricalRoller*>(&wheel)) {
        return WheelKind{kynVehicle::TrackWheel::ROLLER, "Cylindrical Roller"};
    }
    return std::nullopt;
}

// The annotation values that count (see mapTrackAnnotations): the first annotation when it is a
// number, the first that is a number, the first that is true or false.
std::optional<double> numberOf(const Quarn::Annotation& annotation) {
    if (!annotation.isNumber()) {
        return std::nullopt;
    }
    try {
        return annotation.asReal();
    } catch (const std::exception&) {
        return std::nullopt;  // a constant too large for a double
    }
}

std::optional<double> firstIfNumber(const Quarn::Core::Object& object, const char* identifier) {
    const auto annotations = object.findAnnotations(identifier);
    // The emptiness test comes first because front() of an empty list is undefined.
    return annotations.empty() ? std::nullopt : numberOf(*annotations.front());
}

// Goes on past values that are not numbers: for a text followed by 5 it gives 5, where
// firstIfNumber gives none.
std::optional<double> firstNumber(const Quarn::Core::Object& object, const char* identifier) {
    for (const auto& annotation : object.findAnnotations(identifier)) {
        if (const auto number = numberOf(*annotation)) {
            return number;
        }
    }
    return std::nullopt;
}

// No value is distinct from false: it leaves the layer's setting as it is, while a written false
// is applied.
std::optional<bool> firstFlag(const Quarn::Core::Object& object, const char* identifier) {
    for (const auto& annotation : object.findAnnotations(identifier)) {
        if (annotation->isTrue() || annotation->isFalse()) {
            return annotation->isTrue();
        }
    }
    return std::nullopt;
}

// A node count from a number: truncated toward zero, and none (with a warning, the layer's
// default stays) when negative, not finite or above `largest`.
std::optional<std::uint64_t> countOf(std::optional<double> number, double largest, const char* identifier,
                                     const std::string& owner) {
    // An absent annotation is the normal case and passes without a warning.
    if (!number) {
        return std::nullopt;
    }
    // Truncation comes before the range test, so 2.9 counts as 2 and -0.5 as 0, while -1 is
    // refused.
    const double count = std::trunc(*number);
    // Written as a negated conjunction so that NaN, which fails every comparison, is refused too.
    // The test must precede the cast, since converting a double outside the integer's range is
    // undefined.
    if (!(count >= 0 && count <= largest)) {
        SPDLOG_WARN("{} of {} is {}: not a count of nodes, the default stays", identifier, owner, *number);
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(count);
}

}  // namespace

// Combines the system's transform with the body's present local transform, so it must run once per
// body and system: a second call would apply the transform again. Wheels and suction cups pass
// themselves as the system.
void QuarnToKynMapper::placeBodyBySystem(kyn::RigidBody& body, const std::shared_ptr<Quarn::Physics3D::System>& system) {
    // A system's assembly places what it holds by the system's transform already: applying the
    // transform once more would move the body twice as far.
    if (const auto* assembly = assemblies.find(system)) {
        // Climbs through all ancestors, so an assembly several levels above the body is found as
        // well. If the system has an assembly but the body does not hang below it, the transform
        // is still applied.
        for (const kyn::Frame* frame = body.getFrame()->getParent(); frame != nullptr; frame = frame->getParent()) {
            if (frame == (*assembly)->getFrame()) {
                return;
            }
        }
    }
    const auto transform = system->local_transform();
    if (!transform) {
        SPDLOG_ERROR("System {} has no local_transform: body {} stays where it is", system->getName(),
                     body.getName().str());
        return;
    }
    body.setLocalTransform(mapTransform(*transform) * body.getLocalTransform());
}

// Checks the belt's numbers, then makes the track, adds the wheels, initializes the nodes and
// applies the annotations. Null means no track: a belt of another kind without a message, refused
// numbers with an error. The wheels' bodies must be mapped beforehand, or those wheels are left
// out.
kyn::ref_ptr<kynVehicle::Track> QuarnToKynMapper::mapTrackSystem(const std::shared_ptr<System>& system) {
    const auto belt = std::dynamic_pointer_cast<FixedLinkCountBelt>(system->belt());
    if (!belt) {
        return nullptr;
    }
    const auto description = belt->link_description();
    const auto boxLink = std::dynamic_pointer_cast<BoxLinkDescription>(description);
    // A link description that is not a box still gives a track, with links 0.1 wide and high.
    const double width = boxLink ? boxLink->width() : 0.1;
    const double height = boxLink ? boxLink->height() : 0.1;
    const double tension = system->initial_distance_tension();
    const std::int64_t links = belt->link_count();
    // The sign is tested first, so the cast only ever sees positive counts.
    if (links <= 0 || static_cast<std::uint64_t>(links) > kynVehicle::Track::MaxNodes) {
        SPDLOG_ERROR("Track system {} has a belt of {} links (1 to {} can be made): no track", system->getName(), links,
                     kynVehicle::Track::MaxNodes);
        return nullptr;
    }
    // The negated form also refuses NaN sizes. The tension needs only to be finite, so zero and
    // negative values pass.
    if (!(width > 0 && std::isfinite(width) && height > 0 && std::isfinite(height) && std::isfinite(tension))) {
        SPDLOG_ERROR("Track system {} has links {} wide and {} high, tensioned by {}: no track", system->getName(),
                     width, height, tension);
        return nullptr;
    }

    kyn::ref_ptr<kynVehicle::Track> track =
        new kynVehicle::Track(static_cast<std::uint64_t>(links), width, height, tension);
    track->setName(kyn::Name(system->getName() + "_track"));
    if (const auto transform = system->local_transform()) {
        mapLocalTransform(*track->getFrame(), *transform);
    } else {
        SPDLOG_ERROR("Track system {} has no local_transform: its track is placed at its owner's origin",
                     system->getName());
    }

    for (const auto& wheel : system->road_wheels()) {
        if (!wheel) {
            continue;
        }
        const auto cylindrical = std::dynamic_pointer_cast<CylindricalRoadWheel>(wheel);
        // An unsupported wheel costs only itself; the loop goes on and the track gets the
        // remaining ones.
        if (!cylindrical) {
            SPDLOG_ERROR("Road wheel {} not inheriting from CylindricalRoadWheel, not supported.", wheel->getName());
            continue;
        }
        const auto kind = wheelKindOf(*cylindrical);
        if (!kind) {
            continue;
        }
        // The wheel's axle, Y of its frame on the body, along the model's centre axis.
        kyn::Quat turn;
        // The shortest turn from Y to the model's axis: an axis along Y leaves the frame unturned,
        // one along X gives a quarter turn about Z. Only a rotation is set, so the wheel is
        // centred on the body's origin.
        turn.setRotate(kyn::Vec3::Y_AXIS(), mapVec3(wheel->local_center_axis(), 1.0));
        kyn::AffineMatrix4x4 wheelFrame;
        wheelFrame.setRotate(turn);
        const auto body = cylindrical->body();
        const auto* kynBody = body ? rigidBodies.find(body) : nullptr;
        if (kynBody == nullptr) {
            SPDLOG_ERROR("Could not find mapped body of {}: {}", kind->name, body ? body->getName() : wheel->getName());
            continue;
        }
        // Done before the wheel is added and before the nodes are initialized, so that both steps
        // find the body where the wheel's transform puts it.
        placeBodyBySystem(**kynBody, wheel);
        track->add(new kynVehicle::TrackWheel(kind->model, cylindrical->radius(), kynBody->get(), wheelFrame));
    }

    // Only box links initialize the nodes here; for other descriptions the track goes straight to
    // its annotations.
    if (boxLink) {
        const auto variation = boxLink->variation();
        const Variation heightVariation =
            variationOf(variation ? variation->height_variation() : nullptr, "height", boxLink->getName());
        const Variation widthVariation =
            variationOf(variation ? variation->width_variation() : nullptr, "width", boxLink->getName());
        const auto box = boxLink->contact_geometry();
        // Without a box the nodes are still visited below, and can still get their mass
        // properties.
        if (!box) {
            SPDLOG_ERROR("Link description {} has no box contact geometry: the links get no geometry",
                         boxLink->getName());
        } else {
            // The link's material, made here when no geometry of the passes had it.
            findAndMapMaterialInGeometry(box);
            // A box without a material leaves the track's material untouched.
            if (const auto material = box->material()) {
                track->setMaterial(findMappedMaterial(material).get());
            }
        }
        const auto inertia = boxLink->inertia();
        const auto cmTransform = boxLink->local_cm_transform();
        // The two are used together or not at all: with either one absent, the other is ignored
        // for every node.
        if (!inertia || !cmTransform) {
            SPDLOG_ERROR("Link description {} has no inertia or local_cm_transform: the links' mass properties are "
                         "left to the layer",
                         boxLink->getName());
        }
        const auto boxTransform = box ? box->local_transform() : nullptr;
        // Lives outside the callback, which captures it by reference, and so counts the nodes in
        // the order initialize visits them.
        std::uint64_t i = 0;
        // A mass-property error of the links is reported for the first node only.
        bool reportMassErrors = true;
        // The callback captures this method's locals by reference, so it must not be kept or
        // called after the method returns.
        track->initialize([&](const kynVehicle::TrackNode& node) {
            const double length = node.getLength();
            // The centre of node i, taking each node before it to be as long as this one: with
            // length 0.2, node 0 lies at 0.1 and node 3 at 0.7.
            const double s = (static_cast<double>(i) + 0.5) * length;
            // A variation has one kind, so one of the two nested calls returns its input unchanged
            // and the other does the work. A height of 0.1 with a pulse of 0.02 every 3 nodes
            // gives 0.12 at nodes 0 and 3, and 0.1 between them.
            const double h = heightVariation.waved(heightVariation.pulsed(height, i), s);
            const double w = widthVariation.waved(widthVariation.pulsed(width, i), s);
            if (box) {
                // The model box is the template of every link: rewritten for each node.
                box->setDynamic("size", Quarn::Core::Any(std::shared_ptr<Quarn::Core::Object>(
                                            Quarn::Math::Vec3::fromXYZ(h, w, length))));
                if (boxTransform) {
                    // Shifts the box by half the added height so that its +x face stays put: for
                    // height 0.1 and h 0.12, x is -0.01 and the box spans -0.07 to 0.05. In z it
                    // is moved by half the node's length. This replaces whatever position the
                    // model's box had.
                    boxTransform->setDynamic("position",
                                             Quarn::Core::Any(std::shared_ptr<Quarn::Core::Object>(Quarn::Math::Vec3::fromXYZ(
                                                 -(h - height) / 2, 0, node.getHalfExtents().z()))));
                }
                // Must follow the rewriting above, since mapBox reads the size and position just
                // set. After the last node the model's box keeps that node's values.
                node.getRigidBody()->add(mapBox(*box), false);
            }
            if (inertia && cmTransform) {
                const kyn::ref_ptr<kyn::RigidBody> nodeBody = node.getRigidBody();
                if (reportMassErrors) {
                    // The flag drops at the first call that returns false, and the nodes after it
                    // take the quiet branch.
                    reportMassErrors = mapMassProperties(nodeBody, *inertia, *cmTransform);
                } else {
                    // Swaps in a throwaway reporter for one call, so the node still gets its mass
                    // properties but repeated errors are not collected. The real reporter must be
                    // put back, as the rest of the mapping reports to it.
                    const auto reporter = errorReporter;
                    errorReporter = std::make_shared<Quarn::ErrorReporter>();
                    mapMassProperties(nodeBody, *inertia, *cmTransform);
                    errorReporter = reporter;
                }
            }
            // Advances for every node, with or without a box, so that pulses and positions along
            // the belt stay in step.
            ++i;
        });
    }
    mapTrackAnnotations(system, track.get());
    return track;
}

// Sets only what an annotation usably gives; everything else keeps the layer's default. Values are
// read by three rules, which differ when an identifier is annotated more than once: firstIfNumber,
// firstNumber and firstFlag.
void QuarnToKynMapper::mapTrackAnnotations(const std::shared_ptr<System>& system, kynVehicle::Track* track) {
    const Quarn::Core::Object& model = *system;
    const std::string& name = system->getName();
    kynVehicle::TrackProperties& properties = *track->getProperties();
    kynVehicle::TrackInternalMergeProperties& merge = *track->getInternalMergeProperties();
    auto apply = [](const auto& value, auto set) {
        // Asks whether the optional holds a value, not what the value is, so a written false or 0
        // is still set.
        if (value) {
            set(*value);
        }
    };
    using P = kynVehicle::TrackProperties;

    apply(firstIfNumber(model, "kyn_track_node_wheel_overlap"),
          [&](double v) { properties.setTransformNodesToWheelsOverlap(v); });
    apply(firstFlag(model, "kyn_track_on_initialize_merge_nodes_to_wheels"),
          [&](bool v) { properties.setEnableOnInitializeMergeNodesToWheels(v); });
    apply(firstFlag(model, "kyn_track_on_initialize_transform_nodes_to_wheels"),
          [&](bool v) { properties.setEnableOnInitializeTransformNodesToWheels(v); });
    const char* lowerKey = "kyn_track_hinge_range_lower";
    const char* upperKey = "kyn_track_hinge_range_upper";
    // The presence of either annotation switches the range on, even if its value is not a number.
    // A side without a number is unbounded: a lower value of -0.5 alone gives -0.5 to infinity.
    if (!model.findAnnotations(lowerKey).empty() || !model.findAnnotations(upperKey).empty()) {
        properties.setEnableHingeRange(true);
        properties.setHingeRangeRange(firstIfNumber(model, lowerKey).value_or(-kyn::Infinity),
                                      firstIfNumber(model, upperKey).value_or(kyn::Infinity));
    }
    const std::pair<const char*, void (P::*)(double)> numbers[] = {
        {"kyn_track_hinge_compliance", &P::setHingeCompliance},
        {"kyn_track_hinge_relaxation_time", &P::setHingeDamping},
        {"kyn_track_stabilizing_friction_parameter", &P::setStabilizingHingeFrictionParameter},
        {"kyn_track_min_stabilizing_normal_force", &P::setMinStabilizingHingeNormalForce},
        {"kyn_track_node_wheel_merge_threshold", &P::setNodesToWheelsMergeThreshold},
        {"kyn_track_node_wheel_split_threshold", &P::setNodesToWheelsSplitThreshold},
    };
    for (const auto& [identifier, setter] : numbers) {
        // A plain copy for the lambda to capture, since not every compiler accepts capturing a
        // structured binding.
        auto set = setter;
        apply(firstIfNumber(model, identifier), [&](double v) { (properties.*set)(v); });
    }
    const char* averageKey = "kyn_track_num_nodes_in_average_direction";
    // Counts up to 2147483647 pass; 2147483648 is refused with a warning.
    apply(countOf(firstIfNumber(model, averageKey), std::numeric_limits<std::int32_t>::max(), averageKey, name),
          [&](std::uint64_t v) { properties.setNumNodesIncludedInAverageDirection(v); });

    apply(firstFlag(model, "kyn_set_enable_merge"), [&](bool v) { merge.setEnableMerge(v); });
    for (const auto& annotation : model.findAnnotations("kyn_set_contact_reduction")) {
        // The position in this array is the number handed to the layer, MODERATE giving 2, so the
        // order of the names must not change. The first annotation with a known name wins, and
        // others before it are passed over.
        const char* levels[] = {"NONE", "MINIMAL", "MODERATE", "AGGRESSIVE"};
        const auto level = std::find_if(std::begin(levels), std::end(levels),
                                        [&](const char* text) { return annotation->isString(text); });
        if (level != std::end(levels)) {
            merge.setContactReduction(static_cast<int>(level - std::begin(levels)));
            break;
        }
    }
    apply(firstFlag(model, "kyn_set_enable_lock_to_reach_merge_condition"),
          [&](bool v) { merge.setEnableLockToReachMergeCondition(v); });
    // Read with firstNumber, so an earlier annotation that is not a number does not hide a later
    // one that is, unlike the hinge settings above.
    apply(firstNumber(model, "kyn_set_lock_to_reach_merge_condition_compliance"),
          [&](double v) { merge.setLockToReachMergeConditionCompliance(v); });
    apply(firstNumber(model, "kyn_set_lock_to_reach_merge_condition_relaxation_time"),
          [&](double v) { merge.setLockToReachMergeConditionDamping(v); });
    const char* perSegmentKey = "kyn_set_num_nodes_per_merge_segment";
    // The largest double below 2^64: every count up to it fits the layer's unsigned count.
    apply(countOf(firstNumber(model, perSegmentKey), 18446744073709549568.0, perSegmentKey, name),
          [&](std::uint64_t v) { merge.setNumNodesPerMergeSegment(v); });
}

}  // namespace QuarnKyn
