// What every module that hands out objects of the physics layer shares: the layer's intrusive
// counts across the boundary, results typed by their most derived class, lists of counted
// references as Python lists, and names as str. A module includes this after QuarnRuntime.swg,
// then the layer's interfaces (KynPy.i includes them, other modules %import KynPy.i).
//
// Every object of kyn::Referenced that Python holds carries one count of its own: a constructor
// gives the new object its first count (the "ref" feature), a result takes one more, and
// releasing the Python object gives it back (the "unref" feature in place of delete). So an
// object lives while Python or the layer holds it.

%{
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "kyn/kyn.h"

namespace KynPython {
namespace {

// A class of the layer that some module presents: its name in SWIG's type table and the cast
// from the counted base to it.
struct Presented {
    const char* swigName;
    void* (*cast)(kyn::Referenced*);
};

template <class T>
void* castTo(kyn::Referenced* object) {
    return dynamic_cast<T*>(object);
}

inline std::unordered_map<std::type_index, Presented>& presentedClasses() {
    static std::unordered_map<std::type_index, Presented> classes;
    return classes;
}

template <class T>
void present(const char* swigName) {
    presentedClasses().emplace(std::type_index(typeid(T)), Presented{swigName, &castTo<T>});
}

// A Python object for the layer object, or None for null. A Python subclass's object (a
// director) is its own Python object. Otherwise the object is typed by its dynamic class when a
// loaded module presents that class, else by the declared type, and takes a count that the
// Python object gives back when it is released.
template <class T>
PyObject* toPython(T* object, swig_type_info* declared) {
    if (object == nullptr) {
        Py_RETURN_NONE;
    }
#ifdef SWIG_DIRECTORS
    if (auto* director = dynamic_cast<Swig::Director*>(object)) {
        PyObject* self = director->swig_get_self();
        Py_INCREF(self);
        return self;
    }
#endif
    kyn::Referenced* counted = const_cast<kyn::Referenced*>(static_cast<const kyn::Referenced*>(object));
    void* held = const_cast<void*>(static_cast<const void*>(object));
    swig_type_info* type = declared;
    auto found = presentedClasses().find(std::type_index(typeid(*counted)));
    if (found != presentedClasses().end()) {
        swig_type_info* dynamic = SWIG_TypeQuery(found->second.swigName);
        if (dynamic != nullptr && dynamic->clientdata != nullptr) {
            held = found->second.cast(counted);
            type = dynamic;
        }
    }
    counted->reference();
    return SWIG_NewPointerObj(held, type, SWIG_POINTER_OWN);
}

template <class List>
PyObject* listToPython(const List& items, swig_type_info* declared) {
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(items.size()));
    for (std::size_t i = 0; i < items.size() && list != nullptr; ++i) {
        PyObject* item = toPython(&*items[i], declared);
        if (item == nullptr) {
            Py_DECREF(list);
            return nullptr;
        }
        PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
    }
    return list;
}

inline PyObject* nameToPython(const kyn::Name& name) {
    return PyUnicode_DecodeUTF8(name.str().data(), static_cast<Py_ssize_t>(name.str().size()), "surrogateescape");
}

// A str as a name; false (with a Python TypeError set) for anything else.
inline bool nameFromPython(PyObject* input, kyn::Name& name) {
    if (!PyUnicode_Check(input)) {
        PyErr_SetString(PyExc_TypeError, "a name must be a str");
        return false;
    }
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(input, &size);
    if (text == nullptr) {
        return false;
    }
    name = kyn::Name(std::string(text, static_cast<std::size_t>(size)));
    return true;
}

}  // namespace
}  // namespace KynPython
%}

%feature("ref") kyn::Referenced "$this->reference();"
%feature("unref") kyn::Referenced "$this->unreference();"

// Names are str both ways.
%typemap(in) kyn::Name {
    if (!KynPython::nameFromPython($input, $1)) {
        SWIG_fail;
    }
}
%typemap(in) const kyn::Name& (kyn::Name temp) {
    if (!KynPython::nameFromPython($input, temp)) {
        SWIG_fail;
    }
    $1 = &temp;
}
%typemap(typecheck, precedence=SWIG_TYPECHECK_STRING) const kyn::Name&, kyn::Name {
    $1 = PyUnicode_Check($input) ? 1 : 0;
}
%typemap(out) const kyn::Name& {
    $result = KynPython::nameToPython(*$1);
}
%typemap(out) kyn::Name {
    $result = KynPython::nameToPython($1);
}

// A class of the layer that is counted: results as above; a counted reference taken from any
// Python object of the class. A constructor's result ($owner set) is the new object itself,
// whose first count the "ref" feature takes.
%define %kyn_counted(TYPE)
%typemap(out) TYPE* {
    $result = ($owner) ? SWIG_NewPointerObj(SWIG_as_voidptr($1), $descriptor(TYPE*), $owner)
                       : KynPython::toPython($1, $descriptor(TYPE*));
}
%typemap(out) kyn::ref_ptr< TYPE > {
    $result = KynPython::toPython($1.get(), $descriptor(TYPE*));
}
%typemap(out) const kyn::ref_ptr< TYPE >& {
    $result = KynPython::toPython($1->get(), $descriptor(TYPE*));
}
%typemap(out) const std::vector< kyn::ref_ptr< TYPE > >& {
    $result = KynPython::listToPython(*$1, $descriptor(TYPE*));
}
%typemap(out) std::vector< kyn::ref_ptr< TYPE > > {
    $result = KynPython::listToPython(static_cast<const std::vector< kyn::ref_ptr< TYPE > >&>($1), $descriptor(TYPE*));
}
%typemap(out) std::vector< TYPE* > {
    $result = KynPython::listToPython(static_cast<const std::vector< TYPE* >&>($1), $descriptor(TYPE*));
}
%typemap(in) kyn::ref_ptr< TYPE > (void* argp = 0, int res = 0) {
    res = SWIG_ConvertPtr($input, &argp, $descriptor(TYPE*), 0);
    if (!SWIG_IsOK(res)) {
        %argument_fail(res, "TYPE", $symname, $argnum);
    }
    $1 = kyn::ref_ptr< TYPE >(static_cast< TYPE* >(argp));
}
%typemap(in) const kyn::ref_ptr< TYPE >& (void* argp = 0, int res = 0, kyn::ref_ptr< TYPE > temp) {
    res = SWIG_ConvertPtr($input, &argp, $descriptor(TYPE*), 0);
    if (!SWIG_IsOK(res)) {
        %argument_fail(res, "TYPE", $symname, $argnum);
    }
    temp = static_cast< TYPE* >(argp);
    $1 = &temp;
}
%typemap(typecheck, precedence=SWIG_TYPECHECK_POINTER) kyn::ref_ptr< TYPE >, const kyn::ref_ptr< TYPE >& {
    void* argp = 0;
    $1 = SWIG_IsOK(SWIG_ConvertPtr($input, &argp, $descriptor(TYPE*), SWIG_POINTER_NO_NULL)) ? 1 : 0;
}
%init %{
    KynPython::present< TYPE >(#TYPE " *");
%}
%enddef

// Listeners written in Python live while the layer holds them; a module whose classes redeclare a
// notification of the layer's listeners wraps it the same way.
%include "swig/kyn/HeldListeners.i"
