"""The machinery every bundle module is built on, shown on the module over the generator's
test bundle (tests/bundles/fixtures/Gen): naming, conversions, results, lists and errors."""
import pytest

import GenPy as gen
import _GenPy as G
import QuarnCorePy as core
import _QuarnCorePy as _core

from conftest import exported_symbols, run_python


@pytest.mark.parametrize("module", ["_GenPy", "_QuarnCorePy"])
def test_extension_imports_alone_in_a_fresh_interpreter(module):
    result = run_python(f"import {module}; import sys; print(sorted(m for m in sys.modules if 'Py' in m))")
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == str([module])


def test_proxy_module_imports_the_core_types_module():
    result = run_python("import GenPy, sys; print('QuarnCorePy' in sys.modules)")
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "True"


def test_extension_exports_only_its_init_and_the_registration_functions():
    assert exported_symbols("_GenPy") == {"PyInit__GenPy", "Gen_register_factories", "Math_register_factories"}


def test_importing_registers_nothing():
    # Gen's member native `describe` is only reachable once Gen_register_factories ran.
    assert gen.Part().callDynamic("describe", []).isUndefined()


def test_new_builds_an_unevaluated_object_without_the_factory():
    # new_ gives the native object; the proxy class attaches it to an instance through swiginit.
    holder = G.new_Holder()
    assert "std::shared_ptr< Quarn::Gen::Holder > *" in repr(holder)
    assert (G.Holder_count(holder), G.Holder_ratio(holder), G.Holder_enabled(holder)) == (0, 0.0, False)
    assert (G.Holder_title(holder), G.Holder_part(holder), G.Holder_parts(holder)) == ("", None, [])
    assert G.Holder_ratios(holder) == [] and G.Holder_names(holder) == []


def test_results_take_the_most_derived_class_and_none_for_null():
    holder = gen.WheelHolder()
    holder.setDynamic("part", core.Any(gen.Shapes_Disc()))
    assert type(G.Holder_part(holder)) is gen.Shapes_Disc
    assert type(G.WheelHolder_part(holder)) is gen.Shapes_Disc
    assert G.WheelHolder_spare(holder) is None
    plain = gen.Holder()
    plain.setDynamic("part", core.Any(gen.Wheel()))
    assert type(G.Holder_part(plain)) is gen.Wheel


def test_narrowed_members_store_null_for_another_class():
    holder = gen.WheelHolder()
    holder.setDynamic("part", core.Any(gen.Part()))
    assert G.WheelHolder_part(holder) is None and G.Holder_part(holder) is None
    holder.setDynamic("parts", core.Any([core.Any(gen.Wheel()), core.Any(gen.Part()), core.Any(gen.Shapes_Disc())]))
    expected = [gen.Wheel, type(None), gen.Shapes_Disc]
    assert [type(p) for p in G.WheelHolder_parts(holder)] == expected
    assert [type(p) for p in G.Holder_parts(holder)] == expected


def test_arrays_of_values_are_python_lists():
    holder = gen.Holder()
    holder.setDynamic("ratios", core.Any([core.Any(1), core.Any(2.5)]))
    holder.setDynamic("counts", core.Any([core.Any(4)]))
    holder.setDynamic("flags", core.Any([core.Any(True)]))
    holder.setDynamic("names", core.Any([core.Any("a")]))
    assert (G.Holder_ratios(holder), G.Holder_counts(holder), G.Holder_flags(holder), G.Holder_names(holder)) == \
        ([1.0, 2.5], [4], [True], ["a"])


def test_a_base_function_accepts_a_derived_object():
    disc = gen.Shapes_Disc()
    disc.setDynamic("label", core.Any("rim"))
    assert G.Part_label(disc) == "rim"
    assert G.Wheel_radius(disc) == 0.0


def test_list_functions():
    parts = gen.Gen_Part_Vector()
    parts.append(gen.Shapes_Disc())
    parts.push_back(gen.Part())
    assert len(parts) == 2 and parts.size() == 2
    assert type(parts[0]) is gen.Part and type(parts.front()) is gen.Part
    assert type(parts[0:1]) is gen.Gen_Part_Vector
    parts.pop()
    assert type(parts.pop()) is gen.Shapes_Disc
    assert len(gen.Gen_Part_Vector(3)) == 3


def test_element_of_a_list_keeps_the_list_alive():
    parts = gen.Gen_Part_Vector([gen.Part()])
    first = parts.front()
    first.setDynamic("label", core.Any("kept"))
    del parts
    assert G.Part_label(first) == "kept"


@pytest.mark.parametrize("call, error, text", [
    (lambda v: v.pop(), IndexError, "pop from empty container"),
    (lambda v: v[3], IndexError, "index out of range"),
    (lambda v: v[::0], ValueError, "slice step cannot be zero"),
    (lambda v: v["a"], TypeError, "Slice object expected."),
    (lambda v: G.Gen_Part_Vector___delitem__(v, 1.5), TypeError, "Slice object expected."),
    (lambda v: G.Gen_Part_Vector___getitem__(v), TypeError,
     "Wrong number or type of arguments for overloaded function 'Gen_Part_Vector___getitem__'.\n"
     "  Possible C/C++ prototypes are:\n"),
])
def test_list_errors(call, error, text):
    with pytest.raises(error) as raised:
        call(gen.Gen_Part_Vector())
    assert str(raised.value).startswith(text)


@pytest.mark.parametrize("call, error, text", [
    (lambda: G.Holder_getDynamic(gen.Holder()), TypeError, "Holder_getDynamic expected 2 arguments, got 1"),
    (lambda: G.Holder_callDynamic(gen.Holder()), TypeError, "Holder_callDynamic expected 3 arguments, got 1"),
    (lambda: G.Holder_count(gen.Part()), TypeError,
     "in method 'Holder_count', argument 1 of type 'Quarn::Gen::Holder const *'"),
    (lambda: G.WheelHolder_spare(gen.Holder()), TypeError,
     "in method 'WheelHolder_spare', argument 1 of type 'Quarn::Gen::WheelHolder const *'"),
    (lambda: G.Holder_setDynamic(gen.Holder(), "count", 3), TypeError,
     "in method 'Holder_setDynamic', argument 3 of type 'Quarn::Core::Any &&'"),
    (lambda: G.Holder_setDynamic(gen.Holder(), "count", None), ValueError,
     "invalid null reference in method 'Holder_setDynamic', argument 3 of type 'Quarn::Core::Any &&'"),
    (lambda: G.Holder_getDynamic(gen.Holder(), None), ValueError,
     "invalid null reference in method 'Holder_getDynamic', argument 2 of type 'std::string const &'"),
    (lambda: G.Holder_extractObjectFieldsTo(gen.Holder(), gen.Gen_Part_Vector()), TypeError,
     "in method 'Holder_extractObjectFieldsTo', argument 2 of type "
     "'std::vector< std::shared_ptr< Quarn::Core::Object >,"
     "std::allocator< std::shared_ptr< Quarn::Core::Object > > > &'"),
])
def test_argument_count_and_type_errors(call, error, text):
    with pytest.raises(error) as raised:
        call()
    assert str(raised.value) == text


@pytest.mark.parametrize("function, args, native_type", [
    (G.Holder_count, (), "Quarn::Gen::Holder const *"),
    (G.Holder_getDynamic, ("count",), "Quarn::Gen::Holder const *"),
    (G.Holder_extractEntriesTo, (core.EntryVector(),), "Quarn::Gen::Holder const *"),
    (G.Holder_setDynamic, ("count", core.Any(1)), "Quarn::Gen::Holder *"),
    (G.Holder_callDynamic, ("total", []), "Quarn::Gen::Holder *"),
    (G.Holder_triggerOnInit, (), "Quarn::Gen::Holder *"),
    (G.Gen_Part_Vector_pop, (), "std::vector< std::shared_ptr< Quarn::Gen::Part > > *"),
])
def test_none_as_the_object_raises_before_the_call(function, args, native_type):
    with pytest.raises(ValueError) as raised:
        function(None, *args)
    assert str(raised.value) == \
        f"invalid null reference in method '{function.__name__}', argument 1 of type '{native_type}'"


def test_exception_of_an_object_operation_becomes_runtime_error():
    holder = gen.Holder()
    holder.setDynamic("count", core.Any(7))
    with pytest.raises(RuntimeError, match="^Any does not represent an Int$"):
        holder.setDynamic("count", core.Any("seven"))
    assert G.Holder_count(holder) == 7


def test_any_stays_valid_after_set_dynamic_moved_its_value():
    holder = gen.Holder()
    # A name the class does not declare keeps the Any itself: its value is moved out.
    text = core.Any("moved")
    holder.setDynamic("note", text)
    assert holder.getDynamic("note").asString() == "moved"
    assert text.isString() and text.asString() == ""
    holder.setDynamic("title", text)
    assert G.Holder_title(holder) == ""
    part = gen.Part()
    value = core.Any(part)
    holder.setDynamic("part", value)
    other = gen.Holder()
    other.setDynamic("part", value)
    assert value.isObject()
    assert G.Holder_part(other).getTypeList() == part.getTypeList()


def test_core_module_objects_are_accepted_and_foreign_results_are_typed():
    holder = gen.Holder()
    holder.setDynamic("part", core.Any(gen.Wheel()))
    fields = core.ObjectVector()
    G.Holder_extractObjectFieldsTo(holder, fields)
    assert [type(field) for field in fields] == [core.Object, core.Object]
    # The core module does not carry Gen: it labels the result with the class GenPy presents.
    wheel = core.Any(fields[1]).asObject()
    assert type(wheel) is gen.Wheel
    assert G.Wheel_radius(wheel) == 0.0
    assert _core.Object_getDynamic(holder, "count").asInt() == 0


def test_docstrings_show_the_python_signature():
    assert G.Shapes_Disc_thickness.__doc__.startswith("Shapes_Disc_thickness(Shapes_Disc self) -> double")
    assert "Parameters\n----------\nkey: std::string const &" in G.Holder_getDynamic.__doc__


def test_no_object_is_leaked_or_reported_as_leaked():
    result = run_python(
        "import GenPy as g, _GenPy as G, QuarnCorePy as c\n"
        "h = g.WheelHolder(); h.setDynamic('part', c.Any(g.Shapes_Disc()))\n"
        "h.setDynamic('parts', c.Any([c.Any(g.Wheel()), c.Any(g.Part())]))\n"
        "G.Holder_part(h); G.WheelHolder_parts(h); h.getDynamic('parts').asArray()\n"
        "o = c.ObjectVector(); h.extractObjectFieldsTo(o); o[0]; c.Any(o[1]).asObject(); o.pop()\n"
        "e = c.EntryVector(); h.extractEntriesTo(e); list(e)\n"
        "v = g.Gen_Part_Vector([g.Part(), g.Wheel()]); v[0:2]; v.pop(); list(v)\n"
        "c.Any(c.Vec3()).asObject()\n")
    assert result.returncode == 0, result.stderr
    assert "memory leak" not in result.stdout + result.stderr


@pytest.mark.parametrize("module, cls", [
    ("QuarnCorePy", "Vec3"), ("QuarnCorePy", "Any"), ("GenPy", "Part"), ("Mech1DPy", "Bodies_Body"),
    ("Mech3DPy", "Bodies_Body"), ("RoboDescPy", "PackagePath"),
])
def test_proxies_refuse_attributes_their_class_does_not_define(module, cls):
    proxy = getattr(__import__(module), cls)()
    # A method of the class, or a name it does not know: assigning either would only shadow it in
    # Python while the C++ value stays as it was.
    for name in ["x", "no_such_member"]:
        with pytest.raises(AttributeError, match="takes only the attributes it defines"):
            setattr(proxy, name, 3.0)
    proxy.thisown = proxy.thisown


def test_classes_written_in_python_on_a_proxy_keep_their_own_attributes():
    class Tagged(gen.Part):
        def __init__(self):
            super().__init__()
            self.tag = "mine"

    assert Tagged().tag == "mine"
