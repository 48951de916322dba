/*
 * Opens a Ptex file for Python and reads its header, face records, meta data, texels and filtered
 * values. A `Texture` owns an error collector, a cache and the texture, and its readers reach the
 * file through get(), which refuses a closed one. metaData, texels and filter call the library
 * first and checkRead afterwards, so damage raises before a result is returned. Results are copied
 * into Python objects, which stay valid after close().
 */
#include "Bindings.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <memory>
#include <string>
#include <vector>

#include "ReadErrors.h"

namespace py = pybind11;

namespace quilt::python {

namespace {

// Filter names users may give instead of the library's numbers.
const struct {
  const char* name;
  PtexFilter::FilterType type;
} kFilters[] = {
    {"point", PtexFilter::f_point},
    {"bilinear", PtexFilter::f_bilinear},
    {"box", PtexFilter::f_box},
    {"gaussian", PtexFilter::f_gaussian},
    {"bicubic", PtexFilter::f_bicubic},
    {"bspline", PtexFilter::f_bspline},
    {"catmullrom", PtexFilter::f_catmullrom},
    {"mitchell", PtexFilter::f_mitchell},
};

// An integer is taken as the library's own number; anything else must convert to a string and
// match a table name exactly, so "Box" is refused.
PtexFilter::FilterType filterType(const py::object& filter) {
  if (py::isinstance<py::int_>(filter)) return PtexFilter::FilterType(filter.cast<int>());
  const std::string name = filter.cast<std::string>();
  for (const auto& known : kFilters)
    if (name == known.name) return known.type;
  // The names are spelled out by hand here, so a new row in kFilters needs adding to this text
  // too.
  throw py::value_error(
      "unknown filter '" + name +
      "': point, bilinear, box, gaussian, bicubic, bspline, catmullrom or mitchell");
}

// The Python error is set before the throw because error_already_set picks up the pending error
// when it is constructed.
[[noreturn]] void raiseOSError(const std::string& message) {
  PyErr_SetString(PyExc_OSError, message.c_str());
  throw py::error_already_set();
}

// An open Ptex file. Its own one-file cache carries an error handler, so
// damage met while reading raises instead of handing back zeros.
class Texture {
 public:
  explicit Texture(const std::string& path) : errors_(std::make_unique<ReadErrors>()) {
    // Room for one open file and no premultiplying by alpha, so texels come back as stored. The
    // cache gets a bare pointer to the error collector, which must therefore outlive it.
    cache_.reset(PtexCache::create(1, 0, false, nullptr, errors_.get()));
    Ptex::String error;
    texture_.reset(cache_->get(path.c_str(), error));
    if (!texture_) raiseOSError(error.empty() ? "cannot open " + path : oneLine(error.c_str()));
  }

  // Raises ValueError once close() has run, so no reader touches a null texture.
  PtexTexture& get() {
    if (!texture_) throw py::value_error("the texture is closed");
    return *texture_;
  }
  // Swapping hands the reference to a local that releases it on return. A second call swaps two
  // null pointers and does nothing; the cache and error collector stay until the object is
  // destroyed.
  void close() {
    PtexPtr<PtexTexture> none;
    texture_.swap(none);
  }

  // Raises OSError with the first damage the library reported; once the
  // file has shown damage, every later read raises it too.
  void checkRead() {
    if (errors_->any()) raiseOSError(oneLine(errors_->first()));
  }

  // Returns the face unchanged or raises IndexError. Negative numbers do not count from the end as
  // in Python lists: a file of 6 faces accepts 0 to 5. It has to run before the library is given
  // the number.
  int checkedFace(int face) {
    if (face < 0 || face >= get().numFaces())
      throw py::index_error("no face " + std::to_string(face) + " (the file has " +
                            std::to_string(get().numFaces()) + " faces)");
    return face;
  }

  py::dict faceInfo(int face) {
    const Ptex::FaceInfo& info = get().getFaceInfo(checkedFace(face));
    const int edges = get().meshType() == Ptex::mt_triangle ? 3 : 4;
    std::vector<int> adjfaces, adjedges;
    for (int e = 0; e < edges; ++e) {
      adjfaces.push_back(info.adjface(e));
      adjedges.push_back(info.adjedge(e));
    }
    py::dict result;
    // `res` holds log2 values and `size` texel counts: (5, 3) goes with (32, 8).
    result["res"] = py::make_tuple(int(info.res.ulog2), int(info.res.vlog2));
    result["size"] = py::make_tuple(info.res.u(), info.res.v());
    result["adjfaces"] = adjfaces;
    result["adjedges"] = adjedges;
    result["flags"] = int(info.flags);
    result["constant"] = info.isConstant();
    result["neighborhood_constant"] = info.isNeighborhoodConstant();
    result["has_edits"] = info.hasEdits();
    result["subface"] = info.isSubface();
    return result;
  }

  py::dict metaData() {
    PtexMetaData& meta = *get().getMetaData();
    py::dict result;
    for (int i = 0; i < meta.numKeys(); ++i) {
      const char* key = "";
      Ptex::MetaDataType type = Ptex::mdt_string;
      meta.getKey(i, key, type);
      // The type reported with the key selects the getValue overload, so index and type must come
      // from the same getKey call.
      result[py::str(key)] = metaValue(meta, i, type);
    }
    checkRead();
    return result;
  }

  py::array texels(int face, py::object res) {
    const Ptex::FaceInfo& info = get().getFaceInfo(checkedFace(face));
    Ptex::Res wanted = info.res;
    if (!res.is_none()) {
      const auto logs = res.cast<std::pair<int, int>>();
      // Each axis can be reduced but not enlarged. For a face at (5, 3), (4, 3) passes while (6,
      // 3) and (-1, 3) raise. These limits also keep the int8_t casts below from overflowing.
      if (logs.first < 0 || logs.second < 0 || logs.first > info.res.ulog2 ||
          logs.second > info.res.vlog2)
        throw py::value_error("face " + std::to_string(face) + " has no resolution " +
                              std::to_string(logs.first) + ", " + std::to_string(logs.second) +
                              " (it is " + std::to_string(info.res.ulog2) + ", " +
                              std::to_string(info.res.vlog2) + " as log2 of its size)");
      if (get().meshType() == Ptex::mt_triangle && logs.first != logs.second)
        throw py::value_error("triangle faces read only at square resolutions");
      wanted = Ptex::Res(int8_t(logs.first), int8_t(logs.second));
    }
    const int channels = get().numChannels();
    // Rows come first, so the shape is (v, u, channels): (5, 3) with 4 channels gives (8, 32, 4).
    // The stride of 0 in getData means tightly packed rows, which is how numpy lays out this new
    // array.
    py::array result(dtypeOf(get().dataType()),
                     std::vector<py::ssize_t>{wanted.v(), wanted.u(), channels});
    get().getData(face, result.mutable_data(), 0, wanted);
    checkRead();
    return result;
  }

  py::array_t<float> filter(int face, float s, float t, const py::object& type, float width,
                            float blur, bool lerp, float sharpness, int firstChannel,
                            int channelCount, std::tuple<float, float, float, float> footprint) {
    checkedFace(face);
    // A negative count means every channel from firstChannel on: with 4 channels and firstChannel
    // 1 that is 3. Starting at 4 leaves 0, which the next line refuses.
    const int count = channelCount < 0 ? get().numChannels() - firstChannel : channelCount;
    if (count <= 0 || firstChannel < 0) throw py::value_error("no channels to filter");
    PtexFilter::Options options(filterType(type), lerp, sharpness);
    // The filter works on the texture; being a local, it is released on return while texture_
    // still holds its reference.
    PtexPtr<PtexFilter> filter(PtexFilter::getFilter(&get(), options));
    if (!filter) throw py::value_error("the library has no such filter for this texture");
    py::array_t<float> result(count);
    // numpy does not clear the memory of a new array, and eval may leave channels unwritten, such
    // as those past the texture's last.
    std::fill(result.mutable_data(), result.mutable_data() + count, 0.0f);
    filter->eval(result.mutable_data(), firstChannel, count, face, s, t, std::get<0>(footprint),
                 std::get<1>(footprint), std::get<2>(footprint), std::get<3>(footprint), width,
                 blur);
    checkRead();
    return result;
  }

 private:
  // T picks the getValue overload. No owner is passed to array_t, so it copies the values and the
  // array does not depend on the library's memory.
  template <typename T>
  static py::array arrayOf(PtexMetaData& meta, int index) {
    const T* values = nullptr;
    int count = 0;
    meta.getValue(index, values, count);
    return py::array_t<T>(count, values);
  }

  static py::object metaValue(PtexMetaData& meta, int index, Ptex::MetaDataType type) {
    switch (type) {
      case Ptex::mdt_string: {
        const char* value = nullptr;
        meta.getValue(index, value);
        return py::str(value ? value : "");
      }
      case Ptex::mdt_int8:
        return arrayOf<int8_t>(meta, index);
      case Ptex::mdt_int16:
        return arrayOf<int16_t>(meta, index);
      case Ptex::mdt_int32:
        return arrayOf<int32_t>(meta, index);
      case Ptex::mdt_float:
        return arrayOf<float>(meta, index);
      case Ptex::mdt_double:
        return arrayOf<double>(meta, index);
    }
    // Reached for a type outside the six above; the key then maps to None.
    return py::none();
  }

  // Members are destroyed in reverse order: texture, cache, then error collector. Reordering them
  // could leave the cache with a dangling handler pointer or let the texture outlive its cache.
  std::unique_ptr<ReadErrors> errors_;
  PtexPtr<PtexCache> cache_;
  PtexPtr<PtexTexture> texture_;
};

}  // namespace

void bindTexture(py::module_& module) {
  py::dict filters;
  for (const auto& known : kFilters) filters[known.name] = int(known.type);
  module.attr("FILTERS") = filters;

  // No constructor is bound, so scripts get a Texture through quilt.open. __exit__ returns None,
  // so an exception raised inside a with block still propagates.
  py::class_<Texture>(module, "Texture", "An open Ptex file (from quilt.open).")
      .def_property_readonly("path", [](Texture& t) { return std::string(t.get().path()); })
      .def_property_readonly("mesh_type",
                             [](Texture& t) { return Ptex::MeshTypeName(t.get().meshType()); })
      .def_property_readonly("data_type",
                             [](Texture& t) { return Ptex::DataTypeName(t.get().dataType()); })
      .def_property_readonly("dtype", [](Texture& t) { return dtypeOf(t.get().dataType()); })
      .def_property_readonly("num_channels", [](Texture& t) { return t.get().numChannels(); })
      .def_property_readonly(
          "alpha_channel", [](Texture& t) { return t.get().alphaChannel(); },
          "The alpha channel's index, -1 when there is none.")
      .def_property_readonly("num_faces", [](Texture& t) { return t.get().numFaces(); })
      .def_property_readonly("border_modes",
                             [](Texture& t) {
                               return py::make_tuple(Ptex::BorderModeName(t.get().uBorderMode()),
                                                     Ptex::BorderModeName(t.get().vBorderMode()));
                             })
      .def_property_readonly(
          "edge_filter_mode",
          [](Texture& t) { return Ptex::EdgeFilterModeName(t.get().edgeFilterMode()); })
      .def_property_readonly("has_edits", [](Texture& t) { return t.get().hasEdits(); })
      .def_property_readonly("has_mipmaps", [](Texture& t) { return t.get().hasMipMaps(); })
      .def("face_info", &Texture::faceInfo, py::arg("face"),
           "A dict: res (log2 of width and height), size, adjfaces, adjedges, flags and the flags "
           "by name.")
      .def("meta_data", &Texture::metaData,
           "A dict of every key: a str, or a numpy array of its numbers.")
      .def("texels", &Texture::texels, py::arg("face"), py::arg("res") = py::none(),
           "The face's texels as a numpy array of shape (height, width, channels) in the file's "
           "data type, "
           "row 0 at v = 0; at its own resolution, or at res = (log2 width, log2 height).")
      .def("filter", &Texture::filter, py::arg("face"), py::arg("s"), py::arg("t"),
           py::arg("filter") = "box", py::arg("width") = 1.0f, py::arg("blur") = 0.0f,
           py::arg("lerp") = false, py::arg("sharpness") = 1.0f, py::arg("first_channel") = 0,
           py::arg("channels") = -1, py::arg("footprint") = std::make_tuple(1.0f, 0.0f, 0.0f, 1.0f),
           "Filters the texture at face-local (s, t) with the library's filter (a name from "
           "quilt.FILTERS or "
           "its number), footprint (uw1, vw1, uw2, vw2) scaled by width and grown by blur; returns "
           "float32 "
           "values, one a channel, 0 where the filter writes nothing.")
      .def("close", &Texture::close)
      .def(
          "__enter__", [](Texture& t) -> Texture& { return t; }, py::return_value_policy::reference)
      .def("__exit__", [](Texture& t, py::args) { t.close(); });

  module.def(
      "open", [](const std::string& path) { return std::make_unique<Texture>(path); },
      py::arg("path"),
      "Opens a Ptex file; raises OSError with the library's reason when it cannot. Damage met "
      "while "
      "reading also raises OSError.");
}

}  // namespace quilt::python
