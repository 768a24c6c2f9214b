"""A module whose classes derive from classes of another bundle (python/tests/fixtures/Sub over
Gen): the Python classes stop at Object, the type table still converts to the foreign bases."""
import GenPy as gen
import _GenPy as G
import SubPy as sub
import _SubPy as S
import QuarnCorePy as core

from conftest import exported_symbols


def test_functions_of_another_module_accept_a_class_derived_from_their_class():
    tire = sub.SlickTire()
    tire.setDynamic("radius", core.Any(0.3))
    tire.setDynamic("label", core.Any("front"))
    assert G.Wheel_radius(tire) == 0.3
    assert G.Part_label(tire) == "front"
    assert S.Tire_pressure(tire) == 0.0 and S.SlickTire_grip(tire) == 0.0


def test_bundle_classes_of_another_bundle_are_not_presented():
    assert issubclass(sub.SlickTire, sub.Tire) and issubclass(sub.Tire, core.Object)
    assert not hasattr(S, "Wheel_radius") and not hasattr(S, "new_Wheel")


def test_results_held_by_a_foreign_class_member_take_this_module_class():
    holder = gen.WheelHolder()
    holder.setDynamic("part", core.Any(sub.SlickTire()))
    assert type(G.WheelHolder_part(holder)) is sub.SlickTire
    assert S.SlickTire_grip(G.Holder_part(holder)) == 0.0


def test_extension_exports_the_registration_functions_of_every_bundle_it_carries():
    assert exported_symbols("_SubPy") == \
        {"PyInit__SubPy", "Sub_register_factories", "Gen_register_factories", "Math_register_factories"}
