"""The Physics1D module: imported alone, what it exports, and the narrowed results of the
one-dimensional bodies, mates and motors as Python sees them."""
import pytest

import Mech1DPy as m
import _Mech1DPy as M
import QuarnCorePy as core
import _QuarnCorePy as _core

from conftest import exported_symbols, run_python


def test_extension_imports_alone_in_a_fresh_interpreter():
    result = run_python("import _Mech1DPy; import sys; "
                        "print(sorted(n for n in sys.modules if 'Py' in n)); "
                        "print(_Mech1DPy.SHARED_PTR_DISOWN)")
    assert result.returncode == 0, result.stderr
    assert result.stdout.split() == ["['_Mech1DPy']", "0"]


def test_extension_exports_its_init_and_the_three_registration_functions():
    assert exported_symbols("_Mech1DPy") == {
        "PyInit__Mech1DPy", "Math_register_factories", "Physics_register_factories",
        "Physics1D_register_factories"}


CLASSES = {
    "Bodies": ["Body", "Inertia", "Kinematics", "LinearBody", "LinearKinematics", "RotationalBody",
               "RotationalKinematics"],
    "Charges": ["MateConnector", "LinearConnector", "RotationalConnector"],
    "Interactions": ["Mate", "VelocityMotor", "RotationalVelocityMotor"],
    "Signals": ["RotationalBodyAngleOutput", "RotationalBodyAngularVelocityOutput",
                "RotationalVelocityMotor1DTorqueOutput", "RotationalVelocityMotor1DVelocityInput"],
}


def test_every_class_and_its_list_type_is_presented():
    for family, names in CLASSES.items():
        for name in names:
            cls = getattr(m, f"{family}_{name}")
            assert issubclass(cls, core.Object)
            assert hasattr(M, f"new_{family}_{name}") and hasattr(M, f"{family}_{name}_swigregister")
            assert hasattr(m, f"Physics1D_{family}_{name}_Vector")
    assert issubclass(m.Interactions_RotationalVelocityMotor, m.Interactions_VelocityMotor)
    assert M.Bodies_Inertia_inertia.__doc__.startswith("Bodies_Inertia_inertia(Bodies_Inertia self) -> double")
    assert not hasattr(M, "new_Any") and not hasattr(M, "Body_inertia")


def test_new_builds_an_unevaluated_object_without_the_factory():
    mate = M.new_Interactions_Mate()
    assert "std::shared_ptr< Quarn::Physics1D::Interactions::Mate > *" in repr(mate)
    assert M.Interactions_Mate_charges(mate) == []
    motor = m.Interactions_RotationalVelocityMotor()
    assert M.Interactions_VelocityMotor_desired_speed(motor) == 0.0
    assert M.Interactions_VelocityMotor_charges(motor) == []
    assert M.Signals_RotationalVelocityMotor1DVelocityInput_motor(
        m.Signals_RotationalVelocityMotor1DVelocityInput()) is None
    # No factory ran and nothing was evaluated: the port's kind is the native class's 0.
    assert m.Signals_RotationalBodyAngleOutput().getDynamic("type").asInt() == 0


def test_kinematics_come_back_most_derived_and_none_when_absent():
    body = m.Bodies_LinearBody()
    assert M.Bodies_Body_kinematics(body) is None and M.Bodies_LinearBody_kinematics(body) is None
    kinematics = m.Bodies_LinearKinematics()
    kinematics.setDynamic("position", core.Any(1.5))
    body.setDynamic("kinematics", core.Any(kinematics))
    assert type(M.Bodies_Body_kinematics(body)) is m.Bodies_LinearKinematics
    assert M.Bodies_LinearKinematics_position(M.Bodies_LinearBody_kinematics(body)) == 1.5
    # A rotational kinematics is not kept by a linear body.
    body.setDynamic("kinematics", core.Any(m.Bodies_RotationalKinematics()))
    assert M.Bodies_LinearBody_kinematics(body) is None
    wheel = m.Bodies_RotationalBody()
    wheel.setDynamic("inertia", core.Any(m.Bodies_Inertia()))
    assert type(M.Bodies_Body_inertia(wheel)) is m.Bodies_Inertia
    port = m.Signals_RotationalBodyAngleOutput()
    port.setDynamic("body", core.Any(wheel))
    assert type(M.Signals_RotationalBodyAngleOutput_body(port)) is m.Bodies_RotationalBody


def test_charges_are_lists_with_none_at_a_foreign_position():
    linear, rotational = m.Charges_LinearConnector(), m.Charges_RotationalConnector()
    for interaction, charges in [(m.Interactions_Mate(), M.Interactions_Mate_charges),
                                 (m.Interactions_RotationalVelocityMotor(), M.Interactions_VelocityMotor_charges)]:
        interaction.setDynamic("charges", core.Any([core.Any(linear), core.Any(m.Bodies_Body()),
                                                    core.Any(rotational)]))
        got = charges(interaction)
        assert [type(charge) for charge in got] == \
            [m.Charges_LinearConnector, type(None), m.Charges_RotationalConnector]
        assert got[0].getTypeList() == linear.getTypeList()


def test_a_wrong_kind_of_value_raises_runtime_error_and_keeps_the_member():
    motor = m.Interactions_VelocityMotor()
    motor.setDynamic("desired_speed", core.Any(2))
    with pytest.raises(RuntimeError, match="^Any does not represent a Real$"):
        motor.setDynamic("desired_speed", core.Any("fast"))
    with pytest.raises(RuntimeError, match="^Any does not represent an Array$"):
        motor.setDynamic("charges", core.Any(1.0))
    assert M.Interactions_VelocityMotor_desired_speed(motor) == 2.0


@pytest.mark.parametrize("call, error, text", [
    (lambda: M.Bodies_Inertia_inertia(m.Bodies_Body()), TypeError,
     "in method 'Bodies_Inertia_inertia', argument 1 of type 'Quarn::Physics1D::Bodies::Inertia const *'"),
    (lambda: M.Bodies_Body_kinematics(None), ValueError,
     "invalid null reference in method 'Bodies_Body_kinematics', argument 1 of type "
     "'Quarn::Physics1D::Bodies::Body const *'"),
    (lambda: M.Interactions_Mate_setDynamic(None, "charges", core.Any([])), ValueError,
     "invalid null reference in method 'Interactions_Mate_setDynamic', argument 1 of type "
     "'Quarn::Physics1D::Interactions::Mate *'"),
    (lambda: m.Physics1D_Bodies_Body_Vector().pop(), IndexError, "pop from empty container"),
    (lambda: m.Physics1D_Charges_MateConnector_Vector([m.Charges_LinearConnector()])[::0], ValueError,
     "slice step cannot be zero"),
])
def test_errors_carry_the_native_types(call, error, text):
    with pytest.raises(error) as raised:
        call()
    assert str(raised.value) == text


def test_lists_accept_derived_elements_and_pop_the_most_derived_class():
    connectors = m.Physics1D_Charges_MateConnector_Vector([m.Charges_LinearConnector(), m.Charges_MateConnector()])
    assert type(connectors[0]) is m.Charges_MateConnector
    assert type(connectors.pop()) is m.Charges_MateConnector
    assert type(connectors.pop()) is m.Charges_LinearConnector


def test_core_module_objects_are_accepted():
    wheel = m.Bodies_RotationalBody()
    kinematics = m.Bodies_RotationalKinematics()
    wheel.setDynamic("kinematics", core.Any(kinematics))
    fields = core.ObjectVector()
    M.Bodies_RotationalBody_extractObjectFieldsTo(wheel, fields)
    assert len(fields) == 2  # inertia (null), kinematics
    # The core module's Object result converts to this module's classes through the shared table.
    held = core.Any(fields[1]).asObject()
    assert type(held) is m.Bodies_RotationalKinematics
    assert M.Bodies_Kinematics_velocity(held) == 0.0
    # An Object result is not converted down to a class of this module.
    with pytest.raises(TypeError):
        M.Bodies_Kinematics_velocity(fields[1])
    assert _core.Object_getDynamic(wheel, "kinematics").isObject()


def test_no_object_is_reported_as_leaked():
    result = run_python(
        "import Mech1DPy as m, _Mech1DPy as M, QuarnCorePy as c\n"
        "b = m.Bodies_LinearBody(); b.setDynamic('kinematics', c.Any(m.Bodies_LinearKinematics()))\n"
        "M.Bodies_Body_kinematics(b)\n"
        "x = m.Interactions_Mate(); x.setDynamic('charges', c.Any([c.Any(m.Charges_LinearConnector())]))\n"
        "M.Interactions_Mate_charges(x); x.getDynamic('charges').asArray()\n"
        "v = m.Physics1D_Bodies_Body_Vector([m.Bodies_Body()]); v[0:1]; v.pop()\n")
    assert result.returncode == 0, result.stderr
    assert "memory leak" not in result.stdout + result.stderr
