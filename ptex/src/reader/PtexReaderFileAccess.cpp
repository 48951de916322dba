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

}  // namespace

void PtexReader::reportError(const char* message)
{
    if (_opening) {
        _openErrors += message;
        return;
    }
    deliverError(message);
}

void PtexReader::deliverError(const char* message)
{
    if (_setup.events)
        _setup.events->reportError(message);
    else
        fputs(message, stderr);
}

void PtexReader::reportReadError(const char* what)
{
    std::string message = what;
    if (_readingFace >= 0) {
        // One report a face: its other blocks failing too adds nothing new.
        if (_faceDamage[size_t(_readingFace)].exchange(true, std::memory_order_relaxed)) return;
        message += ", face " + std::to_string(_readingFace);
    }
    message += " PtexFile: " + _path + "\n";
    reportError(message.c_str());
}

void PtexReader::reportDamage(const std::string& what)
{
    const std::string message = what + " PtexFile: " + _path + "\n";
    deliverError(message.c_str());
}

void PtexReader::closeHandle()
{
    if (!_fp) return;
    // Reads that started under the mutex may still use the handle; none starts now.
    while (_readsInFlight.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
    _setup.io->close(_fp);
    _fp = 0;
    _filepos = -1;
    uint8_t ready = kReady;
    _state.compare_exchange_strong(ready, kHandleClosed, std::memory_order_acq_rel);
    if (_setup.events) _setup.events->fileClosed();
}

void PtexReader::closeFile()
{
    AutoMutex lock(_ioMutex);
    closeHandle();
}

bool PtexReader::closeFileIfIdle()
{
    if (!_ioMutex.trylock()) return false;
    if (_readsInFlight.load(std::memory_order_seq_cst) != 0) {
        _ioMutex.unlock();
        return false;
    }
    bool wasOpen = _fp != 0;
    closeHandle();
    _ioMutex.unlock();
    return wasOpen;
}

bool PtexReader::openHandle(const char*& why)
{
    if (_setup.events) _setup.events->fileOpening();
    _fp = _setup.io->open(_path.c_str());
    if (!_fp) {
        why = _setup.io->lastError();
        return false;
    }
    if (_setup.events) _setup.events->fileOpened();
    return true;
}

bool PtexReader::reopen(std::string& error)
{
    const char* why = 0;
    if (!openHandle(why)) {
        error = "Can't reopen PtexFile: " + _path + "\n" + (why && *why ? std::string(why) + "\n" : std::string());
        return false;
    }
    // The file must still be the one that was opened.
    uint8_t header[HeaderSize];
    uint8_t ext[ExtHeaderSize];
    bool same = _setup.io->read(header, HeaderSize, _fp) == size_t(HeaderSize) &&
                memcmp(header, _headerBytes, HeaderSize) == 0 &&
                _setup.io->read(ext, _extheaderRead, _fp) == _extheaderRead &&
                memcmp(ext, _extheaderBytes, _extheaderRead) == 0;
    if (!same) {
        closeHandle();
        // What was read of it before no longer matches the file.
        _state.store(kFailed, std::memory_order_release);
        error = "Header mismatch on reopen of PtexFile: " + _path + "\n";
        return false;
    }
    _filepos = FilePos(HeaderSize + _extheaderRead);
    uint8_t closed = kHandleClosed;
    _state.compare_exchange_strong(closed, kReady, std::memory_order_acq_rel);
    return true;
}

bool PtexReader::reopenHandle(Ptex::String& error)
{
    AutoMutex lock(_ioMutex);
    if (_fp) return true;
    std::string problem;
    if (reopen(problem)) return true;
    error = problem;
    return false;
}

bool PtexReader::ensureHandle()
{
    if (_fp) return true;
    std::string problem;
    if (reopen(problem)) return true;
    // Without its file the reader cannot go on.
    _state.store(kFailed, std::memory_order_release);
    reportError(problem.c_str());
    return false;
}

bool PtexReader::readBytes(void* dst, size_t size)
{
    if (size == 0) return true;
    if (_setup.io->read(dst, size, _fp) != size) {
        _filepos = -1;
        reportReadError(kReadFailed);
        return false;
    }
    _filepos += FilePos(size);
    return true;
}

bool PtexReader::readAt(FilePos pos, void* dst, size_t size)
{
    if (!ensureHandle()) return false;
    if (pos < 0) {
        reportReadError(kReadFailed);
        return false;
    }
    if (pos != _filepos) {
        _setup.io->seek(_fp, pos);
        _filepos = pos;
    }
    if (_setup.events) {
        _setup.events->blockRead();
        _setup.events->fileAccessed();
    }
    return readBytes(dst, size);
}

// Inflates the zlib stream of `zipsize` bytes at `pos`, which must give exactly
// `unzipsize` bytes. The output grows as data arrives, so a size claimed by a damaged
// header costs no more memory than the data actually there.
bool PtexReader::zipSizesPlausible(uint64_t zipsize, uint64_t unzipsize)
{
    if (unzipsize <= zipsize * kMaxInflateRatio + 64 && unzipsize <= uint64_t(SIZE_MAX / 2)) return true;
    reportReadError(kUnzipFailed);
    return false;
}

bool PtexReader::wholeReadable(uint64_t zipsize, uint64_t unzipsize)
{
    return zipsize <= WholeBlock::kLargestBlock && unzipsize <= WholeBlock::kLargestOutput;
}

PtexReader::WholeRead PtexReader::readZipWhole(FilePos pos, uint64_t zipsize, uint8_t* out, uint64_t unzipsize)
{
    if (!wholeReadable(zipsize, unzipsize)) return WholeRead::skipped;
    uint8_t* in = WholeBlock::scratch(0, size_t(zipsize));
    if (!in) return WholeRead::skipped;
    if (!readAt(pos, in, size_t(zipsize))) return WholeRead::failed;
    if (!WholeBlock::inflateExactly(in, size_t(zipsize), out, size_t(unzipsize), _zstream)) {
        reportReadError(kUnzipFailed);
        return WholeRead::failed;
    }
    return WholeRead::done;
}

bool PtexReader::readZip(FilePos pos, uint64_t zipsize, uint64_t unzipsize, std::vector<uint8_t>& out)
{
    out.clear();
    if (!zipSizesPlausible(zipsize, unzipsize)) return false;
    if (wholeReadable(zipsize, unzipsize)) {
        out.resize(size_t(unzipsize));
        const WholeRead whole = readZipWhole(pos, zipsize, out.data(), unzipsize);
        if (whole == WholeRead::done) return true;
        out.clear();
        if (whole == WholeRead::failed) return false;
    }
    uint8_t in[ZipChunkSize];
    uint64_t remaining = zipsize;
    size_t first = size_t(std::min<uint64_t>(remaining, ZipChunkSize));
    if (!readAt(pos, in, first)) return false;
    remaining -= first;

    inflateReset(&_zstream);
    _zstream.next_in = in;
    _zstream.avail_in = uInt(first);
    out.resize(size_t(std::min<uint64_t>(unzipsize, 1 << 20)));
    size_t produced = 0;
    for (;;) {
        if (_zstream.avail_in == 0 && remaining > 0) {
            size_t n = size_t(std::min<uint64_t>(remaining, ZipChunkSize));
            if (!readBytes(in, n)) return false;
            remaining -= n;
            _zstream.next_in = in;
            _zstream.avail_in = uInt(n);
        }
        if (produced == out.size() && out.size() < unzipsize)
            out.resize(size_t(std::min<uint64_t>(unzipsize, uint64_t(out.size()) * 2 + 1)));
        _zstream.next_out = out.data() + produced;
        _zstream.avail_out = uInt(out.size() - produced);
        const uInt availIn = _zstream.avail_in, availOut = _zstream.avail_out;
        int result = inflate(&_zstream, remaining == 0 ? Z_FINISH : Z_NO_FLUSH);
        produced = out.size() - _zstream.avail_out;
        if (result == Z_STREAM_END) break;
        const bool progressed = _zstream.avail_in != availIn || _zstream.avail_out != availOut;
        const bool canGrow = _zstream.avail_out == 0 && out.size() < unzipsize;
        const bool moreInput = _zstream.avail_in == 0 && remaining > 0;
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

bool PtexReader::readLargeMetaValue(FilePos pos, uint32_t zipsize, uint32_t datasize, std::vector<uint8_t>& out)
{
    return readZip(pos, zipsize, datasize, out);
}

PTEX_NAMESPACE_END
