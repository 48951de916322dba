// Writes the bundled example mesh, quilt-demo.obj: a rounded cube of 8 x 8
// quads a side, whose top side has its middle 4 x 4 quads split into
// triangles (368 quads and 32 triangles), with shared vertices so that every
// edge joins two polygons, and per-side UVs in a cross layout.
//
//   quilt-demo-mesh > examples/quilt-demo.obj
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

namespace {

constexpr int kGrid = 8;           // quads along each side of a cube face
constexpr double kRounding = 0.4;  // corner radius, the cube being [-1, 1]^3

using Lattice = std::array<int, 3>;

struct Side {
  Lattice normal, u, v;     // cross(u, v) = normal: corners wind counter-clockwise outside
  int cellColumn, cellRow;  // place in the 4 x 3 cross of the UV layout
};

const Side kSides[6] = {
    {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}, 2, 1}, {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}, 0, 1},
    {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}, 1, 2}, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}, 1, 0},
    {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, 1, 1},  {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}, 3, 1},
};

// The lattice point (a, b) of a side, on the cube of lattice size kGrid.
Lattice latticePoint(const Side& side, int a, int b) {
  Lattice p;
  for (int i = 0; i < 3; ++i)
    p[i] = kGrid / 2 + side.normal[i] * kGrid / 2 + (a - kGrid / 2) * side.u[i] +
           (b - kGrid / 2) * side.v[i];
  return p;
}

// Rounds the cube: points within the inner box stay, the rest move onto a
// sphere of radius kRounding around their nearest inner-box point.
std::array<double, 3> roundedPosition(const Lattice& p) {
  std::array<double, 3> cube, inner, out;
  double distance = 0;
  for (int i = 0; i < 3; ++i) {
    cube[i] = 2.0 * p[i] / kGrid - 1.0;
    inner[i] = std::fmax(-(1 - kRounding), std::fmin(1 - kRounding, cube[i]));
    distance += (cube[i] - inner[i]) * (cube[i] - inner[i]);
  }
  distance = std::sqrt(distance);
  for (int i = 0; i < 3; ++i) out[i] = inner[i] + (cube[i] - inner[i]) * (kRounding / distance);
  return out;
}

bool splitIntoTriangles(int side, int a, int b) {
  return side == 2 && a >= 2 && a < 6 && b >= 2 && b < 6;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
    std::puts(
        "usage: quilt-demo-mesh > quilt-demo.obj\n\nWrites quilt's bundled example mesh as OBJ "
        "text.");
    return 0;
  }
  std::map<Lattice, int> vertexIds;
  std::vector<Lattice> vertices;
  auto vertexId = [&](const Lattice& p) {
    auto found = vertexIds.find(p);
    if (found != vertexIds.end()) return found->second;
    vertices.push_back(p);
    return vertexIds[p] = int(vertices.size());  // OBJ counts from 1
  };

  std::vector<std::array<double, 2>> texcoords;
  std::vector<std::vector<std::array<int, 2>>> polygons;  // (vertex, texcoord) a corner
  for (int s = 0; s < 6; ++s) {
    const Side& side = kSides[s];
    const int firstTexcoord = int(texcoords.size()) + 1;
    for (int b = 0; b <= kGrid; ++b)
      for (int a = 0; a <= kGrid; ++a)
        texcoords.push_back({(side.cellColumn + 0.05 + 0.9 * a / kGrid) / 4.0,
                             (side.cellRow + 0.05 + 0.9 * b / kGrid) / 3.0});
    for (int b = 0; b < kGrid; ++b) {
      for (int a = 0; a < kGrid; ++a) {
        std::array<int, 2> c[4];
        const int corners[4][2] = {{a, b}, {a + 1, b}, {a + 1, b + 1}, {a, b + 1}};
        for (int k = 0; k < 4; ++k)
          c[k] = {vertexId(latticePoint(side, corners[k][0], corners[k][1])),
                  firstTexcoord + corners[k][1] * (kGrid + 1) + corners[k][0]};
        if (!splitIntoTriangles(s, a, b)) {
          polygons.push_back({c[0], c[1], c[2], c[3]});
        } else if ((a + b) % 2 == 0) {  // alternate the diagonals
          polygons.push_back({c[0], c[1], c[2]});
          polygons.push_back({c[0], c[2], c[3]});
        } else {
          polygons.push_back({c[1], c[2], c[3]});
          polygons.push_back({c[1], c[3], c[0]});
        }
      }
    }
  }

  std::printf(
      "# quilt's example mesh: a rounded cube of %zu polygons (written by quilt-demo-mesh)\n",
      polygons.size());
  std::printf("o quilt-demo\n");
  for (const Lattice& p : vertices) {
    const std::array<double, 3> q = roundedPosition(p);
    std::printf("v %.6f %.6f %.6f\n", q[0], q[1], q[2]);
  }
  for (const auto& t : texcoords) std::printf("vt %.6f %.6f\n", t[0], t[1]);
  for (const auto& polygon : polygons) {
    std::printf("f");
    for (const auto& corner : polygon) std::printf(" %d/%d", corner[0], corner[1]);
    std::printf("\n");
  }
  return 0;
}
