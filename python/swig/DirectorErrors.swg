// C++ exceptions as Python exceptions in a module whose calls can run Python code through the
// layer (a listener or callback written in Python): an exception raised there reaches the caller
// unchanged, std::invalid_argument raises ValueError, any other exception RuntimeError with its
// message. A module includes this after QuarnRuntime.swg (it replaces that file's handler).

%exception {
    try {
        $action
        if (PyErr_Occurred()) {
            SWIG_fail;
        }
    } catch (const Swig::DirectorException&) {
        SWIG_fail;
    } catch (const std::invalid_argument& error) {
        SWIG_exception_fail(SWIG_ValueError, error.what());
    } catch (const std::exception& error) {
        SWIG_exception_fail(SWIG_RuntimeError, error.what());
    } catch (...) {
        SWIG_exception_fail(SWIG_RuntimeError, "unknown C++ exception");
    }
}
