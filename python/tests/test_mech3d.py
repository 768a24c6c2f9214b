"""The Physics3D module: imported alone, what it exports and presents, the system's
initialisation, the inertia tensor builder, and the results of bodies, meshes, mates and ports as
Python sees them."""
import pytest

import Mech3DPy as m
import _Mech3DPy as M
import QuarnCorePy as core
import _QuarnCorePy as _core

from conftest import exported_symbols, run_python


def test_extension_imports_alone_in_a_fresh_interpreter():
    result = run_python("import _Mech3DPy; import sys; "
                        "print(sorted(n for n in sys.modules if 'Py' in n)); "
                        "print(_Mech3DPy.SHARED_PTR_DISOWN)")
    assert result.returncode == 0, result.stderr
    assert result.stdout.split() == ["['_Mech3DPy']", "0"]


def test_extension_exports_its_init_and_the_registration_functions_of_its_bundles():
    assert exported_symbols("_Mech3DPy") == {
        "PyInit__Mech3DPy", "Math_register_factories", "Physics_register_factories",
        "Physics3D_register_factories"}


BREAKABLENESS = ["CylindricalLimitStressBreakablenessBreakableness", "DefaultCylindricalBreakableness",
                 "DefaultHingeBreakableness", "DefaultLockBreakableness", "DefaultMateBreakableness",
                 "DefaultPrismaticBreakableness", "HingeLimitStressBreakablenessBreakableness",
                 "LockLimitStressBreakableness", "PrismaticLimitStressBreakablenessBreakableness"]
DAMPING = ["CylindricalMechanicalDamping", "DefaultCylindricalDamping", "DefaultHingeDamping", "DefaultLockDamping",
           "DefaultMateDamping", "DefaultPrismaticDamping", "HingeMechanicalDamping", "LockMechanicalDamping",
           "PrismaticMechanicalDamping"]
DEFORMATION = ["CylindricalElasticityDeformation", "DefaultCylindricalDeformation", "DefaultHingeDeformation",
               "DefaultLockDeformation", "DefaultMateDeformation", "DefaultPrismaticDeformation",
               "HingeElasticityDeformation", "LockElasticityDeformation", "PrismaticElasticityDeformation"]
FRICTION = ["BodyOrientedDryConeFriction", "BodyOrientedDryScaleBoxFriction", "DefaultBodyOrientedDryFriction",
            "DefaultGeometryOrientedDryFriction", "DefaultOrientedDryFriction", "GeometryOrientedDryConeFriction",
            "GeometryOrientedDryScaleBoxFriction"]
SLACK = ["ConstantCylindricalSlack", "ConstantHingeSlack", "ConstantLockSlack", "ConstantPrismaticSlack",
         "DefaultMateSlack"]
SURFACE_CONTACT = ["PatchElasticityDryFrictionModel", "PointwiseElasticityDryFrictionModel"]
INTERACTIONS = ["Cylindrical", "DampedElasticHinge", "DampedElasticPrismatic", "ElasticHinge", "ElasticPrismatic",
                "ForceMotor", "Hinge", "LinearRange", "LinearSpring", "LinearVelocityMotor", "Lock", "Mate",
                "Prismatic", "RangeInteraction1DOF", "RotationalRange", "RotationalVelocityMotor",
                "SpringInteraction1DOF", "TorqueMotor", "TorsionSpring", "VelocityMotor"]
SIGNALS = ["ForceMotorForceInput", "HingeAngleOutput", "HingeAngularVelocityOutput", "LinearSpringPositionInput",
           "LinearVelocityMotorVelocityInput", "PrismaticPositionOutput", "PrismaticVelocityOutput",
           "RigidBodyPositionOutput", "RigidBodyRPYOutput", "RigidBodyVelocityOutput",
           "RotationalVelocityMotorVelocityInput", "TorqueMotorTorqueInput", "TorsionSpringAngleInput"]
CONNECTOR_OUTPUTS = ["Acceleration3DOutput", "AngularAcceleration3DOutput", "AngularVelocity3DOutput", "Output",
                     "PositionOutput", "RPYOutput", "Velocity3DOutput"]

# The Python names of the 104 classes.
CLASSES = (["System", "StructuralComponent", "StructuralPlane", "Transform"]
           + [f"Bodies_{n}" for n in ["Body", "Inertia", "Kinematics", "RigidBody", "RigidBodyKinematics"]]
           + [f"Charges_{n}" for n in ["AdaptiveMateConnector", "Box", "Capsule", "ContactGeometry", "ConvexMesh",
                                       "Cylinder", "ExternalTriMeshGeometry", "MateConnector",
                                       "RedirectedMateConnector", "Sphere", "StructuralPlanarConnector", "TriMesh",
                                       "TriMeshGeometry", "World"]]
           + [f"Interactions_{n}" for n in INTERACTIONS]
           + [f"Interactions_Breakableness_{n}" for n in BREAKABLENESS]
           + [f"Interactions_Damping_{n}" for n in DAMPING]
           + [f"Interactions_Deformation_{n}" for n in DEFORMATION]
           + [f"Interactions_Friction_{n}" for n in FRICTION]
           + [f"Interactions_Slack_{n}" for n in SLACK]
           + [f"Interactions_SurfaceContact_{n}" for n in SURFACE_CONTACT]
           + [f"Signals_{n}" for n in SIGNALS]
           + [f"Signals_MateConnector_{n}" for n in CONNECTOR_OUTPUTS])


def test_every_class_has_its_constructor_object_operations_and_list_type():
    assert len(set(CLASSES)) == 104
    presented = {name for name in dir(m) if isinstance(getattr(m, name), type) and issubclass(getattr(m, name), core.Object)}
    assert presented == set(CLASSES)
    for name in CLASSES:
        assert type(getattr(m, name)()) is getattr(m, name)
        for operation in ["getDynamic", "setDynamic", "callDynamic", "extractObjectFieldsTo", "extractEntriesTo",
                          "triggerOnInit", "swigregister", "swiginit"]:
            assert hasattr(M, f"{name}_{operation}"), f"{name}_{operation}"
        assert hasattr(M, f"new_{name}") and hasattr(M, f"delete_{name}")
        assert hasattr(m, f"Physics3D_{name}_Vector")
    assert issubclass(m.Interactions_DampedElasticHinge, m.Interactions_Hinge)
    assert issubclass(m.Signals_MateConnector_RPYOutput, m.Signals_MateConnector_Output)
    # onInit belongs to the system alone; the tensor builder is module-level.
    assert [name for name in dir(M) if name.endswith("_onInit")] == ["System_onInit"]
    assert M.Bodies_Inertia_mass.__doc__.startswith("Bodies_Inertia_mass(Bodies_Inertia self) -> double")


def test_a_new_system_is_unevaluated_and_its_initialisation_returns_none():
    system = M.new_System()
    assert "std::shared_ptr< Quarn::Physics3D::System > *" in repr(system)
    assert M.System_kinematically_controlled(system) == []
    assert M.System_local_transform(system) is None
    assert M.System_onInit(system) is None
    plane = m.StructuralPlane()
    body = m.Bodies_RigidBody()
    plane.setDynamic("kinematically_controlled", core.Any([core.Any(body), core.Any(m.Bodies_Body())]))
    assert M.System_onInit(plane) is None and plane.triggerOnInit() is None
    controlled = M.System_kinematically_controlled(plane)
    assert [type(b) for b in controlled] == [m.Bodies_RigidBody, type(None)]
    assert controlled[0].getTypeList() == body.getTypeList()


def test_results_take_the_most_derived_class_and_none_when_absent():
    body = m.Bodies_RigidBody()
    assert M.Bodies_RigidBody_kinematics(body) is None and M.Bodies_Body_kinematics(body) is None
    body.setDynamic("kinematics", core.Any(m.Bodies_RigidBodyKinematics()))
    assert type(M.Bodies_Body_kinematics(body)) is m.Bodies_RigidBodyKinematics
    assert type(M.Bodies_RigidBody_kinematics(body)) is m.Bodies_RigidBodyKinematics
    # A plain kinematics is no rigid body's kinematics.
    body.setDynamic("kinematics", core.Any(m.Bodies_Kinematics()))
    assert M.Bodies_RigidBody_kinematics(body) is None

    port = m.Signals_HingeAngleOutput()
    port.setDynamic("hinge", core.Any(m.Interactions_DampedElasticHinge()))
    assert type(M.Signals_HingeAngleOutput_hinge(port)) is m.Interactions_DampedElasticHinge
    port.setDynamic("hinge", core.Any(m.Interactions_Prismatic()))
    assert M.Signals_HingeAngleOutput_hinge(port) is None
    output = m.Signals_MateConnector_PositionOutput()
    output.setDynamic("source", core.Any(m.Charges_StructuralPlanarConnector()))
    assert type(M.Signals_MateConnector_Output_source(output)) is m.Charges_StructuralPlanarConnector
    assert M.Signals_MateConnector_Output_relative_to(output) is None
    # Nothing but evaluation gives a port its kind.
    assert output.getDynamic("type").asInt() == 0


def test_symmetric_tensor_mirrors_the_off_diagonal_terms():
    diag = core.Vec3()
    for name, value in zip("xyz", (1, 2, 3)):
        diag.setDynamic(name, core.Any(value))
    tensor = M.Bodies_Inertia_symmetric_tensor(diag, 4, 5, 6.0)
    assert type(tensor) is core.Matrix3x3
    rows = [[getattr(tensor, f"e{r}{c}")() for c in range(3)] for r in range(3)]
    assert rows == [[1, 4, 5], [4, 2, 6], [5, 6, 3]]
    inertia = m.Bodies_Inertia()
    inertia.setDynamic("tensor", core.Any(tensor))
    assert M.Bodies_Inertia_tensor(inertia).e01() == 4.0


def test_mesh_indices_and_vertices_are_lists():
    mesh = m.Charges_TriMesh()
    assert M.Charges_TriMesh_indices(mesh) == [] and M.Charges_TriMesh_vertices(mesh) == []
    mesh.setDynamic("indices", core.Any([core.Any(0), core.Any(2), core.Any(1)]))
    vertex = core.Vec3()
    mesh.setDynamic("vertices", core.Any([core.Any(vertex), core.Any(core.Quat())]))
    indices = M.Charges_TriMesh_indices(mesh)
    assert indices == [0, 2, 1] and all(type(i) is int for i in indices)
    assert [type(v) for v in M.Charges_TriMesh_vertices(mesh)] == [core.Vec3, type(None)]
    convex = m.Charges_ConvexMesh()
    convex.setDynamic("vertices", core.Any([core.Any(vertex)]))
    assert M.Charges_ConvexMesh_vertices(convex)[0].getTypeList() == vertex.getTypeList()


def test_mate_charges_are_a_list_with_none_at_a_foreign_position():
    hinge = m.Interactions_Hinge()
    assert M.Interactions_Mate_charges(hinge) == []
    first, second = m.Charges_MateConnector(), m.Charges_RedirectedMateConnector()
    hinge.setDynamic("charges", core.Any([core.Any(first), core.Any(m.Bodies_RigidBody()), core.Any(second)]))
    assert [type(c) for c in M.Interactions_Mate_charges(hinge)] == \
        [m.Charges_MateConnector, type(None), m.Charges_RedirectedMateConnector]


def test_interaction_accessors_read_their_members():
    motor = m.Interactions_RotationalVelocityMotor()
    motor.setDynamic("desired_speed", core.Any(2))
    assert M.Interactions_VelocityMotor_desired_speed(motor) == 2.0
    assert M.Interactions_VelocityMotor_zero_speed_as_spring(motor) is False
    # Members typed by a Physics class (which no module presents) come back as None when empty.
    damping = m.Interactions_Damping_HingeMechanicalDamping()
    assert M.Interactions_Damping_HingeMechanicalDamping_along_main(damping) is None
    assert M.Interactions_VelocityMotor_zero_speed_spring_deformation(motor) is None
    hinge = m.Interactions_DampedElasticHinge()
    hinge.setDynamic("damping", core.Any(damping))
    assert type(M.Interactions_DampedElasticHinge_damping(hinge)) is m.Interactions_Damping_HingeMechanicalDamping
    assert type(M.Interactions_Mate_damping(hinge)) is m.Interactions_Damping_HingeMechanicalDamping


@pytest.mark.parametrize("call, error, text", [
    (lambda: M.Bodies_Inertia_mass(m.Transform()), TypeError,
     "in method 'Bodies_Inertia_mass', argument 1 of type 'Quarn::Physics3D::Bodies::Inertia const *'"),
    (lambda: m.Physics3D_System_Vector().pop(), IndexError, "pop from empty container"),
    (lambda: M.System_onInit(None), ValueError,
     "invalid null reference in method 'System_onInit', argument 1 of type 'Quarn::Physics3D::System *'"),
    (lambda: M.Charges_TriMesh_indices(None), ValueError,
     "invalid null reference in method 'Charges_TriMesh_indices', argument 1 of type "
     "'Quarn::Physics3D::Charges::TriMesh const *'"),
    (lambda: M.Bodies_Inertia_symmetric_tensor(None, 0, 0, 0), RuntimeError,
     "Physics3D.Bodies.Inertia.symmetric_tensor: argument diag is missing"),
    (lambda: M.Bodies_Inertia_symmetric_tensor(core.Vec3(), "0", 0, 0), TypeError,
     "in method 'Bodies_Inertia_symmetric_tensor', argument 2 of type 'double'"),
    (lambda: m.Bodies_Inertia().setDynamic("mass", core.Any("heavy")), RuntimeError,
     "Any does not represent a Real"),
])
def test_errors_are_python_exceptions_with_the_native_types(call, error, text):
    with pytest.raises(error) as raised:
        call()
    assert str(raised.value) == text


def test_objects_pass_through_the_core_modules_lists_and_back():
    body = m.Bodies_RigidBody()
    objects = core.ObjectVector([body, m.Signals_RigidBodyRPYOutput()])
    assert type(objects[0]) is core.Object
    back = core.Any(objects[0]).asObject()
    assert type(back) is m.Bodies_RigidBody
    assert M.Bodies_RigidBody_inertia(back) is None
    assert type(objects.pop()) is m.Signals_RigidBodyRPYOutput
    # An Object result is not converted down to a class of this module.
    with pytest.raises(TypeError):
        M.Bodies_RigidBody_inertia(objects[0])
    fields = core.ObjectVector()
    port = m.Signals_RigidBodyVelocityOutput()
    port.setDynamic("rigid_body", core.Any(body))
    M.Signals_RigidBodyVelocityOutput_extractObjectFieldsTo(port, fields)
    assert _core.Object_getTypeList(fields[0]) == body.getTypeList()


def test_no_object_is_reported_as_leaked():
    result = run_python(
        "import Mech3DPy as m, _Mech3DPy as M, QuarnCorePy as c\n"
        "b = m.Bodies_RigidBody(); b.setDynamic('kinematics', c.Any(m.Bodies_RigidBodyKinematics()))\n"
        "M.Bodies_Body_kinematics(b)\n"
        "s = m.System(); s.setDynamic('kinematically_controlled', c.Any([c.Any(b)]))\n"
        "M.System_kinematically_controlled(s); M.System_onInit(s)\n"
        "v = c.Vec3(); M.Bodies_Inertia_symmetric_tensor(v, 1, 2, 3)\n"
        "t = m.Charges_TriMesh(); t.setDynamic('indices', c.Any([c.Any(1)])); M.Charges_TriMesh_indices(t)\n"
        "l = m.Physics3D_System_Vector([m.StructuralPlane()]); l[0:1]; l.pop()\n"
        "M.Interactions_Hinge_friction(m.Interactions_Hinge())\n")
    assert result.returncode == 0, result.stderr
    assert "memory leak" not in result.stdout + result.stderr
