/*
 * Saves an assembly, and the simulation around it when given, as JSON text and builds it back from
 * such text. Writer first maps the assembly's frames, then writes the tree, with materials pulled
 * out into one list and referred to by UUID. Reader works in dependency order: materials, bodies
 * and geometries, then observer frames, joints and contact materials, staged apart and moved to
 * the caller's objects last. The two share keys, number layouts and type strings, so a change on
 * one side needs its match on the other. readString turns any exception into false and a message.
 */
#include "kyn/KynIO.h"

#include <spdlog/spdlog.h>

#include <cmath>
#include <fstream>
#include <map>
#include <new>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <stdexcept>
#include <unordered_map>

#include "FileRead.h"
#include "kyn/Util.h"

namespace kynIO {

using nlohmann::json;
using namespace kyn;
using namespace kynCollide;

namespace {

constexpr const char* FormatName = "kyn-scene";
// The reader accepts exactly this number, so raising it shuts out files that carry the earlier one
// unless read learns to tell them apart. Keys that came to be optional, such as "contacts" and
// "mass_properties", are handled by testing for their presence instead.
constexpr int FormatVersion = 1;

// ---------------------------------------------------------------- writing

json number(double v)
{
    // JSON has no literal for infinity or NaN and the library would dump them as null, so they are
    // written as strings that toNumber turns back. A force range without limits, for example, is
    // stored as "-inf" and "inf".
    if (std::isfinite(v))
        return v;
    if (std::isnan(v))
        return "nan";
    return v > 0 ? "inf" : "-inf";
}

json vec3(const Vec3& v) { return json::array({number(v.x()), number(v.y()), number(v.z())}); }

// Seven numbers: translation x, y, z, then the quaternion x, y, z, w. No offset and no turn is [0,
// 0, 0, 0, 0, 0, 1]. transformOf and setFrame take the numbers apart by these positions.
json transform(const Vec3& t, const Quat& q)
{
    return json::array({number(t.x()), number(t.y()), number(t.z()), number(q.x()), number(q.y()), number(q.z()),
                        number(q.w())});
}
// Just the translation and rotation of the matrix are kept; anything else it may hold is lost in
// the file.
json transform(const AffineMatrix4x4& m) { return transform(m.getTranslate(), m.getRotate()); }
// The local values are written, relative to the frame's parent. That fits the reader, which sets
// them with the local setters while the object is still in the staging tree.
json transform(const Frame* f) { return transform(f->getLocalTranslate(), f->getLocalRotate()); }
json range(const RangeReal& r) { return json::array({number(r.lower()), number(r.upper())}); }

// Gives the two keys that Reader::identify demands. An object written without them is refused on
// reading, so a new kind of object should start from here.
json object(const Object& o)
{
    json j = json::object();
    j["uuid"] = o.getUuid().str();
    j["name"] = o.getName().str();
    return j;
}

// Builds the JSON tree for one scene. Both pointers are borrowed and either may be null: without a
// simulation the time step, gravity, contact materials and disabled pairs are left out, and
// without an assembly there is no "assembly" key, which Reader::read requires.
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
        // Must come before anything is written: bodyRef and writeFrictionModel look frames up in
        // this map, and with it empty they would write bodies and reference frames as the world.
        if (assembly_)
            collectFrames(*assembly_);
        // Writing the assembly also fills materials_, because each geometry calls material() for
        // its own. Materials therefore appear in the file in the order they are first met, those
        // used by geometries ahead of those that only the manager knows.
        json assembly = assembly_ ? writeAssembly(*assembly_) : json();
        if (simulation_) {
            root["time_step"] = number(simulation_->getTimeStep());
            root["gravity"] = vec3(simulation_->getUniformGravity());
            if (auto* manager = simulation_->getMaterialManager()) {
                // Called for its side effect: a material that no geometry uses still gets its
                // entry. The ones already written are skipped inside material().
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
                // A braced list whose elements are pairs starting with a string becomes a JSON
                // object, which is what is wanted here. The pairs above use json::array so that
                // two names stay a list of two.
                root["disabled_pairs"] = {{"names", names}, {"ids", ids}};
            }
        }
        // Stored late on purpose. The assembly, the manager's list and the contact materials can
        // each add entries, and a copy taken earlier would lack those added afterwards, leaving
        // references that the reader cannot resolve.
        root["materials"] = materials_;
        if (assembly_)
            root["assembly"] = assembly;
        return root;
    }

private:
    // Maps each frame to a kind and a UUID, through all nested assemblies. The map also serves as
    // the test for what belongs to the written scene. The frames of the assemblies themselves are
    // not entered, so a friction model that refers to one is treated as referring outside.
    void collectFrames(const kynSDK::Assembly& a)
    {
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
        // insert reports true only the first time a pointer is seen, so later callers just get the
        // UUID and the list holds one entry per material.
        if (written_.insert(m).second) {
            const kynSDK::MaterialManager* manager = simulation_ ? simulation_->getMaterialManager() : nullptr;
            // Compares pointers, not UUIDs or names. Without a simulation there is no manager to
            // search and the flag stays false, so on reading such a material is not added to a
            // manager.
            bool managed = false;
            if (manager)
                for (const auto& held : manager->getMaterials())
                    managed = managed || held.get() == m;
            json j = object(*m);
            j["density"] = number(m->getBulkMaterial()->getDensity());
            j["youngs_modulus"] = number(m->getBulkMaterial()->getYoungsModulus());
            j["managed"] = managed;
            // The key is present only when true. readMaterial then uses the default material of
            // the simulation it reads into and ignores the other values of this entry.
            if (manager && m == manager->getDefaultMaterial())
                j["default"] = true;
            materials_.push_back(j);
        }
        return id;
    }

    json writeContactMaterial(const ContactMaterial& cm)
    {
        json j = object(cm);
        // A contact material may lack either material. That side becomes null, which materialRef
        // reads back as a null pointer.
        j["material1"] = cm.getMaterial1() ? json(material(cm.getMaterial1())) : json();
        j["material2"] = cm.getMaterial2() ? json(material(cm.getMaterial2())) : json();
        j["youngs_modulus"] = number(cm.getYoungsModulus());
        j["damping"] = number(cm.getDamping());
        j["contact_area"] = cm.getUseContactAreaApproach();
        // Primary direction first, secondary second, here and for the tangential restitution.
        // readContactMaterial assigns them by position.
        j["friction"] = json::array({number(cm.getFrictionCoefficient(ContactMaterial::PRIMARY_DIRECTION)),
                                     number(cm.getFrictionCoefficient(ContactMaterial::SECONDARY_DIRECTION))});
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
        const FrictionOrientation* orientation = nullptr;
        // The first cast that succeeds decides, so a derived model has to be tested before its
        // base or it would be stored under the base's name and lose its direction and frame. Put a
        // new model ahead of whatever it derives from.
        if (auto* o = dynamic_cast<const OrientedScaleBoxFrictionModel*>(&f)) {
            j["type"] = "oriented_scale_box";
            orientation = o;
        } else if (dynamic_cast<const ScaleBoxFrictionModel*>(&f)) {
            j["type"] = "scale_box";
        } else if (dynamic_cast<const BoxFrictionModel*>(&f)) {
            j["type"] = "box";
        } else if (auto* c = dynamic_cast<const IterativeProjectedConeFriction*>(&f)) {
            j["exact_projection"] = c->getEnableDirectExactConeProjection();
            if (auto* oc = dynamic_cast<const OrientedIterativeProjectedConeFrictionModel*>(&f)) {
                j["type"] = "oriented_cone";
                orientation = oc;
            } else {
                j["type"] = "cone";
            }
        } else {
            // Any model that none of the casts recognised ends here and reads back as a bare
            // FrictionModel with the same solve type.
            j["type"] = "plain";
        }
        if (orientation) {
            j["primary_direction"] = vec3(orientation->getPrimaryDirection());
            // A missing reference frame and one outside the assembly are both written as null, but
            // only the second is worth a warning. The frame is stored as a kind and UUID pair, for
            // example ["body", "<uuid>"], since a frame has no UUID of its own in the file.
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
        // readShape chooses the class by this string, while the branches below choose the data by
        // cast. A new shape needs a branch in both places, and a name readShape does not list
        // makes the whole file fail.
        j["type"] = s.getTypeName();
        j["transform"] = transform(s.getLocalTransform());
        // Only the presence of render data is stored, not its contents.
        j["render"] = s.getRenderData() != nullptr;
        // As with friction models, the first matching cast wins, so a more specific shape must
        // come before a more general one it derives from. One branch serves all axial shapes,
        // since radius and height describe them; the type string keeps them apart.
        if (auto* b = dynamic_cast<const Box*>(&s)) {
            j["half_extents"] = vec3(b->getHalfExtents());
        } else if (auto* sp = dynamic_cast<const Sphere*>(&s)) {
            j["radius"] = number(sp->getRadius());
        } else if (auto* a = dynamic_cast<const AxialShape*>(&s)) {
            j["radius"] = number(a->getRadius());
            j["height"] = number(a->getHeight());
        } else if (auto* c = dynamic_cast<const Convex*>(&s)) {
            json points = json::array();
            for (const Vec3& p : c->getPoints())
                points.push_back(vec3(p));
            j["points"] = points;
        } else if (auto* m = dynamic_cast<const Mesh*>(&s)) {
            json vertices = json::array();
            for (const Vec3& v : m->getVertices())
                vertices.push_back(vec3(v));
            j["vertices"] = vertices;
            j["indices"] = m->getIndices();
        } else if (auto* h = dynamic_cast<const HeightField*>(&s)) {
            // The heights follow as one flat list. The reader takes entry k as column k % nx and
            // row k / nx, so the two counts are needed to give the list its shape.
            j["count"] = json::array({h->getNumPointsX(), h->getNumPointsY()});
            j["element_size"] = number(h->getElementSize());
            j["lowest"] = number(h->getLowest());
            json heights = json::array();
            for (double v : h->getHeights())
                heights.push_back(number(v));
            j["heights"] = heights;
        } else if (auto* c = dynamic_cast<const Container*>(&s)) {
            json shapes = json::array();
            // Containers may hold containers. Each level adds nesting to the JSON, and MaxNesting
            // limits how deep a file can go and still be read.
            for (const auto& child : c->getShapes())
                shapes.push_back(writeShape(*child));
            j["shapes"] = shapes;
        }
        return j;
    }

    json writeGeometry(const Geometry& g)
    {
        json j = object(g);
        j["transform"] = transform(g.getFrame());
        j["enable"] = g.getEnable();
        j["enable_collisions"] = g.getEnableCollisions();
        j["sensor"] = json::array({g.isSensor(), g.getSensorOnlyContacts()});
        // Only for a geometry that adds nothing to its body's mass (a visual); absent, it adds.
        if (!g.getEnableMassProperties())
            j["mass_properties"] = false;
        // Null means the geometry has no material, and readGeometry then leaves the one a new
        // Geometry starts with. Otherwise only the UUID goes here, and material() makes sure the
        // entry itself is in the list.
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
        // The mask is stored beside the actual mass and inertia, so the reader can restore both
        // the current values and the choice of which are generated automatically.
        j["mass_generation"] = mp->getAutoGenerateMask();
        j["mass"] = number(mp->getMass());
        SPDMatrix3x3 t = mp->getInertiaTensor();
        json tensor = json::array();
        // Row by row, so element (r, c) lands at r * 3 + c: (1, 2) is entry 5. All nine are
        // written although the matrix is symmetric, and readBody expects nine.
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

    // One entry per row of the constraint: compliance, damping, lower and upper force limit.
    // readRows relies on this order and refuses a list whose length differs from the row count of
    // the constraint it fills.
    static json rows(const ElementaryConstraint& e)
    {
        json rows = json::array();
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
        // The frame map stands in for a membership test, as it holds the frame of each body in the
        // written tree, nested assemblies included.
        if (!frames_.contains(body->getFrame())) {
            spdlog::warn("Scene file: body {} of {} is outside the assembly; written as the world",
                         body->getUuid().str(), user.getUuid().str());
            return json();
        }
        return body->getUuid().str();
    }

    // Stores what is needed to construct the joint again, then the settings of the constraints
    // inside it. The joint's own rows go under "elementary" and its controllers under "secondary",
    // both in index order, because the reader matches them to a freshly built joint by position.
    json writeConstraint(const Constraint& c, const char* type)
    {
        json j = object(c);
        j["type"] = type;
        j["enable"] = c.getEnable();
        j["contacts"] = c.getEnableContacts();
        j["solve_type"] = c.getSolveType();
        json sides = json::array();
        AttachmentPair* pair = c.getAttachmentPair();
        for (int i = 0; i < 2; ++i) {
            Attachment* a = pair->getAttachment(i);
            RigidBody* body = a->getRigidBody();
            sides.push_back({{"body", bodyRef(body, c)}, {"frame", transform(a->getFrame())}});
        }
        j["attachments"] = sides;
        // All joints write four numbers, three distances and an angle, whether or not they have
        // slack. The reader demands four each time and uses them only for the slack kinds.
        j["slack"] = json::array({number(c.getSlackDistance(0)), number(c.getSlackDistance(1)),
                                  number(c.getSlackDistance(2)), number(c.getSlackAngle())});
        json elementaries = json::array();
        for (int i = 0; i < c.getNumElementaryConstraints(); ++i)
            elementaries.push_back(elementary(*c.getElementaryConstraint(i)));
        j["elementary"] = elementaries;
        json secondary = json::array();
        for (int i = 0; i < c.getNumSecondaryConstraints(); ++i) {
            ElementaryConstraint* e = c.getSecondaryConstraint(i);
            // Only controllers tied to an angle of the joint can be stored, as the reader builds
            // the added ones from such an angle.
            auto* basic = dynamic_cast<BasicControllerConstraint*>(e);
            if (!basic) {
                spdlog::warn("Scene file: secondary constraint {} of joint {} is not a controller; not written",
                             e->getUuid().str(), c.getUuid().str());
                continue;
            }
            json s = elementary(*e);
            // The controller's angle is found by pointer in the attachment pair and saved as its
            // index. It stays -1 if the pair does not hold it; the reader ignores the index for
            // controllers the joint brings itself and refuses -1 for added ones.
            int angle = -1;
            for (std::size_t a = 0; a < pair->getAngles().size(); ++a)
                if (pair->getAngles()[a].get() == basic->getData().getAngle())
                    angle = int(a);
            s["angle"] = angle;
            // Each "kind" string has to match both the class and the keys that readController
            // expects, since the reader checks the kind against the type of the object it fills.
            if (auto* m = dynamic_cast<TargetSpeedController*>(e)) {
                s["kind"] = "motor";
                s["speed"] = number(m->getSpeed());
                s["locked_at_zero_speed"] = m->getLockedAtZeroSpeed();
            } else if (auto* r = dynamic_cast<RangeController*>(e)) {
                s["kind"] = "range";
                s["range"] = range(r->getRange());
            } else if (auto* l = dynamic_cast<LockController*>(e)) {
                s["kind"] = "lock";
                s["position"] = number(l->getPosition());
            } else if (auto* f = dynamic_cast<FrictionController*>(e)) {
                s["kind"] = "friction";
                s["friction_coefficient"] = number(f->getFrictionCoefficient());
                s["minimum_static_range"] = range(f->getMinimumStaticFrictionForceRange());
            } else {
                continue;
            }
            secondary.push_back(s);
        }
        j["secondary"] = secondary;
        return j;
    }

    // Picks the string from which readConstraint selects the class. The slack kinds are tested
    // first, so a slack joint that would also pass a cast to its plain counterpart keeps its slack
    // name. Null tells writeAssembly to warn and leave the joint out.
    static const char* constraintType(const Constraint& c)
    {
        if (dynamic_cast<const SlackHingeJoint*>(&c))
            return "slack_hinge";
        if (dynamic_cast<const SlackPrismaticJoint*>(&c))
            return "slack_prismatic";
        if (dynamic_cast<const SlackCylindricalJoint*>(&c))
            return "slack_cylindrical";
        if (dynamic_cast<const SlackLockJoint*>(&c))
            return "slack_lock";
        if (dynamic_cast<const Hinge*>(&c))
            return "hinge";
        if (dynamic_cast<const Prismatic*>(&c))
            return "prismatic";
        if (dynamic_cast<const CylindricalJoint*>(&c))
            return "cylindrical";
        if (dynamic_cast<const LockJoint*>(&c))
            return "lock";
        return nullptr;
    }

    // Writes the assembly and, through recursion, those nested in it. The empty arrays are written
    // too, so the five keys are present at each level, though the reader also accepts their
    // absence.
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
        // frames_ was filled for the whole tree beforehand, so a joint at this level may name a
        // body that is written only later, in a nested assembly.
        for (const auto& s : a.getAssemblies())
            assemblies.push_back(writeAssembly(*s));
        j["bodies"] = bodies;
        j["geometries"] = geometries;
        j["observer_frames"] = observers;
        j["constraints"] = constraints;
        j["assemblies"] = assemblies;
        return j;
    }

    const kynSDK::Simulation* simulation_;
    const kynSDK::Assembly* assembly_;
    json materials_ = json::array();
    // Materials that already have an entry, by address.
    std::set<const Material*> written_;
    // Frame to kind and UUID, filled by collectFrames and only read afterwards.
    std::unordered_map<const Frame*, std::pair<std::string, std::string>> frames_;
};

// ---------------------------------------------------------------- reading

struct ReadError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Ends reading by exception, which readString catches and reports. Because it never returns,
// callers need no value to return after it, and code that follows may rely on the check having
// passed.
[[noreturn]] void fail(const std::string& what) { throw ReadError(what); }

// For keys that must be there; list is its counterpart for arrays that may be left out. The result
// is a reference into the parsed tree, valid as long as that tree is.
const json& member(const json& o, const char* key)
{
    if (!o.is_object())
        fail(std::string("an object expected where '") + key + "' is read");
    auto it = o.find(key);
    if (it == o.end())
        fail(std::string("'") + key + "' missing");
    return *it;
}

const json& list(const json& o, const char* key)
{
    // Static because a reference is returned: a local array would be gone by the time the caller
    // iterates over it.
    static const json empty = json::array();
    if (!o.is_object())
        fail(std::string("an object expected where '") + key + "' is read");
    auto it = o.find(key);
    if (it == o.end())
        return empty;
    if (!it->is_array())
        fail(std::string("'") + key + "' is not a list");
    return *it;
}

// The inverse of number(). Integers are accepted as well as decimals, but of the strings only the
// three exact spellings are.
double toNumber(const json& v, const char* what)
{
    if (v.is_number())
        return v.get<double>();
    if (v.is_string()) {
        const auto& s = v.get_ref<const std::string&>();
        if (s == "inf")
            return std::numeric_limits<double>::infinity();
        if (s == "-inf")
            return -std::numeric_limits<double>::infinity();
        if (s == "nan")
            return std::numeric_limits<double>::quiet_NaN();
    }
    fail(std::string("'") + what + "' is not a number");
}
double numberOf(const json& o, const char* key) { return toNumber(member(o, key), key); }

bool boolOf(const json& o, const char* key)
{
    const json& v = member(o, key);
    if (!v.is_boolean())
        fail(std::string("'") + key + "' is not true or false");
    return v.get<bool>();
}

// Checks type and range together, so callers can cast the result to a smaller type or an enum
// without losing anything. A decimal such as 1.0 is not an integer here and is refused.
std::int64_t integerOf(const json& o, const char* key, std::int64_t lowest, std::int64_t highest)
{
    const json& v = member(o, key);
    if (!v.is_number_integer())
        fail(std::string("'") + key + "' is not an integer");
    // The library keeps non-negative integers as unsigned 64-bit values, which may not fit a
    // signed one. A value above the limit is replaced by highest + 1 so that the range test below
    // rejects it: with a limit of 1000, 2^63 becomes 1001 instead of wrapping to a negative
    // number.
    std::int64_t i = v.is_number_unsigned() ? (v.get<std::uint64_t>() > std::uint64_t(highest) ? highest + 1
                                                                                                 : std::int64_t(v.get<std::uint64_t>()))
                                            : v.get<std::int64_t>();
    if (i < lowest || i > highest)
        fail(std::string("'") + key + "' is out of range");
    return i;
}

std::string textOf(const json& o, const char* key)
{
    const json& v = member(o, key);
    if (!v.is_string())
        fail(std::string("'") + key + "' is not text");
    return v.get<std::string>();
}

// The count must match exactly, so callers may index the result without further checks. The name
// passed in only serves the message.
std::vector<double> numbers(const json& v, std::size_t count, const char* what)
{
    if (!v.is_array() || v.size() != count)
        fail(std::string("'") + what + "' is not a list of " + std::to_string(count) + " numbers");
    std::vector<double> out;
    for (const json& e : v)
        out.push_back(toNumber(e, what));
    return out;
}

Vec3 vec3Of(const json& o, const char* key)
{
    auto n = numbers(member(o, key), 3, key);
    return {n[0], n[1], n[2]};
}
Vec3 vec3Value(const json& v, const char* what)
{
    auto n = numbers(v, 3, what);
    return {n[0], n[1], n[2]};
}

AffineMatrix4x4 transformOf(const json& o, const char* key)
{
    auto n = numbers(member(o, key), 7, key);
    return AffineMatrix4x4(Quat(n[3], n[4], n[5], n[6]), Vec3(n[0], n[1], n[2]));
}
// Sets the local parts of an existing frame, where transformOf returns the same seven numbers as a
// matrix for calls that take one.
void setFrame(Frame* f, const json& o, const char* key)
{
    auto n = numbers(member(o, key), 7, key);
    f->setLocalTranslate(Vec3(n[0], n[1], n[2]));
    f->setLocalRotate(Quat(n[3], n[4], n[5], n[6]));
}
RangeReal rangeOf(const json& o, const char* key)
{
    auto n = numbers(member(o, key), 2, key);
    return RangeReal(n[0], n[1]);
}

// Builds one scene from a parsed tree. An instance is meant for a single read, since its maps and
// lists are never emptied. When reading fails, the staged objects are released together with the
// Reader.
class Reader {
public:
    explicit Reader(kynSDK::Simulation* simulation) : simulation_(simulation) {}

    // Everything is built apart from the caller's objects and handed over only when the whole
    // file has been read.
    void read(const json& root, kynSDK::Assembly* target)
    {
        // The order of the tests matters: operator[] on a constant object needs the key to exist,
        // so contains comes first, and contains makes sense only for an object.
        if (!root.is_object() || !root.contains("format") || root["format"] != FormatName)
            fail("not a scene file (format is not \"kyn-scene\")");
        // The wide range lets an unknown version reach its own message; a value outside 0 to 1000
        // is reported as out of range instead.
        if (integerOf(root, "version", 0, 1000) != FormatVersion)
            fail("scene file version " + std::to_string(root["version"].get<long long>()) + " is not known");

        // Materials come first because geometries look them up while they are being read, and
        // reference() only finds what is already registered.
        for (const json& m : list(root, "materials"))
            readMaterial(m);
        staged_ = new kynSDK::Assembly;
        const json& assembly = member(root, "assembly");
        readAssemblyParts(assembly, staged_.get());
        // These waited until all bodies of the tree existed. An observer frame or joint in an
        // outer assembly can thus name a body from a nested one, wherever either stands in the
        // file.
        for (auto& [json, owner] : pendingObservers_)
            readObserver(*json, owner);
        for (auto& [json, owner] : pendingConstraints_)
            readConstraint(*json, owner);
        // Read after the tree because an oriented friction model may refer to the frame of a body,
        // geometry or observer frame, and frames_ is complete only now.
        for (const json& cm : list(root, "contact_materials"))
            readContactMaterial(cm);
        std::vector<std::pair<Name, Name>> disabledNames;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> disabledIds;
        if (root.contains("disabled_pairs")) {
            const json& d = root["disabled_pairs"];
            for (const json& p : list(d, "names")) {
                if (!p.is_array() || p.size() != 2 || !p[0].is_string() || !p[1].is_string())
                    fail("a disabled pair of names is not two names");
                disabledNames.emplace_back(Name(p[0].get<std::string>()), Name(p[1].get<std::string>()));
            }
            for (const json& p : list(d, "ids")) {
                // Wraps the two ids in an object so that integerOf can check them. Anything but a
                // list of two turns into nulls, which integerOf refuses: [5] gives a null "a" and
                // fails, [5, 7] gives 5 and 7.
                json pair = {{"a", p.is_array() && p.size() == 2 ? p[0] : json()},
                             {"b", p.is_array() && p.size() == 2 ? p[1] : json()}};
                disabledIds.emplace_back(std::uint32_t(integerOf(pair, "a", 0, UINT32_MAX)),
                                         std::uint32_t(integerOf(pair, "b", 0, UINT32_MAX)));
            }
        }
        // Left empty when the key is absent, so that the simulation's own value is kept at
        // hand-over instead of being overwritten by a default.
        std::optional<double> timeStep;
        std::optional<Vec3> gravity;
        if (root.contains("time_step"))
            timeStep = numberOf(root, "time_step");
        if (root.contains("gravity"))
            gravity = vec3Of(root, "gravity");
        // The outermost assembly's own data is for the target, not the staged one, so
        // readAssemblyParts does not touch it. It is read here, ahead of the hand-over, because
        // each of these lines can still fail. uuidOf also checks its UUID against those of all
        // objects read before.
        std::string name = textOf(assembly, "name");
        Uuid uuid = uuidOf(assembly);
        AffineMatrix4x4 frame = transformOf(assembly, "transform");

        // Nothing below can fail: hand everything over.
        for (auto& [object, id] : uuids_)
            object->setUuid(id);
        target->setName(Name(name));
        target->setUuid(uuid);
        target->getFrame()->setLocalMatrix(frame);
        auto bodies = staged_->getRigidBodies();
        auto geometries = staged_->getGeometries();
        auto observers = staged_->getObserverFrames();
        auto constraints = staged_->getConstraints();
        auto assemblies = staged_->getAssemblies();
        for (auto& x : bodies)
            target->add(x.get());
        for (auto& x : geometries)
            target->add(x.get());
        for (auto& x : observers)
            target->add(x.get());
        for (auto& x : constraints)
            target->add(x.get());
        for (auto& x : assemblies)
            target->add(x.get());
        if (simulation_) {
            if (auto* manager = simulation_->getMaterialManager()) {
                // Materials marked as not managed are left out of the manager; the geometries and
                // contact materials that use them still refer to them.
                for (auto& [m, managed] : materialList_)
                    if (managed)
                        manager->add(m.get());
                for (auto& cm : contactMaterials_)
                    manager->add(cm.get());
            }
            if (auto* space = simulation_->getSpace()) {
                for (auto& [a, b] : disabledNames)
                    space->setEnablePair(a, b, false);
                for (auto& [a, b] : disabledIds)
                    space->setEnablePair(a, b, false);
            }
            // A stored step the simulation cannot take leaves the simulation's own.
            if (timeStep && *timeStep > 0 && std::isfinite(*timeStep))
                simulation_->setTimeStep(*timeStep);
            if (gravity)
                simulation_->setUniformGravity(*gravity);
            // The target may already be one of the simulation's assemblies, as when a scene is
            // read into one that was added earlier. It is compared by address and added only if it
            // is not found.
            bool held = false;
            for (const auto& a : simulation_->getAssemblies())
                held = held || a.get() == target;
            if (!held)
                simulation_->add(target);
        }
    }

private:
    Uuid uuidOf(const json& o)
    {
        std::string text = textOf(o, "uuid");
        auto uuid = Uuid::fromString(text);
        if (!uuid)
            fail("'" + text + "' is not a UUID");
        // Duplicates are judged by the text that str() gives, not by the spelling in the file. The
        // set covers all kinds of objects together, so a shape and a body cannot share a UUID
        // either.
        if (!seen_.insert(uuid->str()).second)
            fail("UUID " + uuid->str() + " is used twice");
        return *uuid;
    }

    // Name now, UUID at hand-over (setting a UUID reserves it for good).
    void identify(Object* object, const json& o)
    {
        // The list holds plain pointers, so each object named here must be kept alive until
        // hand-over by its parent or by one of the Reader's own lists.
        uuids_.emplace_back(object, uuidOf(o));
        object->setName(Name(textOf(o, "name")));
    }

    void readMaterial(const json& j)
    {
        // The default material of the simulation written is the default material of the one read
        // into, which is left as it is.
        const auto isDefault = j.is_object() ? j.find("default") : j.end();
        // The entry's type is checked first because find works on objects. An entry that is no
        // object falls through to identify, which refuses it. Without a simulation or its manager,
        // the default material is built like any other.
        if (isDefault != j.end() && isDefault->is_boolean() && isDefault->get<bool>() && simulation_ &&
            simulation_->getMaterialManager()) {
            // Only the lookup entry is made. The simulation's material gets no new name or UUID
            // and does not enter materialList_, yet geometries that name the stored UUID end up
            // with it.
            materials_[textOf(j, "uuid")] = simulation_->getMaterialManager()->getDefaultMaterial();
            return;
        }
        ref_ptr<Material> m = kyn::make_ref<Material>();
        identify(m.get(), j);
        m->getBulkMaterial()->setDensity(numberOf(j, "density"));
        m->getBulkMaterial()->setYoungsModulus(numberOf(j, "youngs_modulus"));
        materials_[textOf(j, "uuid")] = m;
        materialList_.emplace_back(m, boolOf(j, "managed"));
    }

    // The object a UUID (or null) under the key names among those read so far.
    template <class T>
    static T* reference(const std::map<std::string, ref_ptr<T>>& known, const char* kind, const json& o,
                        const char* key)
    {
        // Null is a valid answer, meaning the world for a body or no material for a geometry. A
        // UUID that is not known is an error. The lookup uses the text as it stands in the file,
        // so a reference must be spelled as in the object's own entry.
        const json& v = member(o, key);
        if (v.is_null())
            return nullptr;
        if (!v.is_string())
            fail(std::string("'") + key + "' is not a UUID");
        auto it = known.find(v.get<std::string>());
        if (it == known.end())
            fail(std::string(kind) + " " + v.get<std::string>() + " is not in the file");
        return it->second.get();
    }
    Material* materialRef(const json& o, const char* key) { return reference(materials_, "material", o, key); }
    RigidBody* bodyRef(const json& o, const char* key) { return reference(bodies_, "body", o, key); }

    ref_ptr<Shape> readShape(const json& j)
    {
        std::string type = textOf(j, "type");
        ref_ptr<Shape> s;
        // Fetches an array and checks its length before its contents are copied or used. An n of 0
        // sets no exact length, leaving MaxShapeValues as the limit.
        auto sized = [&](const char* key, std::size_t n) -> const json& {
            const json& v = member(j, key);
            if (!v.is_array())
                fail(std::string("'") + key + "' is not a list");
            if (v.size() > MaxShapeValues || (n && v.size() != n))
                fail(std::string("'") + key + "' holds too many values");
            return v;
        };
        auto points = [&](const char* key) {
            std::vector<Vec3> out;
            for (const json& p : sized(key, 0))
                out.push_back(vec3Value(p, key));
            return out;
        };
        if (type == "Box") {
            s = new Box(vec3Of(j, "half_extents"));
        } else if (type == "Sphere") {
            s = new Sphere(numberOf(j, "radius"));
        } else if (type == "Cylinder") {
            s = new Cylinder(numberOf(j, "radius"), numberOf(j, "height"));
        } else if (type == "Capsule") {
            s = new Capsule(numberOf(j, "radius"), numberOf(j, "height"));
        } else if (type == "Trimesh") {
            std::vector<Vec3> vertices = points("vertices");
            std::vector<std::uint32_t> indices;
            // Each index must be below the number of vertices, which is why the vertices are read
            // first. With 4 vertices, 3 is the highest index accepted, and a negative one fails
            // because the library does not keep it as unsigned.
            for (const json& i : sized("indices", 0)) {
                if (!i.is_number_unsigned() || i.get<std::uint64_t>() >= vertices.size())
                    fail("a mesh index is not a vertex number");
                indices.push_back(std::uint32_t(i.get<std::uint64_t>()));
            }
            if (indices.size() % 3 != 0)
                fail("mesh indices are not whole triangles");
            s = new Trimesh(std::move(vertices), std::move(indices));
        } else if (type == "Convex") {
            // The file holds only the points, and the shape is created from them. A null result is
            // turned into an error here, before anything dereferences it.
            ref_ptr<Convex> c = kynUtil::ConvexReaderWriter::createConvex(points("points"));
            if (!c)
                fail("the points of a convex shape make no hull");
            s = c.get();
        } else if (type == "HeightField") {
            const json& count = member(j, "count");
            // The same wrapping as for disabled ids: a "count" that is not a list of two yields
            // nulls and is refused by integerOf.
            json n = {{"nx", count.is_array() && count.size() == 2 ? count[0] : json()},
                      {"ny", count.is_array() && count.size() == 2 ? count[1] : json()}};
            auto nx = std::size_t(integerOf(n, "nx", 0, std::int64_t(MaxShapeValues)));
            auto ny = std::size_t(integerOf(n, "ny", 0, std::int64_t(MaxShapeValues)));
            if (nx * ny > MaxShapeValues)
                fail("a height field holds too many heights");
            const json& heights = sized("heights", 0);
            if (heights.size() != nx * ny)
                fail("a height field's heights do not fill its grid");
            ref_ptr<HeightField> h = kyn::make_ref<HeightField>(nx, ny, numberOf(j, "element_size"), numberOf(j, "lowest"));
            // With nx = 3, entry 7 goes to column 1, row 2. An nx of 0 does no harm to the
            // division, because the size check above then requires an empty list and the loop does
            // not run.
            for (std::size_t k = 0; k < heights.size(); ++k)
                h->setHeight(k % nx, k / nx, toNumber(heights[k], "heights"));
            s = h.get();
        } else if (type == "Container") {
            ref_ptr<Container> c = kyn::make_ref<Container>();
            for (const json& child : list(j, "shapes"))
                c->add(readShape(child).get());
            s = c.get();
        } else {
            fail("shape type '" + type + "' is not known");
        }
        identify(s.get(), j);
        s->setLocalTransform(transformOf(j, "transform"));
        // The file says only that there was render data, so an empty Referenced is enough to make
        // the pointer non-null and keep the flag when the scene is written again.
        if (boolOf(j, "render"))
            s->setRenderData(new Referenced);
        return s;
    }

    ref_ptr<Geometry> readGeometry(const json& j)
    {
        ref_ptr<Geometry> g = kyn::make_ref<Geometry>();
        identify(g.get(), j);
        setFrame(g->getFrame(), j, "transform");
        // The key joins kind and UUID, as in the writer's reference_frame pair. Geometries are
        // entered here whether they belong to a body or directly to an assembly, since both go
        // through this method.
        frames_[{"geometry", textOf(j, "uuid")}] = g->getFrame();
        g->setEnable(boolOf(j, "enable"));
        g->setEnableCollisions(boolOf(j, "enable_collisions"));
        // The writer leaves the key out when the geometry does count towards the mass, so absence
        // keeps the setting of a new Geometry.
        if (j.contains("mass_properties"))
            g->setEnableMassProperties(boolOf(j, "mass_properties"));
        const json& sensor = member(j, "sensor");
        if (!sensor.is_array() || sensor.size() != 2 || !sensor[0].is_boolean() || !sensor[1].is_boolean())
            fail("'sensor' is not two flags");
        g->setSensor(sensor[0].get<bool>(), sensor[1].get<bool>());
        if (Material* m = materialRef(j, "material"))
            g->setMaterial(m);
        const json& groups = member(j, "groups");
        for (const json& n : list(groups, "names")) {
            if (!n.is_string())
                fail("a group name is not text");
            g->addGroup(Name(n.get<std::string>()));
        }
        for (const json& i : list(groups, "ids")) {
            json w = {{"id", i}};
            g->addGroup(std::uint32_t(integerOf(w, "id", 0, UINT32_MAX)));
        }
        for (const json& s : list(j, "shapes")) {
            ref_ptr<Shape> shape = readShape(s);
            AffineMatrix4x4 m = shape->getLocalTransform();
            g->add(shape.get(), m);
        }
        return g;
    }

    void readBody(const json& j, kynSDK::Assembly* owner)
    {
        ref_ptr<RigidBody> b = kyn::make_ref<RigidBody>();
        identify(b.get(), j);
        setFrame(b->getFrame(), j, "transform");
        frames_[{"body", textOf(j, "uuid")}] = b->getFrame();
        // The range check makes the cast to the enum valid, as no number outside 1 to 3 gets
        // through.
        b->setMotionControl(RigidBody::MotionControl(integerOf(j, "motion_control", 1, 3)));
        auto mask = unsigned(integerOf(j, "mass_generation", 0, 7));
        MassProperties* mp = b->getMassProperties();
        mp->setMass(numberOf(j, "mass"));
        auto t = numbers(member(j, "inertia_tensor"), 9, "inertia_tensor");
        mp->setInertiaTensor(SPDMatrix3x3(Matrix3x3(t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8])));
        // Set after the mass and the inertia, so the stored mask is the last word on what is
        // generated, whatever those two setters do to it.
        mp->setAutoGenerateMask(mask);
        setFrame(b->getCmFrame(), j, "cm_transform");
        b->setVelocity(vec3Of(j, "velocity"));
        b->setAngularVelocity(vec3Of(j, "angular_velocity"));
        for (const json& g : list(j, "geometries"))
            b->add(readGeometry(g).get());
        bodies_[textOf(j, "uuid")] = b;
        owner->add(b.get());
    }

    // Fills an assembly with its parts and descends into nested ones. Bodies and geometries are
    // built at once, while observer frames and joints are only noted with their owner. A nested
    // assembly gets its name, UUID and frame here; the outermost one gets them in read.
    void readAssemblyParts(const json& j, kynSDK::Assembly* a)
    {
        for (const json& b : list(j, "bodies"))
            readBody(b, a);
        for (const json& g : list(j, "geometries"))
            a->add(readGeometry(g).get());
        for (const json& o : list(j, "observer_frames"))
            pendingObservers_.emplace_back(&o, a);
        for (const json& c : list(j, "constraints"))
            pendingConstraints_.emplace_back(&c, a);
        for (const json& s : list(j, "assemblies")) {
            ref_ptr<kynSDK::Assembly> sub = kyn::make_ref<kynSDK::Assembly>();
            identify(sub.get(), s);
            setFrame(sub->getFrame(), s, "transform");
            readAssemblyParts(s, sub.get());
            a->add(sub.get());
        }
    }

    void readObserver(const json& j, kynSDK::Assembly* owner)
    {
        // A null body is allowed and comes from an observer frame that was attached to none or to
        // one outside the written assembly.
        ref_ptr<ObserverFrame> o = kyn::make_ref<ObserverFrame>(bodyRef(j, "body"), transformOf(j, "transform"));
        identify(o.get(), j);
        frames_[{"observer_frame", textOf(j, "uuid")}] = o->getFrame();
        owner->add(o.get());
    }

    static void readRows(ElementaryConstraint* e, const json& j)
    {
        e->setEnable(boolOf(j, "enable"));
        const json& rows = member(j, "rows");
        // The constraint already exists with a fixed number of rows, so the file has to fit it.
        // The check must precede the loop, which indexes the list by the constraint's own count.
        if (!rows.is_array() || int(rows.size()) != e->getNumRows())
            fail("a constraint's rows do not match its kind");
        for (int r = 0; r < e->getNumRows(); ++r) {
            auto n = numbers(rows[std::size_t(r)], 4, "rows");
            e->setCompliance(n[0], r);
            e->setDamping(n[1], r);
            e->setForceRange(n[2], n[3], r);
        }
    }

    // Fills a controller that already exists, whether the joint made it or readConstraint just
    // did. The kind in the file must agree with the object's class: "motor" data meant for a
    // RangeController, for instance, is refused even though both are controllers.
    void readController(ElementaryConstraint* e, const std::string& kind, const json& j)
    {
        identify(e, j);
        readRows(e, j);
        if (auto* m = dynamic_cast<TargetSpeedController*>(e); m && kind == "motor") {
            m->setSpeed(numberOf(j, "speed"));
            m->setLockedAtZeroSpeed(boolOf(j, "locked_at_zero_speed"));
        } else if (auto* r = dynamic_cast<RangeController*>(e); r && kind == "range") {
            r->setRange(rangeOf(j, "range"));
        } else if (auto* l = dynamic_cast<LockController*>(e); l && kind == "lock") {
            l->setPosition(numberOf(j, "position"));
        } else if (auto* f = dynamic_cast<FrictionController*>(e); f && kind == "friction") {
            f->setFrictionCoefficient(numberOf(j, "friction_coefficient"));
            f->setMinimumStaticFrictionForceRange(rangeOf(j, "minimum_static_range"));
        } else {
            fail("controller kind '" + kind + "' does not match the joint");
        }
    }

    // Constructs the joint from its two sides, then overlays the stored settings on the
    // constraints that the constructor made. Elementary constraints must match in number;
    // controllers may exceed the built-in ones, and the surplus is created and added.
    void readConstraint(const json& j, kynSDK::Assembly* owner)
    {
        std::string type = textOf(j, "type");
        const json& sides = member(j, "attachments");
        if (!sides.is_array() || sides.size() != 2)
            fail("a joint does not have two attachments");
        RigidBody* b[2];
        ref_ptr<Frame> f[2];
        for (int i = 0; i < 2; ++i) {
            // A null body stands for the world. The frame is created first and held by a ref_ptr,
            // so it is released if a later line refuses the file before a joint takes it.
            b[i] = bodyRef(sides[std::size_t(i)], "body");
            f[i] = new Frame;
            setFrame(f[i].get(), sides[std::size_t(i)], "frame");
        }
        auto slack = numbers(member(j, "slack"), 4, "slack");
        ref_ptr<Constraint> c;
        if (type == "hinge")
            c = new Hinge(b[0], f[0].get(), b[1], f[1].get());
        else if (type == "prismatic")
            c = new Prismatic(b[0], f[0].get(), b[1], f[1].get());
        else if (type == "cylindrical")
            c = new CylindricalJoint(b[0], f[0].get(), b[1], f[1].get());
        else if (type == "lock")
            c = new LockJoint(b[0], f[0].get(), b[1], f[1].get());
        else if (type == "slack_hinge") {
            auto* s = new SlackHingeJoint(b[0], f[0].get(), b[1], f[1].get());
            // The ref_ptr takes the joint before anything else is called on it, so it is released
            // if a later step throws. The plain pointer is kept only because setSlackParameters
            // belongs to the derived class.
            c = s;
            s->setSlackParameters(Vec3(slack[0], slack[1], slack[2]), slack[3]);
        } else if (type == "slack_lock") {
            auto* s = new SlackLockJoint(b[0], f[0].get(), b[1], f[1].get());
            c = s;
            s->setSlackParameters(Vec3(slack[0], slack[1], slack[2]), slack[3]);
        } else if (type == "slack_prismatic") {
            auto* s = new SlackPrismaticJoint(b[0], f[0].get(), b[1], f[1].get());
            c = s;
            // This kind and the slack cylindrical one take two distances and the angle, so the
            // third number is skipped: [0.1, 0.2, 0, 0.05] gives (0.1, 0.2) and 0.05.
            s->setSlackParameters(Vec2(slack[0], slack[1]), slack[3]);
        } else if (type == "slack_cylindrical") {
            auto* s = new SlackCylindricalJoint(b[0], f[0].get(), b[1], f[1].get());
            c = s;
            s->setSlackParameters(Vec2(slack[0], slack[1]), slack[3]);
        } else
            fail("joint type '" + type + "' is not known");
        identify(c.get(), j);
        c->setEnable(boolOf(j, "enable"));
        // Files written before joints had the switch leave it out: their bodies touch.
        c->setEnableContacts(!j.contains("contacts") || boolOf(j, "contacts"));
        c->setSolveType(int(integerOf(j, "solve_type", INT32_MIN, INT32_MAX)));
        const json& elementary = member(j, "elementary");
        if (!elementary.is_array() || int(elementary.size()) != c->getNumElementaryConstraints())
            fail("a joint's elementary constraints do not match its kind");
        for (int i = 0; i < c->getNumElementaryConstraints(); ++i) {
            identify(c->getElementaryConstraint(i), elementary[std::size_t(i)]);
            readRows(c->getElementaryConstraint(i), elementary[std::size_t(i)]);
        }
        const json& secondary = member(j, "secondary");
        if (!secondary.is_array())
            fail("'secondary' is not a list");
        // The controllers the joint has right after construction. If there are 2 and the file
        // lists 3, entries 0 and 1 fill the existing ones and entry 2 is created below. Fewer than
        // 2 is refused. The count is taken once, before any addition raises it.
        int builtIns = c->getNumSecondaryConstraints();
        if (int(secondary.size()) < builtIns)
            fail("a joint's controllers do not match its kind");
        AttachmentPair* pair = c->getAttachmentPair();
        for (std::size_t i = 0; i < secondary.size(); ++i) {
            const json& s = secondary[i];
            std::string kind = textOf(s, "kind");
            if (int(i) < builtIns) {
                readController(c->getSecondaryConstraint(int(i)), kind, s);
                continue;
            }
            // The index must name an existing angle. For a pair without angles the upper limit is
            // -1, so no value passes.
            auto angle = integerOf(s, "angle", 0, std::int64_t(pair->getAngles().size()) - 1);
            ConstraintAngleBasedData data(pair, pair->getAngle(int(angle)));
            ref_ptr<ElementaryConstraint> e;
            if (kind == "motor")
                e = new TargetSpeedController(data);
            else if (kind == "range")
                e = new RangeController(data);
            else if (kind == "lock")
                e = new LockController(data);
            else if (kind == "friction")
                e = new FrictionController(data);
            else
                fail("controller kind '" + kind + "' is not known");
            readController(e.get(), kind, s);
            // The name used here comes from the file, because readController has just called
            // identify on the controller. Adding it earlier would register it under the name it
            // was constructed with.
            c->addSecondaryConstraint(e->getName(), e.get());
        }
        owner->add(c.get());
    }

    void readContactMaterial(const json& j)
    {
        Material* m1 = materialRef(j, "material1");
        Material* m2 = materialRef(j, "material2");
        ref_ptr<ContactMaterial> cm = kyn::make_ref<ContactMaterial>(m1, m2);
        identify(cm.get(), j);
        cm->setYoungsModulus(numberOf(j, "youngs_modulus"));
        cm->setDamping(numberOf(j, "damping"));
        cm->setUseContactAreaApproach(boolOf(j, "contact_area"));
        auto mu = numbers(member(j, "friction"), 2, "friction");
        cm->setFrictionCoefficient(mu[0], ContactMaterial::PRIMARY_DIRECTION);
        cm->setFrictionCoefficient(mu[1], ContactMaterial::SECONDARY_DIRECTION);
        auto adhesion = numbers(member(j, "adhesion"), 2, "adhesion");
        cm->setAdhesion(adhesion[0], adhesion[1]);
        cm->setRestitution(numberOf(j, "restitution"));
        auto tr = numbers(member(j, "tangential_restitution"), 2, "tangential_restitution");
        cm->setTangentialRestitution(tr[0], ContactMaterial::PRIMARY_DIRECTION);
        cm->setTangentialRestitution(tr[1], ContactMaterial::SECONDARY_DIRECTION);
        const json& fm = member(j, "friction_model");
        // Null leaves the contact material with whatever friction model it starts with.
        if (!fm.is_null())
            cm->setFrictionModel(readFrictionModel(fm).get());
        contactMaterials_.push_back(cm);
    }

    ref_ptr<FrictionModel> readFrictionModel(const json& j)
    {
        std::string type = textOf(j, "type");
        int solve = int(integerOf(j, "solve_type", INT32_MIN, INT32_MAX));
        Frame* reference = nullptr;
        Vec3 direction;
        // Only the oriented kinds carry a direction and a reference frame. For the others these
        // keys are not looked at, and the two variables stay unused.
        bool oriented = type == "oriented_cone" || type == "oriented_scale_box";
        if (oriented) {
            direction = vec3Of(j, "primary_direction");
            const json& r = member(j, "reference_frame");
            if (!r.is_null()) {
                if (!r.is_array() || r.size() != 2 || !r[0].is_string() || !r[1].is_string())
                    fail("'reference_frame' is not a kind and a UUID");
                // Finds frames of bodies, geometries and observer frames alike, as each registers
                // itself under its own kind. A null entry skips this and leaves the reference
                // null, which is how the writer stores the world.
                auto it = frames_.find({r[0].get<std::string>(), r[1].get<std::string>()});
                if (it == frames_.end())
                    fail("reference frame " + r[1].get<std::string>() + " is not in the file");
                reference = it->second;
            }
        }
        ref_ptr<FrictionModel> f;
        if (type == "plain")
            f = new FrictionModel(solve);
        else if (type == "box")
            f = new BoxFrictionModel(solve);
        else if (type == "scale_box")
            f = new ScaleBoxFrictionModel(solve);
        else if (type == "oriented_scale_box")
            f = new OrientedScaleBoxFrictionModel(reference, direction, solve);
        else if (type == "cone" || type == "oriented_cone") {
            IterativeProjectedConeFriction* c = type == "cone"
                                                    ? new IterativeProjectedConeFriction(solve)
                                                    : new OrientedIterativeProjectedConeFrictionModel(reference, direction, solve);
            // Handed to the ref_ptr before boolOf, which throws if "exact_projection" is missing
            // or not a flag.
            f = c;
            c->setEnableDirectExactConeProjection(boolOf(j, "exact_projection"));
        } else
            fail("friction model type '" + type + "' is not known");
        identify(f.get(), j);
        return f;
    }

    kynSDK::Simulation* simulation_;
    // Owns the new bodies, joints and assemblies until hand-over, so a failed read leaves nothing
    // of them in the target.
    ref_ptr<kynSDK::Assembly> staged_;
    // UUIDs to be set once nothing can fail any more.
    std::vector<std::pair<Object*, Uuid>> uuids_;
    std::set<std::string> seen_;
    std::map<std::string, ref_ptr<Material>> materials_;
    // New materials with their "managed" flag. Unlike materials_, it lacks the default material
    // taken from the simulation, which must not be added to the manager again.
    std::vector<std::pair<ref_ptr<Material>, bool>> materialList_;
    std::map<std::string, ref_ptr<RigidBody>> bodies_;
    // Plain pointers to frames owned by objects in the staging tree.
    std::map<std::pair<std::string, std::string>, Frame*> frames_;
    std::vector<std::pair<const json*, kynSDK::Assembly*>> pendingObservers_, pendingConstraints_;
    std::vector<ref_ptr<ContactMaterial>> contactMaterials_;
};

// Arrays and objects nested deeper than MaxNesting are refused before parsing.
bool nestingWithinBounds(const std::string& text)
{
    int depth = 0;
    bool inString = false, escaped = false;
    for (char ch : text) {
        // Brackets inside text do not nest, so strings have to be followed. In {"a\"[": 1} the
        // backslash keeps the quote from ending the string, the bracket is passed over, and the
        // depth reaches 1.
        if (inString) {
            if (escaped)
                escaped = false;
            else if (ch == '\\')
                escaped = true;
            else if (ch == '"')
                inString = false;
        } else if (ch == '"') {
            inString = true;
        } else if (ch == '[' || ch == '{') {
            // Exactly MaxNesting levels are still accepted. The limit also bounds the recursion in
            // readAssemblyParts and readShape, which go one call deeper for each nested assembly
            // or container.
            if (++depth > MaxNesting)
                return false;
        } else if (ch == ']' || ch == '}') {
            // May fall below zero on unbalanced text. That is left to the parser, which stops at
            // the first bracket that does not fit.
            --depth;
        }
    }
    return true;
}

// Logs the reason, passes it on if the caller gave a place for it, and returns false so that
// callers can end with a single return statement.
bool refuse(std::string* error, const std::string& what)
{
    spdlog::error("Scene file refused: {}", what);
    if (error)
        *error = what;
    return false;
}

}  // namespace

bool readString(const std::string& text, kynSDK::Simulation* simulation, kynSDK::Assembly* assembly,
                std::string* error)
{
    // Tested before any parsing, since the assembly is required while the simulation may be null.
    if (!assembly)
        return refuse(error, "no assembly to read into");
    try {
        if (!nestingWithinBounds(text))
            return refuse(error, "nested more than " + std::to_string(MaxNesting) + " levels deep");
        json root = json::parse(text);
        Reader reader(simulation);
        reader.read(root, assembly);
        return true;
    } catch (const json::exception& e) {
        return refuse(error, std::string("not valid JSON: ") + e.what());
    } catch (const std::exception& e) {
        return refuse(error, e.what());
    } catch (...) {
        return refuse(error, "unknown failure");
    }
}

bool readFile(const std::string& path, kynSDK::Simulation* simulation, kynSDK::Assembly* assembly,
              std::uint32_t /*selection*/, std::string* error)
{
    // The same reader as mesh files: kind and size checked on the opened file, no waiting on a FIFO.
    std::string text;
    kyn::FileRead read = kyn::FileRead::Ok;
    try {
        read = kyn::readRegularFile(path, MaxFileSize, text);
    } catch (const std::bad_alloc&) {
        return refuse(error, path + ": too large to read");
    }
    // Only Ok goes on to parsing. The two other outcomes are reported with the path, since text
    // holds nothing to read in those cases.
    switch (read) {
    case kyn::FileRead::NotRegular: return refuse(error, path + ": not a regular file");
    case kyn::FileRead::TooLarge: return refuse(error, path + ": larger than " + std::to_string(MaxFileSize) + " bytes");
    case kyn::FileRead::Ok: break;
    }
    // Collects the reason separately so that the path can be put before it. readString has already
    // logged the refusal, so it is not logged a second time here.
    std::string why;
    if (!readString(text, simulation, assembly, &why)) {
        if (error)
            *error = path + ": " + why;
        return false;
    }
    return true;
}

// Indents by one space per level, which keeps the text readable and easy to compare line by line,
// and ends it with a newline.
std::string writeString(const kynSDK::Simulation* simulation, const kynSDK::Assembly* assembly)
{
    return Writer(simulation, assembly).write().dump(1) + "\n";
}

bool writeFile(const std::string& path, const kynSDK::Simulation* simulation, const kynSDK::Assembly* assembly)
{
    // The text is complete before the file is opened. Opening truncates, so an exception while
    // building the text leaves an existing file as it was.
    std::string text = writeString(simulation, assembly);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    out << text;
    // Output is buffered, so a write error such as a full disk may show only on flushing. Flushing
    // here lets it reach the result, where the destructor would drop it; a failure from the line
    // before also persists in the stream's state.
    return bool(out.flush());
}

}  // namespace kynIO
