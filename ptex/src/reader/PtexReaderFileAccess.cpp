// The reader's file access: its handle, reads at a position, inflating, and the
// reports of what could not be read.

#include "PtexReader.h"

#include "WholeBlockInflate.h"

#include <algorithm>
#include <thread>

PTEX_NAMESPACE_BEGIN

using namespace Format;

namespace {

// Deflate never expands more than about 1032:1; more output than this from a block
// cannot be genuine.
const uint64_t kMaxInflateRatio = 1032;
// Sections up to this many compressed bytes (and four times that inflated) are
// read whole rather than streamed, where libdeflate inflates them.
const uint64_t kLargestWholeSection = uint64_t(64) << 20;

}  // namespace

void PtexReader::reportError(const char* message) {
  if (opening_) {
    openErrors_ += message;
    return;
  }
  deliverError(message);
}

void PtexReader::deliverError(const char* message) {
  if (setup_.events)
    setup_.events->reportError(message);
  else
    fputs(message, stderr);
}

void PtexReader::reportReadError(const char* what) {
  std::string message = what;
  if (readingFace_ >= 0) {
    // One report a face: its other blocks failing too adds nothing new.
    if (faceDamage_[size_t(readingFace_)].exchange(true, std::memory_order_relaxed)) return;
    message += ", face " + std::to_string(readingFace_);
  }
  message += " PtexFile: " + path_ + "\n";
  reportError(message.c_str());
}

void PtexReader::reportDamage(const std::string& what) {
  const std::string message = what + " PtexFile: " + path_ + "\n";
  deliverError(message.c_str());
}

void PtexReader::closeHandle() {
  if (!fp_) return;
  // Reads that started under the mutex may still use the handle; none starts now.
  while (readsInFlight_.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
  setup_.io->close(fp_);
  fp_ = 0;
  filepos_ = -1;
  uint8_t ready = kReady;
  state_.compare_exchange_strong(ready, kHandleClosed, std::memory_order_acq_rel);
  if (setup_.events) setup_.events->fileClosed();
}

void PtexReader::closeFile() {
  AutoMutex lock(ioMutex_);
  closeHandle();
}

bool PtexReader::closeFileIfIdle() {
  if (!ioMutex_.trylock()) return false;
  if (readsInFlight_.load(std::memory_order_seq_cst) != 0) {
    ioMutex_.unlock();
    return false;
  }
  bool wasOpen = fp_ != 0;
  closeHandle();
  ioMutex_.unlock();
  return wasOpen;
}

bool PtexReader::openHandle(const char*& why) {
  if (setup_.events) setup_.events->fileOpening();
  fp_ = setup_.io->open(path_.c_str());
  if (!fp_) {
    why = setup_.io->lastError();
    return false;
  }
  if (setup_.events) setup_.events->fileOpened();
  return true;
}

bool PtexReader::reopen(std::string& error) {
  const char* why = 0;
  if (!openHandle(why)) {
    error = "Can't reopen PtexFile: " + path_ + "\n" +
            (why && *why ? std::string(why) + "\n" : std::string());
    return false;
  }
  // The file must still be the one that was opened.
  uint8_t header[HeaderSize];
  uint8_t ext[ExtHeaderSize];
  bool same = setup_.io->read(header, HeaderSize, fp_) == size_t(HeaderSize) &&
              memcmp(header, headerBytes_, HeaderSize) == 0 &&
              setup_.io->read(ext, extheaderRead_, fp_) == extheaderRead_ &&
              memcmp(ext, extheaderBytes_, extheaderRead_) == 0;
  if (!same) {
    closeHandle();
    // What was read of it before no longer matches the file.
    state_.store(kFailed, std::memory_order_release);
    error = "Header mismatch on reopen of PtexFile: " + path_ + "\n";
    return false;
  }
  filepos_ = FilePos(HeaderSize + extheaderRead_);
  uint8_t closed = kHandleClosed;
  state_.compare_exchange_strong(closed, kReady, std::memory_order_acq_rel);
  return true;
}

bool PtexReader::reopenHandle(Ptex::String& error) {
  AutoMutex lock(ioMutex_);
  if (fp_) return true;
  std::string problem;
  if (reopen(problem)) return true;
  error = problem;
  return false;
}

bool PtexReader::ensureHandle() {
  if (fp_) return true;
  std::string problem;
  if (reopen(problem)) return true;
  // Without its file the reader cannot go on.
  state_.store(kFailed, std::memory_order_release);
  reportError(problem.c_str());
  return false;
}

bool PtexReader::readBytes(void* dst, size_t size) {
  if (size == 0) return true;
  if (setup_.io->read(dst, size, fp_) != size) {
    filepos_ = -1;
    reportReadError(kReadFailed);
    return false;
  }
  filepos_ += FilePos(size);
  return true;
}

bool PtexReader::readAt(FilePos pos, void* dst, size_t size) {
  if (!ensureHandle()) return false;
  if (pos < 0) {
    reportReadError(kReadFailed);
    return false;
  }
  if (pos != filepos_) {
    setup_.io->seek(fp_, pos);
    filepos_ = pos;
  }
  if (setup_.events) {
    setup_.events->blockRead();
    setup_.events->fileAccessed();
  }
  return readBytes(dst, size);
}

// Inflates the zlib stream of `zipsize` bytes at `pos`, which must give exactly
// `unzipsize` bytes. The output grows as data arrives, so a size claimed by a damaged
// header costs no more memory than the data actually there.
bool PtexReader::zipSizesPlausible(uint64_t zipsize, uint64_t unzipsize) {
  if (unzipsize <= zipsize * kMaxInflateRatio + 64 && unzipsize <= uint64_t(SIZE_MAX / 2))
    return true;
  reportReadError(kUnzipFailed);
  return false;
}

bool PtexReader::wholeReadable(uint64_t zipsize, uint64_t unzipsize) {
  return zipsize <= WholeBlock::kLargestBlock && unzipsize <= WholeBlock::kLargestOutput;
}

PtexReader::WholeRead PtexReader::readZipWhole(FilePos pos, uint64_t zipsize, uint8_t* out,
                                               uint64_t unzipsize) {
  if (!wholeReadable(zipsize, unzipsize)) return WholeRead::skipped;
  uint8_t* in = WholeBlock::scratch(0, size_t(zipsize));
  if (!in) return WholeRead::skipped;
  if (!readAt(pos, in, size_t(zipsize))) return WholeRead::failed;
  if (!WholeBlock::inflateExactly(in, size_t(zipsize), out, size_t(unzipsize), zstream_)) {
    reportReadError(kUnzipFailed);
    return WholeRead::failed;
  }
  return WholeRead::done;
}

bool PtexReader::readZip(FilePos pos, uint64_t zipsize, uint64_t unzipsize,
                         std::vector<uint8_t>& out) {
  out.clear();
  if (!zipSizesPlausible(zipsize, unzipsize)) return false;
  if (wholeReadable(zipsize, unzipsize)) {
    out.resize(size_t(unzipsize));
    const WholeRead whole = readZipWhole(pos, zipsize, out.data(), unzipsize);
    if (whole == WholeRead::done) return true;
    out.clear();
    if (whole == WholeRead::failed) return false;
  } else if (zipsize <= kLargestWholeSection && unzipsize <= kLargestWholeSection * 4 &&
             WholeBlock::threadDecompressorReady()) {
    // A large section (the face records of a big mesh, which every open reads)
    // read whole and inflated in one call: libdeflate does that in well under
    // half the time zlib takes streaming it.
    std::vector<uint8_t> in(static_cast<size_t>(zipsize));
    if (!readAt(pos, in.data(), size_t(zipsize))) return false;
    out.resize(size_t(unzipsize));
    if (WholeBlock::inflateExactly(in.data(), size_t(zipsize), out.data(), size_t(unzipsize),
                                   zstream_))
      return true;
    out.clear();
    reportReadError(kUnzipFailed);
    return false;
  }
  uint8_t in[ZipChunkSize];
  uint64_t remaining = zipsize;
  size_t first = size_t(std::min<uint64_t>(remaining, ZipChunkSize));
  if (!readAt(pos, in, first)) return false;
  remaining -= first;

  inflateReset(&zstream_);
  zstream_.next_in = in;
  zstream_.avail_in = uInt(first);
  out.resize(size_t(std::min<uint64_t>(unzipsize, 1 << 20)));
  size_t produced = 0;
  for (;;) {
    if (zstream_.avail_in == 0 && remaining > 0) {
      size_t n = size_t(std::min<uint64_t>(remaining, ZipChunkSize));
      if (!readBytes(in, n)) return false;
      remaining -= n;
      zstream_.next_in = in;
      zstream_.avail_in = uInt(n);
    }
    if (produced == out.size() && out.size() < unzipsize)
      out.resize(size_t(std::min<uint64_t>(unzipsize, uint64_t(out.size()) * 2 + 1)));
    zstream_.next_out = out.data() + produced;
    zstream_.avail_out = uInt(out.size() - produced);
    const uInt availIn = zstream_.avail_in, availOut = zstream_.avail_out;
    int result = inflate(&zstream_, remaining == 0 ? Z_FINISH : Z_NO_FLUSH);
    produced = out.size() - zstream_.avail_out;
    if (result == Z_STREAM_END) break;
    const bool progressed = zstream_.avail_in != availIn || zstream_.avail_out != availOut;
    const bool canGrow = zstream_.avail_out == 0 && out.size() < unzipsize;
    const bool moreInput = zstream_.avail_in == 0 && remaining > 0;
    if ((result == Z_OK || result == Z_BUF_ERROR) && (progressed || canGrow || moreInput)) continue;
    // A zlib error, a stream cut short, or more output than the block should hold.
    reportReadError(kUnzipFailed);
    return false;
  }
  if (produced != unzipsize) {
    reportReadError(kUnzipFailed);
    return false;
  }
  out.resize(produced);
  return true;
}

bool PtexReader::readLargeMetaValue(FilePos pos, uint32_t zipsize, uint32_t datasize,
                                    std::vector<uint8_t>& out) {
  return readZip(pos, zipsize, datasize, out);
}

PTEX_NAMESPACE_END
