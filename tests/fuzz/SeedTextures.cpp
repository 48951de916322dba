/*
 * Builds small Ptex files from tables of faces, writes them to a scratch folder through PtexWriter
 * and hands back their bytes. kinds() describes six textures as data, and writeKind turns one
 * description into a file, asking faceTexels for the pixels of each face. writeEdited writes a
 * base file the same way, then reopens it to add edits. Texels come from formulas and a seeded
 * generator, so a later run gives the same ones. The first failure sets the caller's error string
 * and leaves the remaining textures unwritten.
 */
#include "SeedTextures.h"

#include "ScratchFolder.h"

#include <Ptexture.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

namespace quilt::fuzz {

namespace {

// How faceTexels fills a face: noise replaces the smooth value in each texel, while
// leftHalfConstant overrides it only where u < res.u() / 2, so a face one texel wide stays smooth.
enum class Fill { smooth, noise, leftHalfConstant };

struct FaceSpec {
  Ptex::FaceInfo info;
  Fill fill = Fill::smooth;
  bool writeAsConstant = false;  // through writeConstantFace
};

// The constructor takes what PtexWriter::open and setBorderModes need; faces is filled in
// afterwards, and its size becomes the file's face count.
struct Kind {
  Kind(std::string name_, Ptex::MeshType meshType_, Ptex::DataType dataType_, int numChannels_,
       int alphaChannel_, bool mipmaps_, Ptex::BorderMode uBorder_ = Ptex::m_clamp,
       Ptex::BorderMode vBorder_ = Ptex::m_clamp)
      : name(std::move(name_)),
        meshType(meshType_),
        dataType(dataType_),
        numChannels(numChannels_),
        alphaChannel(alphaChannel_),
        mipmaps(mipmaps_),
        uBorder(uBorder_),
        vBorder(vBorder_) {}

  std::string name;
  Ptex::MeshType meshType;
  Ptex::DataType dataType;
  int numChannels;
  int alphaChannel;
  bool mipmaps;
  Ptex::BorderMode uBorder;
  Ptex::BorderMode vBorder;
  std::vector<FaceSpec> faces;
  // Called on the open writer before the first face is written; left empty, no meta data is added.
  std::function<void(PtexWriter&)> meta;
};

// Smooth in u and v, different for every face and channel, within [0.05, 0.95].
float smoothValue(int face, int channel, float u, float v) {
  return 0.5f + 0.45f * std::sin(1.7f * face + 2.3f * channel + 6.0f * u) *
                    std::cos(0.9f * channel + 5.0f * v + 0.3f * face);
}

// Repeatable noise in [0, 1).
float noiseValue(uint32_t& state) {
  // The shifts and xors can never leave zero, so the state must start nonzero.
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  // The top 24 bits fit a float exactly, so the largest result is 16777215 / 16777216 and never
  // rounds up to 1.
  return float(state >> 8) / float(1u << 24);
}

std::vector<uint8_t> faceTexels(const Kind& kind, int faceId, const FaceSpec& face) {
  const Ptex::Res res = face.info.res;
  const int pixelBytes = Ptex::DataSize(kind.dataType) * kind.numChannels;
  std::vector<uint8_t> texels(size_t(res.size()) * pixelBytes);
  std::vector<float> pixel(size_t(kind.numChannels));
  // A seed for each face, so that noisy faces differ and rewriting a face gives the same bytes; it
  // is nonzero for the few faces used here.
  uint32_t state = 0x9e3779b9u ^ uint32_t(faceId * 7919);
  for (int v = 0; v < res.v(); v++) {
    for (int u = 0; u < res.u(); u++) {
      // Values are taken at texel centres: a face 8 texels wide samples u at 0.0625, 0.1875 and so
      // on up to 0.9375.
      const float fu = (u + 0.5f) / res.u(), fv = (v + 0.5f) / res.v();
      for (int c = 0; c < kind.numChannels; c++) {
        float value = smoothValue(faceId, c, fu, fv);
        if (face.fill == Fill::noise) value = noiseValue(state);
        if (face.fill == Fill::leftHalfConstant && u < res.u() / 2) value = 0.25f + 0.1f * c;
        pixel[size_t(c)] = value;
      }
      // Texels are packed row by row from v = 0 with no padding, which is the layout the writer
      // reads when it gets no stride.
      Ptex::ConvertFromFloat(&texels[(size_t(v) * res.u() + u) * pixelBytes], pixel.data(),
                             kind.dataType, kind.numChannels);
    }
  }
  return texels;
}

Ptex::Res res(int ulog2, int vlog2) { return Ptex::Res(int8_t(ulog2), int8_t(vlog2)); }

// Faces of a width x height grid of quads, numbered row by row from the bottom;
// edges bottom, right, top, left. Periodic axes wrap round.
std::vector<FaceSpec> quadGrid(int width, int height, const std::vector<Ptex::Res>& resolutions,
                               bool periodicU = false, bool periodicV = false) {
  std::vector<FaceSpec> faces(size_t(width * height));
  auto id = [&](int x, int y) -> int {
    // Adding the width first keeps the remainder from going negative: x = -1 in a grid of 3
    // becomes 2. On an axis that is not periodic the same x gives -1, no neighbour.
    if (periodicU) x = (x + width) % width;
    if (periodicV) y = (y + height) % height;
    return (x < 0 || y < 0 || x >= width || y >= height) ? -1 : y * width + x;
  };
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      int adjfaces[4] = {id(x, y - 1), id(x + 1, y), id(x, y + 1), id(x - 1, y)};
      // The neighbour's edge that touches ours: our bottom (0) meets its top (2), our right (1)
      // its left (3).
      int adjedges[4] = {2, 3, 0, 1};
      const int f = y * width + x;
      faces[size_t(f)].info =
          Ptex::FaceInfo(resolutions[size_t(f) % resolutions.size()], adjfaces, adjedges);
    }
  }
  return faces;
}

// Faces of a width x height grid of cells, each cut along its diagonal into a
// lower triangle 2c (corners (x,y), (x+1,y), (x,y+1)) and an upper one 2c+1
// (corners (x+1,y+1), (x,y+1), (x+1,y)); edge i runs from corner i to i+1.
std::vector<FaceSpec> triangleGrid(int width, int height, const std::vector<int>& resLog2) {
  std::vector<FaceSpec> faces(size_t(2 * width * height));
  auto lower = [&](int x, int y) {
    return (x < 0 || y < 0 || x >= width || y >= height) ? -1 : 2 * (y * width + x);
  };
  auto upper = [&](int x, int y) {
    return (x < 0 || y < 0 || x >= width || y >= height) ? -1 : 2 * (y * width + x) + 1;
  };
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      const int a = lower(x, y), b = upper(x, y);
      const int la = resLog2[size_t(a) % resLog2.size()], lb = resLog2[size_t(b) % resLog2.size()];
      // Either side of a shared edge gives it the same number, so edge i meets edge i. In a 2 x 2
      // grid, lower triangle 2 of cell (1, 0) has nothing below, 3 across the diagonal and 1 to
      // its left. The fourth slot stays -1, as a triangle has three edges.
      int adjA[4] = {upper(x, y - 1), b, upper(x - 1, y), -1};
      int edgeA[4] = {0, 1, 2, 0};
      int adjB[4] = {lower(x, y + 1), a, lower(x + 1, y), -1};
      int edgeB[4] = {0, 1, 2, 0};
      faces[size_t(a)].info = Ptex::FaceInfo(res(la, la), adjA, edgeA);
      faces[size_t(b)].info = Ptex::FaceInfo(res(lb, lb), adjB, edgeB);
    }
  }
  return faces;
}

void writeEveryMetaType(PtexWriter& writer) {
  const int8_t bytes[3] = {-128, 0, 127};
  const int16_t shorts[2] = {-32768, 32767};
  const int32_t ints[4] = {INT32_MIN, -1, 0, INT32_MAX};
  const float floats[2] = {-0.0f, 3.0e38f};
  const double doubles[3] = {1e-300, -2.5, 1e300};
  writer.writeMeta("name", "seed texture");
  writer.writeMeta("empty", "");
  writer.writeMeta("bytes", bytes, 3);
  writer.writeMeta("shorts", shorts, 2);
  writer.writeMeta("ints", ints, 4);
  writer.writeMeta("floats", floats, 2);
  writer.writeMeta("doubles", doubles, 3);
  // Values over 1024 bytes go to the large meta data section.
  std::vector<int32_t> many(400);
  // The cast keeps the low 32 bits, which scatters the values over both signs: entry 1 becomes
  // -1640531535. The 400 entries take 1600 bytes.
  for (size_t i = 0; i < many.size(); i++) many[i] = int32_t(i * 2654435761u);
  writer.writeMeta("large ints", many.data(), int(many.size()));
  writer.writeMeta("large text", std::string(1500, 'q').c_str());
}

std::vector<Kind> kinds() {
  std::vector<Kind> all;

  Kind mip("quad_u8_rgba_mipmaps", Ptex::mt_quad, Ptex::dt_uint8, 4, 3, true);
  mip.faces = quadGrid(3, 2, {res(5, 4), res(4, 4), res(3, 3), res(0, 0), res(2, 5), res(3, 1)});
  // writeConstantFace reads one pixel, so the whole face takes the colour of its first texel.
  mip.faces[2].writeAsConstant = true;
  mip.faces[5].fill = Fill::noise;
  mip.meta = [](PtexWriter& w) { w.writeMeta("author", "quilt"); };
  all.push_back(mip);

  Kind meta("quad_u16_rgb_periodic_meta", Ptex::mt_quad, Ptex::dt_uint16, 3, -1, false,
            Ptex::m_periodic, Ptex::m_periodic);
  meta.faces = quadGrid(2, 2, {res(4, 4), res(3, 4), res(4, 2), res(2, 2)}, true, true);
  meta.meta = writeEveryMetaType;
  all.push_back(meta);

  Kind sub("quad_half_2ch_black_subfaces", Ptex::mt_quad, Ptex::dt_half, 2, -1, true, Ptex::m_black,
           Ptex::m_black);
  sub.faces = quadGrid(3, 2, {res(3, 3), res(3, 3), res(4, 3), res(2, 4), res(4, 4), res(1, 1)});
  // Only the flag is set; the neighbours remain those of the plain grid, so flagged face 1 borders
  // unflagged face 2 on its right.
  sub.faces[0].info.flags |= Ptex::FaceInfo::flag_subface;
  sub.faces[1].info.flags |= Ptex::FaceInfo::flag_subface;
  sub.faces[4].fill = Fill::noise;
  all.push_back(sub);

  // 512 x 256 one-byte texels exceed two writer tiles; the left tile is constant.
  Kind tiled("quad_u8_1ch_tiled", Ptex::mt_quad, Ptex::dt_uint8, 1, 0, true);
  tiled.faces = quadGrid(2, 1, {res(9, 8), res(3, 3)});
  tiled.faces[0].fill = Fill::leftHalfConstant;
  all.push_back(tiled);

  Kind tri("tri_half_2ch_mipmaps", Ptex::mt_triangle, Ptex::dt_half, 2, -1, true);
  tri.faces = triangleGrid(2, 2, {4, 3, 2, 0, 4, 1, 3, 2});
  tri.faces[6].fill = Fill::noise;
  all.push_back(tri);

  Kind triFlat("tri_float_rgba_nomip", Ptex::mt_triangle, Ptex::dt_float, 4, 3, false,
               Ptex::m_periodic, Ptex::m_black);
  triFlat.faces = triangleGrid(2, 1, {3, 2, 5, 0});
  triFlat.faces[1].fill = Fill::noise;
  triFlat.faces[3].writeAsConstant = true;
  all.push_back(triFlat);

  return all;
}

bool writeKind(const Kind& kind, const std::string& path, std::string& error) {
  Ptex::String text;
  PtexWriter* writer =
      PtexWriter::open(path.c_str(), kind.meshType, kind.dataType, kind.numChannels,
                       kind.alphaChannel, int(kind.faces.size()), text, kind.mipmaps);
  if (!writer) {
    error = kind.name + ": " + text.c_str();
    return false;
  }
  writer->setBorderModes(kind.uBorder, kind.vBorder);
  if (kind.meta) kind.meta(*writer);
  bool ok = true;
  for (size_t f = 0; f < kind.faces.size() && ok; f++) {
    const FaceSpec& face = kind.faces[f];
    std::vector<uint8_t> texels = faceTexels(kind, int(f), face);
    ok = face.writeAsConstant ? writer->writeConstantFace(int(f), face.info, texels.data())
                              : writer->writeFace(int(f), face.info, texels.data());
  }
  // close comes first in the expression so that it runs even after a failed face; it also supplies
  // the message, since the face calls only return a bool.
  ok = writer->close(text) && ok;
  writer->release();
  if (!ok) error = kind.name + ": " + text.c_str();
  return ok;
}

// A 2 x 2 grid, then incremental edits: face 1 at a new resolution, face 2
// made constant, and one more meta data entry.
bool writeEdited(const std::string& path, std::string& error) {
  Kind base("quad_u8_rgb_edits", Ptex::mt_quad, Ptex::dt_uint8, 3, -1, true);
  base.faces = quadGrid(2, 2, {res(3, 3), res(2, 3), res(3, 2), res(2, 2)});
  base.meta = [](PtexWriter& w) { w.writeMeta("stage", "base"); };
  if (!writeKind(base, path, error)) return false;

  Ptex::String text;
  PtexWriter* writer =
      PtexWriter::edit(path.c_str(), true, Ptex::mt_quad, Ptex::dt_uint8, 3, -1, 4, text);
  if (!writer) {
    error = base.name + " edit: " + text.c_str();
    return false;
  }
  // The copy keeps the base face's neighbours; only its size grows, from 4 x 8 to 16 x 8 texels,
  // and its contents become noise.
  FaceSpec grown = base.faces[1];
  grown.info.res = res(4, 3);
  grown.fill = Fill::noise;
  std::vector<uint8_t> texels = faceTexels(base, 1, grown);
  const uint8_t grey[3] = {90, 120, 150};
  bool ok = writer->writeFace(1, grown.info, texels.data()) &&
            writer->writeConstantFace(2, base.faces[2].info, grey);
  writer->writeMeta("stage", "edited");
  ok = writer->close(text) && ok;
  writer->release();
  if (!ok) error = base.name + " edit: " + text.c_str();
  return ok;
}

bool readFile(const std::string& path, std::vector<uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // Reading through stream buffer iterators does not set the stream's state, so this is false when
  // the file could not be opened. An empty file passes, and the caller checks for it.
  return bool(in) || in.eof();
}

}  // namespace

std::vector<SeedTexture> writeSeedTextures(std::string& error) {
  std::vector<SeedTexture> seeds;
  // The writer writes only to files.
  test::ScratchFolder scratch("quilt-seeds-");
  std::vector<std::pair<std::string, std::function<bool(const std::string&)>>> writers;
  // Each lambda copies its kind, because the vector from kinds() is gone once this loop ends,
  // while the lambdas run in the loop below.
  for (const Kind& kind : kinds())
    writers.emplace_back(kind.name, [kind, &error](const std::string& path) {
      return writeKind(kind, path, error);
    });
  writers.emplace_back("quad_u8_rgb_edits",
                       [&error](const std::string& path) { return writeEdited(path, error); });

  for (const auto& [name, write] : writers) {
    const std::string path = scratch.file(name + ".ptx");
    SeedTexture seed{name, {}};
    if (!write(path)) return seeds;
    if (!readFile(path, seed.bytes) || seed.bytes.empty()) {
      error = name + ": cannot read back " + path;
      return seeds;
    }
    seeds.push_back(std::move(seed));
  }
  return seeds;
}

}  // namespace quilt::fuzz
