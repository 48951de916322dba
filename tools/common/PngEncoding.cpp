#include "PngEncoding.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include <zlib.h>

#if defined(__x86_64__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include "ParallelFor.h"

namespace quilt {

namespace {

constexpr int kBytesPerPixel = 4;
// About this much filtered data a band: large enough that deflate loses
// little at each band's end, small enough that a picture gives every thread work.
constexpr size_t kBandBytes = size_t(256) << 10;
// IDAT chunks are cut at this size (any size reads the same).
constexpr size_t kMaxChunkData = size_t(1) << 20;

uint8_t paeth(int left, int up, int upLeft) {
  const int guess = left + up - upLeft;
  const int toLeft = std::abs(guess - left), toUp = std::abs(guess - up),
            toUpLeft = std::abs(guess - upLeft);
  if (toLeft <= toUp && toLeft <= toUpLeft) return uint8_t(left);
  return uint8_t(toUp <= toUpLeft ? up : upLeft);
}

// Row `row` under filter `type` (0 none, 1 sub, 2 up, 3 average, 4 Paeth),
// the filter byte first; `above` is the row before it unfiltered (zeros for the first).
void filterRow(int type, const uint8_t* row, const uint8_t* above, size_t length, uint8_t* out) {
  out[0] = uint8_t(type);
  uint8_t* filtered = out + 1;
  const size_t n = kBytesPerPixel;
  switch (type) {
    case 0:
      std::memcpy(filtered, row, length);
      break;
    case 1:
      for (size_t i = 0; i < length; ++i) filtered[i] = uint8_t(row[i] - (i >= n ? row[i - n] : 0));
      break;
    case 2:
      for (size_t i = 0; i < length; ++i) filtered[i] = uint8_t(row[i] - above[i]);
      break;
    case 3:
      for (size_t i = 0; i < length; ++i)
        filtered[i] = uint8_t(row[i] - ((i >= n ? row[i - n] : 0) + above[i]) / 2);
      break;
    default:
      for (size_t i = 0; i < length; ++i)
        filtered[i] =
            uint8_t(row[i] - (i >= n ? paeth(row[i - n], above[i], above[i - n]) : above[i]));
      break;
  }
}

// The sum of the bytes' magnitudes, each read as signed. Sixteen bytes at a
// time where SSE2 is at hand: this runs five times over every row.
uint64_t signedMagnitudeSum(const uint8_t* bytes, size_t length) {
  uint64_t sum = 0;
  size_t i = 0;
#if defined(__x86_64__) || defined(_M_X64)
  const __m128i zero = _mm_setzero_si128();
  __m128i sums = zero;
  for (; i + 16 <= length; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    const __m128i negative = _mm_cmpgt_epi8(zero, v);
    const __m128i magnitude = _mm_sub_epi8(_mm_xor_si128(v, negative), negative);
    sums = _mm_add_epi64(sums, _mm_sad_epu8(magnitude, zero));
  }
  sum = uint64_t(_mm_cvtsi128_si64(sums)) +
        uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
#endif
  for (; i < length; ++i) sum += uint64_t(std::abs(int(int8_t(bytes[i]))));
  return sum;
}

// The usual choice of filter: the one whose bytes, read as signed, sum to
// the least magnitude.
void filterBestRow(const uint8_t* row, const uint8_t* above, size_t length, uint8_t* out,
                   uint8_t* trial) {
  uint64_t best = UINT64_MAX;
  for (int type = 0; type < 5; ++type) {
    filterRow(type, row, above, length, trial);
    const uint64_t sum = signedMagnitudeSum(trial + 1, length);
    if (sum < best) {
      best = sum;
      std::memcpy(out, trial, length + 1);
    }
  }
}

struct Band {
  std::vector<uint8_t> deflated;
  uLong adler = 1;
  size_t filteredBytes = 0;
};

// Filters and deflates rows [first, end): a raw deflate stream ending on a
// byte boundary (a sync flush), or finished for the picture's last band.
Band deflateBand(const RgbaImage& image, int first, int end, bool last) {
  const size_t rowBytes = size_t(image.width) * kBytesPerPixel;
  const std::vector<uint8_t> zeros(rowBytes, 0);
  std::vector<uint8_t> filtered(size_t(end - first) * (rowBytes + 1));
  std::vector<uint8_t> trial(rowBytes + 1);
  for (int y = first; y < end; ++y) {
    const uint8_t* above = y > 0 ? image.pixel(0, y - 1) : zeros.data();
    filterBestRow(image.pixel(0, y), above, rowBytes, &filtered[size_t(y - first) * (rowBytes + 1)],
                  trial.data());
  }
  Band band;
  band.filteredBytes = filtered.size();
  band.adler = adler32(1, filtered.data(), uInt(filtered.size()));
  z_stream stream;
  std::memset(&stream, 0, sizeof stream);
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_FILTERED) != Z_OK)
    throw std::bad_alloc();
  // The bound covers a finished stream; a sync flush adds its empty stored block.
  band.deflated.resize(deflateBound(&stream, uLong(filtered.size())) + 16);
  stream.next_in = filtered.data();
  stream.avail_in = uInt(filtered.size());
  stream.next_out = band.deflated.data();
  stream.avail_out = uInt(band.deflated.size());
  const int result = deflate(&stream, last ? Z_FINISH : Z_SYNC_FLUSH);
  const bool complete = last ? result == Z_STREAM_END
                             : result == Z_OK && stream.avail_in == 0 && stream.avail_out > 0;
  band.deflated.resize(stream.total_out);
  deflateEnd(&stream);
  if (!complete) throw std::bad_alloc();
  return band;
}

void putUint32(std::vector<uint8_t>& out, uint32_t value) {
  const uint8_t bytes[] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8),
                           uint8_t(value)};
  out.insert(out.end(), bytes, bytes + 4);
}

// A chunk: length, type, data, and the CRC of type and data.
void putChunk(std::vector<uint8_t>& out, const char* type, const uint8_t* data, size_t length) {
  putUint32(out, uint32_t(length));
  const size_t typeAt = out.size();
  out.insert(out.end(), type, type + 4);
  if (length > 0) out.insert(out.end(), data, data + length);
  putUint32(out, uint32_t(crc32(0, &out[typeAt], uInt(4 + length))));
}

}  // namespace

std::vector<uint8_t> encodePng(const RgbaImage& image, int threads) {
  const size_t rowBytes = size_t(image.width) * kBytesPerPixel;
  const int bandRows = int(std::max<size_t>(1, kBandBytes / (rowBytes + 1)));
  const int bandCount = (image.height + bandRows - 1) / bandRows;
  std::vector<Band> bands(bandCount);
  parallelFor(bandCount, threads, [&](int b, int) {
    const int first = b * bandRows;
    bands[b] =
        deflateBand(image, first, std::min(image.height, first + bandRows), b == bandCount - 1);
  });

  // The zlib stream: its header (32K window, default level), the bands, and
  // the checksum of all the filtered data.
  std::vector<uint8_t> zlibStream = {0x78, 0x9c};
  uLong adler = 1;
  for (const Band& band : bands) {
    zlibStream.insert(zlibStream.end(), band.deflated.begin(), band.deflated.end());
    adler = adler32_combine(adler, band.adler, z_off_t(band.filteredBytes));
  }
  putUint32(zlibStream, uint32_t(adler));

  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<uint8_t> header;
  putUint32(header, uint32_t(image.width));
  putUint32(header, uint32_t(image.height));
  const uint8_t rgba8[] = {8, 6, 0, 0,
                           0};  // depth, colour type RGBA, deflate, adaptive filters, no interlace
  header.insert(header.end(), rgba8, rgba8 + 5);
  png.reserve(zlibStream.size() + 128);
  putChunk(png, "IHDR", header.data(), header.size());
  const uint8_t perceptual = 0;  // the colours are sRGB, as libpng marks the pictures it writes
  putChunk(png, "sRGB", &perceptual, 1);
  for (size_t at = 0; at < zlibStream.size(); at += kMaxChunkData)
    putChunk(png, "IDAT", &zlibStream[at], std::min(kMaxChunkData, zlibStream.size() - at));
  putChunk(png, "IEND", nullptr, 0);
  return png;
}

}  // namespace quilt
