// Small textures for the filter tests, written with the public PtexWriter into
// a temporary folder, and a one-call wrapper round getFilter / eval / release.
#pragma once

#include <Ptexture.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include "ScratchFolder.h"

namespace quilt::ptexfilter {

// Some tests pin down answers for lookups an installed Ptex library handles
// unsoundly (out-of-bounds reads, null dereference); they run on ours only.
#ifdef QUILT_PTEX_INSTALLED
#define QUILT_ONLY_OUR_PTEX() GTEST_SKIP() << "behaviour of the bundled Ptex library only"
#else
#define QUILT_ONLY_OUR_PTEX() (void)0
#endif

using test::ScratchFolder;

// One face to write: its info and either full-resolution texels (in the
// texture's data type, interleaved) or one constant pixel.
struct FaceDef {
  Ptex::FaceInfo info;
  std::vector<uint8_t> texels;
  std::vector<uint8_t> constant;
};

struct TextureDef {
  Ptex::MeshType mesh = Ptex::mt_quad;
  Ptex::DataType type = Ptex::dt_uint8;
  int channels = 1;
  int alpha = -1;
  Ptex::BorderMode uBorder = Ptex::m_clamp, vBorder = Ptex::m_clamp;
  Ptex::EdgeFilterMode edgeMode = Ptex::efm_none;
  bool mipmaps = true;
  std::vector<FaceDef> faces;
};

inline Ptex::FaceInfo faceInfo(int ulog2, int vlog2, std::vector<int> adjfaces,
                               std::vector<int> adjedges, bool subface = false) {
  adjfaces.resize(4, -1);
  adjedges.resize(4, 0);
  return Ptex::FaceInfo(Ptex::Res(int8_t(ulog2), int8_t(vlog2)), adjfaces.data(), adjedges.data(),
                        subface);
}

// uint8 texels from a function of (channel, i, j) over the face's resolution.
template <typename F>
std::vector<uint8_t> texels8(const Ptex::FaceInfo& info, int channels, F value) {
  int nu = info.res.u(), nv = info.res.v();
  std::vector<uint8_t> t(size_t(nu) * nv * channels);
  for (int j = 0; j < nv; j++)
    for (int i = 0; i < nu; i++)
      for (int c = 0; c < channels; c++)
        t[(size_t(j) * nu + i) * channels + c] = uint8_t(value(c, i, j));
  return t;
}

// Writes the texture and returns its path (empty, with a test failure, on error).
inline std::string writeTexture(ScratchFolder& folder, const std::string& name,
                                const TextureDef& def) {
  std::string path = folder.file(name + ".ptx");
  Ptex::String error;
  PtexWriter* w = PtexWriter::open(path.c_str(), def.mesh, def.type, def.channels, def.alpha,
                                   int(def.faces.size()), error, def.mipmaps);
  if (!w) {
    ADD_FAILURE() << "cannot open writer for " << path << ": " << error;
    return "";
  }
  w->setBorderModes(def.uBorder, def.vBorder);
  w->setEdgeFilterMode(def.edgeMode);
  bool ok = true;
  for (size_t f = 0; f < def.faces.size(); f++) {
    const FaceDef& face = def.faces[f];
    ok = ok &&
         (face.constant.empty() ? w->writeFace(int(f), face.info, face.texels.data())
                                : w->writeConstantFace(int(f), face.info, face.constant.data()));
  }
  bool closed = w->close(error);
  w->release();
  if (!ok || !closed) {
    ADD_FAILURE() << "cannot write " << path << ": " << error;
    return "";
  }
  return path;
}

// Owns a texture opened straight from a file.
class OpenTexture {
 public:
  explicit OpenTexture(const std::string& path) {
    Ptex::String error;
    tx_ = path.empty() ? nullptr : PtexTexture::open(path.c_str(), error);
    if (!tx_) ADD_FAILURE() << "cannot open " << path << ": " << error;
  }
  ~OpenTexture() {
    if (tx_) tx_->release();
  }
  OpenTexture(const OpenTexture&) = delete;
  OpenTexture& operator=(const OpenTexture&) = delete;
  PtexTexture* get() const { return tx_; }
  explicit operator bool() const { return tx_ != nullptr; }

 private:
  PtexTexture* tx_ = nullptr;
};

// One lookup; the result buffer starts as NaN, so channels left unwritten stay NaN.
struct Lookup {
  int face = 0;
  float u = 0.5f, v = 0.5f;
  float uw1 = 0, vw1 = 0, uw2 = 0, vw2 = 0;
  float width = 1, blur = 0;
  int firstchan = 0, nchannels = 1;
};

// A lookup at (u, v) on `face` with the footprint vectors (uw1, vw1) and (uw2, vw2).
inline Lookup footprint(int face, float u, float v, float uw1, float vw1, float uw2, float vw2,
                        float width = 1, float blur = 0) {
  Lookup q;
  q.face = face;
  q.u = u;
  q.v = v;
  q.uw1 = uw1;
  q.vw1 = vw1;
  q.uw2 = uw2;
  q.vw2 = vw2;
  q.width = width;
  q.blur = blur;
  return q;
}

// A lookup at (u, v) on `face` whose footprint spans w along u and w along v.
inline Lookup squareLookup(int face, float u, float v, float w) {
  return footprint(face, u, v, w, 0, 0, w);
}

inline std::vector<float> evalFilter(PtexTexture* tx, const PtexFilter::Options& opts,
                                     const Lookup& q, int spare = 1) {
  std::vector<float> result(size_t(q.nchannels > 0 ? q.nchannels : 0) + spare,
                            std::numeric_limits<float>::quiet_NaN());
  PtexFilter* filter = PtexFilter::getFilter(tx, opts);
  if (!filter) {
    ADD_FAILURE() << "no filter";
    return result;
  }
  filter->eval(result.data(), q.firstchan, q.nchannels, q.face, q.u, q.v, q.uw1, q.vw1, q.uw2,
               q.vw2, q.width, q.blur);
  filter->release();
  return result;
}

inline float evalOne(PtexTexture* tx, PtexFilter::FilterType type, const Lookup& q,
                     bool lerp = false, float sharpness = 0.0f, bool noedgeblend = false) {
  return evalFilter(tx, PtexFilter::Options(type, lerp, sharpness, noedgeblend), q)[0];
}

// ---------------------------------------------------------------------------
// Textures of the worked examples: a 3x3 grid of quads, face id 3 * row + column,
// with face 5 turned a quarter turn counter-clockwise.

inline void gridAdjacency(int face, std::vector<int>& adjfaces, std::vector<int>& adjedges) {
  static const int faces[9][4] = {{-1, 1, 3, -1}, {-1, 2, 4, 0}, {-1, -1, 5, 1},
                                  {0, 4, 6, -1},  {1, 5, 7, 3},  {-1, 8, 4, 2},
                                  {3, 7, -1, -1}, {4, 8, -1, 6}, {5, -1, -1, 7}};
  static const int edges[9][4] = {{0, 3, 0, 0}, {0, 3, 0, 1}, {0, 0, 3, 1},
                                  {2, 3, 0, 0}, {2, 2, 0, 1}, {0, 0, 1, 2},
                                  {2, 3, 0, 0}, {2, 3, 0, 1}, {1, 0, 0, 1}};
  adjfaces.assign(faces[face], faces[face] + 4);
  adjedges.assign(edges[face], edges[face] + 4);
}

// Q1: 2x2 faces; all constant except faces 4 and 5.
inline TextureDef q1Texture() {
  TextureDef def;
  const int constants[9] = {20, 40, 60, 80, -1, -1, 140, 160, 180};
  for (int f = 0; f < 9; f++) {
    std::vector<int> af, ae;
    gridAdjacency(f, af, ae);
    FaceDef face{faceInfo(1, 1, af, ae), {}, {}};
    if (f == 4)
      face.texels = {100, 120, 140, 160};
    else if (f == 5)
      face.texels = {200, 210, 220, 230};
    else
      face.constant = {uint8_t(constants[f])};
    def.faces.push_back(face);
  }
  return def;
}

// Q2: 8x8 faces (face 7 is 4x8), texel (i, j) of face f = (50f + 37i + 91j) mod 256;
// with two channels the second is (30f + 11i + 53j) mod 256.
inline TextureDef q2Texture(int channels = 1) {
  TextureDef def;
  def.channels = channels;
  for (int f = 0; f < 9; f++) {
    std::vector<int> af, ae;
    gridAdjacency(f, af, ae);
    Ptex::FaceInfo info = faceInfo(f == 7 ? 2 : 3, 3, af, ae);
    auto value = [f](int c, int i, int j) {
      return c == 0 ? (50 * f + 37 * i + 91 * j) % 256 : (30 * f + 11 * i + 53 * j) % 256;
    };
    def.faces.push_back({info, texels8(info, channels, value), {}});
  }
  return def;
}

// n 8x8 quads round one vertex (their corner 0); edges 1 and 2 are mesh border.
inline TextureDef fanTexture(int n) {
  TextureDef def;
  for (int f = 0; f < n; f++) {
    Ptex::FaceInfo info = faceInfo(3, 3, {(f + 1) % n, -1, -1, (f + n - 1) % n}, {3, 0, 0, 0});
    auto value = [f](int, int i, int j) { return (50 * f + 37 * i + 91 * j) % 256; };
    def.faces.push_back({info, texels8(info, 1, value), {}});
  }
  return def;
}

// T1: two 4x4 triangle faces sharing their edge 1.
inline TextureDef t1Texture() {
  TextureDef def;
  def.mesh = Ptex::mt_triangle;
  for (int f = 0; f < 2; f++) {
    Ptex::FaceInfo info = faceInfo(2, 2, {-1, 1 - f, -1, -1}, {0, 1, 0, 0});
    auto value = [f](int, int x, int y) {
      return f == 0 ? 10 + 20 * x + 50 * y : 240 - 15 * x - 45 * y;
    };
    def.faces.push_back({info, texels8(info, 1, value), {}});
  }
  return def;
}

}  // namespace quilt::ptexfilter
