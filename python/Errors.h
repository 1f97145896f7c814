// Python errors of the kinds Python code catches: a file that cannot be
// read or written as the OSError of its cause (each also a tonaria.Error),
// and an argument of the wrong type as a TypeError naming the function and
// the argument.

#ifndef TONARIA_PYTHON_ERRORS_H
#define TONARIA_PYTHON_ERRORS_H

#include <pybind11/pybind11.h>

#include <optional>
#include <string>

#include "tonaria/foundation/Fatal.h"

namespace tonaria_python {

namespace py = pybind11;

// The library's failure to read or write a file, with the system's reason
// (an errno value).
class FileFailure : public tonaria::FatalError {
public:
    FileFailure(const tonaria::FatalError& failure, int cause, std::string path)
        : tonaria::FatalError(failure), cause_(cause), path_(std::move(path))
    {
    }
    int cause() const { return cause_; }
    const std::string& path() const { return path_; }

private:
    int cause_;
    std::string path_;
};

// Why the file at path cannot be read: the errno value of opening it or
// reading from it, or 0 when it reads.
int unreadableCause(const std::string& path);

// Runs call, which reads the file at path; a failure of the library whose
// cause is that the file cannot be read becomes a FileFailure. The reason
// is looked for only after a failure, so reading costs nothing more.
template <typename Call>
auto readingFile(const std::string& path, Call&& call)
{
    try {
        return call();
    } catch (const tonaria::FatalError& failure) {
        if (int cause = unreadableCause(path); cause != 0) {
            throw FileFailure(failure, cause, path);
        }
        throw;
    }
}

// Runs call, which writes the file at path; a failure of the library that
// a call of the system caused becomes a FileFailure.
template <typename Call>
auto writingFile(const std::string& path, Call&& call)
{
    try {
        return call();
    } catch (const tonaria::FatalError& failure) {
        if (failure.systemError() != 0) {
            throw FileFailure(failure, failure.systemError(), path);
        }
        throw;
    }
}

// Adds tonaria.FileError (an OSError) and its FileNotFoundError,
// PermissionError and IsADirectoryError, each also the builtin of that
// name, under error (tonaria.Error), and raises them for a FileFailure.
void registerFileErrors(py::module_& module, py::handle error);

// Arguments checked by type, for the TypeError of a wrong one:
// "Score.notes() argument 'tempo' must be a number or None, not str".
[[noreturn]] void wrongType(const char* function, const char* argument, const char* expected,
                            py::handle given);
// A real number: int, float or anything with __float__ (not str).
double numberArgument(py::handle value, const char* function, const char* argument);
// A truth value: bool, numpy.bool_ or an integer.
bool flagArgument(py::handle value, const char* function, const char* argument);
// The bytes of a str (its lone surrogates back to the bytes they stand
// for) or of a bytes object.
std::string textArgument(py::handle value, const char* function, const char* argument);
// A str, bytes or os.PathLike as the file system sees it; a null byte,
// which would cut the name short, is refused as open() refuses it.
std::string pathArgument(py::handle value, const char* function, const char* argument);
// None, or a positive integer.
std::optional<int> countArgument(py::handle value, const char* function, const char* argument);
// An integer (int, or anything with __index__), as an index: one beyond
// the range of int becomes the nearest end of it, outside any score.
int indexArgument(py::handle value, const char* function, const char* argument);

}  // namespace tonaria_python

#endif
