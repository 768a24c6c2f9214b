#include <atomic>

#include "ListUtil.h"
#include "kyn/Simulation.h"

namespace {
std::atomic<std::uint64_t> structureRevision{1};
}  // namespace

namespace kyn::detail {
void touchStructure() { ++structureRevision; }
}  // namespace kyn::detail

namespace kynSDK {

namespace {
void touch() { kyn::detail::touchStructure(); }
using kyn::detail::eraseFrom;
}  // namespace

Assembly::Assembly() : frame_(new kyn::Frame) {}
Assembly::~Assembly() = default;

std::uint64_t Assembly::getStructureRevision() { return ::structureRevision.load(); }

bool Assembly::add(kyn::RigidBody* body)
{
    if (!body || body->assembly_.get() == this)
        return false;
    kyn::ref_ptr<kyn::RigidBody> keep = body;
    if (Assembly* other = body->assembly_.get())
        other->remove(body);
    bodies_.push_back(body);
    body->assembly_ = this;
    body->getFrame()->setParent(frame_.get());
    touch();
    return true;
}

bool Assembly::add(kynCollide::Geometry* geometry)
{
    if (!geometry || geometry->getRigidBody() || geometry->assembly_.get() == this)
        return false;
    kyn::ref_ptr<kynCollide::Geometry> keep = geometry;
    if (Assembly* other = geometry->assembly_.get())
        other->remove(geometry);
    geometries_.push_back(geometry);
    geometry->assembly_ = this;
    geometry->getFrame()->setParent(frame_.get());
    touch();
    return true;
}

bool Assembly::add(kyn::ObserverFrame* frame)
{
    if (!frame || frame->assembly_.get() == this)
        return false;
    kyn::ref_ptr<kyn::ObserverFrame> keep = frame;
    if (Assembly* other = frame->assembly_.get())
        other->remove(frame);
    observers_.push_back(frame);
    frame->assembly_ = this;
    touch();
    return true;
}

bool Assembly::add(Assembly* assembly)
{
    if (!assembly || assembly->parent_.get() == this)
        return false;
    for (const Assembly* a = this; a; a = a->getParent())
        if (a == assembly)
            return false;
    kyn::ref_ptr<Assembly> keep = assembly;
    if (Assembly* other = assembly->parent_.get())
        other->remove(assembly);
    assemblies_.push_back(assembly);
    assembly->parent_ = this;
    assembly->getFrame()->setParent(frame_.get());
    touch();
    return true;
}

bool Assembly::remove(kyn::RigidBody* body)
{
    if (!body || body->assembly_.get() != this)
        return false;
    kyn::ref_ptr<kyn::RigidBody> keep = body;
    eraseFrom(bodies_, body);
    body->assembly_ = nullptr;
    body->getFrame()->setParent(nullptr);
    touch();
    return true;
}

bool Assembly::remove(kynCollide::Geometry* geometry)
{
    if (!geometry || geometry->assembly_.get() != this)
        return false;
    kyn::ref_ptr<kynCollide::Geometry> keep = geometry;
    eraseFrom(geometries_, geometry);
    geometry->assembly_ = nullptr;
    geometry->getFrame()->setParent(nullptr);
    touch();
    return true;
}

bool Assembly::remove(kyn::ObserverFrame* frame)
{
    if (!frame || frame->assembly_.get() != this)
        return false;
    kyn::ref_ptr<kyn::ObserverFrame> keep = frame;
    eraseFrom(observers_, frame);
    frame->assembly_ = nullptr;
    touch();
    return true;
}

bool Assembly::remove(Assembly* assembly)
{
    if (!assembly || assembly->parent_.get() != this)
        return false;
    kyn::ref_ptr<Assembly> keep = assembly;
    eraseFrom(assemblies_, assembly);
    assembly->parent_ = nullptr;
    assembly->getFrame()->setParent(nullptr);
    touch();
    return true;
}

template <class T, class Get>
T* Assembly::find(const kyn::Name& name, bool recursive, Get get) const
{
    if (name.empty())
        return nullptr;
    for (const auto& item : get(*this))
        if (item->getName() == name)
            return item.get();
    if (recursive)
        for (const auto& sub : assemblies_)
            if (T* found = sub->find<T>(name, true, get))
                return found;
    return nullptr;
}

Assembly* Assembly::getAssembly(const kyn::Name& name, bool recursive) const
{
    return find<Assembly>(name, recursive, [](const Assembly& a) -> auto& { return a.assemblies_; });
}

kyn::RigidBody* Assembly::getRigidBody(const kyn::Name& name, bool recursive) const
{
    return find<kyn::RigidBody>(name, recursive, [](const Assembly& a) -> auto& { return a.bodies_; });
}

kyn::ObserverFrame* Assembly::getObserverFrame(const kyn::Name& name, bool recursive) const
{
    return find<kyn::ObserverFrame>(name, recursive, [](const Assembly& a) -> auto& { return a.observers_; });
}

kynCollide::Geometry* Assembly::getGeometry(const kyn::Name& name, bool recursive) const
{
    return find<kynCollide::Geometry>(name, recursive, [](const Assembly& a) -> auto& { return a.geometries_; });
}

}  // namespace kynSDK
