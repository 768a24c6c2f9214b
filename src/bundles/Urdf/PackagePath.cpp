// The initialisation of a package path: the mesh paths of the rigid bodies in the owning system
// and its subsystems that name this package ("package://<name>/...") are rewritten to lie below
// the package's directory, before the simulation mapping reads them.
#include "bundles/Urdf/PackagePath.h"

#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <spdlog/spdlog.h>

#include "bundles/Physics3D/Bodies/RigidBody.h"
#include "bundles/Physics3D/Charges/ExternalTriMeshGeometry.h"
#include "bundles/Physics3D/System.h"

namespace Quarn::Urdf {

namespace {

// The objects an object lists as its object fields, empty entries left out.
std::vector<std::shared_ptr<Core::Object>> objectFieldsOf(const Core::Object& object) {
    std::vector<std::shared_ptr<Core::Object>> fields;
    object.extractObjectFieldsTo(fields);
    std::erase(fields, nullptr);
    return fields;
}

// Whether a path inside a package climbs out of it: one of its "/"-separated segments is "..".
bool leavesPackage(std::string_view inside) {
    while (!inside.empty()) {
        const size_t end = inside.find('/');
        if (inside.substr(0, end) == "..") {
            return true;
        }
        if (end == std::string_view::npos) {
            break;
        }
        inside.remove_prefix(end + 1);
    }
    return false;
}

// The set of systems one walk has entered, so that a system held again further down (a member
// referring back to an enclosing system) ends the walk instead of recursing for ever.
using Visited = std::unordered_set<const Core::Object*>;

void resolvePackagePaths(const std::shared_ptr<Physics3D::System>& system, const PackagePath* packagePath,
                         Visited& visited) {
    if (!visited.insert(system.get()).second) {
        return;
    }
    const auto fields = objectFieldsOf(*system);
    // Subsystems first, depth first.
    for (const auto& field : fields) {
        if (auto subsystem = std::dynamic_pointer_cast<Physics3D::System>(field)) {
            resolvePackagePaths(subsystem, packagePath, visited);
        }
    }
    // The meshes held directly by the rigid bodies of this system. The "/" after the package
    // name belongs to the prefix, so "package://arm_extras/..." is not a path of package "arm".
    const std::string packageName = packagePath->name();
    const std::string prefix = "package://" + packageName + "/";
    for (const auto& field : fields) {
        if (!std::dynamic_pointer_cast<Physics3D::Bodies::RigidBody>(field)) {
            continue;
        }
        for (const auto& bodyField : objectFieldsOf(*field)) {
            auto mesh = std::dynamic_pointer_cast<Physics3D::Charges::ExternalTriMeshGeometry>(bodyField);
            if (!mesh) {
                continue;
            }
            const std::string path = mesh->path();
            if (!path.starts_with(prefix)) {
                continue;
            }
            // The rest keeps the "/" that ends the prefix: the directory is joined as given.
            const std::string_view rest = std::string_view(path).substr(prefix.size() - 1);
            if (leavesPackage(rest)) {
                SPDLOG_ERROR("Package path {} leaves package {}; not rewritten", path, packageName);
                continue;
            }
            mesh->setDynamic("path", Core::Any(packagePath->path() + std::string(rest)));
        }
    }
    // Other package paths of the same name met on the way: the one initialised first wins.
    for (const auto& field : fields) {
        auto other = std::dynamic_pointer_cast<PackagePath>(field);
        if (other && other.get() != packagePath && other->name() == packageName) {
            SPDLOG_WARN("Package path with name {} was defined multiple times: {}:\"{}\"", packageName,
                        other->getName(), other->path());
        }
    }
}

}  // namespace

void PackagePath::onInit() {
    auto system = std::dynamic_pointer_cast<Physics3D::System>(getOwner());
    if (!system) {
        SPDLOG_ERROR(
            "When resolving URDF packagepath with name {}, owner of PackagePath is requried to be a Physics3D::System",
            name());
        return;
    }
    Visited visited;
    resolvePackagePaths(system, this, visited);
}

}  // namespace Quarn::Urdf
