/*
 * Turns the faces of a Ptex texture into one RGBA picture. drawAtlas checks the settings, gathers
 * each chosen face at its reduced resolution, settles one scale for all, has layOutBlocks place
 * the blocks and refuses an oversized result before it touches the picture. Then drawFace reads
 * and tone-maps one face at a time, and a second pass adds borders and labels. The faces, blocks
 * and layout places run in parallel: index i means the same face in all three.
 */
#include "AtlasPicture.h"

#include <algorithm>
#include <vector>

#include "AtlasLayout.h"
#include "DigitFont.h"

namespace quilt {

namespace {

// Two pixels leave each block its own ring for drawBorder, one pixel wide, so neighbouring frames
// do not overlap and the outer ones stay inside the picture.
constexpr int kGutter = 2;
constexpr uint8_t kBackground = 40;
constexpr uint8_t kBorder[3] = {255, 200, 0};

struct Face {
  int id;
  Ptex::Res res;
};

// Each side stops at log2 0 on its own: 8 x 2 at level 2 becomes 2 x 1.
Ptex::Res reduced(Ptex::Res res, int level) {
  return Ptex::Res(int8_t(std::max(0, res.ulog2 - level)), int8_t(std::max(0, res.vlog2 - level)));
}

// Which channels make red, green and blue (-1: none) and alpha.
struct ChannelMap {
  int colour[3];
  int alpha;  // -1: opaque
};

// Needs firstChannel below the channel count, which drawAtlas checks first. With 4 channels and
// firstChannel 2, count is 2: red is 2, green 3 and blue -1, which drawFace leaves at 0.
ChannelMap channelMap(PtexTexture& texture, const AtlasSettings& settings) {
  const int first = settings.firstChannel, count = texture.numChannels() - first;
  ChannelMap map{};
  if (count == 1) {
    map.colour[0] = map.colour[1] = map.colour[2] = first;  // grey
  } else {
    for (int c = 0; c < 3; ++c) map.colour[c] = c < count ? first + c : -1;
  }
  const int alpha = texture.alphaChannel();
  map.alpha = settings.alpha && alpha >= 0 && alpha < texture.numChannels() ? alpha : -1;
  return map;
}

void fillBlock(RgbaImage& picture, int x, int y, int size, const uint8_t rgba[4]) {
  for (int py = y; py < y + size; ++py)
    for (int px = x; px < x + size; ++px) std::copy(rgba, rgba + 4, picture.pixel(px, py));
}

// One face's texels into its block, v = 0 at the bottom.
void drawFace(PtexTexture& texture, const Face& face, const BlockPlace& place, int scale,
              const ChannelMap& map, const ToneMap& tone, RgbaImage& picture) {
  const int channels = texture.numChannels();
  const Ptex::DataType type = texture.dataType();
  std::vector<unsigned char> raw(size_t(face.res.size()) * size_t(Ptex::DataSize(type)) *
                                 size_t(channels));
  // Stride 0 asks for rows packed without gaps, as the offset arithmetic below expects.
  texture.getData(face.id, raw.data(), 0, face.res);
  std::vector<float> texel(static_cast<size_t>(channels));
  const size_t pixelBytes = size_t(Ptex::DataSize(type)) * size_t(channels);
  for (int v = 0; v < face.res.v(); ++v) {
    for (int u = 0; u < face.res.u(); ++u) {
      Ptex::ConvertToFloat(texel.data(), raw.data() + (size_t(v) * face.res.u() + u) * pixelBytes,
                           type, channels);
      uint8_t rgba[4] = {0, 0, 0, 255};
      for (int c = 0; c < 3; ++c)
        if (map.colour[c] >= 0) rgba[c] = toneMapped(texel[size_t(map.colour[c])], tone);
      // Alpha takes the default 0:1 range, so the colour range does not change opacity.
      if (map.alpha >= 0) rgba[3] = toneMapped(texel[size_t(map.alpha)], ToneMap());
      // Rows are flipped: with 4 rows at scale 10, v = 0 lands 30 pixels down and v = 3 at the
      // top.
      fillBlock(picture, place.x + u * scale, place.y + (face.res.v() - 1 - v) * scale, scale,
                rgba);
    }
  }
}

void drawBorder(RgbaImage& picture, const BlockPlace& place, int width, int height) {
  auto paint = [&picture](int x, int y) {
    uint8_t* pixel = picture.pixel(x, y);
    std::copy(kBorder, kBorder + 3, pixel);
    pixel[3] = 255;
  };
  // The top and bottom runs include the corners, so the side runs below need only the block's own
  // rows.
  for (int x = place.x - 1; x <= place.x + width; ++x) {
    paint(x, place.y - 1);
    paint(x, place.y + height);
  }
  for (int y = place.y; y < place.y + height; ++y) {
    paint(place.x - 1, y);
    paint(place.x + width, y);
  }
}

// The face id in the block's top-left corner, where it fits.
void drawFaceLabel(RgbaImage& picture, int faceId, const BlockPlace& place, int width, int height) {
  const std::string digits = std::to_string(faceId);
  const int size = std::min(width, height) >= 96 ? 2 : 1;
  // At size 1 the id 12 needs 9 x 7 pixels, so an 8 x 8 block goes without it.
  if (labelWidth(digits, size) > width || labelHeight(size) > height) return;
  drawLabel(picture, place.x, place.y, digits, size);
}

}  // namespace

// For many faces, side 8 gives 64 / 8 = 8; side 128 gives 0, raised to 1; side 2 gives 32, cut to
// 16.
int automaticScale(int largestSide, bool oneFace) {
  const int wanted = oneFace ? 256 : 64, most = oneFace ? 64 : 16;
  return std::clamp(wanted / std::max(1, largestSide), 1, most);
}

bool drawAtlas(PtexTexture& texture, const AtlasSettings& settings, ProgressReport& progress,
               RgbaImage& picture, std::string& error) {
  if (settings.firstChannel >= texture.numChannels()) {
    error = "the file has " + std::to_string(texture.numChannels()) +
            " channels: there is no channel " + std::to_string(settings.firstChannel);
    return false;
  }
  if (settings.onlyFace >= texture.numFaces()) {
    error = "there is no face " + std::to_string(settings.onlyFace) + " (the file has " +
            std::to_string(texture.numFaces()) + " faces)";
    return false;
  }
  std::vector<Face> faces;
  const int first = settings.onlyFace >= 0 ? settings.onlyFace : 0;
  const int last = settings.onlyFace >= 0 ? settings.onlyFace + 1 : texture.numFaces();
  int largestSide = 1;
  int64_t texels = 0;
  for (int f = first; f < last; ++f) {
    const Ptex::Res res = reduced(texture.getFaceInfo(f).res, settings.level);
    faces.push_back({f, res});
    largestSide = std::max({largestSide, res.u(), res.v()});
    texels += res.size();
  }
  if (faces.empty()) {
    error = "the file has no faces";
    return false;
  }
  const int scale =
      settings.scale > 0 ? settings.scale : automaticScale(largestSide, settings.onlyFace >= 0);
  std::vector<BlockSize> blocks;
  for (const Face& face : faces) blocks.push_back({face.res.u() * scale, face.res.v() * scale});
  const AtlasLayout layout = layOutBlocks(blocks, kGutter);
  // Multiplied in 64 bits, as the product of two int sides can overflow int, and tested before the
  // pixels are allocated.
  if (int64_t(layout.width) * layout.height > kMaxAtlasPixels) {
    error = "the picture would be " + std::to_string(layout.width) + " x " +
            std::to_string(layout.height) +
            " pixels, more than 16384 x 16384: choose a mip level (--level) or a smaller --scale";
    return false;
  }

  picture.width = layout.width;
  picture.height = layout.height;
  picture.hasAlpha = settings.alpha;
  // Fills all four bytes with the grey; the loop after it makes the background opaque, also when
  // hasAlpha is set.
  picture.pixels.assign(size_t(layout.width) * size_t(layout.height) * 4, kBackground);
  for (size_t i = 3; i < picture.pixels.size(); i += 4) picture.pixels[i] = 255;

  const ChannelMap map = channelMap(texture, settings);
  progress.stage("reading faces", texels);
  for (size_t i = 0; i < faces.size(); ++i) {
    drawFace(texture, faces[i], layout.places[i], scale, map, settings.tone, picture);
    progress.advance(faces[i].res.size());
  }
  progress.finish();
  // Runs after all texels are drawn, since drawFace would paint over a label in its block's
  // corner.
  for (size_t i = 0; i < faces.size(); ++i) {
    if (settings.borders) drawBorder(picture, layout.places[i], blocks[i].width, blocks[i].height);
    if (settings.labels)
      drawFaceLabel(picture, faces[i].id, layout.places[i], blocks[i].width, blocks[i].height);
  }
  return true;
}

}  // namespace quilt
