/*
 * Drives one texture through the Ptex reading and filtering calls and records what comes back
 * undefined. readThrough makes a ReadThrough for a single run: run() first checks the header
 * values and derives channel count, pixel size and data type, which the later steps rely on, then
 * goes through meta data, faces and filters. Faces are read at shrinking resolutions under a
 * shared texel budget. Output buffers are larger than asked for and prefilled, so a stray write
 * shows in the surplus. Problems are collected in the report, and reading goes on where it can.
 */
#include "TextureReadThrough.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace quilt::fuzz {

namespace {

constexpr size_t kMaxProblems = 8;
// Caps the loop over keys, as the count comes from the file; reaching the cap is not a problem in
// itself.
constexpr int kMaxMetaKeys = 4096;
// A value no read or filter of our textures gives; what a call must leave alone.
constexpr float kUntouched = -8.5e37f;
constexpr int kGuardFloats = 8;
constexpr int kGuardBytes = 64;
constexpr uint8_t kGuardByte = 0xa5;
// Face data nested deeper than this (tiles of tiles) is itself a fault.
constexpr int kMaxTileDepth = 8;

struct EvalPoint {
  float u, v, uw1, vw1, uw2, vw2, width, blur;
};

// Inside, at the corners, across borders and far off the face; footprints
// from none to twice a face, axis-aligned and skewed; negative ones too.
constexpr EvalPoint kPoints[] = {
    {0.5f, 0.5f, 1, 0, 0, 1, 0.1f, 0.0f},   {0.02f, 0.97f, 1, 0, 0, 1, 0.5f, 0.1f},
    {-0.3f, 1.3f, 1, 0, 0, 1, 1.0f, 0.0f},  {0.999f, 0.001f, 0, 0, 0, 0, 0.0f, 0.0f},
    {0.5f, 0.5f, 1, 0, 0, 1, 2.0f, 0.5f},   {0.3f, 0.7f, 0.3f, 0.2f, -0.1f, 0.4f, 1.0f, 0.0f},
    {1.5f, -0.5f, 1, 0, 0, 1, 0.05f, 0.0f}, {0.25f, 0.75f, 1, 0, 0, 1, -0.5f, -0.2f},
};

// The library's filter types, an unknown one and a negative one.
constexpr int kFilterTypes[] = {0, 1, 2, 3, 4, 5, 6, 7, 12, -1};

// One pass over one texture. The texture is borrowed and never released here; the face data, meta
// data and filters obtained from it are released after use.
class ReadThrough {
 public:
  ReadThrough(PtexTexture* texture, const ReadLimits& limits, ReadReport& report)
      : tx_(texture), limits_(limits), report_(report) {}

  void run() {
    const int dataType = int(tx_->dataType());
    const int meshType = int(tx_->meshType());
    channels_ = tx_->numChannels();
    faces_ = tx_->numFaces();
    if (dataType < 0 || dataType > 3)
      return problem("an opened texture has data type %d", dataType);
    if (meshType != 0 && meshType != 1)
      return problem("an opened texture has mesh type %d", meshType);
    if (channels_ < 0 || faces_ < 0) return problem("%d channels, %d faces", channels_, faces_);
    dataType_ = Ptex::DataType(dataType);
    triangles_ = meshType == Ptex::mt_triangle;
    integerData_ = dataType_ == Ptex::dt_uint8 || dataType_ == Ptex::dt_uint16;
    // Two half channels make 4 bytes, for example. This must follow the range check on the data
    // type, from which the size is looked up.
    pixelBytes_ = Ptex::DataSize(dataType_) * channels_;
    const PtexTexture::Info info = tx_->getInfo();
    if (info.numChannels != channels_ || info.numFaces != faces_ ||
        info.alphaChannel != tx_->alphaChannel())
      problem("getInfo disagrees with the single queries");
    checksum_ += uint64_t(tx_->hasEdits()) + uint64_t(tx_->hasMipMaps()) +
                 uint64_t(int(tx_->uBorderMode())) + uint64_t(int(tx_->vBorderMode())) +
                 uint64_t(int(tx_->edgeFilterMode()));

    readMetaData();
    // With 100 faces and a limit of 64, faces 0 to 63 and 99 are read. The ids just outside the
    // range follow, and must give valid data objects too.
    const int readFaces = std::min(faces_, limits_.maxFaces);
    for (int f = 0; f < readFaces; f++) readFace(f);
    if (faces_ > readFaces) readFace(faces_ - 1);
    readFace(-1);
    readFace(faces_);
    filterFaces();
    sink_.store(checksum_, std::memory_order_relaxed);
  }

 private:
  // Returns void so that a caller can write return problem(...) and leave in one step. The format
  // attribute counts the hidden this as argument 1, hence 2 and 3. Longer text is cut to 511
  // characters.
  void problem(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    if (report_.problems.size() >= kMaxProblems) return;
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    report_.problems.push_back(text);
  }

  void touch(const void* data, size_t bytes) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    // Loading each byte makes a wrong pointer or size show up here under a memory checker; the sum
    // itself means nothing and may wrap.
    for (size_t i = 0; i < bytes; i++) checksum_ = checksum_ * 31 + p[i];
  }

  // A refused request uses up nothing, so a smaller one can still succeed. The full-size data
  // object readFace looks at first is not charged.
  bool takeTexels(int64_t count) {
    if (report_.texels + count > limits_.maxTexels) return false;
    report_.texels += count;
    return true;
  }

  // ---- meta data ----------------------------------------------------------

  void readMetaData() {
    PtexMetaData* meta = tx_->getMetaData();
    if (!meta) return problem("getMetaData gave null");
    const int keys = meta->numKeys();
    if (keys < 0) problem("%d meta data keys", keys);
    for (int i = 0; i < std::min(keys, kMaxMetaKeys); i++) {
      const char* key = nullptr;
      Ptex::MetaDataType type = Ptex::mdt_string;
      meta->getKey(i, key, type);
      if (!key) {
        problem("meta data key %d of %d is missing", i, keys);
        continue;
      }
      touch(key, strlen(key));
      int index = -1;
      Ptex::MetaDataType found = Ptex::mdt_string;
      // The type must match but the index is not compared, so another entry answering to the same
      // name with the same type passes.
      if (!meta->findKey(key, index, found) || found != type)
        problem("meta data key %d is not found again by its name", i);
      readMetaValue(meta, i, key, type);
    }
    meta->release();
  }

  template <class T>
  void readTyped(PtexMetaData* meta, int index, const char* key) {
    const T* value = nullptr;
    // Starts at -1 so that a call which leaves the count alone is reported. A count of zero with a
    // null pointer is accepted.
    int count = -1;
    meta->getValue(index, value, count);
    if (count < 0 || (count > 0 && !value))
      return problem("meta data %d: %d values at %p", index, count, (const void*)value);
    if (value) touch(value, size_t(count) * sizeof(T));
    meta->getValue(key, value, count);
    report_.metaValues++;
  }

  void readMetaValue(PtexMetaData* meta, int index, const char* key, Ptex::MetaDataType type) {
    // A type the file names but the API has no value call for gives nothing.
    switch (int(type)) {
      case Ptex::mdt_string: {
        const char* text = nullptr;
        meta->getValue(index, text);
        if (text) touch(text, strlen(text));
        meta->getValue(key, text);
        report_.metaValues++;
        break;
      }
      case Ptex::mdt_int8:
        return readTyped<int8_t>(meta, index, key);
      case Ptex::mdt_int16:
        return readTyped<int16_t>(meta, index, key);
      case Ptex::mdt_int32:
        return readTyped<int32_t>(meta, index, key);
      case Ptex::mdt_float:
        return readTyped<float>(meta, index, key);
      case Ptex::mdt_double:
        return readTyped<double>(meta, index, key);
      default:
        break;
    }
  }

  // ---- face data ----------------------------------------------------------

  void readFace(int faceId) {
    const Ptex::FaceInfo& info = tx_->getFaceInfo(faceId);
    const Ptex::Res full = info.res;
    checksum_ += uint64_t(info.adjfaces[0]) + info.adjedges + info.flags;
    // Sizes are 1 shifted left by the log2, and 30 is the largest shift that stays positive in an
    // int. No texels are read from a face outside this range.
    if (full.ulog2 < 0 || full.vlog2 < 0 || full.ulog2 > 30 || full.vlog2 > 30)
      return problem("face %d has resolution log2 %d x %d", faceId, full.ulog2, full.vlog2);
    if (PtexFaceData* data = tx_->getData(faceId)) {
      checkFaceData(data, faceId, full, 0);
      data->release();
    } else {
      problem("getData(%d) gave null", faceId);
    }
    // Visits each pair of sizes down to 1 x 1. A quad of log2 5 x 4 gives 6 * 5 = 30 resolutions,
    // a triangle of log2 3 x 3 gives 4.
    for (int ul = full.ulog2; ul >= 0; ul--) {
      for (int vl = full.vlog2; vl >= 0; vl--) {
        // Triangles reduce in both directions at once (a damaged file's face
        // may not be square); other requests only earn a resolution error.
        if (triangles_ && full.ulog2 - ul != full.vlog2 - vl) continue;
        const Ptex::Res res{int8_t(ul), int8_t(vl)};
        if (!takeTexels(int64_t(res.size()))) continue;
        readResolution(faceId, res);
      }
    }
  }

  // Asks for the same texels as a data object, as a copy and pixel by pixel; the results are not
  // compared with each other.
  void readResolution(int faceId, Ptex::Res res) {
    PtexFaceData* data = tx_->getData(faceId, res);
    if (!data) return problem("getData(%d, %dx%d) gave null", faceId, res.u(), res.v());
    checkFaceData(data, faceId, res, 0);
    data->release();
    copyWithGuard(faceId, res);
    readPixels(faceId, res);
  }

  // Walks a data object and, for tiled data, its tiles by calling itself with the tile's size as
  // the expected one. The caller keeps ownership of data.
  void checkFaceData(PtexFaceData* data, int faceId, Ptex::Res res, int depth) {
    report_.faceData++;
    uint8_t pixel[kGuardBytes * 4];
    // The buffer has 256 bytes, 64 of them for the guard, so pixels up to 192 bytes are tried,
    // such as 48 float channels; getPixel is skipped for larger ones.
    const bool pixelFits = pixelBytes_ + kGuardBytes <= int(sizeof(pixel));
    // Constant data is handled before the size check, so its resolution is not compared with the
    // one asked for, and only one pixel may be read.
    if (data->isConstant()) {
      const void* bytes = data->getData();
      if (!bytes) return problem("constant face data of face %d gives no pixel", faceId);
      touch(bytes, size_t(pixelBytes_));
      if (pixelFits) getPixelWithGuard(data, 0, 0, pixel, faceId);
      return;
    }
    const Ptex::Res got = data->res();
    // Must hold before going on, because the sizes and pixel positions below are taken from res.
    if (got != res)
      return problem("face %d asked at %dx%d gives data of log2 %d x %d", faceId, res.u(), res.v(),
                     got.ulog2, got.vlog2);
    if (data->isTiled()) {
      const Ptex::Res tile = data->tileRes();
      // A tile may not be larger than the data in either direction, which ntiles relies on. Data
      // of log2 9 x 8 with tiles of 8 x 8 has 2 tiles.
      if (tile.ulog2 < 0 || tile.vlog2 < 0 || !(res >= tile))
        return problem("face %d: tiles of log2 %d x %d in data of %dx%d", faceId, tile.ulog2,
                       tile.vlog2, res.u(), res.v());
      if (depth >= kMaxTileDepth) return problem("face %d: tiles nested %d deep", faceId, depth);
      const int tiles = res.ntiles(tile);
      for (int t = 0; t < tiles; t++) {
        PtexFaceData* piece = data->getTile(t);
        if (!piece) {
          problem("face %d: tile %d of %d is null", faceId, t, tiles);
          continue;
        }
        checkFaceData(piece, faceId, tile, depth + 1);
        piece->release();
      }
    } else {
      const void* bytes = data->getData();
      if (!bytes)
        return problem("packed data of face %d at %dx%d is null", faceId, res.u(), res.v());
      touch(bytes, size_t(res.size()) * size_t(pixelBytes_));
    }
    if (pixelFits) {
      getPixelWithGuard(data, 0, 0, pixel, faceId);
      getPixelWithGuard(data, res.u() - 1, res.v() - 1, pixel, faceId);
    }
  }

  void getPixelWithGuard(PtexFaceData* data, int u, int v, uint8_t* pixel, int faceId) {
    memset(pixel, kGuardByte, size_t(pixelBytes_ + kGuardBytes));
    data->getPixel(u, v, pixel);
    for (int i = pixelBytes_; i < pixelBytes_ + kGuardBytes; i++) {
      if (pixel[i] != kGuardByte) return problem("face %d: getPixel wrote past one pixel", faceId);
    }
    touch(pixel, size_t(pixelBytes_));
  }

  void copyWithGuard(int faceId, Ptex::Res res) {
    const size_t rowBytes = size_t(res.u()) * size_t(pixelBytes_);
    const size_t bytes = rowBytes * size_t(res.v());
    std::vector<uint8_t> buffer(bytes + kGuardBytes, kGuardByte);
    tx_->getData(faceId, buffer.data(), 0, res);
    bool guarded = true;
    for (size_t i = bytes; i < buffer.size(); i++) guarded = guarded && buffer[i] == kGuardByte;
    if (!guarded)
      problem("getData(%d, buffer, 0, %dx%d) wrote past the buffer", faceId, res.u(), res.v());
    if (res.v() > 1 && bytes <= (1u << 16)) {
      // Rows upwards from the last one.
      std::fill(buffer.begin(), buffer.end(), kGuardByte);
      // Starts at the last row and steps back. For 4 x 4 texels of 4 bytes the start is 64 - 16 =
      // 48, and the rows land at 48, 32, 16 and 0.
      tx_->getData(faceId, buffer.data() + (bytes - rowBytes), -int(rowBytes), res);
      guarded = true;
      for (size_t i = bytes; i < buffer.size(); i++) guarded = guarded && buffer[i] == kGuardByte;
      if (!guarded) problem("getData(%d) with a negative stride wrote past the buffer", faceId);
    }
    touch(buffer.data(), bytes);
  }

  void readPixels(int faceId, Ptex::Res res) {
    const int places[][2] = {{0, 0}, {res.u() - 1, res.v() - 1}, {res.u() / 2, res.v() / 2}};
    for (const auto& place : places) {
      pixelAt(faceId, place[0], place[1], res, 0, channels_);
      // Starts at the last channel but asks for three, so two of them lie past the texture's
      // channels.
      pixelAt(faceId, place[0], place[1], res, channels_ - 1, 3);
    }
  }

  void pixelAt(int faceId, int u, int v, Ptex::Res res, int firstChannel, int count) {
    if (count <= 0) return;
    std::vector<float> result(size_t(count) + kGuardFloats, kUntouched);
    tx_->getPixel(faceId, u, v, result.data(), firstChannel, count, res);
    for (int i = count; i < count + kGuardFloats; i++) {
      if (result[size_t(i)] != kUntouched)
        return problem("getPixel of face %d wrote past %d floats", faceId, count);
    }
    for (int i = 0; i < count; i++) {
      const float value = result[size_t(i)];
      // Written as a negation so that NaN fails too. kUntouched is also out of range, so each
      // requested channel must be written, even one the texture lacks.
      if (integerData_ && !(value >= 0.0f && value <= 1.0f))
        return problem("getPixel of face %d at (%d, %d) of %dx%d gives %g from integer data",
                       faceId, u, v, res.u(), res.v(), double(value));
    }
  }

  // ---- filters --------------------------------------------------------------

  void filterFaces() {
    // With 8 faces and a limit of 6, the list is -1, 8, 0 to 5 and 7.
    std::vector<int> faceIds = {-1, faces_};
    for (int f = 0; f < std::min(faces_, limits_.filteredFaces); f++) faceIds.push_back(f);
    if (faces_ > limits_.filteredFaces) faceIds.push_back(faces_ - 1);
    const int alpha = tx_->alphaChannel();
    for (size_t i = 0; i < std::size(kFilterTypes); i++) {
      // The index varies the options along with the type: entry 3 interpolates between levels,
      // with sharpness 0.5 and no edge blending; entry 4 has no interpolation, sharpness 1 and
      // edge blending.
      const PtexFilter::Options options(PtexFilter::FilterType(kFilterTypes[i]), i % 2 == 1,
                                        i % 3 ? 1.0f : 0.5f, i == 3);
      PtexFilter* filter = PtexFilter::getFilter(tx_, options);
      if (!filter) {
        problem("getFilter gave no filter of type %d", kFilterTypes[i]);
        continue;
      }
      for (int faceId : faceIds) {
        for (const EvalPoint& point : kPoints) {
          filterAt(filter, faceId, point, 0, channels_);
          if (alpha >= 0 && alpha < channels_) filterAt(filter, faceId, point, alpha, 1);
          filterAt(filter, faceId, point, channels_ - 1, 3);
        }
      }
      filter->release();
    }
  }

  void filterAt(PtexFilter* filter, int faceId, const EvalPoint& p, int firstChannel, int count) {
    if (count <= 0) return;
    std::vector<float> result(size_t(count) + kGuardFloats, kUntouched);
    filter->eval(result.data(), firstChannel, count, faceId, p.u, p.v, p.uw1, p.vw1, p.uw2, p.vw2,
                 p.width, p.blur);
    report_.filterEvals++;
    const bool faceExists = faceId >= 0 && faceId < faces_;
    for (int i = 0; i < count + kGuardFloats; i++) {
      const float value = result[size_t(i)];
      // Left as it was, which is allowed here: unlike pixelAt, this does not demand that the
      // filter wrote something.
      if (value == kUntouched) continue;
      if (i >= count)
        return problem("a filter on face %d wrote past the %d channels asked for", faceId, count);
      if (!faceExists)
        return problem("a filter wrote a value for face id %d of %d", faceId, faces_);
      // Only finiteness is asked, not [0, 1], since filters with negative lobes can overshoot the
      // range of the data.
      if (integerData_ && !std::isfinite(value))
        return problem("a filter on face %d at (%g, %g) gives %g from integer data", faceId,
                       double(p.u), double(p.v), double(value));
    }
  }

  PtexTexture* tx_;
  const ReadLimits limits_;
  ReadReport& report_;
  Ptex::DataType dataType_ = Ptex::dt_uint8;
  int channels_ = 0;
  int faces_ = 0;
  int pixelBytes_ = 0;
  bool integerData_ = false;
  bool triangles_ = false;
  uint64_t checksum_ = 0;
  // Keeps the reads from being optimised away; written by every reading thread.
  static std::atomic<uint64_t> sink_;
};

std::atomic<uint64_t> ReadThrough::sink_{0};

}  // namespace

ReadReport readThrough(PtexTexture* texture, const ReadLimits& limits) {
  ReadReport report;
  ReadThrough(texture, limits, report).run();
  return report;
}

}  // namespace quilt::fuzz
