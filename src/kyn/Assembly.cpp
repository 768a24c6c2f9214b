/*
 * Keeps bodies, geometries, observer frames, constraints, merged bodies and nested assemblies in
 * one list per kind, and moves an item out of its former assembly when another takes it. Adding
 * goes through take and removing through release, which keep the list, the item's assembly_ and,
 * where a frame is passed, that frame's parent in step. Lookups by name share find, which is told
 * which list to search.
 */
#include "ListUtil.h"
#include "kyn/Simulation.h"

namespace kynSDK {

namespace {
using kyn::detail::eraseFrom;
}  // namespace

Assembly::Assembly() : frame_(new kyn::Frame) {}
Assembly::~Assembly() = default;

template <class T>
bool Assembly::take(std::vector<kyn::ref_ptr<T>>& list, T* item, kyn::Frame* frame)
{
    if (!item || item->assembly_.get() == this)
        return false;
    // Leaving the other assembly drops that list's reference, which may be the last one, so this
    // one keeps the item alive until our list holds it.
    kyn::ref_ptr<T> keep = item;
    if (Assembly* other = item->assembly_.get())
        other->remove(item);
    list.push_back(item);
    item->assembly_ = this;
    // Set after the other assembly's remove, which clears the parent of the same frame.
    if (frame)
        frame->setParent(frame_.get());
    kyn::detail::touchParts(*this);
    return true;
}

template <class T>
bool Assembly::release(std::vector<kyn::ref_ptr<T>>& list, T* item, kyn::Frame* frame)
{
    if (!item || item->assembly_.get() != this)
        return false;
    // The item is still written to after the list has let go of it.
    kyn::ref_ptr<T> keep = item;
    eraseFrom(list, item);
    item->assembly_ = nullptr;
    if (frame)
        frame->setParent(nullptr);
    kyn::detail::touchParts(*this);
    return true;
}

bool Assembly::add(kyn::RigidBody* body) { return take(bodies_, body, body ? body->getFrame() : nullptr); }

bool Assembly::add(kynCollide::Geometry* geometry)
{
    // A geometry on a body is refused, since take would move its frame from there to below the
    // assembly's.
    if (geometry && geometry->getRigidBody())
        return false;
    return take(geometries_, geometry, geometry ? geometry->getFrame() : nullptr);
}

// Observer frames stay where they are: on their body, or in the world.
bool Assembly::add(kyn::ObserverFrame* frame) { return take(observers_, frame, nullptr); }

bool Assembly::add(kyn::Constraint* constraint) { return take(constraints_, constraint, nullptr); }
bool Assembly::remove(kyn::Constraint* constraint) { return release(constraints_, constraint, nullptr); }

bool Assembly::add(kyn::MergedBody* merged) { return take(merged_, merged, nullptr); }
bool Assembly::remove(kyn::MergedBody* merged) { return release(merged_, merged, nullptr); }

bool Assembly::add(Assembly* assembly)
{
    // Refuses the assembly itself and its ancestors: nesting one of them here would close a loop,
    // and this walk and the recursive find would not end.
    for (const Assembly* a = this; a; a = a->getParent())
        if (a == assembly)
            return false;
    if (!assembly || assembly->assembly_.get() == this)
        return false;
    kyn::ref_ptr<Assembly> keep = assembly;
    // The refusals come first so that this pair brackets a real move only. If the assembly sits in
    // another one, take calls that one's remove, which runs the same pair again inside this one.
    assembly->beforePlacementChange();
    const bool taken = take(assemblies_, assembly, assembly->getFrame());
    assembly->afterPlacementChange();
    return taken;
}

bool Assembly::remove(kyn::RigidBody* body) { return release(bodies_, body, body ? body->getFrame() : nullptr); }
bool Assembly::remove(kynCollide::Geometry* geometry)
{
    return release(geometries_, geometry, geometry ? geometry->getFrame() : nullptr);
}
bool Assembly::remove(kyn::ObserverFrame* frame) { return release(observers_, frame, nullptr); }
bool Assembly::remove(Assembly* assembly)
{
    if (!assembly || assembly->assembly_.get() != this)
        return false;
    kyn::ref_ptr<Assembly> keep = assembly;
    assembly->beforePlacementChange();
    const bool released = release(assemblies_, assembly, assembly->getFrame());
    assembly->afterPlacementChange();
    return released;
}

// Searches this assembly's own list first, then each nested assembly depth first in list order, so
// a direct member wins over a nested one of the same name. An empty name finds nothing.
template <class T, class Get>
T* Assembly::find(const kyn::Name& name, bool recursive, Get get) const
{
    if (name.empty())
        return nullptr;
    if (T* own = kyn::detail::findByName(get(*this), name))
        return own;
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

kyn::Constraint* Assembly::getConstraint(const kyn::Name& name, bool recursive) const
{
    return find<kyn::Constraint>(name, recursive, [](const Assembly& a) -> auto& { return a.constraints_; });
}

}  // namespace kynSDK
