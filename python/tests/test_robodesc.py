"""The robot-description module: imported alone it registers nothing; its package path as Python
sees it."""
import RoboDescPy as r
import _RoboDescPy as R
import QuarnCorePy as core

from conftest import exported_symbols, run_python


def test_extension_imports_alone_in_a_fresh_interpreter():
    result = run_python("import _RoboDescPy; import sys; "
                        "print(sorted(n for n in sys.modules if 'Py' in n))")
    assert result.returncode == 0, result.stderr
    assert result.stdout.split() == ["['_RoboDescPy']"]


def test_extension_exports_its_init_and_the_registration_functions_of_its_bundles():
    assert exported_symbols("_RoboDescPy") == {
        "PyInit__RoboDescPy", "Math_register_factories", "Physics_register_factories",
        "Physics1D_register_factories", "Physics3D_register_factories", "Urdf_register_factories"}


def test_package_path_has_its_bare_name_accessors_and_list_type():
    path = r.PackagePath()
    assert R.new_PackagePath is not None
    assert R.PackagePath_name(path) == "" and R.PackagePath_path(path) == ""
    entries = core.EntryVector()
    path.extractEntriesTo(entries)
    assert [(name, value.asString()) for name, value in entries] == [("name", ""), ("path", "")]
    paths = r.Urdf_PackagePath_Vector()
    paths.append(path)
    assert len(paths) == 1 and R.PackagePath_name(paths[0]) == ""


def test_initialising_a_package_path_without_owner_logs_one_error():
    result = run_python("import RoboDescPy as r\n"
                        "p = r.PackagePath()\n"
                        "p.triggerOnInit()\n"
                        "p.triggerOnInit()\n")
    assert result.returncode == 0, result.stderr
    output = result.stdout + result.stderr
    assert output.count("owner of PackagePath is requried to be a Physics3D::System") == 1
