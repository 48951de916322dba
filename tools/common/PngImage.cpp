#include "PngImage.h"

#include <cstring>

#include <png.h>

namespace quilt {

// libpng's simplified interface reports errors in the image record instead of
// jumping out of the caller, so no setjmp crosses our C++ frames.

bool readPng(const std::string& path, RgbaImage& image, std::string& error) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) {
    error = path + ": " + png.message;
    return false;
  }
  RgbaImage result;
  result.hasAlpha = (png.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  png.format = PNG_FORMAT_RGBA;
  result.width = int(png.width);
  result.height = int(png.height);
  result.pixels.resize(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, result.pixels.data(), 0, nullptr)) {
    error = path + ": " + png.message;
    png_image_free(&png);
    return false;
  }
  image = std::move(result);
  return true;
}

namespace {

// The simplified interface's record for writing `image`; false (with the
// reason) for an image with nothing in it.
bool describeForWriting(const RgbaImage& image, const std::string& name, png_image& png, std::string& error) {
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() != size_t(image.width) * image.height * 4) {
    error = name + ": nothing to write (empty image)";
    return false;
  }
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = png_uint_32(image.width);
  png.height = png_uint_32(image.height);
  png.format = PNG_FORMAT_RGBA;
  return true;
}

}  // namespace

bool writePng(FILE* stream, const std::string& name, const RgbaImage& image, std::string& error) {
  png_image png;
  if (!describeForWriting(image, name, png, error)) return false;
  if (!png_image_write_to_stdio(&png, stream, 0, image.pixels.data(), 0, nullptr)) {
    error = name + ": " + png.message;
    return false;
  }
  if (std::fflush(stream) != 0) {
    error = "cannot write " + name;
    return false;
  }
  return true;
}

bool writePng(const std::string& path, const RgbaImage& image, std::string& error) {
  png_image png;
  if (!describeForWriting(image, path, png, error)) return false;
  if (!png_image_write_to_file(&png, path.c_str(), 0, image.pixels.data(), 0, nullptr)) {
    error = path + ": " + png.message;
    return false;
  }
  return true;
}

}  // namespace quilt
