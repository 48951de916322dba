// The parts of the Python module `quilt`, each binding one idea.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <Ptexture.h>

namespace quilt::python {

void bindTexture(pybind11::module_& module);
void bindWriter(pybind11::module_& module);
void bindEncoding(pybind11::module_& module);

// numpy's dtype for a Ptex data type, and back (false for a dtype that is none).
pybind11::dtype dtypeOf(Ptex::DataType type);
bool dataTypeOf(const pybind11::dtype& dtype, Ptex::DataType& type);

}  // namespace quilt::python
