/*
 * Builds two ready-made mesh descriptions, a unit cube centred on the origin and a flat grid of
 * quads. Both fill in positions, corner counts and vertex indices, and leave the UVs unset.
 */
#include <mayaHost/MeshPrimitives.h>

#include <stdexcept>

namespace mayaHost {

MeshDescription cubeMesh() {
  MeshDescription cube;
  cube.positions = {-0.5f, -0.5f, 0.5f,  0.5f,  -0.5f, 0.5f, -0.5f, 0.5f,
                    0.5f,  0.5f,  0.5f,  0.5f,  -0.5f, 0.5f, -0.5f, 0.5f,
                    0.5f,  -0.5f, -0.5f, -0.5f, -0.5f, 0.5f, -0.5f, -0.5f};
  cube.faceVertexCounts = {4, 4, 4, 4, 4, 4};
  // Each group of four is one face, counter-clockwise seen from outside: 0, 1, 3, 2 is the face at
  // z = 0.5.
  cube.faceVertexIndices = {0, 1, 3, 2, 2, 3, 5, 4, 4, 5, 7, 6, 6, 7, 1, 0, 1, 7, 5, 3, 6, 0, 2, 4};
  return cube;
}

MeshDescription quadGridMesh(int columns, int rows) {
  if (columns < 1 || rows < 1 ||
      static_cast<long long>(columns + 1) * (rows + 1) > 0x7fffffffll / 3)
    throw std::invalid_argument("quadGridMesh: columns and rows must be 1 or more, and not huge");
  MeshDescription grid;
  const int stride = columns + 1;
  grid.positions.reserve(3 * static_cast<size_t>(stride) * (rows + 1));
  for (int r = 0; r <= rows; ++r)
    for (int c = 0; c <= columns; ++c) {
      // Vertices lie one unit apart in the plane y = 0, stored row by row.
      grid.positions.push_back(static_cast<float>(c));
      grid.positions.push_back(0.0f);
      grid.positions.push_back(static_cast<float>(r));
    }
  grid.faceVertexCounts.assign(static_cast<size_t>(columns) * rows, 4);
  grid.faceVertexIndices.reserve(4 * static_cast<size_t>(columns) * rows);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      // With 2 columns the stride is 3, so row 1, column 0 gives v = 3 and corners 3, 6, 7, 4.
      // That order makes the quad face up, towards +y.
      const int v = r * stride + c;
      for (int corner : {v, v + stride, v + stride + 1, v + 1})
        grid.faceVertexIndices.push_back(corner);
    }
  return grid;
}

}  // namespace mayaHost
