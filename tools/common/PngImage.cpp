#include "PngImage.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include <png.h>
#include <sys/stat.h>

#include "OutputFile.h"
#include "PngEncoding.h"

namespace quilt {

// libpng's simplified interface reports errors in the image record instead of
// jumping out of the caller, so no setjmp crosses our C++ frames.

namespace {

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

// zlib's deflate packs at most about 1032 bytes into one.
constexpr double kMaxDeflateRatio = 1032.0;

// Whether a file of `fileBytes` can hold the pixels its header declares. The
// rows need at least one bit a pixel and one filter byte each, and deflate
// shrinks them by at most kMaxDeflateRatio, so a smaller file is lying about
// its size and is refused before anything that size is allocated.
std::string declaredSizeFault(uint32_t width, uint32_t height, long long fileBytes) {
  char text[256];
  const double pixels = double(width) * double(height);
  if (pixels > double(kMaxPngPixels)) {
    std::snprintf(text, sizeof text,
                  "the image is %u x %u pixels, more than the %lld pixels (16384 x 16384) "
                  "the tools read",
                  width, height, static_cast<long long>(kMaxPngPixels));
    return text;
  }
  const double leastRowBytes = 1.0 + std::ceil(double(width) / 8.0);
  if (double(height) * leastRowBytes > double(fileBytes) * kMaxDeflateRatio) {
    std::snprintf(text, sizeof text,
                  "the header declares %u x %u pixels, more than a file of %lld bytes can "
                  "hold: the file is damaged",
                  width, height, fileBytes);
    return text;
  }
  return "";
}

}  // namespace

bool readPng(const std::string& path, RgbaImage& image, std::string& error) {
  std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  struct stat info;
  if (!file || fstat(fileno(file.get()), &info) != 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_stdio(&png, file.get())) {
    error = path + ": " + png.message;
    return false;
  }
  const std::string fault =
      declaredSizeFault(png.width, png.height, static_cast<long long>(info.st_size));
  if (!fault.empty()) {
    png_image_free(&png);
    error = path + ": " + fault;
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

// The encoded picture, or false with the reason.
bool encodeForWriting(const RgbaImage& image, const std::string& name, int threads,
                      std::vector<uint8_t>& encoded, std::string& error) {
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() != size_t(image.width) * image.height * 4) {
    error = name + ": nothing to write (empty image)";
    return false;
  }
  try {
    encoded = encodePng(image, threads);
  } catch (const std::bad_alloc&) {
    error = name + ": not enough memory to encode the picture";
    return false;
  }
  return true;
}

}  // namespace

bool writePng(FILE* stream, const std::string& name, const RgbaImage& image, std::string& error,
              int threads) {
  std::vector<uint8_t> encoded;
  if (!encodeForWriting(image, name, threads, encoded, error)) return false;
  if (std::fwrite(encoded.data(), 1, encoded.size(), stream) != encoded.size()) {
    error = name + ": Write Error";
    return false;
  }
  if (std::fflush(stream) != 0) {
    error = "cannot write " + name;
    return false;
  }
  return true;
}

bool writePng(const std::string& path, const RgbaImage& image, std::string& error, int threads) {
  // Encoded in memory first: the file then gets written through a temporary
  // file and renamed into place only when complete.
  std::vector<uint8_t> encoded;
  if (!encodeForWriting(image, path, threads, encoded, error)) return false;
  ReplacementFile file(path);
  if (!file.open(error)) return false;
  file.write(encoded.data(), encoded.size());
  return file.commit(error);
}

}  // namespace quilt
