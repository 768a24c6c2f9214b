// What every Quarn Python module shares: shared ownership of runtime objects, results typed by
// the most derived class that the shared type table knows, C++ exceptions as Python exceptions,
// None refused as the object of a call, and values moved out of an Any without destroying it.
// A module's interface includes this first, then imports CoreTypes.i (or includes it, for the
// core types module) and includes the interfaces of the bundles it presents.

%feature("autodoc", "3");

%include "swig/AttributeGuard.swg"

%include <stdint.i>
%include <std_string.i>
%include <std_vector.i>
%include <std_pair.i>
%include <std_shared_ptr.i>

%{
#include <cstddef>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quarn/core/Any.h"
#include "quarn/core/Object.h"

namespace Quarn::Python {
namespace {

// Makes a new std::shared_ptr of exactly the class C holding the object (the object is a C).
using Boxer = void* (*)(const std::shared_ptr<Quarn::Core::Object>&);

template <typename C>
void* boxAs(const std::shared_ptr<Quarn::Core::Object>& object) {
    return new std::shared_ptr<C>(std::dynamic_pointer_cast<C>(object));
}

struct KnownClass {
    const char* name;
    Boxer box;
};

// The classes this module carries, by fully qualified name.
inline std::unordered_map<std::string, Boxer>& knownClasses() {
    static std::unordered_map<std::string, Boxer> classes{{"Quarn::Core::Object", &boxAs<Quarn::Core::Object>}};
    return classes;
}

inline void addKnownClasses(const KnownClass* classes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        knownClasses().emplace(classes[i].name, classes[i].box);
    }
}

// The type of "std::shared_ptr< Name > *" when some module of the shared table gave it a
// Python class; a type without one could not release what it holds.
inline swig_type_info* presentedType(const std::string& className) {
    swig_type_info* type = SWIG_TypeQuery(("std::shared_ptr< " + className + " > *").c_str());
    return type != nullptr && type->clientdata != nullptr ? type : nullptr;
}

// A new Python object holding a shared reference to the object, typed by its most derived
// class that has a Python class in the shared table (the type list ends in the most derived
// class and starts with Quarn::Core::Object); None for an empty pointer.
//
// A class that this module carries is held as a std::shared_ptr of exactly that class. A class
// known only to another module is held as a std::shared_ptr<Object> labelled with that class:
// sound because every bundle class has Quarn::Core::Object at offset 0 (single inheritance from
// it), so both shared pointers have the same layout and the same stored pointer.
inline PyObject* objectToPython(const std::shared_ptr<Quarn::Core::Object>& object) {
    if (!object) {
        Py_RETURN_NONE;
    }
    const auto& types = object->getTypeList();
    for (auto name = types.rbegin(); name != types.rend(); ++name) {
        swig_type_info* type = presentedType(*name);
        if (type == nullptr) {
            continue;
        }
        auto known = knownClasses().find(*name);
        void* held = known != knownClasses().end() ? known->second(object)
                                                   : new std::shared_ptr<Quarn::Core::Object>(object);
        return SWIG_NewPointerObj(held, type, SWIG_POINTER_OWN);
    }
    // No module presents even Object (the core types module is not loaded): an opaque
    // reference that Python can hold and pass back but that reports the missing destructor.
    return SWIG_NewPointerObj(new std::shared_ptr<Quarn::Core::Object>(object),
                              SWIG_TypeQuery("std::shared_ptr< Quarn::Core::Object > *"), SWIG_POINTER_OWN);
}

template <typename C>
PyObject* objectsToPython(const std::vector<std::shared_ptr<C>>& objects) {
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(objects.size()));
    for (std::size_t i = 0; i < objects.size() && list != nullptr; ++i) {
        PyObject* item = objectToPython(objects[i]);
        if (item == nullptr) {
            Py_DECREF(list);
            return nullptr;
        }
        PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
    }
    return list;
}

constexpr bool isDestructor(std::string_view function) {
    return function.substr(0, 7) == "delete_";
}

inline PyObject* stringToPython(const std::string& text) {
    return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "surrogateescape");
}

template <typename T, typename Convert>
PyObject* valuesToPython(const std::vector<T>& values, Convert convert) {
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(values.size()));
    for (std::size_t i = 0; i < values.size() && list != nullptr; ++i) {
        PyObject* item = convert(values[i]);
        if (item == nullptr) {
            Py_DECREF(list);
            return nullptr;
        }
        PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
    }
    return list;
}

}  // namespace
}  // namespace Quarn::Python
%}

// Every C++ exception reaches Python with its message; the container functions' own index and
// argument errors are turned into IndexError and ValueError before this, and an error that a
// function reported to Python without throwing is raised rather than lost.
%exception {
    try {
        $action
        if (PyErr_Occurred()) {
            SWIG_fail;
        }
    } catch (const std::exception& error) {
        SWIG_exception_fail(SWIG_RuntimeError, error.what());
    } catch (...) {
        SWIG_exception_fail(SWIG_RuntimeError, "unknown C++ exception");
    }
}

// Where a list function takes a slice or an index, anything that is no index takes the slice
// form, whose own check answers TypeError "Slice object expected." for what is no slice.
%typemap(in) PySliceObject* slice {
    $1 = (PySliceObject*)$input;
}
%typemap(typecheck, precedence=SWIG_TYPECHECK_POINTER) PySliceObject* slice {
    $1 = PySlice_Check($input) || !PyIndex_Check($input);
}

// The object of a call converts None to a null pointer; refuse it before anything reads it.
// Releasing a Python object that holds an empty reference (a null list element) stays allowed.
%typemap(check, noblock=1) SWIGTYPE *self, SWIGTYPE const *self {
    if (!$1 && !Quarn::Python::isDestructor("$symname")) {
        %argument_nullref("$type", $symname, $argnum);
    }
}

// A value handed over as an rvalue is moved out of the Python Any, which stays valid and owned
// by Python (SWIG's own rvalue conversion would take and delete the Python object's value).
%typemap(in, noblock=1) Quarn::Core::Any && (void* argp = 0, int res = 0) {
    res = SWIG_ConvertPtr($input, &argp, $descriptor, %convertptr_flags);
    if (!SWIG_IsOK(res)) {
        %argument_fail(res, "$type", $symname, $argnum);
    }
    if (!argp) {
        %argument_nullref("$type", $symname, $argnum);
    }
    $1 = %reinterpret_cast(argp, $ltype);
}

// Arrays of plain values come back as Python lists.
%typemap(out) std::vector<double> {
    $result = Quarn::Python::valuesToPython(static_cast<const std::vector<double>&>($1), [](double v) { return PyFloat_FromDouble(v); });
}
%typemap(out) std::vector<int64_t> {
    $result = Quarn::Python::valuesToPython(static_cast<const std::vector<std::int64_t>&>($1), [](std::int64_t v) { return PyLong_FromLongLong(v); });
}
%typemap(out) std::vector<bool> {
    $result = Quarn::Python::valuesToPython(static_cast<const std::vector<bool>&>($1), [](bool v) { return PyBool_FromLong(v); });
}
%typemap(out) std::vector<std::string> {
    $result = Quarn::Python::valuesToPython(static_cast<const std::vector<std::string>&>($1), &Quarn::Python::stringToPython);
}
%typemap(out) const std::vector<std::string>& {
    $result = Quarn::Python::valuesToPython(*$1, &Quarn::Python::stringToPython);
}

// Results of a class: a result by value (an accessor, a list's pop) gets the most derived class
// that the shared table presents, None when empty; an array result a Python list.
%define %quarn_result(TYPE)
%typemap(out) std::shared_ptr< TYPE > {
    $result = Quarn::Python::objectToPython($1);
}
%typemap(out) std::vector< std::shared_ptr< TYPE > > {
    $result = Quarn::Python::objectsToPython($1);
}
%enddef

// A class of the runtime or of a bundle: held through std::shared_ptr, its results as above.
%define %quarn_class(TYPE)
%shared_ptr(TYPE)
%quarn_result(TYPE)
%enddef

// A class of another bundle that a member names: no Python class of this module, the same
// results. SWIG holds a result of a type it does not know in a value wrapper, read through its
// conversion to the pointer.
%define %quarn_foreign_result(TYPE)
%quarn_result(TYPE)
%typemap(out) std::shared_ptr< TYPE > {
    $result = Quarn::Python::objectToPython(static_cast<const std::shared_ptr< TYPE >&>($1));
}
%enddef

// The list type over a class; its by-value element results (pop) keep the most derived class.
%define %quarn_list(NAME, TYPE)
%template(NAME) std::vector< std::shared_ptr< TYPE > >;
%quarn_result(TYPE)
%enddef
