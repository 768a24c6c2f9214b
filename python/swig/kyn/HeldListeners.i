// Listeners written in Python that the layer holds (a simulation's step and keyboard listeners,
// an application's frame listeners) keep their Python object alive while held: each notification
// that the layer took one on adds a reference to the object, each that it let it go gives one
// back. The references are the layer calls' own, not entries of a Python table, so at interpreter
// exit, when the modules' globals are cleared before the objects that hold listeners are
// destroyed, a held listener stays valid. A Python error raised while the layer lets a listener
// go (an override that fails, or the module already torn down at exit) is reported as an ignored
// exception, and silently at exit: the layer may be destroying the holder then and cannot take an
// exception. An override of either notification must call the base class's.

%{
namespace KynPython {
namespace {

#ifdef SWIG_DIRECTORS
// One reference more (or less) on the Python object of a listener written in Python.
template <class T>
void changeHold(T* listener, bool hold) {
    if (auto* director = dynamic_cast<Swig::Director*>(listener)) {
        PyObject* self = director->swig_get_self();
        if (hold) {
            Py_INCREF(self);
        } else {
            Py_DECREF(self);
        }
    }
}
#endif

inline void reportIgnoredError() {
#if PY_VERSION_HEX >= 0x030D0000
    const bool exiting = Py_IsFinalizing();
#else
    const bool exiting = _Py_IsFinalizing();
#endif
    if (exiting) {
        PyErr_Clear();
    } else {
        PyErr_WriteUnraisable(nullptr);
    }
}

}  // namespace
}  // namespace KynPython
%}

%define %kyn_held_while_notified(CLASS, ADD, REMOVE)
%exception CLASS::ADD {
    $action
    KynPython::changeHold(arg1, true);
}
%exception CLASS::REMOVE {
    $action
    KynPython::changeHold(arg1, false);
}
%feature("director:except") CLASS::REMOVE {
    if ($error != NULL) {
        KynPython::reportIgnoredError();
    }
}
%enddef
