// OpenSceneGraph groups as opaque handles: a group can be made, counted, and hang below another,
// which is all a program needs to give a scene root to the functions that add visuals. A Python
// object holds one of OpenSceneGraph's own counts on its group, so a root that an application
// owns stays valid while Python holds it.

%feature("ref") osg::Group "$this->ref();"
%feature("unref") osg::Group "$this->unref();"

// A group or transform as a result: None for null; otherwise a new Python object holding a count
// (a constructor's result is the new group itself, whose first count the "ref" feature takes).
%define %osg_counted(TYPE)
%typemap(out) TYPE* {
    if ($1 == nullptr) {
        $result = SWIG_Py_Void();
    } else {
        if (!($owner)) {
            $1->ref();
        }
        $result = SWIG_NewPointerObj(SWIG_as_voidptr($1), $descriptor(TYPE*), SWIG_POINTER_OWN);
    }
}
%enddef
%osg_counted(osg::Group)
%osg_counted(osg::MatrixTransform)

namespace osg {

class Group {
public:
    Group();
    unsigned int getNumChildren() const;
    // Whether the child was added (not when it is null or hangs here already).
    bool addChild(osg::Group* child);
    bool removeChild(osg::Group* child);
    // Removes `count` children from position `position` on; whether any were removed.
    bool removeChildren(unsigned int position, unsigned int count);
};

// A visual of one geometry: a transform that follows the geometry.
%nodefaultctor MatrixTransform;
class MatrixTransform : public osg::Group {};

}  // namespace osg

%extend osg::Group {
    // The child at `index`, or None past the end.
    osg::Group* getChild(unsigned int index) {
        return index < $self->getNumChildren() ? $self->getChild(index)->asGroup() : nullptr;
    }
}
