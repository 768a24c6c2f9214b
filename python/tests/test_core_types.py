"""The core types module: Any by kind, the lists of the runtime, and the Math classes."""
import pytest

import QuarnCorePy as core
import _QuarnCorePy as _core


@pytest.mark.parametrize("value, kind, read", [
    (True, core.AnyType_Bool, lambda a: a.asBool()),
    (3, core.AnyType_Int, lambda a: a.asInt()),
    (2.5, core.AnyType_Real, lambda a: a.asReal()),
    ("text", core.AnyType_String, lambda a: a.asString()),
])
def test_any_has_a_constructor_and_a_reader_per_kind(value, kind, read):
    any_value = core.Any(value)
    assert any_value.getType() == kind
    assert read(any_value) == value
    assert type(read(any_value)) is type(value)


def test_any_holds_arrays_objects_and_nothing():
    array = core.Any([core.Any(1), core.Any(2.5)])
    assert array.isArray()
    assert [a.getType() for a in array.asArray()] == [core.AnyType_Int, core.AnyType_Real]
    vec = core.Vec3()
    held = core.Any(vec).asObject()
    assert isinstance(held, core.Vec3)
    assert core.Any(vec) == core.Any(held)
    assert core.Any().isUndefined()


def test_any_reader_of_another_kind_raises_runtime_error():
    with pytest.raises(RuntimeError, match="Any does not represent a Real"):
        core.Any("text").asReal()


def test_math_class_members_through_the_object_operations():
    vec = core.Vec3()
    vec.setDynamic("y", core.Any(2))
    assert vec.y() == 2.0
    entries = core.EntryVector()
    vec.extractEntriesTo(entries)
    assert [(name, value.asReal()) for name, value in entries] == [("x", 0.0), ("y", 2.0), ("z", 0.0)]
    assert vec.getTypeList() == ["Quarn::Core::Object", "Quarn::Math::Vec3"]


def test_lists_pop_the_most_derived_class_and_index_the_element_class():
    objects = core.ObjectVector()
    objects.append(core.Vec3())
    assert type(objects[0]) is core.Object
    assert type(objects.pop()) is core.Vec3
    vectors = core.Math_Vec3_Vector(2)
    assert vectors[0] is None and len(vectors) == 2


def test_object_and_math_types_are_joined_through_the_shared_table():
    transform = core.AffineTransform()
    position = core.Vec3()
    transform.setDynamic("position", core.Any(position))
    assert type(_core.AffineTransform_position(transform)) is core.Vec3
    assert _core.Object_getDynamic(position, "x").asReal() == 0.0
    assert core.SHARED_PTR_DISOWN == 0
