/*
 * Writes numpy arrays as the faces of one Ptex file. write() takes the data type and channel count
 * from face 0, checks the adjacency counts, opens the writer, sets modes and meta data, then adds
 * the faces in order and closes. The helpers turn Python names, sizes, edge lists and meta values
 * into Ptex ones and raise ValueError for those they refuse.
 */
#include "Bindings.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <string>
#include <vector>

namespace py = pybind11;

namespace quilt::python {

namespace {

[[noreturn]] void raiseOSError(const std::string& message) {
  PyErr_SetString(PyExc_OSError, message.c_str());
  throw py::error_already_set();
}

// Finds the exponent by trying 1, 2, 4 and so on up to 32768: 64 gives 6, while 0, 48 and 65536
// raise. The result is at most 15, so it can be narrowed to int8_t.
int log2Of(py::ssize_t size, size_t face, const char* what) {
  for (int log = 0; log < 16; ++log)
    if (py::ssize_t(1) << log == size) return log;
  throw py::value_error("face " + std::to_string(face) + ": its " + what + " (" +
                        std::to_string(size) + ") is not a power of two up to 32768");
}

// The names Ptex gives border and edge filter modes, as the file's readers print them.
Ptex::BorderMode borderMode(const std::string& name) {
  for (Ptex::BorderMode mode : {Ptex::m_clamp, Ptex::m_black, Ptex::m_periodic})
    if (name == Ptex::BorderModeName(mode)) return mode;
  throw py::value_error("unknown border mode '" + name + "': clamp, black or periodic");
}

Ptex::EdgeFilterMode edgeFilterMode(const std::string& name) {
  for (Ptex::EdgeFilterMode mode : {Ptex::efm_none, Ptex::efm_tanvec})
    if (name == Ptex::EdgeFilterModeName(mode)) return mode;
  throw py::value_error("unknown edge filter mode '" + name + "': none or tanvec");
}

Ptex::MeshType meshTypeNamed(const std::string& name) {
  for (Ptex::MeshType type : {Ptex::mt_quad, Ptex::mt_triangle})
    if (name == Ptex::MeshTypeName(type)) return type;
  throw py::value_error("mesh_type is 'quad' or 'triangle', not '" + name + "'");
}

// One meta data entry: a str, an int or a float (written as int32 and
// double), or a sequence or numpy array of numbers in its own type.
void writeMetaEntry(PtexWriter& writer, const std::string& key, const py::handle& value) {
  if (py::isinstance<py::str>(value))
    return writer.writeMeta(key.c_str(), value.cast<std::string>().c_str());
  // The one-item tuple makes an int or bool an int32 array of size 1. A Python float goes through
  // ensure and becomes a float64 array without dimensions, also of size 1.
  const py::array array = py::isinstance<py::bool_>(value) || py::isinstance<py::int_>(value)
                              ? py::array(py::array_t<int32_t>(py::make_tuple(value)))
                              : py::array::ensure(value);
  if (!array || array.ndim() > 1)
    throw py::value_error("meta data '" + key + "': a str or numbers, please");
  // The data pointer is read as consecutive values, so a stepped slice such as a[::2] has to be
  // copied into contiguous memory first.
  const py::array flat = py::array::ensure(array, py::array::c_style);
  const int count = int(flat.size());
  // Types are matched by numpy's printed name, so a dtype in non-native byte order, such as one
  // printed >i2, is refused.
  const std::string kind = py::str(flat.dtype());
  if (kind == "int8")
    return writer.writeMeta(key.c_str(), static_cast<const int8_t*>(flat.data()), count);
  if (kind == "int16")
    return writer.writeMeta(key.c_str(), static_cast<const int16_t*>(flat.data()), count);
  if (kind == "int32")
    return writer.writeMeta(key.c_str(), static_cast<const int32_t*>(flat.data()), count);
  // Ptex has no 64-bit integer meta type, and numpy often makes int64 from a list of Python ints,
  // so these are narrowed to int32.
  if (kind == "int64") {
    const py::array_t<int32_t> narrowed = flat.attr("astype")("int32");
    return writer.writeMeta(key.c_str(), narrowed.data(), count);
  }
  if (kind == "float32")
    return writer.writeMeta(key.c_str(), static_cast<const float*>(flat.data()), count);
  if (kind == "float64")
    return writer.writeMeta(key.c_str(), static_cast<const double*>(flat.data()), count);
  throw py::value_error("meta data '" + key + "': numbers of type " + kind +
                        " are not a Ptex meta data type");
}

std::vector<int> edgeList(const py::object& lists, size_t face, int fill) {
  // Slots not given keep `fill`: [2, 5, 7] with fill -1 becomes 2, 5, 7, -1, which suits a
  // triangle's three edges.
  std::vector<int> values(4, fill);
  if (lists.is_none()) return values;
  const std::vector<int> given = lists.cast<std::vector<std::vector<int>>>().at(face);
  // A fifth entry would be copied past the end of `values`.
  if (given.size() > 4)
    throw py::value_error("face " + std::to_string(face) + ": more than four edges");
  std::copy(given.begin(), given.end(), values.begin());
  return values;
}

void write(const std::string& path, const std::vector<py::array>& faces,
           const std::string& meshType, const py::object& adjfaces, const py::object& adjedges,
           const py::object& subfaces, int alphaChannel, const py::dict& meta,
           std::pair<std::string, std::string> borderModes, const std::string& edgeFilter,
           bool mipmaps) {
  if (faces.empty()) throw py::value_error("no faces to write");
  Ptex::DataType type;
  // Face 0 decides the type and, below, the channel count; the loop holds the other faces to both.
  // A 2-D array counts as one channel.
  if (!dataTypeOf(faces[0].dtype(), type))
    throw py::value_error("texels must be uint8, uint16, float16 or float32, not " +
                          std::string(py::str(faces[0].dtype())));
  const int channels = faces[0].ndim() == 3 ? int(faces[0].shape(2)) : 1;
  const Ptex::MeshType mesh = meshTypeNamed(meshType);
  // edgeList looks these lists up by face, so a wrong length is refused before the writer opens.
  if (!adjfaces.is_none() && py::len(adjfaces) != faces.size())
    throw py::value_error("adjfaces needs one list a face");
  if (!adjedges.is_none() && py::len(adjedges) != faces.size())
    throw py::value_error("adjedges needs one list a face");

  Ptex::String error;
  PtexPtr<PtexWriter> writer(PtexWriter::open(path.c_str(), mesh, type, channels, alphaChannel,
                                              int(faces.size()), error, mipmaps));
  if (!writer) raiseOSError(error.c_str());
  writer->setBorderModes(borderMode(borderModes.first), borderMode(borderModes.second));
  writer->setEdgeFilterMode(edgeFilterMode(edgeFilter));
  for (const auto& entry : meta)
    writeMetaEntry(*writer, entry.first.cast<std::string>(), entry.second);

  const std::vector<bool> subface = subfaces.is_none() ? std::vector<bool>(faces.size(), false)
                                                       : subfaces.cast<std::vector<bool>>();
  if (subface.size() != faces.size()) throw py::value_error("subfaces needs one flag a face");
  for (size_t f = 0; f < faces.size(); ++f) {
    // writeFace is given no stride and reads packed rows, so a transposed or sliced array is
    // copied into row-major order here. `texels` keeps that copy alive through the call.
    const py::array texels = py::array::ensure(faces[f], py::array::c_style);
    Ptex::DataType faceType;
    if (!texels || !dataTypeOf(texels.dtype(), faceType) || faceType != type)
      throw py::value_error("face " + std::to_string(f) +
                            ": every face needs the first face's dtype");
    const int faceChannels = texels.ndim() == 3 ? int(texels.shape(2)) : 1;
    if ((texels.ndim() != 2 && texels.ndim() != 3) || faceChannels != channels)
      throw py::value_error("face " + std::to_string(f) + ": an array of shape (height, width[, " +
                            std::to_string(channels) + "]) is needed");
    // numpy shapes are height first while Ptex::Res takes width first: shape (8, 32) becomes
    // Res(5, 3).
    const Ptex::Res res(int8_t(log2Of(texels.shape(1), f, "width")),
                        int8_t(log2Of(texels.shape(0), f, "height")));
    // FaceInfo reads four entries from each pointer, and edgeList returns four whatever the caller
    // gave.
    std::vector<int> faceAdjfaces = edgeList(adjfaces, f, -1),
                     faceAdjedges = edgeList(adjedges, f, 0);
    const Ptex::FaceInfo info(res, faceAdjfaces.data(), faceAdjedges.data(), subface[f]);
    // On failure the writer is closed to obtain the library's text, which is added to the message
    // when there is any.
    if (!writer->writeFace(int(f), info, texels.data())) {
      Ptex::String closing;
      writer->close(closing);
      raiseOSError("face " + std::to_string(f) + " was not written" +
                   (closing.empty() ? std::string() : std::string(": ") + closing.c_str()));
    }
  }
  // Closing can fail even after each face was accepted, so success depends on its result too.
  if (!writer->close(error)) raiseOSError(error.c_str());
}

}  // namespace

// Everything after `faces` is keyword-only. The default `meta` dict is one object shared between
// calls, so write() must go on treating it as read-only.
void bindWriter(py::module_& module) {
  module.def(
      "write", &write, py::arg("path"), py::arg("faces"), py::kw_only(),
      py::arg("mesh_type") = "quad", py::arg("adjfaces") = py::none(),
      py::arg("adjedges") = py::none(), py::arg("subfaces") = py::none(),
      py::arg("alpha_channel") = -1, py::arg("meta") = py::dict(),
      py::arg("border_modes") = std::make_pair(std::string("clamp"), std::string("clamp")),
      py::arg("edge_filter_mode") = "none", py::arg("mipmaps") = true,
      "Writes a Ptex file: faces[i] is face i, a numpy array of shape (height, width[, channels]) "
      "with sides that are powers of two, row 0 at v = 0; all of one dtype (uint8, uint16, float16 "
      "or float32). adjfaces / adjedges: per face, the neighbour and its edge across edges 0-3 "
      "(-1: none). meta: key -> str or numbers. Raises OSError when the file cannot be written.");
}

}  // namespace quilt::python
