// Proxies take only the attributes their class defines: assigning any other (`v.q = 3.0` on a
// Vec3, or `v.x = 3.0` over its accessor method) raises AttributeError instead of making a
// Python attribute that the C++ value never sees. A class written in Python on top of a proxy
// class keeps Python's rules for its own attributes (a listener subclass may keep its state).
//
// Every module's interface includes this before its first class: QuarnRuntime.swg includes it
// for the modules of the bundles; a module that does not include QuarnRuntime.swg includes this
// file itself (%include "swig/AttributeGuard.swg") before its first class.
%pythonnondynamic;
%pythoncode %{
def _swig_setattr_nondynamic_instance_variable(set):
    def set_instance_attr(self, name, value):
        if name == "this":
            set(self, name, value)
        elif name == "thisown":
            self.this.own(value)
        elif hasattr(self, name) and isinstance(getattr(type(self), name), property):
            set(self, name, value)
        elif "thisown" not in type(self).__dict__:
            set(self, name, value)
        else:
            raise AttributeError("'%s' object has no attribute '%s' to assign (a wrapped class takes only the "
                                 "attributes it defines)" % (type(self).__name__, name))
    return set_instance_attr


# Classes keep Python's own metaclass: the modules share base classes (every bundle class derives
# from the core types module's Object), and a metaclass of each module's own would conflict.
def _swig_add_metaclass(metaclass):
    return lambda cls: cls
%}
