#pragma once

#include <vector>

#include "kyn/Collide.h"
#include "kyn/Constraint.h"
#include "kyn/RigidBody.h"

namespace kynSDK {

// A tree of sub-assemblies, bodies, body-less geometries and observer frames, each list in the
// order of adding. The parts sit in the assembly's frame. An object belongs to one assembly at a
// time: adding it to another moves it there with its local transform kept.
class Assembly : public kyn::Object {
public:
    Assembly();
    ~Assembly() override;

    kyn::Frame* getFrame() const { return frame_.get(); }
    Assembly* getParent() const { return assembly_.get(); }

    bool add(kyn::RigidBody* body);
    // A geometry that sits on a body is refused.
    bool add(kynCollide::Geometry* geometry);
    bool add(kyn::ObserverFrame* frame);
    bool add(kyn::Constraint* constraint);
    bool add(kyn::MergedBody* merged);
    // An assembly that holds this one (or this one itself) is refused.
    bool add(Assembly* assembly);
    bool remove(kyn::RigidBody* body);
    bool remove(kynCollide::Geometry* geometry);
    bool remove(kyn::ObserverFrame* frame);
    bool remove(kyn::Constraint* constraint);
    bool remove(kyn::MergedBody* merged);
    bool remove(Assembly* assembly);

    const std::vector<kyn::ref_ptr<Assembly>>& getAssemblies() const { return assemblies_; }
    const std::vector<kyn::ref_ptr<kyn::RigidBody>>& getRigidBodies() const { return bodies_; }
    const std::vector<kyn::ref_ptr<kynCollide::Geometry>>& getGeometries() const { return geometries_; }
    const std::vector<kyn::ref_ptr<kyn::ObserverFrame>>& getObserverFrames() const { return observers_; }
    const std::vector<kyn::ref_ptr<kyn::Constraint>>& getConstraints() const { return constraints_; }
    const std::vector<kyn::ref_ptr<kyn::MergedBody>>& getMergedBodies() const { return merged_; }

    // Own entries first, then the sub-assemblies in order, depth first; the empty name finds
    // nothing.
    Assembly* getAssembly(const kyn::Name& name, bool recursive = true) const;
    kyn::RigidBody* getRigidBody(const kyn::Name& name, bool recursive = true) const;
    kyn::ObserverFrame* getObserverFrame(const kyn::Name& name, bool recursive = true) const;
    kynCollide::Geometry* getGeometry(const kyn::Name& name, bool recursive = true) const;
    kyn::Constraint* getConstraint(const kyn::Name& name, bool recursive = true) const;

protected:
    // Called on this assembly before and after another assembly takes it in or gives it up (its
    // frame's parent changes); a move from one assembly to another calls each pair once more
    // inside the outer pair. The defaults do nothing.
    virtual void beforePlacementChange() {}
    virtual void afterPlacementChange() {}

private:
    template <class T, class Get>
    T* find(const kyn::Name& name, bool recursive, Get get) const;
    template <class T>
    bool take(std::vector<kyn::ref_ptr<T>>& list, T* item, kyn::Frame* frame);
    template <class T>
    bool release(std::vector<kyn::ref_ptr<T>>& list, T* item, kyn::Frame* frame);
    kyn::ref_ptr<kyn::Frame> frame_;
    kyn::observer_ptr<Assembly> assembly_;  // the parent
    std::vector<kyn::ref_ptr<Assembly>> assemblies_;
    std::vector<kyn::ref_ptr<kyn::RigidBody>> bodies_;
    std::vector<kyn::ref_ptr<kynCollide::Geometry>> geometries_;
    std::vector<kyn::ref_ptr<kyn::ObserverFrame>> observers_;
    std::vector<kyn::ref_ptr<kyn::Constraint>> constraints_;
    std::vector<kyn::ref_ptr<kyn::MergedBody>> merged_;
};
using AssemblyRef = kyn::ref_ptr<Assembly>;

}  // namespace kynSDK
