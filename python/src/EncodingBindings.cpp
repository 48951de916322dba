/*
 * Lets Python call the face-tile encoding in both directions: a polygon's corner writes are
 * gathered into a list of (u, v) pairs, and a texture coordinate is decoded back to a face and its
 * (s, t). Neither function keeps state.
 */
#include "Bindings.h"

#include <pybind11/stl.h>

#include <stdexcept>
#include <utility>
#include <vector>

#include "quilt/FaceTileEncoding.h"

namespace quilt::python {

namespace {

// Each corner's (u, v) once the encoding's writes are made, corner 0 first.
std::vector<std::pair<float, float>> faceTileCorners(uint32_t polygon, int corners) {
  // Tested first because the count sizes the result below; pybind11 turns this exception into a
  // ValueError.
  if (corners != 3 && corners != 4)
    throw std::invalid_argument("the encoding lays out triangles and quads only");
  CornerWrite writes[4];
  faceTileCornerWrites(polygon, corners, writes);
  std::vector<std::pair<float, float>> uvs(static_cast<size_t>(corners));
  // All four writes are replayed in order, for a triangle too, so a later write to the same corner
  // wins and each must name a corner below `corners`.
  for (const CornerWrite& write : writes) uvs[size_t(write.corner)] = {write.uv.u, write.uv.v};
  return uvs;
}

}  // namespace

void bindEncoding(pybind11::module_& module) {
  module.def(
      "face_tile_corners", &faceTileCorners, pybind11::arg("polygon"), pybind11::arg("corners") = 4,
      "The (u, v) the layout gives each corner of polygon `polygon` (3 or 4 corners), in corner "
      "order: its tile [i, i+1] x [0, 1] inset by 0.05. A triangle's corners are the tile's lower "
      "left, lower right and upper left.");
  module.def(
      "decode_face_tile",
      [](float u, float v) {
        const FaceTileCoord coord = decodeFaceTile(u, v);
        return pybind11::make_tuple(coord.faceId, coord.s, coord.t);
      },
      pybind11::arg("u"), pybind11::arg("v"),
      "(face, s, t) as the shader decodes a texture coordinate: face = int(u), s = (u - face) * "
      "1.1 - 0.05, "
      "t = v * 1.1 - 0.05, in single precision, nothing clamped.");
}

}  // namespace quilt::python
