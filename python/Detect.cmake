include_guard(GLOBAL)
# Whether this machine can build the Python module: an interpreter with its
# development files, pybind11's CMake package and numpy. Debian's
# /usr/bin/python3 is preferred when present, since it is the interpreter
# that sees Debian's python3-* packages (another python3 may come first on
# PATH). Sets TONARIA_PYTHON_AVAILABLE and, when not, TONARIA_PYTHON_MISSING.
if(NOT DEFINED Python_EXECUTABLE AND EXISTS /usr/bin/python3)
  set(Python_EXECUTABLE /usr/bin/python3 CACHE FILEPATH "The interpreter the Python module is built for")
endif()
set(PYBIND11_FINDPYTHON ON)
find_package(Python COMPONENTS Interpreter Development.Module QUIET)
if(Python_FOUND)
  find_package(pybind11 CONFIG QUIET)
endif()
set(TONARIA_PYTHON_AVAILABLE OFF)
if(NOT Python_FOUND)
  set(TONARIA_PYTHON_MISSING "a Python interpreter with its development files")
elseif(NOT pybind11_FOUND)
  set(TONARIA_PYTHON_MISSING "pybind11 (Debian: pybind11-dev python3-pybind11)")
else()
  execute_process(COMMAND ${Python_EXECUTABLE} -c "import numpy"
    RESULT_VARIABLE numpy_status OUTPUT_QUIET ERROR_QUIET)
  if(numpy_status EQUAL 0)
    set(TONARIA_PYTHON_AVAILABLE ON)
  else()
    set(TONARIA_PYTHON_MISSING "numpy for ${Python_EXECUTABLE} (Debian: python3-numpy)")
  endif()
endif()
