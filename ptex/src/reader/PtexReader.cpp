#include "PtexReader.h"

#include "MetaData.h"
#include "PlanarDecode.h"
#include "PtexUtils.h"
#include "Reduction.h"
#include "WholeBlockInflate.h"
#include "DefaultInputHandler.h"
#include "util/ProcessSerial.h"

#include <algorithm>
#include <thread>

PTEX_NAMESPACE_BEGIN

using namespace Format;

namespace {

const char* const kReadFailed = "PtexReader error: read failed (EOF)";
const char* const kUnzipFailed = "PtexReader error: unzip failed, file corrupt";
const char* const kFaceBlockCorrupt = "PtexReader error: face data block corrupt";

// Largest face we hold in memory, in bytes (sizes and strides are int in the API).
const int64_t kMaxFaceBytes = INT32_MAX;
// Deflate never expands more than about 1032:1; more output than this from a block
// cannot be genuine.
const uint64_t kMaxInflateRatio = 1032;
const int kMaxTileDepth = 4;

}  // namespace

struct PtexReader::Level {
    Level(int count, bool unreadable)
        : failed(unreadable), fdh(count), offsets(count), faces(new std::atomic<FaceDataBase*>[count]),
          packed(new std::atomic<const uint8_t*>[count])
    {
        for (int i = 0; i < count; i++) {
            faces[i].store(0, std::memory_order_relaxed);
            packed[i].store(0, std::memory_order_relaxed);
        }
    }
    ~Level()
    {
        for (size_t i = 0; i < fdh.size(); i++) delete faces[i].load(std::memory_order_relaxed);
    }
    // Its table of face blocks could not be read: every face it holds reads as zeros.
    const bool failed;
    std::vector<FaceDataHeader> fdh;
    std::vector<FilePos> offsets;
    std::unique_ptr<std::atomic<FaceDataBase*>[]> faces;
    // The texels of each loaded face stored as one packed image, else null: a
    // table the filters read without touching the face objects themselves.
    std::unique_ptr<std::atomic<const uint8_t*>[]> packed;
};

// Per face: its constant-pixel object and its on-demand reductions, one slot per
// resolution (ulog2, vlog2) up to the face's own.
struct PtexReader::FaceSlots {
    struct Reductions {
        explicit Reductions(Res full)
            : ucount(full.ulog2 + 1), vcount(full.vlog2 + 1), slots(new std::atomic<FaceDataBase*>[size()])
        {
            for (int i = 0; i < size(); i++) slots[i].store(0, std::memory_order_relaxed);
        }
        ~Reductions()
        {
            for (int i = 0; i < size(); i++) delete slots[i].load(std::memory_order_relaxed);
        }
        int size() const { return ucount * vcount; }
        const int ucount;
        const int vcount;
        std::unique_ptr<std::atomic<FaceDataBase*>[]> slots;
    };

    // What the slots hold is freed by the reader, which counts it: most readers
    // never make any, and then their faces are not visited at all.
    FaceSlots() : constant(0), reductions(0) {}
    std::atomic<ConstantFace*> constant;
    std::atomic<Reductions*> reductions;
};

PtexReader::PtexReader(const ReaderSetup& setup)
    : _setup(setup), _mem(setup.memory), _serial(nextProcessSerial())
{
    _faceArena.setPool(setup.blocks);
    memset(&_header, 0, sizeof(_header));
    memset(&_extheader, 0, sizeof(_extheader));
    memset(_headerBytes, 0, sizeof(_headerBytes));
    memset(_extheaderBytes, 0, sizeof(_extheaderBytes));
    memset(&_positions, 0, sizeof(_positions));
    memset(&_zstream, 0, sizeof(_zstream));
    _mem.add(sizeof(PtexReader));
}

PtexReader::~PtexReader()
{
    closeHandle();
    if (_zstreamReady) inflateEnd(&_zstream);
    prune();
    if (_constantFaces.load(std::memory_order_relaxed) > 0)
        for (size_t f = 0; f < _faceinfo.size(); f++) delete _faceSlots[f].constant.load(std::memory_order_relaxed);
    _faceSlots.reset();
    _errorFace.reset();
    _mem.add(-_mem.bytes());
}

void PtexReader::resetToEmpty()
{
    memset(&_header, 0, sizeof(_header));
    memset(&_extheader, 0, sizeof(_extheader));
    _pixelsize = 0;
    _hasEdits = false;
    _faceinfo.clear();
    _rfaceids.clear();
    _constdata.clear();
    _levelinfo.clear();
    _levelpos.clear();
    _faceEdits.clear();
    _metaEdits.clear();
}

// ---------------------------------------------------------------------------------------------
// Opening

bool PtexReader::open(const char* path, Ptex::String& error)
{
    _path = path ? path : "";
    if (isBigEndianCpu()) {
        error = "Ptex library doesn't currently support big-endian cpu's";
        return false;
    }
    AutoMutex lock(_ioMutex);
    if (_setup.events) _setup.events->fileOpening();
    _fp = _setup.io->open(_path.c_str());
    if (!_fp) {
        const char* why = _setup.io->lastError();
        error = "Can't open ptex file: " + _path + "\n" + (why ? why : "");
        return false;
    }
    if (_setup.events) _setup.events->fileOpened();
    _filepos = 0;
    if (inflateInit(&_zstream) != Z_OK) {
        error = "PtexReader error: zlib initialisation failed";
        closeHandle();
        return false;
    }
    _zstreamReady = true;

    _opening = true;
    _openErrors.clear();
    bool ok = readHeaders() && validateHeader(error);
    if (ok) {
        // Each step reports its own read errors; all are collected into one text.
        readFaceInfo();
        readConstData();
        readLevelInfo();
        readEdits();
        if (!_openErrors.empty()) {
            error = _openErrors;
            ok = false;
        }
    }
    _opening = false;
    if (ok) {
        std::string problem;
        if (_levelinfo.empty() || _levelinfo[0].nfaces != _faceinfo.size())
            problem = "level 0 does not hold every face";
        for (size_t i = 1; problem.empty() && i < _levelinfo.size(); i++)
            if (_levelinfo[i].nfaces > _faceinfo.size()) problem = "a reduction level holds more faces than the file";
        int64_t fullResolutionBytes = 0;
        for (size_t f = 0; problem.empty() && f < _faceinfo.size(); f++) {
            Res r = _faceinfo[f].res;
            const bool sizesInRange = r.ulog2 >= 0 && r.vlog2 >= 0 && r.ulog2 <= 30 && r.vlog2 <= 30;
            const int64_t faceBytes = sizesInRange ? (int64_t(1) << (r.ulog2 + r.vlog2)) * _pixelsize : 0;
            if (!sizesInRange || faceBytes > kMaxFaceBytes)
                problem = "face " + std::to_string(f) + " has an invalid resolution";
            else if (!_faceinfo[f].isConstant())
                fullResolutionBytes += faceBytes;
        }
        _faceArena.planFor(fullResolutionBytes);
        if (!problem.empty()) {
            error = "PtexReader error: " + problem + " PtexFile: " + _path + "\n";
            ok = false;
        }
    }
    if (!ok) {
        closeHandle();
        resetToEmpty();
        return false;
    }

    const int nfaces = int(_faceinfo.size());
    _levels.reset(new std::atomic<Level*>[_levelinfo.size()]);
    _levelPacked.reset(new std::atomic<const std::atomic<const uint8_t*>*>[_levelinfo.size()]);
    for (size_t i = 0; i < _levelinfo.size(); i++) {
        _levels[i].store(0, std::memory_order_relaxed);
        _levelPacked[i].store(0, std::memory_order_relaxed);
    }
    _faceSlots.reset(new FaceSlots[nfaces]);
    _faceDamage.reset(new std::atomic<bool>[nfaces]);
    for (int f = 0; f < nfaces; f++) _faceDamage[f].store(false, std::memory_order_relaxed);
    _errorFace.reset(new ConstantFace(0, _pixelsize));
    markNonSquareTriangles();
    _mem.add(int64_t(_faceinfo.size()) * (sizeof(FaceInfo) + sizeof(uint32_t) + sizeof(FaceSlots) + 1) +
             int64_t(_constdata.size()) + int64_t(_levelinfo.size()) * (sizeof(LevelInfo) + sizeof(FilePos) + sizeof(void*)) +
             int64_t(_faceEdits.size()) * sizeof(FaceEdit) + ConstantFace::memSize(_pixelsize));
    _info = currentInfo();
    _state.store(kReady, std::memory_order_release);
    return true;
}

void PtexReader::markNonSquareTriangles()
{
    // Triangle data is reduced as a square of its u size: read as stored, such a
    // face would take every reduction past its texels. Its constant value goes too,
    // so that every resolution of it agrees.
    if (_header.meshtype != mt_triangle) return;
    int count = 0, first = -1;
    for (size_t f = 0; f < _faceinfo.size(); f++) {
        if (_faceinfo[f].res.ulog2 == _faceinfo[f].res.vlog2) continue;
        _faceDamage[f].store(true, std::memory_order_relaxed);
        memset(_constdata.data() + f * size_t(_pixelsize), 0, size_t(_pixelsize));
        if (count++ == 0) first = int(f);
    }
    if (count)
        reportDamage("PtexReader error: " + std::to_string(count) + (count == 1 ? " triangle face is" : " triangle faces are") +
                     " not square and read as zeros, the first face " + std::to_string(first));
}

bool PtexReader::readHeaders()
{
    // A short header is reported after the fact (not into the open error); the checks
    // then run on what was read, the rest being zero.
    size_t got = _setup.io->read(_headerBytes, HeaderSize, _fp);
    if (_setup.events) _setup.events->blockRead();
    if (got != size_t(HeaderSize)) {
        if (got < size_t(HeaderSize)) memset(_headerBytes + got, 0, HeaderSize - got);
        _filepos = -1;
        _opening = false;
        reportReadError(kReadFailed);
        _opening = true;
    } else {
        _filepos = HeaderSize;
    }
    memcpy(&_header, _headerBytes, HeaderSize);
    return true;
}

bool PtexReader::validateHeader(Ptex::String& error)
{
    if (_header.magic != Magic) {
        error = "Not a ptex file: " + _path;
        return false;
    }
    if (_header.version != MajorVersion) {
        error = "Unsupported ptex file version (" + std::to_string(_header.version) + "): " + _path;
        return false;
    }
    if (_header.meshtype != mt_triangle && _header.meshtype != mt_quad) {
        error = "Invalid mesh type (" + std::to_string(_header.meshtype) + "): " + _path;
        return false;
    }
    if (_header.datatype > dt_float) {
        error = "Invalid data type (" + std::to_string(_header.datatype) + "): " + _path;
        return false;
    }
    if (_header.nfaces > uint32_t(INT32_MAX)) {
        error = "Invalid number of faces (" + std::to_string(_header.nfaces) + "): " + _path;
        return false;
    }
    _pixelsize = _header.pixelSize();

    _extheaderRead = std::min<size_t>(ExtHeaderSize, _header.extheadersize);
    readAt(HeaderSize, _extheaderBytes, _extheaderRead);
    _extheader = extHeaderFromBytes(_extheaderBytes, _extheaderRead);
    _positions = computeSectionPositions(_header, _extheader);
    return true;
}

bool PtexReader::readFaceInfo()
{
    const uint32_t nfaces = _header.nfaces;
    const uint64_t size = uint64_t(nfaces) * FaceInfoSize;
    if (!zipSizesPlausible(_header.faceinfosize, size)) return false;
    // Inflated straight into the table where the block allows (its size is then
    // bounded), else through a buffer that grows only as the data is there.
    WholeRead whole = WholeRead::skipped;
    if (wholeReadable(_header.faceinfosize, size)) {
        _faceinfo.resize(nfaces);
        whole = readZipWhole(FilePos(_positions.faceinfo), _header.faceinfosize,
                             reinterpret_cast<uint8_t*>(_faceinfo.data()), size);
        if (whole != WholeRead::done) _faceinfo.clear();
        if (whole == WholeRead::failed) return false;
    }
    if (whole == WholeRead::skipped) {
        std::vector<uint8_t> buf;
        if (!readZip(FilePos(_positions.faceinfo), _header.faceinfosize, size, buf)) return false;
        _faceinfo.resize(nfaces);
        if (nfaces) memcpy(_faceinfo.data(), buf.data(), size_t(size));
    }
    // Reduction order comes from the face info as stored, before any edit.
    _rfaceids.resize(nfaces);
    std::vector<uint32_t> faceids(nfaces);
    PtexUtils::genRfaceids(_faceinfo.data(), int(nfaces), _rfaceids.data(), faceids.data());
    return true;
}

bool PtexReader::readConstData()
{
    const uint64_t size = uint64_t(_header.nfaces) * _pixelsize;
    if (!readZip(FilePos(_positions.constdata), _header.constdatasize, size, _constdata)) {
        _constdata.assign(size_t(std::min<uint64_t>(size, _faceinfo.size() * uint64_t(_pixelsize))), 0);
        return false;
    }
    premultiplyIfNeeded(_constdata.data(), int(_header.nfaces), true);
    return true;
}

bool PtexReader::readLevelInfo()
{
    const int nlevels = _header.nlevels;
    _levelinfo.assign(nlevels, LevelInfo());  // zeroed: a short read leaves no garbage
    if (!readAt(FilePos(_positions.levelinfo), _levelinfo.data(), size_t(nlevels) * LevelInfoSize)) return false;
    _levelpos.resize(nlevels);
    uint64_t pos = _positions.leveldata;
    for (int i = 0; i < nlevels; i++) {
        _levelpos[i] = FilePos(std::min<uint64_t>(pos, INT64_MAX));
        pos = addClamped(pos, _levelinfo[i].leveldatasize);
    }
    return true;
}

bool PtexReader::readEdits()
{
    uint64_t pos = _positions.editdata;
    // Files that record where their edits are say how many bytes they take; older
    // ones are scanned to their end.
    const bool recorded = _extheader.editdatapos > 0;
    const uint64_t end = recorded ? addClamped(pos, _extheader.editdatasize) : UINT64_MAX;
    bool complete = true;
    while (addClamped(pos, EditRecordHeaderSize) <= end) {
        uint8_t record[EditRecordHeaderSize];
        if (pos >= uint64_t(INT64_MAX)) {
            complete = false;
            break;
        }
        // A record header that cannot be read ends the edits.
        if (!ensureHandle()) return false;
        _setup.io->seek(_fp, FilePos(pos));
        _filepos = -1;
        if (_setup.io->read(record, EditRecordHeaderSize, _fp) != size_t(EditRecordHeaderSize)) {
            complete = false;
            break;
        }
        uint8_t type = record[0];
        uint32_t editsize;
        memcpy(&editsize, record + 1, 4);
        if (editsize == 0) {
            complete = false;
            break;
        }
        _hasEdits = true;
        const FilePos payload = FilePos(pos + EditRecordHeaderSize);
        if (type == et_editfacedata) {
            if (!readFaceEdit(payload, editsize)) return false;
        } else if (type == et_editmetadata) {
            EditMetaDataHeader meta;
            if (!readAt(payload, &meta, sizeof(meta))) return false;
            _metaEdits.push_back(std::make_pair(payload + FilePos(sizeof(meta)), meta));
        }
        pos = addClamped(pos, uint64_t(EditRecordHeaderSize) + editsize);
    }
    // Edit data the file records but that ends early, or does not end where the
    // file says, was damaged (a wrong position, a cut file): what was read stays
    // applied, the rest is lost, and that is reported rather than passed over.
    if (recorded && _extheader.editdatasize > 0 && (!complete || pos != end))
        reportDamage("PtexReader error: edit data damaged at byte " + std::to_string(pos) +
                     ", the edits from there on are ignored");
    return true;
}

bool PtexReader::readFaceEdit(FilePos pos, uint32_t editsize)
{
    EditFaceDataHeader edit;
    if (!readAt(pos, &edit, sizeof(edit))) return false;
    if (edit.faceid >= _faceinfo.size() || _constdata.size() < _faceinfo.size() * size_t(_pixelsize)) return true;
    const uint64_t blockEnd = uint64_t(EditFaceDataHeaderSize) + _pixelsize + edit.fdh.blocksize();
    if (!edit.faceinfo.isConstant() && blockEnd > editsize) {
        reportReadError(kFaceBlockCorrupt);
        return false;
    }
    FaceInfo& f = _faceinfo[edit.faceid];
    f = edit.faceinfo;
    f.flags |= FaceInfo::flag_hasedits;
    // By address, not element: a texture without channels has no constant data.
    uint8_t* constant = _constdata.data() + size_t(edit.faceid) * _pixelsize;
    if (!readAt(pos + EditFaceDataHeaderSize, constant, _pixelsize)) return false;
    premultiplyIfNeeded(constant, 1, true);
    if (!f.isConstant())
        _faceEdits.push_back({edit.faceid, edit.fdh, pos + EditFaceDataHeaderSize + _pixelsize});
    return true;
}

// ---------------------------------------------------------------------------------------------
// File access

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

bool PtexReader::reopen(std::string& error)
{
    if (_setup.events) _setup.events->fileOpening();
    _fp = _setup.io->open(_path.c_str());
    if (!_fp) {
        const char* why = _setup.io->lastError();
        error = "Can't reopen PtexFile: " + _path + "\n" + (why && *why ? std::string(why) + "\n" : std::string());
        return false;
    }
    if (_setup.events) _setup.events->fileOpened();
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

// ---------------------------------------------------------------------------------------------
// Face data

void PtexReader::premultiplyIfNeeded(void* data, int npixels, bool level0)
{
    if (level0 && _setup.premultiply && _header.hasAlpha() && npixels > 0)
        PtexUtils::multalpha(data, npixels, DataType(_header.datatype), _header.nchannels, _header.alphachan);
}

PtexReader::Level* PtexReader::level(int index)
{
    Level* l = _levels[index].load(std::memory_order_acquire);
    if (l) return l;
    l = loadLevel(index);
    _mem.settle();
    return l;
}

PtexReader::Level* PtexReader::loadLevel(int index)
{
    AutoMutex lock(_ioMutex);
    if (Level* l = _levels[index].load(std::memory_order_acquire)) return l;
    const LevelInfo& info = _levelinfo[index];
    std::vector<uint8_t> buf;
    bool readable = readZip(_levelpos[index], info.levelheadersize, uint64_t(info.nfaces) * FaceDataHeaderSize, buf);
    // Without its file the reader has failed as a whole; try nothing more.
    if (!readable && !ok()) return 0;
    std::unique_ptr<Level> l(new Level(int(info.nfaces), !readable));
    if (readable && info.nfaces) memcpy(l->fdh.data(), buf.data(), buf.size());
    uint64_t pos = uint64_t(_levelpos[index]) + info.levelheadersize;
    const uint64_t end = addClamped(uint64_t(_levelpos[index]), info.leveldatasize);
    for (uint32_t i = 0; readable && i < info.nfaces; i++) {
        l->offsets[i] = FilePos(std::min<uint64_t>(pos, INT64_MAX));
        pos += l->fdh[i].blocksize();
    }
    if (readable && pos > end) {
        // The blocks claim more than the level holds: none can be trusted.
        reportReadError(kFaceBlockCorrupt);
        l.reset(new Level(int(info.nfaces), true));
    }
    if (index == 0 && !l->failed) {
        for (const FaceEdit& e : _faceEdits) {
            l->fdh[e.faceid] = e.fdh;
            l->offsets[e.faceid] = e.pos;
        }
    }
    _mem.add(int64_t(sizeof(Level)) + int64_t(info.nfaces) * (sizeof(FaceDataHeader) + sizeof(FilePos) + 2 * sizeof(void*)));
    Level* result = l.release();
    _levels[index].store(result, std::memory_order_release);
    _levelPacked[index].store(result->packed.get(), std::memory_order_release);
    if (index == 0) _fullResPacked.store(result->packed.get(), std::memory_order_release);
    return result;
}

FaceDataBase* PtexReader::levelFace(int levelIndex, int faceIndex, Res res, int faceid)
{
    Level* l = level(levelIndex);
    if (!l) return errorFace();
    FaceDataBase* face = l->faces[faceIndex].load(std::memory_order_acquire);
    if (face) return face;
    if (l->failed) return errorFace();
    face = loadLevelFace(*l, levelIndex == 0, faceIndex, res, faceid);
    _mem.settle();
    return face;
}

FaceDataBase* PtexReader::loadLevelFace(Level& l, bool level0, int faceIndex, Res res, int faceid)
{
    PendingFace pending;
    {
        AutoMutex lock(_ioMutex);
        FaceDataBase* face = l.faces[faceIndex].load(std::memory_order_acquire);
        if (face) return face;
        if (!faceDamaged(faceid)) {
            _readingFace = faceid;
            face = readFaceBlock(l.offsets[faceIndex], l.fdh[faceIndex], res, level0, 0, faceid, &pending);
            _readingFace = -1;
            if (!face && !pending.face && !ok()) return errorFace();
        }
        if (!pending.face) return publishLevelFace(l, faceIndex, faceid, face);
    }
    // Inflating and converting the block read takes most of a face's loading, and
    // needs no lock: threads loading faces of one texture do it side by side.
    const char* error = 0;
    if (finishPending(pending, error)) return publishLevelFace(l, faceIndex, faceid, pending.face);
    {
        AutoSpin lock(_discardLock);
        _discarded.push_back(pending.face);
    }
    AutoMutex lock(_ioMutex);
    if (FaceDataBase* face = l.faces[faceIndex].load(std::memory_order_acquire)) return face;
    _readingFace = faceid;
    reportReadError(error);
    _readingFace = -1;
    return publishLevelFace(l, faceIndex, faceid, 0);
}

bool PtexReader::finishPending(PendingFace& pending, const char*& error)
{
    if (pending.handle) {
        const size_t got = defaultHandlerReadAt(pending.handle, pending.zipped, pending.zipsize, pending.pos);
        _readsInFlight.fetch_sub(1, std::memory_order_seq_cst);
        if (got != pending.zipsize) {
            error = kReadFailed;
            return false;
        }
    }
    PackedFace& face = *pending.face;
    const Res res = face.res();
    const size_t size = size_t(res.size()) * size_t(_pixelsize);
    uint8_t* planar = WholeBlock::scratch(1, size);
    // The same thread's scratch and decompressor were there when the block was read.
    error = kUnzipFailed;
    if (!planar || !WholeBlock::inflateExactly(pending.zipped, pending.zipsize, planar, size, _zstream)) return false;
    fillFromPlanes(face, planar, pending.diff, pending.level0);
    return true;
}

void PtexReader::fillFromPlanes(PackedFace& face, const void* planar, bool diff, bool level0)
{
    const int ntexels = face.res().size();
    planesToTexels(planar, ntexels, DataType(_header.datatype), _header.nchannels, diff, face.data());
    premultiplyIfNeeded(face.data(), ntexels, level0);
}

PtexReader::WholeRead PtexReader::startPending(FilePos pos, FaceDataHeader fdh, Res res, bool level0, int size,
                                               PendingFace& pending)
{
    if (!wholeReadable(fdh.blocksize(), uint64_t(size)) || !WholeBlock::threadDecompressorReady() ||
        !WholeBlock::scratch(1, size_t(size)))
        return WholeRead::skipped;
    uint8_t* in = WholeBlock::scratch(0, size_t(fdh.blocksize()));
    if (!in) return WholeRead::skipped;
    if (_setup.io == &defaultInputHandler() && pos >= 0) {
        // Read after the mutex is let go, at its position in the file.
        if (!ensureHandle()) return WholeRead::failed;
        if (_setup.events) {
            _setup.events->blockRead();
            _setup.events->fileAccessed();
        }
        _readsInFlight.fetch_add(1, std::memory_order_seq_cst);
        pending.handle = _fp;
        pending.pos = pos;
    } else if (!readAt(pos, in, size_t(fdh.blocksize()))) {
        return WholeRead::failed;
    }
    pending.face = PackedFace::create(res, _pixelsize, _mem, &_faceArena);
    pending.zipped = in;
    pending.zipsize = size_t(fdh.blocksize());
    pending.diff = fdh.encoding() == enc_diffzipped;
    pending.level0 = level0;
    return WholeRead::done;
}

FaceDataBase* PtexReader::publishLevelFace(Level& l, int faceIndex, int faceid, FaceDataBase* face)
{
    // A damaged face keeps a zero face in its slot: it is read, and reported, once.
    if (!face) {
        _faceDamage[size_t(faceid)].store(true, std::memory_order_relaxed);
        face = newZeroFace();
    }
    FaceDataBase* expected = 0;
    if (!l.faces[faceIndex].compare_exchange_strong(expected, face, std::memory_order_acq_rel)) {
        AutoSpin lock(_discardLock);
        _discarded.push_back(face);
        return expected;
    }
    // Constant and tiled faces aside, a face is a PackedFace.
    if (!face->isConstant() && !face->isTiled())
        l.packed[faceIndex].store(static_cast<PackedFace*>(face)->data(), std::memory_order_release);
    return face;
}

FaceDataBase* PtexReader::newZeroFace()
{
    _mem.add(ConstantFace::memSize(_pixelsize));
    return new ConstantFace(0, _pixelsize);
}

bool PtexReader::storedReduction(int faceid, int redu, int redv, int& levelIndex, int& faceIndex) const
{
    const FaceInfo& fi = _faceinfo[size_t(faceid)];
    if (redu != redv || redu < 0 || fi.hasEdits() || redu >= int(_levelinfo.size()) ||
        _rfaceids[size_t(faceid)] >= _levelinfo[size_t(redu)].nfaces)
        return false;
    levelIndex = redu;
    faceIndex = int(_rfaceids[size_t(faceid)]);
    return true;
}

FaceDataBase* PtexReader::readFaceBlock(FilePos pos, FaceDataHeader fdh, Res res, bool level0, int depth, int faceid,
                                        PendingFace* pending)
{
    switch (fdh.encoding()) {
    case enc_constant: {
        std::unique_ptr<ConstantFace> face(new ConstantFace(0, _pixelsize));
        if (!readAt(pos, face->getData(), _pixelsize)) return 0;
        premultiplyIfNeeded(face->getData(), 1, level0);
        _mem.add(ConstantFace::memSize(_pixelsize));
        return face.release();
    }
    case enc_tiled: {
        uint8_t prefix[TiledPrefixSize];
        if (!readAt(pos, prefix, sizeof(prefix))) return 0;
        Res tileres = Res(int8_t(prefix[0]), int8_t(prefix[1]));
        uint32_t tileheadersize;
        memcpy(&tileheadersize, prefix + 2, 4);
        const bool nested = depth > 0;
        if (tileres.ulog2 < 0 || tileres.vlog2 < 0 || !(res >= tileres) || depth > kMaxTileDepth ||
            (nested && tileres == res)) {
            reportReadError(kFaceBlockCorrupt);
            return 0;
        }
        const int ntiles = res.ntiles(tileres);
        std::vector<uint8_t> buf;
        if (!readZip(pos + TiledPrefixSize, tileheadersize, uint64_t(ntiles) * FaceDataHeaderSize, buf)) return 0;
        std::unique_ptr<FileTiledFace> face(new FileTiledFace(*this, res, tileres, _pixelsize, level0, depth, faceid));
        face->fdh.resize(ntiles);
        face->offsets.resize(ntiles);
        memcpy(face->fdh.data(), buf.data(), buf.size());
        uint64_t tilepos = uint64_t(pos) + TiledPrefixSize + tileheadersize;
        const uint64_t end = uint64_t(pos) + fdh.blocksize();
        for (int i = 0; i < ntiles; i++) {
            face->offsets[i] = FilePos(tilepos);
            tilepos += face->fdh[i].blocksize();
        }
        if (tilepos > end) {
            reportReadError(kFaceBlockCorrupt);
            return 0;
        }
        _mem.add(TiledFaceBase::memSize(res, tileres) + int64_t(sizeof(FileTiledFace)) +
                 int64_t(ntiles) * (sizeof(FaceDataHeader) + sizeof(FilePos)));
        return face.release();
    }
    default: {
        const int size = res.size() * _pixelsize;
        // Inflated into the thread's scratch where the block allows, else into a vector of its own.
        std::vector<uint8_t> planarVector;
        const uint8_t* planar = nullptr;
        if (!zipSizesPlausible(fdh.blocksize(), uint64_t(size))) return 0;
        // Started (to finish after the mutex) or failed: nothing to return here.
        if (pending && startPending(pos, fdh, res, level0, size, *pending) != WholeRead::skipped) return 0;
        if (wholeReadable(fdh.blocksize(), uint64_t(size))) {
            if (uint8_t* buffer = WholeBlock::scratch(1, size_t(size))) {
                const WholeRead whole = readZipWhole(pos, fdh.blocksize(), buffer, uint64_t(size));
                if (whole == WholeRead::failed) return 0;
                if (whole == WholeRead::done) planar = buffer;
            }
        }
        if (!planar) {
            if (!readZip(pos, fdh.blocksize(), uint64_t(size), planarVector)) return 0;
            planar = planarVector.data();
        }
        PackedFace* face = PackedFace::create(res, _pixelsize, _mem, &_faceArena);
        fillFromPlanes(*face, planar, fdh.encoding() == enc_diffzipped, level0);
        return face;
    }
    }
}

FaceDataBase* PtexReader::loadTile(FileTiledFace& face, int index)
{
    FaceDataBase* tile = readTile(face, index);
    _mem.settle();
    return tile;
}

FaceDataBase* PtexReader::readTile(FileTiledFace& face, int index)
{
    AutoMutex lock(_ioMutex);
    if (FaceDataBase* tile = face.loaded(index)) return tile;
    if (!ok()) return errorFace();
    _readingFace = face.faceid();
    FaceDataBase* tile = readFaceBlock(face.offsets[index], face.fdh[index], face.tileRes(), face.level0(),
                                       face.depth() + 1, face.faceid());
    _readingFace = -1;
    if (!tile) {
        if (!ok()) return errorFace();
        // The face's other tiles read on; this one reads as zeros from now on.
        tile = newZeroFace();
    }
    return face.publish(index, tile);
}

FaceDataBase* PtexReader::constantFace(int faceid)
{
    FaceSlots& slots = _faceSlots[faceid];
    ConstantFace* face = slots.constant.load(std::memory_order_acquire);
    if (face) return face;
    face = new ConstantFace(_constdata.data() + size_t(faceid) * _pixelsize, _pixelsize);
    ConstantFace* expected = 0;
    if (slots.constant.compare_exchange_strong(expected, face, std::memory_order_acq_rel)) {
        _constantFaces.fetch_add(1, std::memory_order_relaxed);
        _mem.add(ConstantFace::memSize(_pixelsize));
        return face;
    }
    delete face;
    return expected;
}

FaceDataBase* PtexReader::resolutionError(int faceid, Res res, const char* message)
{
    // A damaged face reads as zeros at any resolution: nothing to tell.
    if (faceDamaged(faceid)) return errorFace();
    AutoMutex lock(_resErrorMutex);
    if (_reportedResErrors.insert(std::make_pair(faceid, res.val())).second) {
        fputs(message, stderr);
        fputc('\n', stderr);
    }
    return errorFace();
}

// The face's data at `res`, following the rules for stored and on-demand levels.
FaceDataBase* PtexReader::resolve(int faceid, Res res)
{
    const FaceInfo& fi = _faceinfo[faceid];
    const int redu = fi.res.ulog2 - res.ulog2, redv = fi.res.vlog2 - res.vlog2;
    if (redu == 0 && redv == 0) return levelFace(0, faceid, res, faceid);
    if (res.ulog2 < 0 || res.vlog2 < 0)
        return resolutionError(faceid, res, "PtexReader::getData - reductions below 1 pixel not supported");
    if (redu < 0 || redv < 0)
        return resolutionError(faceid, res, "PtexReader::getData - enlargements not supported");
    if (_header.meshtype == mt_triangle && redu != redv)
        return resolutionError(faceid, res,
                               "PtexReader::getData - anisotropic reductions not supported for triangle mesh");
    int levelIndex, faceIndex;
    if (storedLevel(faceid, redu, redv, levelIndex, faceIndex)) return levelFace(levelIndex, faceIndex, res, faceid);
    return reduced(faceid, res);
}

FaceDataBase* PtexReader::reduced(int faceid, Res res)
{
    const Res full = _faceinfo[faceid].res;
    FaceSlots& slots = _faceSlots[faceid];
    FaceSlots::Reductions* set = slots.reductions.load(std::memory_order_acquire);
    if (!set) {
        std::unique_ptr<FaceSlots::Reductions> fresh(new FaceSlots::Reductions(full));
        FaceSlots::Reductions* expected = 0;
        if (slots.reductions.compare_exchange_strong(expected, fresh.get(), std::memory_order_acq_rel)) {
            _reductionSets.fetch_add(1, std::memory_order_relaxed);
            _mem.add(int64_t(sizeof(FaceSlots::Reductions)) + int64_t(fresh->size()) * sizeof(void*));
            set = fresh.release();
        } else {
            set = expected;
        }
    }
    std::atomic<FaceDataBase*>& slot = set->slots[res.ulog2 * set->vcount + res.vlog2];
    if (FaceDataBase* existing = slot.load(std::memory_order_acquire)) return existing;

    // One halving from the next larger resolution, itself resolved by the same rules.
    ReduceDir dir;
    Res from = res;
    const int redu = full.ulog2 - res.ulog2, redv = full.vlog2 - res.vlog2;
    if (_header.meshtype == mt_triangle) {
        dir = ReduceDir::tri;
        from.ulog2++;
        from.vlog2++;
    } else if (redu == redv ? (res.ulog2 & 1) != 0 : redu > redv) {
        dir = ReduceDir::u;
        from.ulog2++;
    } else {
        dir = ReduceDir::v;
        from.vlog2++;
    }
    FaceDataBase* src = resolve(faceid, from);
    if (src == errorFace()) return src;
    FaceDataBase* result = reduceFaceData(src, res, dir, format(), _mem);
    FaceDataBase* expected = 0;
    if (!slot.compare_exchange_strong(expected, result, std::memory_order_acq_rel)) {
        // Another thread published the same reduction first.
        _mem.add(-reducedMemSize(result, format()));
        delete result;
        result = expected;
    }
    _mem.settle();
    return result;
}

// ---------------------------------------------------------------------------------------------
// Public reading interface

PtexTexture::Info PtexReader::getInfo()
{
    // Fixed once the file is open; filters ask for it on every lookup.
    if (ok()) return _info;
    return currentInfo();
}

PtexTexture::Info PtexReader::currentInfo()
{
    Info info;
    info.meshType = meshType();
    info.dataType = dataType();
    info.uBorderMode = uBorderMode();
    info.vBorderMode = vBorderMode();
    info.edgeFilterMode = edgeFilterMode();
    info.alphaChannel = alphaChannel();
    info.numChannels = numChannels();
    info.numFaces = numFaces();
    return info;
}

PtexMetaData* PtexReader::getMetaData()
{
    PtexMetaDataImpl* meta = _metadata.load(std::memory_order_acquire);
    if (meta) return meta;
    meta = loadMetaData();
    _mem.settle();
    return meta;
}

PtexMetaDataImpl* PtexReader::loadMetaData()
{
    AutoMutex lock(_ioMutex);
    PtexMetaDataImpl* meta = _metadata.load(std::memory_order_acquire);
    if (meta) return meta;
    meta = new PtexMetaDataImpl(*this);
    if (!_faceinfo.empty() || _header.metadatazipsize || _extheader.lmdheaderzipsize) {
        std::vector<uint8_t> buf;
        if (_header.metadatazipsize &&
            readZip(FilePos(_positions.metadata), _header.metadatazipsize, _header.metadatamemsize, buf) &&
            !meta->addEntries(buf.data(), buf.size()))
            reportReadError("PtexReader error: meta data corrupt");
        if (_extheader.lmdheaderzipsize &&
            readZip(FilePos(_positions.lmdheader), _extheader.lmdheaderzipsize, _extheader.lmdheadermemsize, buf) &&
            !meta->addLargeHeaders(buf.data(), buf.size(), FilePos(_positions.lmddata)))
            reportReadError("PtexReader error: meta data corrupt");
        for (const auto& edit : _metaEdits) {
            if (readZip(edit.first, edit.second.metadatazipsize, edit.second.metadatamemsize, buf) &&
                !meta->addEntries(buf.data(), buf.size()))
                reportReadError("PtexReader error: meta data corrupt");
        }
    }
    _mem.add(meta->memSize());
    _metadata.store(meta, std::memory_order_release);
    return meta;
}

const FaceInfo& PtexReader::getFaceInfo(int faceid)
{
    static const FaceInfo invalid;
    return (faceid >= 0 && faceid < int(_faceinfo.size())) ? _faceinfo[faceid] : invalid;
}

PtexFaceData* PtexReader::getData(int faceid)
{
    if (faceid < 0 || faceid >= int(_faceinfo.size())) return getData(faceid, Res(0, 0));
    return getData(faceid, _faceinfo[faceid].res);
}

PtexFaceData* PtexReader::getData(int faceid, Res res)
{
    if (!ok() || faceid < 0 || faceid >= int(_faceinfo.size())) {
        // Also when nothing was ever opened: a zero pixel of at least one float.
        // Never destroyed, so that it stays valid for callers at process exit.
        static ConstantFace& nothing = *new ConstantFace(0, 0);
        return _errorFace ? _errorFace.get() : &nothing;
    }
    if (_faceinfo[faceid].isConstant() || res == 0) return constantFace(faceid);
    FaceDataBase* data = resolve(faceid, res);
    return ok() ? data : errorFace();
}

void PtexReader::getData(int faceid, void* buffer, int stride)
{
    getData(faceid, buffer, stride, getFaceInfo(faceid).res);
}

void PtexReader::getData(int faceid, void* buffer, int stride, Res res)
{
    if (res.ulog2 < 0 || res.vlog2 < 0 || res.ulog2 > 30 || res.vlog2 > 30 || !buffer) return;
    const int ps = _pixelsize;
    const int ures = res.u(), vres = res.v();
    const int rowlen = ures * ps;
    if (stride == 0) stride = rowlen;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    auto fill = [&](const uint8_t* pixel) {
        for (int v = 0; v < vres; v++, out += stride)
            for (int u = 0; u < ures; u++) memcpy(out + u * ps, pixel, ps);
    };
    // A constant face, and any face at 1x1, is its constant pixel: copied from
    // the table, without the face object getData(faceid, res) would make for it.
    if (ok() && faceid >= 0 && faceid < int(_faceinfo.size()) && (_faceinfo[faceid].isConstant() || res == 0)) {
        fill(constantPixelAt(faceid));
        return;
    }
    PtexFaceData* data = getData(faceid, res);
    if (data->isConstant()) {
        fill(static_cast<const uint8_t*>(data->getData()));
    } else if (data->isTiled()) {
        static_cast<TiledFaceBase*>(data)->copyRegion(0, 0, ures, vres, out, stride);
    } else {
        const uint8_t* in = static_cast<const uint8_t*>(data->getData());
        for (int v = 0; v < vres; v++, out += stride, in += rowlen) memcpy(out, in, rowlen);
    }
    data->release();
}

void PtexReader::getPixel(int faceid, int u, int v, float* result, int firstchan, int nchannels)
{
    getPixel(faceid, u, v, result, firstchan, nchannels, getFaceInfo(faceid).res);
}

void PtexReader::getPixel(int faceid, int u, int v, float* result, int firstchan, int nchannels, Res res)
{
    if (nchannels <= 0) return;
    memset(result, 0, sizeof(float) * size_t(nchannels));
    nchannels = std::min(nchannels, int(_header.nchannels) - firstchan);
    if (nchannels <= 0 || firstchan < 0 || faceid < 0 || faceid >= int(_faceinfo.size())) return;
    PtexFaceData* data = getData(faceid, res);
    const Res dres = data->res();
    if (!data->isConstant() && (unsigned(u) >= unsigned(dres.u()) || unsigned(v) >= unsigned(dres.v()))) {
        data->release();
        return;
    }
    uint8_t* pixel = static_cast<uint8_t*>(alloca(_pixelsize));
    data->getPixel(u, v, pixel);
    const DataType dt = DataType(_header.datatype);
    ConvertToFloat(result, pixel + firstchan * DataSize(dt), dt, nchannels);
    data->release();
}

// ---------------------------------------------------------------------------------------------

struct DetachedData {
    std::vector<PtexReader::Level*> levels;
    std::vector<PtexReader::FaceSlots::Reductions*> reductions;
    std::vector<FaceDataBase*> discarded;
    PtexMetaDataImpl* metadata = 0;
    std::vector<void*> blocks;
    BlockPool* pool = 0;
};

void DetachedDataDeleter::operator()(DetachedData* data) const
{
    for (PtexReader::Level* l : data->levels) delete l;
    for (PtexReader::FaceSlots::Reductions* r : data->reductions) delete r;
    for (FaceDataBase* f : data->discarded) delete f;
    delete data->metadata;
    FaceArena::releaseBlocks(data->blocks, data->pool);  // after the levels, whose faces live in them
    delete data;
}

void PtexReader::prune()
{
    detachLoaded();
}

DetachedDataPtr PtexReader::detachLoaded()
{
    DetachedDataPtr data(new DetachedData);
    int64_t before = _mem.bytes();
    _fullResPacked.store(0, std::memory_order_relaxed);
    for (size_t i = 0; _levelPacked && i < _levelinfo.size(); i++) _levelPacked[i].store(0, std::memory_order_relaxed);
    for (size_t i = 0; _levels && i < _levelinfo.size(); i++)
        if (Level* l = _levels[i].exchange(0)) data->levels.push_back(l);
    if (_faceSlots && _reductionSets.exchange(0, std::memory_order_relaxed) > 0)
        for (size_t f = 0; f < _faceinfo.size(); f++)
            if (FaceSlots::Reductions* r = _faceSlots[f].reductions.exchange(0)) data->reductions.push_back(r);
    {
        AutoSpin lock(_discardLock);
        data->discarded.swap(_discarded);
    }
    data->blocks = _faceArena.takeBlocks();
    data->pool = _setup.blocks;
    data->metadata = _metadata.exchange(0);
    {
        AutoMutex lock(_resErrorMutex);
        _reportedResErrors.clear();
    }
    // What remains: the object, face info, constant data, level info and edits.
    int64_t kept = int64_t(sizeof(PtexReader)) +
                   int64_t(_faceinfo.size()) * (sizeof(FaceInfo) + sizeof(uint32_t) + sizeof(FaceSlots) + 1) +
                   int64_t(_constdata.size()) + int64_t(_levelinfo.size()) * (sizeof(LevelInfo) + sizeof(FilePos) + sizeof(void*)) +
                   int64_t(_faceEdits.size()) * sizeof(FaceEdit) + (_errorFace ? ConstantFace::memSize(_pixelsize) : 0);
    kept += _constantFaces.load(std::memory_order_relaxed) * ConstantFace::memSize(_pixelsize);
    _mem.add(std::min<int64_t>(0, kept - before));
    return data;
}

PTEX_NAMESPACE_END
