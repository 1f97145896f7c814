/*
 * Carries failures out to Python and arguments in. registerFileErrors() makes exception types that
 * are at once the given error type and an OSError, and installs a translator that picks one by the
 * errno inside a FileFailure. unreadableCause() finds such an errno by opening a path and reading
 * one byte. The argument functions check a Python value's type before converting it and report a
 * mismatch through wrongType(); they call the Python API, so the caller must hold the
 * interpreter's lock.
 */
#include "Errors.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ModuleText.h"

namespace tonaria_python {

// Returns 0 if the path can be read now, an empty file included, since read() then gives 0 and not
// -1.
int unreadableCause(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    // A directory opens and fails at the first read, as the library finds.
    char byte;
    int cause = 0;
    while (::read(fd, &byte, 1) < 0) {
        if (errno != EINTR) {
            // Saved before close(), which may set errno itself.
            cause = errno;
            break;
        }
    }
    ::close(fd);
    return cause;
}

// The module must be importable as "tonaria" by the time an error is translated, because the
// translator looks the types up there by name.
void registerFileErrors(py::module_& module, py::handle error)
{
    py::module_ builtins = py::module_::import("builtins");
    auto define = [&](const char* name, py::handle first, py::handle second, const char* doc) {
        // The message stays the library's: str() of a one-argument
        // exception, not OSError's "[Errno 2] ..." made of errno and
        // strerror, which are set besides.
        py::dict body;
        body["__str__"] = builtins.attr("BaseException").attr("__str__");
        py::tuple bases = py::make_tuple(first, second);
        std::string qualified = std::string("tonaria.") + name;
        PyObject* type = PyErr_NewExceptionWithDoc(qualified.c_str(), doc, bases.ptr(), body.ptr());
        if (type == nullptr) {
            throw py::error_already_set();
        }
        // Takes over the new reference; the module attribute holds its own.
        py::object made = py::reinterpret_steal<py::object>(type);
        module.attr(name) = made;
        return made;
    };
    // Made first because the four types below derive from it: catching FileError catches them too,
    // while the builtin FileNotFoundError also catches ours.
    py::object fileError =
        define("FileError", error, builtins.attr("OSError"),
               "A file that cannot be read or written, for the reason in errno (an\n"
               "OSError and a tonaria.Error); filename is the file. str() is the\n"
               "library's message.");
    define("FileNotFoundError", fileError, builtins.attr("FileNotFoundError"),
           "A file that does not exist, or the folder of one to write.");
    define("PermissionError", fileError, builtins.attr("PermissionError"),
           "A file that may not be read, or a file or folder that may not be\nwritten.");
    define("IsADirectoryError", fileError, builtins.attr("IsADirectoryError"),
           "A directory where a file was named.");
    define("NotADirectoryError", fileError, builtins.attr("NotADirectoryError"),
           "A file where a folder of the path was named.");

    // Exceptions other than FileFailure leave this lambda again, and pybind11 offers them to its
    // other translators.
    py::register_exception_translator([](std::exception_ptr failure) {
        try {
            if (failure) {
                std::rethrow_exception(failure);
            }
        } catch (const FileFailure& e) {
            py::module_ tonaria = py::module_::import("tonaria");
            // An errno without a type of its own, such as ENOSPC, falls through to FileError.
            const char* name = e.cause() == ENOENT   ? "FileNotFoundError"
                               : e.cause() == EACCES || e.cause() == EPERM ? "PermissionError"
                               : e.cause() == EISDIR ? "IsADirectoryError"
                               : e.cause() == ENOTDIR ? "NotADirectoryError"
                                                      : "FileError";
            py::object type = tonaria.attr(name);
            // Given a single argument, OSError fills in none of its fields, so the next lines set
            // them.
            py::object instance = type(decoded(e.message()));
            instance.attr("errno") = e.cause();
            instance.attr("strerror") = std::strerror(e.cause());
            instance.attr("filename") = py::module_::import("os").attr("fsdecode")(py::bytes(e.path()));
            PyErr_SetObject(type.ptr(), instance.ptr());
        }
    });
}

// Always throws. flagArgument() ends with this call and has no return after it.
void wrongType(const char* function, const char* argument, const char* expected, py::handle given)
{
    std::string message = std::string(function) + " argument '" + argument + "' must be " + expected +
                          ", not " + Py_TYPE(given.ptr())->tp_name;
    throw py::type_error(message);
}

// None is refused here despite the message, so a caller that allows it must test for it first.
// Integers and objects with __float__ pass; the string "3" does not.
double numberArgument(py::handle value, const char* function, const char* argument)
{
    PyNumberMethods* number = Py_TYPE(value.ptr())->tp_as_number;
    bool real = PyFloat_Check(value.ptr()) || PyIndex_Check(value.ptr()) ||
                (number != nullptr && number->nb_float != nullptr);
    if (!real || PyComplex_Check(value.ptr())) {
        wrongType(function, argument, "a number or None", value);
    }
    double result = PyFloat_AsDouble(value.ptr());
    // -1.0 is also a valid result, so only a pending exception, as for an int too large for a
    // double, marks failure.
    if (result == -1.0 && PyErr_Occurred()) {
        throw py::error_already_set();
    }
    return result;
}

// Integers count by truth, so 2 is true and 0 false. Strings are refused; by truth alone "False"
// would be true.
bool flagArgument(py::handle value, const char* function, const char* argument)
{
    if (PyBool_Check(value.ptr()) || PyIndex_Check(value.ptr())) {
        return PyObject_IsTrue(value.ptr()) == 1;
    }
    // numpy.bool_ is neither a bool nor an integer.
    if (std::strcmp(Py_TYPE(value.ptr())->tp_name, "numpy.bool_") == 0) {
        return PyObject_IsTrue(value.ptr()) == 1;
    }
    wrongType(function, argument, "a bool", value);
}

std::string textArgument(py::handle value, const char* function, const char* argument)
{
    if (py::isinstance<py::bytes>(value)) {
        return value.cast<std::string>();
    }
    if (!py::isinstance<py::str>(value)) {
        wrongType(function, argument, "str or bytes", value);
    }
    return value.attr("encode")("utf-8", "surrogateescape").cast<std::string>();
}

std::string pathArgument(py::handle value, const char* function, const char* argument)
{
    if (!py::isinstance<py::str>(value) && !py::isinstance<py::bytes>(value) &&
        !py::hasattr(value, "__fspath__")) {
        wrongType(function, argument, "str, bytes or os.PathLike", value);
    }
    // What os.fsencode() does, without a call into Python per path (a
    // corpus names thousands).
    py::object path = py::reinterpret_steal<py::object>(PyOS_FSPath(value.ptr()));
    if (!path) {
        throw py::error_already_set();
    }
    if (PyUnicode_Check(path.ptr())) {
        path = py::reinterpret_steal<py::object>(PyUnicode_EncodeFSDefault(path.ptr()));
        if (!path) {
            throw py::error_already_set();
        }
    }
    std::string name = path.cast<std::string>();
    // A C call would stop at the null, so "a\0b" would open "a".
    if (name.find('\0') != std::string::npos) {
        throw py::value_error("embedded null byte");
    }
    return name;
}

std::optional<int> countArgument(py::handle value, const char* function, const char* argument)
{
    if (value.is_none()) {
        return std::nullopt;
    }
    // A bool is an int in Python; without this test True would pass as 1.
    if (PyBool_Check(value.ptr()) || !PyIndex_Check(value.ptr())) {
        wrongType(function, argument, "a positive int or None", value);
    }
    long long count = py::int_(py::reinterpret_borrow<py::object>(value)).cast<long long>();
    if (count < 1) {
        throw py::value_error(std::string(function) + " argument '" + argument + "' must be positive, not " +
                              std::to_string(count));
    }
    // Capped before the cast, so 5000000000 gives 1024 and not a wrapped int.
    return static_cast<int>(count > 1024 ? 1024 : count);
}

int indexArgument(py::handle value, const char* function, const char* argument)
{
    if (!PyIndex_Check(value.ptr())) {
        wrongType(function, argument, "an int", value);
    }
    // Clipped, not an OverflowError: far outside is as outside as just.
    Py_ssize_t index = PyNumber_AsSsize_t(value.ptr(), nullptr);
    // -1 is a valid index too, so the pending exception decides.
    if (index == -1 && PyErr_Occurred()) {
        throw py::error_already_set();
    }
    // Clips again, to int: 2**40 becomes 2147483647, and -1 stays -1.
    return static_cast<int>(std::clamp<Py_ssize_t>(index, INT_MIN, INT_MAX));
}

}  // namespace tonaria_python
