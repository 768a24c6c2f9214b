// The writer of scene files: a simulation's materials and an assembly tree as one JSON
// document (the format is described in src/kyn/README.md).
#include "kyn/KynIO.h"

#include <spdlog/spdlog.h>

#include <fstream>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

#include "KynIOJson.h"
#include "kyn/Util.h"

namespace kynIO {

using namespace kyn;
using namespace kynCollide;
using namespace json_io;

namespace {

// Builds the JSON tree in passes: collectFrames walks the assembly tree first, then the parts and
// contact materials are written and look up frames in what it collected. Materials met on the way
// are gathered in materials_ and stored at the end. A Writer serves one write, since its
// collections are not cleared.
class Writer {
public:
    Writer(const kynSDK::Simulation* simulation, const kynSDK::Assembly* assembly)
        : simulation_(simulation), assembly_(assembly)
    {
    }

    json write()
    {
        json root = json::object();
        root["format"] = FormatName;
        root["version"] = FormatVersion;
        // Must come before any part is written: bodyRef and writeFrictionModel take a frame
        // missing from frames_ as outside the assembly and write the world in its place.
        if (assembly_)
            collectFrames(*assembly_);
        json assembly = assembly_ ? writeAssembly(*assembly_) : json();
        if (simulation_) {
            root["time_step"] = number(simulation_->getTimeStep());
            root["gravity"] = vec3(simulation_->getUniformGravity());
            if (auto* manager = simulation_->getMaterialManager()) {
                // The materials of the geometries are in materials_ by now; this adds those the
                // manager holds and no geometry uses. The returned UUID is not needed here.
                for (const auto& m : manager->getMaterials())
                    material(m.get());
                json contacts = json::array();
                for (const auto& cm : manager->getContactMaterials())
                    contacts.push_back(writeContactMaterial(*cm));
                root["contact_materials"] = contacts;
            }
            if (auto* space = simulation_->getSpace()) {
                auto state = space->findDisabledCollisionsState();
                json names = json::array(), ids = json::array();
                for (const auto& [a, b] : state.getDisabledNames())
                    names.push_back(json::array({a.str(), b.str()}));
                for (const auto& [a, b] : state.getDisabledIds())
                    ids.push_back(json::array({a, b}));
                root["disabled_pairs"] = {{"names", names}, {"ids", ids}};
            }
        }
        // Stored only now, because the assembly, the manager's list and the contact materials can
        // each add to materials_.
        root["materials"] = materials_;
        // Without an assembly the key is left out altogether and not written as null.
        if (assembly_)
            root["assembly"] = assembly;
        return root;
    }

private:
    void collectFrames(const kynSDK::Assembly& a)
    {
        // Gives each frame the kind and UUID under which the Reader enters it in its own map, so
        // the three kind words must stay the same in both. Geometries are met in two places, on
        // bodies and directly in the assembly.
        for (const auto& b : a.getRigidBodies()) {
            frames_[b->getFrame()] = {"body", b->getUuid().str()};
            for (const auto& g : b->getGeometries())
                frames_[g->getFrame()] = {"geometry", g->getUuid().str()};
        }
        for (const auto& g : a.getGeometries())
            frames_[g->getFrame()] = {"geometry", g->getUuid().str()};
        for (const auto& o : a.getObserverFrames())
            frames_[o->getFrame()] = {"observer_frame", o->getUuid().str()};
        for (const auto& s : a.getAssemblies())
            collectFrames(*s);
    }

    // The UUID text of the material, written once: whether the simulation's manager holds it, and
    // whether it is the manager's default material, whoever names it first.
    std::string material(const Material* m)
    {
        std::string id = m->getUuid().str();
        // insert tells whether the pointer is new, so the entry is written at the first call and
        // the UUID returned at each. Two geometries sharing one material give one entry and the
        // same reference twice.
        if (written_.insert(m).second) {
            const kynSDK::MaterialManager* manager = simulation_ ? simulation_->getMaterialManager() : nullptr;
            bool managed = false;
            // A geometry can use a material the manager does not hold. managed then stays false,
            // and the Reader does not give the material to its manager.
            if (manager)
                for (const auto& held : manager->getMaterials())
                    managed = managed || held.get() == m;
            json j = object(*m);
            j["density"] = number(m->getBulkMaterial()->getDensity());
            j["youngs_modulus"] = number(m->getBulkMaterial()->getYoungsModulus());
            j["managed"] = managed;
            if (manager && m == manager->getDefaultMaterial())
                j["default"] = true;
            materials_.push_back(j);
        }
        return id;
    }

    json writeContactMaterial(const ContactMaterial& cm)
    {
        json j = object(cm);
        // Calling material writes the entry if nothing has named this material before, so the
        // reference always has an entry to point to. A missing material becomes null.
        j["material1"] = cm.getMaterial1() ? json(material(cm.getMaterial1())) : json();
        j["material2"] = cm.getMaterial2() ? json(material(cm.getMaterial2())) : json();
        j["youngs_modulus"] = number(cm.getYoungsModulus());
        j["damping"] = number(cm.getDamping());
        j["contact_area"] = cm.getUseContactAreaApproach();
        j["friction"] = json::array({number(cm.getFrictionCoefficient(ContactMaterial::PRIMARY_DIRECTION)),
                                     number(cm.getFrictionCoefficient(ContactMaterial::SECONDARY_DIRECTION))});
        // Adhesion and then its overlap, the order in which the Reader passes them to setAdhesion.
        j["adhesion"] = json::array({number(cm.getAdhesion()), number(cm.getAdhesiveOverlap())});
        j["restitution"] = number(cm.getRestitution());
        j["tangential_restitution"] =
            json::array({number(cm.getTangentialRestitution(ContactMaterial::PRIMARY_DIRECTION)),
                         number(cm.getTangentialRestitution(ContactMaterial::SECONDARY_DIRECTION))});
        j["friction_model"] = cm.getFrictionModel() ? writeFrictionModel(*cm.getFrictionModel()) : json();
        return j;
    }

    json writeFrictionModel(const FrictionModel& f)
    {
        json j = object(f);
        j["solve_type"] = f.getSolveType();
        j["type"] = frictionModelTypeName(f.getKind());
        const FrictionOrientation* orientation = nullptr;
        // static_cast checks nothing, so getKind must tell the object's true class. orientation is
        // set for the two oriented kinds only and points at the base they share, so that direction
        // and frame are written in one place below.
        switch (f.getKind()) {
        case FrictionModelKind::Plain:
        case FrictionModelKind::Box:
        case FrictionModelKind::ScaleBox:
            break;
        case FrictionModelKind::OrientedScaleBox:
            orientation = &static_cast<const OrientedScaleBoxFrictionModel&>(f);
            break;
        case FrictionModelKind::Cone:
            j["exact_projection"] = static_cast<const IterativeProjectedConeFriction&>(f).getEnableDirectExactConeProjection();
            break;
        case FrictionModelKind::OrientedCone: {
            auto& cone = static_cast<const OrientedIterativeProjectedConeFrictionModel&>(f);
            j["exact_projection"] = cone.getEnableDirectExactConeProjection();
            orientation = &cone;
            break;
        }
        }
        if (orientation) {
            j["primary_direction"] = vec3(orientation->getPrimaryDirection());
            // A null reference frame is not found in frames_ and is written as null without a
            // warning. The warning is for a frame that exists but lies outside the written tree.
            auto it = frames_.find(orientation->getReferenceFrame());
            if (orientation->getReferenceFrame() && it == frames_.end())
                spdlog::warn("Scene file: the reference frame of friction model {} is outside the assembly; written as "
                             "the world",
                             f.getUuid().str());
            j["reference_frame"] = it == frames_.end() ? json() : json::array({it->second.first, it->second.second});
        }
        return j;
    }

    json writeShape(const Shape& s)
    {
        json j = object(s);
        j["type"] = json_io::shapeTypeName(s.getKind());
        j["transform"] = transform(s.getLocalTransform());
        j["render"] = s.getRenderData() != nullptr;
        // Each case writes the keys that readShape asks for under the same kind, so the two
        // switches have to change together.
        switch (s.getKind()) {
        case ShapeKind::Box:
            j["half_extents"] = vec3(static_cast<const Box&>(s).getHalfExtents());
            break;
        case ShapeKind::Sphere:
            j["radius"] = number(static_cast<const Sphere&>(s).getRadius());
            break;
        case ShapeKind::Cylinder:
        case ShapeKind::Capsule: {
            const auto& a = static_cast<const AxialShape&>(s);
            j["radius"] = number(a.getRadius());
            j["height"] = number(a.getHeight());
            break;
        }
        case ShapeKind::Convex: {
            json points = json::array();
            for (const Vec3& p : static_cast<const Convex&>(s).getPoints())
                points.push_back(vec3(p));
            j["points"] = points;
            break;
        }
        case ShapeKind::Trimesh: {
            const auto& m = static_cast<const Trimesh&>(s);
            json vertices = json::array();
            for (const Vec3& v : m.getVertices())
                vertices.push_back(vec3(v));
            j["vertices"] = vertices;
            // One flat list, three indices to a triangle; the Reader refuses a length that 3 does
            // not divide.
            j["indices"] = m.getIndices();
            break;
        }
        case ShapeKind::HeightField: {
            const auto& h = static_cast<const HeightField&>(s);
            j["count"] = json::array({h.getNumPointsX(), h.getNumPointsY()});
            j["element_size"] = number(h.getElementSize());
            j["lowest"] = number(h.getLowest());
            json heights = json::array();
            // The order matters: the Reader puts value k at x = k % nx and y = k / nx, with nx the
            // first number of count.
            for (double v : h.getHeights())
                heights.push_back(number(v));
            j["heights"] = heights;
            break;
        }
        case ShapeKind::Container: {
            json shapes = json::array();
            // Children go through writeShape again, so each level of nested containers keeps its
            // own UUID and placement.
            for (const auto& child : static_cast<const Container&>(s).getShapes())
                shapes.push_back(writeShape(*child));
            j["shapes"] = shapes;
            break;
        }
        }
        return j;
    }

    json writeGeometry(const Geometry& g)
    {
        json j = object(g);
        j["transform"] = transform(g.getFrame());
        j["enable"] = g.getEnable();
        j["enable_collisions"] = g.getEnableCollisions();
        // The order in which the Reader passes the two flags to setSensor.
        j["sensor"] = json::array({g.isSensor(), g.getSensorOnlyContacts()});
        // Only for a geometry that adds nothing to its body's mass (a visual); absent, it adds.
        if (!g.getEnableMassProperties())
            j["mass_properties"] = false;
        j["material"] = g.getMaterial() ? json(material(g.getMaterial())) : json();
        json names = json::array();
        for (const auto& n : g.getGroupSet()->getNames())
            names.push_back(n.str());
        j["groups"] = {{"names", names}, {"ids", g.getGroupSet()->getIds()}};
        json shapes = json::array();
        for (const auto& s : g.getShapes())
            shapes.push_back(writeShape(*s));
        j["shapes"] = shapes;
        return j;
    }

    json writeBody(const RigidBody& b)
    {
        json j = object(b);
        j["transform"] = transform(b.getFrame());
        j["motion_control"] = int(b.getMotionControl());
        const MassProperties* mp = b.getMassProperties();
        j["mass_generation"] = mp->getAutoGenerateMask();
        j["mass"] = number(mp->getMass());
        SPDMatrix3x3 t = mp->getInertiaTensor();
        json tensor = json::array();
        // Element (r, c) lands at index 3 * r + c, so (1, 2) becomes value 5 counted from 0, which
        // the Reader takes up as t[5].
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                tensor.push_back(number(t(r, c)));
        j["inertia_tensor"] = tensor;
        j["cm_transform"] = transform(b.getCmFrame());
        j["velocity"] = vec3(b.getVelocity());
        j["angular_velocity"] = vec3(b.getAngularVelocity());
        json geometries = json::array();
        for (const auto& g : b.getGeometries())
            geometries.push_back(writeGeometry(*g));
        j["geometries"] = geometries;
        return j;
    }

    static json rows(const ElementaryConstraint& e)
    {
        json rows = json::array();
        // One entry of four values to a row. The Reader refuses the constraint if the number of
        // entries differs from the rows of the one it has made.
        for (int r = 0; r < e.getNumRows(); ++r) {
            RangeReal fr = e.getForceRange(r);
            rows.push_back(json::array(
                {number(e.getCompliance(r)), number(e.getDamping(r)), number(fr.lower()), number(fr.upper())}));
        }
        return rows;
    }

    static json elementary(const ElementaryConstraint& e)
    {
        json j = object(e);
        j["enable"] = e.getEnable();
        j["rows"] = rows(e);
        return j;
    }

    // The body's UUID, or null (with a warning) for a body outside the written assembly, whose
    // side then reads back as the world.
    json bodyRef(const RigidBody* body, const Object& user)
    {
        if (!body)
            return json();
        // frames_ serves as the list of what belongs to the assembly, since collectFrames entered
        // the frame of each body in the tree. The UUID of a body outside would be refused on
        // reading, because the file would not hold that body.
        if (!frames_.contains(body->getFrame())) {
            spdlog::warn("Scene file: body {} of {} is outside the assembly; written as the world",
                         body->getUuid().str(), user.getUuid().str());
            return json();
        }
        return body->getUuid().str();
    }

    json writeConstraint(const Constraint& c, const char* type)
    {
        json j = object(c);
        j["type"] = type;
        j["enable"] = c.getEnable();
        j["contacts"] = c.getEnableContacts();
        j["solve_type"] = c.getSolveType();
        json sides = json::array();
        AttachmentPair* pair = c.getAttachmentPair();
        // The order of the sides is kept, as the Reader makes the joint with side 0 first.
        for (int i = 0; i < 2; ++i) {
            Attachment* a = pair->getAttachment(i);
            RigidBody* body = a->getRigidBody();
            sides.push_back({{"body", bodyRef(body, c)}, {"frame", transform(a->getFrame())}});
        }
        j["attachments"] = sides;
        // Three distances and then the angle, the four numbers the Reader passes to the joint's
        // make as its slack.
        j["slack"] = json::array({number(c.getSlackDistance(0)), number(c.getSlackDistance(1)),
                                  number(c.getSlackDistance(2)), number(c.getSlackAngle())});
        json elementaries = json::array();
        for (int i = 0; i < c.getNumElementaryConstraints(); ++i)
            elementaries.push_back(elementary(*c.getElementaryConstraint(i)));
        j["elementary"] = elementaries;
        json secondary = json::array();
        for (int i = 0; i < c.getNumSecondaryConstraints(); ++i) {
            ElementaryConstraint* e = c.getSecondaryConstraint(i);
            const ControllerType type = controllerType(e->getControllerKind());
            // A null name marks a constraint that is no controller. Leaving it out here also keeps
            // it from the cast to BasicControllerConstraint below, which holds for controllers
            // only.
            if (!type.name) {
                spdlog::warn("Scene file: secondary constraint {} of joint {} is not a controller; not written",
                             e->getUuid().str(), c.getUuid().str());
                continue;
            }
            json s = elementary(*e);
            // The angle is stored by its position in the joint's attachment pair, found by
            // comparing pointers: a controller on the second angle gets 1. If none matches, -1
            // remains.
            int angle = -1;
            for (std::size_t a = 0; a < pair->getAngles().size(); ++a)
                if (pair->getAngles()[a].get() == static_cast<BasicControllerConstraint*>(e)->getData().getAngle())
                    angle = int(a);
            s["angle"] = angle;
            s["kind"] = type.name;
            // Adds the values particular to the kind, which the Reader takes up through row->read;
            // the switch and rows are in s already.
            type.write(*e, s);
            secondary.push_back(s);
        }
        j["secondary"] = secondary;
        return j;
    }

    // Null for a kind without a name in the table, which makes writeAssembly warn and pass over
    // the joint.
    static const char* constraintType(const Constraint& c) { return jointType(c.getKind()).name; }

    json writeAssembly(const kynSDK::Assembly& a)
    {
        json j = object(a);
        j["transform"] = transform(a.getFrame());
        json bodies = json::array(), geometries = json::array(), observers = json::array(),
             constraints = json::array(), assemblies = json::array();
        for (const auto& b : a.getRigidBodies())
            bodies.push_back(writeBody(*b));
        for (const auto& g : a.getGeometries())
            geometries.push_back(writeGeometry(*g));
        for (const auto& o : a.getObserverFrames()) {
            json oj = object(*o);
            oj["body"] = bodyRef(o->getRigidBody(), *o);
            oj["transform"] = transform(o->getFrame());
            observers.push_back(oj);
        }
        for (const auto& c : a.getConstraints()) {
            const char* type = constraintType(*c);
            if (!type) {
                spdlog::warn("Scene file: constraint {} is of a kind scene files do not hold; not written",
                             c->getUuid().str());
                continue;
            }
            constraints.push_back(writeConstraint(*c, type));
        }
        // Sub-assemblies nest in the file as they do in the tree. frames_ already covers them all,
        // so a joint in one can name a body in another.
        for (const auto& s : a.getAssemblies())
            assemblies.push_back(writeAssembly(*s));
        j["bodies"] = bodies;
        j["geometries"] = geometries;
        j["observer_frames"] = observers;
        j["constraints"] = constraints;
        j["assemblies"] = assemblies;
        return j;
    }

    // May be null, as may the assembly below; what would come from it is then left out of the
    // file.
    const kynSDK::Simulation* simulation_;
    const kynSDK::Assembly* assembly_;
    json materials_ = json::array();
    // Materials already entered in materials_, told apart by address.
    std::set<const Material*> written_;
    // Filled by collectFrames and only looked up afterwards. The keys are addresses, so the tree
    // must not change while it is being written.
    std::unordered_map<const Frame*, std::pair<std::string, std::string>> frames_;
};


}  // namespace

std::string writeString(const kynSDK::Simulation* simulation, const kynSDK::Assembly* assembly)
{
    // dump(1) puts values on lines of their own, indented by one space a level.
    return Writer(simulation, assembly).write().dump(1) + "\n";
}

bool writeFile(const std::string& path, const kynSDK::Simulation* simulation, const kynSDK::Assembly* assembly)
{
    // The text is made in full before the file is opened, because opening with trunc empties what
    // was there. An exception while building the text leaves an existing file as it was.
    std::string text = writeString(simulation, assembly);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    out << text;
    // Output is buffered, so an error such as a full disk may show only at the flush. A write that
    // failed earlier leaves the stream in a failed state, so it gives false here too.
    return bool(out.flush());
}

}  // namespace kynIO
