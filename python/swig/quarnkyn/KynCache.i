// The shape cache of one load: the layer's collision shapes by UUID text.

%typemap(out) std::optional<kyn::ref_ptr<kynCollide::Shape>> {
    const std::optional<kyn::ref_ptr<kynCollide::Shape>>& shape = $1;
    if (shape) {
        $result = KynPython::toPython(shape->get(), $descriptor(kynCollide::Shape*));
    } else {
        Py_INCREF(Py_None);
        $result = Py_None;
    }
}
// The shape and its local transform as a tuple, or None.
%typemap(out) std::optional<std::pair<kyn::ref_ptr<kynCollide::Shape>, kyn::AffineMatrix4x4>> {
    const std::optional<std::pair<kyn::ref_ptr<kynCollide::Shape>, kyn::AffineMatrix4x4>>& entry = $1;
    if (entry) {
        PyObject* shape = KynPython::toPython(entry->first.get(), $descriptor(kynCollide::Shape*));
        PyObject* transform = SWIG_NewPointerObj(new kyn::AffineMatrix4x4(entry->second),
                                                 $descriptor(kyn::AffineMatrix4x4*), SWIG_POINTER_OWN);
        $result = shape != nullptr && transform != nullptr ? PyTuple_Pack(2, shape, transform) : nullptr;
        Py_XDECREF(shape);
        Py_XDECREF(transform);
        if ($result == nullptr) {
            SWIG_fail;
        }
    } else {
        Py_INCREF(Py_None);
        $result = Py_None;
    }
}

namespace QuarnKyn {

class KynCache {
public:
    KynCache();
    std::optional<kyn::ref_ptr<kynCollide::Shape>> readCollisionShape(const std::string& uuid);
    std::optional<std::pair<kyn::ref_ptr<kynCollide::Shape>, kyn::AffineMatrix4x4>> readCollisionShapeAndTransform(
        const std::string& uuid);
    void writeCollisionShape(const kyn::ref_ptr<kynCollide::Shape>& shape);
    void cacheShapes(const kyn::ref_ptr<kynSDK::Assembly>& assembly);
    void flagAsConsumed(const std::string& uuid);
    bool isConsumed(const std::string& uuid) const;
};

}  // namespace QuarnKyn
