/*
 * Creates the Python module and maps Ptex data types to numpy dtypes and back for the texture and
 * writer bindings. Importing runs the module body, which sets the docstring and version, then
 * calls the three bind functions.
 */
#include "Bindings.h"

#include <pybind11/numpy.h>

namespace quilt::python {

pybind11::dtype dtypeOf(Ptex::DataType type) {
  switch (type) {
    case Ptex::dt_uint8:
      return pybind11::dtype("uint8");
    case Ptex::dt_uint16:
      return pybind11::dtype("uint16");
    case Ptex::dt_half:
      return pybind11::dtype("float16");
    case Ptex::dt_float:
      return pybind11::dtype("float32");
  }
  return pybind11::dtype("uint8");
}

// `type` is set just when the result is true. Equality is tested as well as identity, so an equal
// dtype held in another object still matches; float64 matches none and gives false.
bool dataTypeOf(const pybind11::dtype& dtype, Ptex::DataType& type) {
  const Ptex::DataType types[] = {Ptex::dt_uint8, Ptex::dt_uint16, Ptex::dt_half, Ptex::dt_float};
  for (Ptex::DataType candidate : types) {
    if (dtype.is(dtypeOf(candidate)) || dtype.equal(dtypeOf(candidate))) {
      type = candidate;
      return true;
    }
  }
  return false;
}

}  // namespace quilt::python

PYBIND11_MODULE(quilt, module) {
  module.doc() =
      "Ptex files for quilt users: open one (header, face info, meta data, texels as numpy "
      "arrays), "
      "filter it at (face, s, t), write one from numpy arrays, and the face-tile UV encoding that "
      "the "
      "quiltTiler layout and the quiltShade shader share.";
  module.attr("__version__") = QUILT_VERSION;
  quilt::python::bindTexture(module);
  quilt::python::bindWriter(module);
  quilt::python::bindEncoding(module);
}
