/*
 * Prints the sections of a texture report as plain text to a FILE handle. The header and meta data
 * cover the whole file, while face info, tiling and texel data cover one face a call. Meta values
 * go through printArray, whose template argument picks both the typed getValue and the matching
 * printValue; texels go through printPixel, which turns them into floats first. Nothing is kept
 * between calls, so the caller alone decides which sections appear and in what order.
 */
#include "TextureReport.h"

#include <vector>

namespace ptxinfo {

namespace {

const char* yesNo(bool value) { return value ? "yes" : "no"; }

// Flag names in the order they are printed.
const struct {
  int bit;
  const char* name;
} kFaceFlags[] = {
    {Ptex::FaceInfo::flag_subface, "subface"},
    {Ptex::FaceInfo::flag_constant, "constant"},
    {Ptex::FaceInfo::flag_nbconstant, "nbconstant"},
    {Ptex::FaceInfo::flag_hasedits, "hasedits"},
};

// An int8 value goes out as the character itself, so 65 prints as A; the other overloads print
// numbers.
void printValue(std::FILE* out, int8_t v) { std::fputc(static_cast<unsigned char>(v), out); }
void printValue(std::FILE* out, int16_t v) { std::fprintf(out, "%d", int(v)); }
void printValue(std::FILE* out, int32_t v) { std::fprintf(out, "%d", int(v)); }
void printValue(std::FILE* out, float v) { std::fprintf(out, "%g", double(v)); }
void printValue(std::FILE* out, double v) { std::fprintf(out, "%g", v); }

// Up to ten values follow the key on its line; longer arrays start on the
// next line, ten to a line.
constexpr int kValuesPerLine = 10;

template <typename T>
void printArray(std::FILE* out, PtexMetaData& metaData, int index) {
  // Null and zero up front: if getValue leaves them as they are, the loop prints nothing and the
  // key's line still gets its newline.
  const T* values = nullptr;
  int count = 0;
  metaData.getValue(index, values, count);
  for (int i = 0; values && i < count; ++i) {
    // With 12 values, i = 0 and i = 10 start new lines; with 10, count is not above the limit and
    // all stay on the key's line.
    std::fputs(count > kValuesPerLine && i % kValuesPerLine == 0 ? "\n    " : "  ", out);
    printValue(out, values[i]);
  }
  std::fputc('\n', out);
}

void printString(std::FILE* out, PtexMetaData& metaData, int index) {
  const char* value = nullptr;
  metaData.getValue(index, value);
  std::fprintf(out, "  \"%s\"\n", value ? value : "");
}

// One texel's channels as floats (integer types normalised).
void printPixel(std::FILE* out, const void* pixel, Ptex::DataType type, int channels) {
  std::vector<float> values(size_t(channels > 0 ? channels : 0));
  if (!values.empty()) Ptex::ConvertToFloat(values.data(), pixel, type, channels);
  for (float v : values) std::fprintf(out, " %.3f", double(v));
  std::fputc('\n', out);
}

}  // namespace

void printHeader(std::FILE* out, PtexTexture& texture) {
  std::fprintf(out, "meshType: %s\n", Ptex::MeshTypeName(texture.meshType()));
  std::fprintf(out, "dataType: %s\n", Ptex::DataTypeName(texture.dataType()));
  std::fprintf(out, "numChannels: %d\n", texture.numChannels());
  if (texture.alphaChannel() == -1)
    std::fprintf(out, "alphaChannel: (none)\n");
  else
    std::fprintf(out, "alphaChannel: %d\n", texture.alphaChannel());
  std::fprintf(out, "uBorderMode: %s\n", Ptex::BorderModeName(texture.uBorderMode()));
  std::fprintf(out, "vBorderMode: %s\n", Ptex::BorderModeName(texture.vBorderMode()));
  std::fprintf(out, "edgeFilterMode: %s\n", Ptex::EdgeFilterModeName(texture.edgeFilterMode()));
  std::fprintf(out, "numFaces: %d\n", texture.numFaces());
  std::fprintf(out, "hasEdits: %s\n", yesNo(texture.hasEdits()));
  std::fprintf(out, "hasMipMaps: %s\n", yesNo(texture.hasMipMaps()));
  std::fprintf(out, "numMetaKeys: %d\n", texture.getMetaData()->numKeys());
}

void printMetaData(std::FILE* out, PtexMetaData& metaData) {
  std::fprintf(out, "meta:\n");
  for (int i = 0; i < metaData.numKeys(); ++i) {
    const char* key = "";
    Ptex::MetaDataType type = Ptex::mdt_string;
    // The type read here must choose the branch below, because each branch asks getValue for a
    // pointer to that very type.
    metaData.getKey(i, key, type);
    std::fprintf(out, "  %s type=%s", key, Ptex::MetaDataTypeName(type));
    switch (type) {
      case Ptex::mdt_string:
        printString(out, metaData, i);
        break;
      case Ptex::mdt_int8:
        printArray<int8_t>(out, metaData, i);
        break;
      case Ptex::mdt_int16:
        printArray<int16_t>(out, metaData, i);
        break;
      case Ptex::mdt_int32:
        printArray<int32_t>(out, metaData, i);
        break;
      case Ptex::mdt_float:
        printArray<float>(out, metaData, i);
        break;
      case Ptex::mdt_double:
        printArray<double>(out, metaData, i);
        break;
      // A type without a printer still ends its line, so the next key starts on a fresh one.
      default:
        std::fputc('\n', out);
        break;
    }
  }
}

void printFaceInfo(std::FILE* out, int faceId, const Ptex::FaceInfo& info) {
  std::fprintf(
      out,
      "face %d:  res: %d %d (%d x %d)  adjface: %d %d %d %d  adjedge: %d %d %d %d  flags:", faceId,
      int(info.res.ulog2), int(info.res.vlog2), info.res.u(), info.res.v(), info.adjface(0),
      info.adjface(1), info.adjface(2), info.adjface(3), int(info.adjedge(0)), int(info.adjedge(1)),
      int(info.adjedge(2)), int(info.adjedge(3)));
  // Remembers whether a name was printed, so that a face with none of the listed bits shows (none)
  // instead of an empty field.
  bool any = false;
  for (const auto& flag : kFaceFlags) {
    if (!(info.flags & flag.bit)) continue;
    std::fprintf(out, " %s", flag.name);
    any = true;
  }
  std::fputs(any ? "\n" : " (none)\n", out);
}

void printTiling(std::FILE* out, PtexTexture& texture, int faceId) {
  PtexPtr<PtexFaceData> data(texture.getData(faceId));
  std::fprintf(out, "  tiling: ");
  if (data->isTiled()) {
    // A 128 x 128 face in 64 x 64 tiles counts 2 x 2 = 4 tiles.
    const Ptex::Res face = data->res(), tile = data->tileRes();
    std::fprintf(out, "ntiles = %d, res = %d %d (%d x %d)\n", face.ntiles(tile), int(tile.ulog2),
                 int(tile.vlog2), tile.u(), tile.v());
  } else {
    std::fprintf(out, "  (%s)\n", data->isConstant() ? "constant" : "untiled");
  }
}

void printFaceData(std::FILE* out, PtexTexture& texture, int faceId, int levels) {
  const Ptex::Res full = texture.getFaceInfo(faceId).res;
  const Ptex::DataType type = texture.dataType();
  const int channels = texture.numChannels();
  // Room for one texel; the extra byte keeps the buffer from being empty when there are no
  // channels.
  std::vector<unsigned char> pixel(
      size_t(Ptex::DataSize(type)) * size_t(channels > 0 ? channels : 0) + 1);
  // Both log2 sides drop by one a level: from 3 2 come 8 x 4, 4 x 2 and 2 x 1, then the v side
  // would be -1 and the loop ends, even if levels asks for more.
  for (int level = 0; level < levels; ++level) {
    const Ptex::Res res(int8_t(full.ulog2 - level), int8_t(full.vlog2 - level));
    if (res.ulog2 < 0 || res.vlog2 < 0) break;
    PtexPtr<PtexFaceData> data(level == 0 ? texture.getData(faceId) : texture.getData(faceId, res));
    std::fprintf(out, "  data (%d x %d)", res.u(), res.v());
    // Constant data holds a single texel for the whole face, so it is printed once and the loops
    // over texels are skipped.
    if (data->isConstant()) {
      std::fprintf(out, ", const: ");
      printPixel(out, data->getData(), type, channels);
      continue;
    }
    std::fprintf(out, ":\n");
    // The loops follow the size the data itself reports, so getPixel is asked only for texels
    // within it.
    const Ptex::Res stored = data->res();
    for (int v = 0; v < stored.v(); ++v) {
      for (int u = 0; u < stored.u(); ++u) {
        data->getPixel(u, v, pixel.data());
        std::fprintf(out, "    (%d, %d): ", u, v);
        printPixel(out, pixel.data(), type, channels);
      }
    }
  }
}

}  // namespace ptxinfo
