// The reader of scene files: checks the whole file and builds everything apart, handing it to
// the caller's simulation and assembly only once all of it has been read (the format is
// described in src/kyn/README.md).
#include "kyn/KynIO.h"

#include <spdlog/spdlog.h>

#include <cmath>
#include <map>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "FileRead.h"
#include "KynIOJson.h"
#include "kyn/Util.h"

namespace kynIO {

using namespace kyn;
using namespace kynCollide;
using namespace json_io;

namespace {

// Turns a parsed scene into objects in order of dependency: materials, bodies and geometries,
// observer frames, joints, contact materials. Each step finds what it refers to in the maps filled
// by the steps before it, so a new kind of part must be read after whatever it can name. A Reader
// serves one read, since nothing clears its maps and lists.
class Reader {
public:
    // The simulation may be null: the file is checked in full just the same, but its step,
    // gravity, disabled pairs and contact materials then go nowhere.
    explicit Reader(kynSDK::Simulation* simulation) : simulation_(simulation) {}

    // Everything is built apart from the caller's objects and handed over only when the whole
    // file has been read.
    void read(const json& root, kynSDK::Assembly* target)
    {
        checkHeader(root);
        // Materials come first because readGeometry and readContactMaterial look them up by UUID,
        // and a reference to one not yet read is refused.
        for (const json& m : list(root, "materials"))
            readMaterial(m);
        staged_ = new kynSDK::Assembly;
        const json& assembly = member(root, "assembly");
        readAssemblyParts(assembly, staged_.get());
        // The pending lists were filled while walking the whole assembly tree, so by now bodies_
        // holds the bodies of the sub-assemblies too. A joint can thus name a body that stands
        // later in the file or in a sibling assembly.
        for (auto& [json, owner] : pendingObservers_)
            readObserver(*json, owner);
        for (auto& [json, owner] : pendingConstraints_)
            readConstraint(*json, owner);
        // Contact materials wait for the observers, since an oriented friction model can take a
        // body, geometry or observer frame as its reference and looks it up in frames_.
        for (const json& cm : list(root, "contact_materials"))
            readContactMaterial(cm);
        // The settings are read before anything is handed over because they can still refuse the
        // file, for instance over a bad disabled pair or a root assembly UUID that a part has
        // already used.
        const Settings settings = readSettings(root, assembly);

        // Nothing below can fail: hand everything over.
        handOverParts(settings, target);
        // The target is filled first, so the simulation receives the assembly with its parts in
        // it.
        if (simulation_)
            handOverToSimulation(settings, target);
    }

private:
    // What the file sets beside the parts: the disabled pairs, the step and gravity, and the
    // root assembly's name, UUID and placement.
    struct Settings {
        std::vector<std::pair<Name, Name>> disabledNames;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> disabledIds;
        // Empty when the file has none; the simulation then keeps the step it has. The same goes
        // for the gravity below.
        std::optional<double> timeStep;
        std::optional<Vec3> gravity;
        std::string name;
        Uuid uuid;
        AffineMatrix4x4 frame;
    };

    static void checkHeader(const json& root)
    {
        // The order of the tests matters: looking up a missing key in a const json object is
        // undefined, so contains has to be asked first. A format that is not text compares unequal
        // and is refused as well.
        if (!root.is_object() || !root.contains("format") || root["format"] != FormatName)
            fail("not a scene file (format is not \"kyn-scene\")");
        if (integerOf(root, "version", 0, 1000) != FormatVersion)
            fail("scene file version " + std::to_string(root["version"].get<long long>()) + " is not known");
    }

    Settings readSettings(const json& root, const json& assembly)
    {
        Settings settings;
        if (root.contains("disabled_pairs")) {
            const json& d = root["disabled_pairs"];
            for (const json& p : list(d, "names")) {
                if (!p.is_array() || p.size() != 2 || !p[0].is_string() || !p[1].is_string())
                    fail("a disabled pair of names is not two names");
                settings.disabledNames.emplace_back(Name(p[0].get<std::string>()), Name(p[1].get<std::string>()));
            }
            for (const json& p : list(d, "ids")) {
                // integerOf looks a value up by key, so the two entries are put under the keys a
                // and b. An entry that is not a pair, say [1, 2, 3], becomes two nulls and is left
                // to integerOf to judge.
                json pair = {{"a", p.is_array() && p.size() == 2 ? p[0] : json()},
                             {"b", p.is_array() && p.size() == 2 ? p[1] : json()}};
                settings.disabledIds.emplace_back(std::uint32_t(integerOf(pair, "a", 0, UINT32_MAX)),
                                                  std::uint32_t(integerOf(pair, "b", 0, UINT32_MAX)));
            }
        }
        if (root.contains("time_step"))
            settings.timeStep = numberOf(root, "time_step");
        if (root.contains("gravity"))
            settings.gravity = vec3Of(root, "gravity");
        settings.name = textOf(assembly, "name");
        // Goes through uuidOf like the parts, so the root assembly's UUID must differ from theirs.
        // It is not put in uuids_, since the object it belongs to is the target and not a staged
        // one.
        settings.uuid = uuidOf(assembly);
        settings.frame = transformOf(assembly, "transform");
        return settings;
    }

    // The UUIDs, and the staged parts to the target, which takes the root assembly's name, UUID
    // and placement.
    void handOverParts(const Settings& settings, kynSDK::Assembly* target)
    {
        // uuids_ holds raw pointers, so each object in it must still have an owner here: the
        // staged tree, materialList_ or contactMaterials_, directly or through the part it belongs
        // to.
        for (auto& [object, id] : uuids_)
            object->setUuid(id);
        target->setName(Name(settings.name));
        target->setUuid(settings.uuid);
        target->getFrame()->setLocalMatrix(settings.frame);
        // The lists are copied out before the first add, so the loops do not depend on what add
        // does to the staged assembly's own lists.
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
    }

    // The materials, disabled pairs, step and gravity to the simulation, which then holds the
    // target.
    void handOverToSimulation(const Settings& settings, kynSDK::Assembly* target)
    {
        if (auto* manager = simulation_->getMaterialManager()) {
            // Materials that were not managed when written are left out here and stay reachable
            // only through what uses them. The default material is never put in materialList_, so
            // it is not added again.
            for (auto& [m, managed] : materialList_)
                if (managed)
                    manager->add(m.get());
            for (auto& cm : contactMaterials_)
                manager->add(cm.get());
        }
        if (auto* space = simulation_->getSpace()) {
            for (auto& [a, b] : settings.disabledNames)
                space->setEnablePair(a, b, false);
            for (auto& [a, b] : settings.disabledIds)
                space->setEnablePair(a, b, false);
        }
        // A stored step the simulation cannot take leaves the simulation's own.
        if (settings.timeStep && *settings.timeStep > 0 && std::isfinite(*settings.timeStep))
            simulation_->setTimeStep(*settings.timeStep);
        if (settings.gravity)
            simulation_->setUniformGravity(*settings.gravity);
        // The caller may read into an assembly the simulation already holds, and that one must not
        // be added a second time.
        bool held = false;
        for (const auto& a : simulation_->getAssemblies())
            held = held || a.get() == target;
        if (!held)
            simulation_->add(target);
    }

    Uuid uuidOf(const json& o)
    {
        std::string text = textOf(o, "uuid");
        // A UUID passes two tests: it must parse, and it must be new to this file. The second
        // compares the text of the parsed value and not the text in the file.
        auto uuid = Uuid::fromString(text);
        if (!uuid)
            fail("'" + text + "' is not a UUID");
        if (!seen_.insert(uuid->str()).second)
            fail("UUID " + uuid->str() + " is used twice");
        return *uuid;
    }

    // Name now, UUID at hand-over (setting a UUID reserves it for good).
    void identify(Object* object, const json& o)
    {
        // uuidOf also marks the UUID as seen, so identify must run exactly once for each object; a
        // second call with the same JSON would be refused as a duplicate.
        uuids_.emplace_back(object, uuidOf(o));
        object->setName(Name(textOf(o, "name")));
    }

    void readMaterial(const json& j)
    {
        // The default material of the simulation written is the default material of the one read
        // into, which is left as it is.
        const auto isDefault = j.is_object() ? j.find("default") : j.end();
        // Only the entry's UUID text is used: it is mapped to the manager's default material, so
        // geometries naming it get that one. Without a simulation or manager there is no such
        // material, and the entry is read below like an ordinary one.
        if (isDefault != j.end() && isDefault->is_boolean() && isDefault->get<bool>() && simulation_ &&
            simulation_->getMaterialManager()) {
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
        // Null gives a null pointer, and the caller decides what that means: no material for a
        // geometry, the world for a side of a joint. Other values must match the object's "uuid"
        // text as it stands in the file, since the maps are keyed by that text.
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
        // Fetches a list of the shape and bounds its length before anything is copied from it. An
        // n of 0 takes any length up to MaxShapeValues; another n asks for exactly that many.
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
        const std::optional<ShapeKind> kind = json_io::shapeKind(type);
        if (!kind)
            fail("shape type '" + type + "' is not known");
        // The cases build only the shape itself; UUID, name, placement and render flag are common
        // to the kinds and set after the switch. A kind added to ShapeKind needs a case here, or s
        // is still null when identify uses it.
        switch (*kind) {
        case ShapeKind::Box:
            s = new Box(vec3Of(j, "half_extents"));
            break;
        case ShapeKind::Sphere:
            s = new Sphere(numberOf(j, "radius"));
            break;
        case ShapeKind::Cylinder:
            s = new Cylinder(numberOf(j, "radius"), numberOf(j, "height"));
            break;
        case ShapeKind::Capsule:
            s = new Capsule(numberOf(j, "radius"), numberOf(j, "height"));
            break;
        case ShapeKind::Trimesh: {
            // The vertices are read first because each index is checked against their number. With
            // 4 vertices the indices 0 to 3 pass, while 4, -1 and 1.5 are refused, and so is a
            // list of 7 indices, which makes no whole number of triangles.
            std::vector<Vec3> vertices = points("vertices");
            std::vector<std::uint32_t> indices;
            for (const json& i : sized("indices", 0)) {
                if (!i.is_number_unsigned() || i.get<std::uint64_t>() >= vertices.size())
                    fail("a mesh index is not a vertex number");
                indices.push_back(std::uint32_t(i.get<std::uint64_t>()));
            }
            if (indices.size() % 3 != 0)
                fail("mesh indices are not whole triangles");
            s = new Trimesh(std::move(vertices), std::move(indices));
            break;
        }
        case ShapeKind::Convex: {
            ref_ptr<Convex> c = kynUtil::ConvexReaderWriter::createConvex(points("points"));
            if (!c)
                fail("the points of a convex shape make no hull");
            s = c.get();
            break;
        }
        case ShapeKind::HeightField: {
            const json& count = member(j, "count");
            json n = {{"nx", count.is_array() && count.size() == 2 ? count[0] : json()},
                      {"ny", count.is_array() && count.size() == 2 ? count[1] : json()}};
            // Each count is bounded by itself before the two are multiplied, and the product is
            // bounded again, because two counts that pass alone can still ask for too large a
            // grid.
            auto nx = std::size_t(integerOf(n, "nx", 0, std::int64_t(MaxShapeValues)));
            auto ny = std::size_t(integerOf(n, "ny", 0, std::int64_t(MaxShapeValues)));
            if (nx * ny > MaxShapeValues)
                fail("a height field holds too many heights");
            const json& heights = sized("heights", 0);
            if (heights.size() != nx * ny)
                fail("a height field's heights do not fill its grid");
            ref_ptr<HeightField> h = kyn::make_ref<HeightField>(nx, ny, numberOf(j, "element_size"), numberOf(j, "lowest"));
            // The heights run along x first: with nx = 3, the value at k = 7 goes to x = 7 % 3 = 1
            // and y = 7 / 3 = 2. When nx is 0 the list had to be empty to get here, so the loop
            // does not run and nothing is divided by zero.
            for (std::size_t k = 0; k < heights.size(); ++k)
                h->setHeight(k % nx, k / nx, toNumber(heights[k], "heights"));
            s = h.get();
            break;
        }
        case ShapeKind::Container: {
            ref_ptr<Container> c = kyn::make_ref<Container>();
            // Containers nest, so this recurses; the nesting check that readString makes before
            // parsing limits how deep.
            for (const json& child : list(j, "shapes"))
                c->add(readShape(child).get());
            s = c.get();
            break;
        }
        }
        identify(s.get(), j);
        s->setLocalTransform(transformOf(j, "transform"));
        // Only the presence of render data is stored. A bare Referenced takes its place, so the
        // shape gives the same flag when it is written again.
        if (boolOf(j, "render"))
            s->setRenderData(new Referenced);
        return s;
    }

    ref_ptr<Geometry> readGeometry(const json& j)
    {
        ref_ptr<Geometry> g = kyn::make_ref<Geometry>();
        identify(g.get(), j);
        setFrame(g->getFrame(), j, "transform");
        // Recorded under kind and UUID so that a friction model can name this frame later. The
        // pointer is a plain one and stays good only while the geometry lives.
        frames_[{"geometry", textOf(j, "uuid")}] = g->getFrame();
        g->setEnable(boolOf(j, "enable"));
        g->setEnableCollisions(boolOf(j, "enable_collisions"));
        // The writer leaves the key out for a geometry that adds to its body's mass, so its
        // absence keeps what a new Geometry starts with.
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
            // The bare number is wrapped in an object because integerOf reads by key.
            json w = {{"id", i}};
            g->addGroup(std::uint32_t(integerOf(w, "id", 0, UINT32_MAX)));
        }
        for (const json& s : list(j, "shapes")) {
            ref_ptr<Shape> shape = readShape(s);
            // readShape has already put the placement on the shape; add takes a placement of its
            // own, so the same one is passed on.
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
        // The cast to the enum checks nothing, so the range 1 to 3 is what keeps an unknown motion
        // control out.
        b->setMotionControl(RigidBody::MotionControl(integerOf(j, "motion_control", 1, 3)));
        auto mask = unsigned(integerOf(j, "mass_generation", 0, 7));
        MassProperties* mp = b->getMassProperties();
        mp->setMass(numberOf(j, "mass"));
        // Nine values row by row, the full matrix although it is symmetric, in the order writeBody
        // puts them.
        auto t = numbers(member(j, "inertia_tensor"), 9, "inertia_tensor");
        mp->setInertiaTensor(SPDMatrix3x3(Matrix3x3(t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8])));
        mp->setAutoGenerateMask(mask);
        setFrame(b->getCmFrame(), j, "cm_transform");
        b->setVelocity(vec3Of(j, "velocity"));
        b->setAngularVelocity(vec3Of(j, "angular_velocity"));
        for (const json& g : list(j, "geometries"))
            b->add(readGeometry(g).get());
        bodies_[textOf(j, "uuid")] = b;
        owner->add(b.get());
    }

    void readAssemblyParts(const json& j, kynSDK::Assembly* a)
    {
        for (const json& b : list(j, "bodies"))
            readBody(b, a);
        for (const json& g : list(j, "geometries"))
            a->add(readGeometry(g).get());
        // Observers and joints are only noted here, since they can name bodies not read yet. The
        // notes point into the parsed JSON, so the root must stay alive and unchanged until read
        // is done.
        for (const json& o : list(j, "observer_frames"))
            pendingObservers_.emplace_back(&o, a);
        for (const json& c : list(j, "constraints"))
            pendingConstraints_.emplace_back(&c, a);
        for (const json& s : list(j, "assemblies")) {
            // The local ref_ptr holds the sub-assembly during the recursion, whose pending entries
            // point at it by plain pointer; after that its parent has it.
            ref_ptr<kynSDK::Assembly> sub = kyn::make_ref<kynSDK::Assembly>();
            identify(sub.get(), s);
            setFrame(sub->getFrame(), s, "transform");
            readAssemblyParts(s, sub.get());
            a->add(sub.get());
        }
    }

    void readObserver(const json& j, kynSDK::Assembly* owner)
    {
        ref_ptr<ObserverFrame> o = kyn::make_ref<ObserverFrame>(bodyRef(j, "body"), transformOf(j, "transform"));
        identify(o.get(), j);
        frames_[{"observer_frame", textOf(j, "uuid")}] = o->getFrame();
        owner->add(o.get());
    }

    static void readRows(ElementaryConstraint* e, const json& j)
    {
        e->setEnable(boolOf(j, "enable"));
        const json& rows = member(j, "rows");
        // The rows were made with the constraint and the file only fills them. Comparing the
        // counts first keeps r within both lists in the loop.
        if (!rows.is_array() || int(rows.size()) != e->getNumRows())
            fail("a constraint's rows do not match its kind");
        for (int r = 0; r < e->getNumRows(); ++r) {
            // Compliance, damping, then the lower and upper force limit, the order of the writer's
            // rows.
            auto n = numbers(rows[std::size_t(r)], 4, "rows");
            e->setCompliance(n[0], r);
            e->setDamping(n[1], r);
            e->setForceRange(n[2], n[3], r);
        }
    }

    void readController(ElementaryConstraint* e, const std::string& kind, const json& j)
    {
        identify(e, j);
        readRows(e, j);
        // row->read gets only a base reference, so the kind named in the file has to agree with
        // the constraint's own before its values are read. The file therefore cannot change the
        // kind of a built-in controller.
        const auto row = controllerType(kind);
        if (!row || row->kind != e->getControllerKind())
            fail("controller kind '" + kind + "' does not match the joint");
        row->read(*e, j);
    }

    void readConstraint(const json& j, kynSDK::Assembly* owner)
    {
        std::string type = textOf(j, "type");
        const json& sides = member(j, "attachments");
        if (!sides.is_array() || sides.size() != 2)
            fail("a joint does not have two attachments");
        // Both sides are read before the joint is made, because it takes its bodies and frames at
        // creation. A null body stays a null pointer and means the world.
        RigidBody* b[2];
        ref_ptr<Frame> f[2];
        for (int i = 0; i < 2; ++i) {
            b[i] = bodyRef(sides[std::size_t(i)], "body");
            f[i] = new Frame;
            setFrame(f[i].get(), sides[std::size_t(i)], "frame");
        }
        auto slack = numbers(member(j, "slack"), 4, "slack");
        const auto row = jointType(type);
        if (!row)
            fail("joint type '" + type + "' is not known");
        ref_ptr<Constraint> c = row->make(b[0], f[0].get(), b[1], f[1].get(), slack);
        identify(c.get(), j);
        c->setEnable(boolOf(j, "enable"));
        // Files written before joints had the switch leave it out: their bodies touch.
        c->setEnableContacts(!j.contains("contacts") || boolOf(j, "contacts"));
        c->setSolveType(int(integerOf(j, "solve_type", INT32_MIN, INT32_MAX)));
        const json& elementary = member(j, "elementary");
        if (!elementary.is_array() || int(elementary.size()) != c->getNumElementaryConstraints())
            fail("a joint's elementary constraints do not match its kind");
        // These constraints came with the joint from row->make, so the file cannot add or drop
        // one; it gives each, by index, its UUID, name, switch and rows.
        for (int i = 0; i < c->getNumElementaryConstraints(); ++i) {
            identify(c->getElementaryConstraint(i), elementary[std::size_t(i)]);
            readRows(c->getElementaryConstraint(i), elementary[std::size_t(i)]);
        }
        const json& secondary = member(j, "secondary");
        if (!secondary.is_array())
            fail("'secondary' is not a list");
        // Taken before the loop, which adds controllers to the joint. With 2 built-ins and 3
        // entries, entries 0 and 1 fill the built-in controllers and entry 2 makes a new one; with
        // 1 entry the file is refused.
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
            // An added controller is tied to one of this joint's own angles by index, so the upper
            // bound is the number of angles less one. For built-in controllers the index is not
            // read.
            auto angle = integerOf(s, "angle", 0, std::int64_t(pair->getAngles().size()) - 1);
            ConstraintAngleBasedData data(pair, pair->getAngle(int(angle)));
            const auto row = controllerType(kind);
            if (!row)
                fail("controller kind '" + kind + "' is not known");
            ref_ptr<ElementaryConstraint> e = row->make(data);
            // Has to come before addSecondaryConstraint, which is given the name that identify
            // sets in here.
            readController(e.get(), kind, s);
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
        // Null leaves the contact material with the friction model it was made with.
        if (!fm.is_null())
            cm->setFrictionModel(readFrictionModel(fm).get());
        contactMaterials_.push_back(cm);
    }

    ref_ptr<FrictionModel> readFrictionModel(const json& j)
    {
        std::string type = textOf(j, "type");
        int solve = int(integerOf(j, "solve_type", INT32_MIN, INT32_MAX));
        const auto kind = frictionModelKind(type);
        if (!kind)
            fail("friction model type '" + type + "' is not known");
        // The primary direction and reference frame of the oriented kinds.
        auto orientation = [&]() {
            // A null reference frame gives a null pointer, which stands for the world. Otherwise
            // kind and UUID are looked up together, so a body's UUID given under "geometry" is not
            // found.
            std::pair<Frame*, Vec3> o{nullptr, vec3Of(j, "primary_direction")};
            const json& r = member(j, "reference_frame");
            if (!r.is_null()) {
                if (!r.is_array() || r.size() != 2 || !r[0].is_string() || !r[1].is_string())
                    fail("'reference_frame' is not a kind and a UUID");
                auto it = frames_.find({r[0].get<std::string>(), r[1].get<std::string>()});
                if (it == frames_.end())
                    fail("reference frame " + r[1].get<std::string>() + " is not in the file");
                o.first = it->second;
            }
            return o;
        };
        ref_ptr<FrictionModel> f;
        IterativeProjectedConeFriction* cone = nullptr;
        switch (*kind) {
        case FrictionModelKind::Plain:
            f = make_ref<FrictionModel>(solve);
            break;
        case FrictionModelKind::Box:
            f = make_ref<BoxFrictionModel>(solve);
            break;
        case FrictionModelKind::ScaleBox:
            f = make_ref<ScaleBoxFrictionModel>(solve);
            break;
        case FrictionModelKind::OrientedScaleBox: {
            auto [reference, direction] = orientation();
            f = make_ref<OrientedScaleBoxFrictionModel>(reference, direction, solve);
            break;
        }
        case FrictionModelKind::Cone:
            // cone is a plain pointer. The temporary from make_ref lasts to the end of the
            // statement, by when f holds a reference of its own; split into two statements, cone
            // would dangle.
            f = cone = make_ref<IterativeProjectedConeFriction>(solve).get();
            break;
        case FrictionModelKind::OrientedCone: {
            auto [reference, direction] = orientation();
            f = cone = make_ref<OrientedIterativeProjectedConeFrictionModel>(reference, direction, solve).get();
            break;
        }
        }
        // Set for the two cone kinds only, so the other kinds need no exact_projection.
        if (cone)
            cone->setEnableDirectExactConeProjection(boolOf(j, "exact_projection"));
        identify(f.get(), j);
        return f;
    }

    kynSDK::Simulation* simulation_;
    // The tree being built. Its children go to the target at hand-over, the assembly itself does
    // not.
    ref_ptr<kynSDK::Assembly> staged_;
    std::vector<std::pair<Object*, Uuid>> uuids_;
    std::set<std::string> seen_;
    // Can include the simulation's default material, which materialList_ does not.
    std::map<std::string, ref_ptr<Material>> materials_;
    std::vector<std::pair<ref_ptr<Material>, bool>> materialList_;
    std::map<std::string, ref_ptr<RigidBody>> bodies_;
    // From kind ("body", "geometry" or "observer_frame") and UUID text to the frame, the reverse
    // of the map the Writer keeps.
    std::map<std::pair<std::string, std::string>, Frame*> frames_;
    std::vector<std::pair<const json*, kynSDK::Assembly*>> pendingObservers_, pendingConstraints_;
    std::vector<ref_ptr<ContactMaterial>> contactMaterials_;
};

// Arrays and objects nested deeper than MaxNesting are refused before parsing.

bool nestingWithinBounds(const std::string& text)
{
    // Brackets inside strings do not count, so strings and their escapes have to be followed. In
    // {"a":"[\"["} the escaped quote does not end the string, both square brackets are passed
    // over, and the depth reaches 1.
    int depth = 0;
    bool inString = false, escaped = false;
    for (char ch : text) {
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
            if (++depth > MaxNesting)
                return false;
        } else if (ch == ']' || ch == '}') {
            // Stray closing brackets can take the depth below zero; json::parse refuses such a
            // text afterwards.
            --depth;
        }
    }
    return true;
}

// The result is false in each case, so a caller can log, report and leave in one return statement.
// error may be null.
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
    if (!assembly)
        return refuse(error, "no assembly to read into");
    try {
        // Runs on the raw text, before there is a tree for readShape and readAssemblyParts to
        // follow recursively.
        if (!nestingWithinBounds(text))
            return refuse(error, "nested more than " + std::to_string(MaxNesting) + " levels deep");
        json root = json::parse(text);
        Reader reader(simulation);
        reader.read(root, assembly);
        return true;
    } catch (const json::exception& e) {
        // json::exception derives from std::exception, so this handler has to stand before the
        // next one to be reached.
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
        // The try covers only the loading of the file; readString has handlers of its own.
        read = kyn::readRegularFile(path, MaxFileSize, text);
    } catch (const std::bad_alloc&) {
        return refuse(error, path + ": too large to read");
    }
    switch (read) {
    case kyn::FileRead::NotRegular: return refuse(error, path + ": not a regular file");
    case kyn::FileRead::TooLarge: return refuse(error, path + ": larger than " + std::to_string(MaxFileSize) + " bytes");
    case kyn::FileRead::Ok: break;
    }
    std::string why;
    // readString reports into a local text so that the path can be put in front of it. It has
    // logged the refusal already, so nothing is logged here.
    if (!readString(text, simulation, assembly, &why)) {
        if (error)
            *error = path + ": " + why;
        return false;
    }
    return true;
}

}  // namespace kynIO
