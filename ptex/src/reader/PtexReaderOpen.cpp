// Opening a file: the header, the sections read at open, and the checks that
// decide whether the reader can serve the file.

#include "PtexReader.h"

#include "PtexUtils.h"

#include <algorithm>

PTEX_NAMESPACE_BEGIN

using namespace Format;

namespace {

// Largest face we hold in memory, in bytes (sizes and strides are int in the API).
const int64_t kMaxFaceBytes = INT32_MAX;

}  // namespace

bool PtexReader::open(const char* path, Ptex::String& error)
{
    _path = path ? path : "";
    if (isBigEndianCpu()) {
        error = "Ptex library doesn't currently support big-endian cpu's";
        return false;
    }
    AutoMutex lock(_ioMutex);
    if (!openFile(error)) return false;
    if (!readSections(error) || !checkSections(error)) {
        closeHandle();
        resetToEmpty();
        return false;
    }
    setUpTables();
    markNonSquareTriangles();
    _mem.add(tableBytes());
    _info = currentInfo();
    _state.store(kReady, std::memory_order_release);
    return true;
}

bool PtexReader::openFile(Ptex::String& error)
{
    const char* why = 0;
    if (!openHandle(why)) {
        error = "Can't open ptex file: " + _path + "\n" + (why ? why : "");
        return false;
    }
    _filepos = 0;
    if (inflateInit(&_zstream) != Z_OK) {
        error = "PtexReader error: zlib initialisation failed";
        closeHandle();
        return false;
    }
    _zstreamReady = true;
    return true;
}

bool PtexReader::readSections(Ptex::String& error)
{
    _opening = true;
    _openErrors.clear();
    bool ok = readHeader() && checkHeader(error);
    if (ok) {
        // Each step reports its own read errors; all are collected into one text.
        readExtHeader();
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
    return ok;
}

bool PtexReader::checkSections(Ptex::String& error)
{
    std::string problem = levelProblem();
    int64_t fullResolutionBytes = 0;
    if (problem.empty()) problem = faceResolutionProblem(fullResolutionBytes);
    _faceArena.planFor(fullResolutionBytes);
    if (problem.empty()) return true;
    error = "PtexReader error: " + problem + " PtexFile: " + _path + "\n";
    return false;
}

std::string PtexReader::levelProblem() const
{
    if (_levelinfo.empty() || _levelinfo[0].nfaces != _faceinfo.size()) return "level 0 does not hold every face";
    for (size_t i = 1; i < _levelinfo.size(); i++)
        if (_levelinfo[i].nfaces > _faceinfo.size()) return "a reduction level holds more faces than the file";
    return std::string();
}

std::string PtexReader::faceResolutionProblem(int64_t& fullResolutionBytes) const
{
    for (size_t f = 0; f < _faceinfo.size(); f++) {
        Res r = _faceinfo[f].res;
        const bool sizesInRange = r.ulog2 >= 0 && r.vlog2 >= 0 && r.ulog2 <= 30 && r.vlog2 <= 30;
        const int64_t faceBytes = sizesInRange ? (int64_t(1) << (r.ulog2 + r.vlog2)) * _pixelsize : 0;
        if (!sizesInRange || faceBytes > kMaxFaceBytes) return "face " + std::to_string(f) + " has an invalid resolution";
        if (!_faceinfo[f].isConstant()) fullResolutionBytes += faceBytes;
    }
    return std::string();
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

bool PtexReader::readHeader()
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

bool PtexReader::checkHeader(Ptex::String& error)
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
    return true;
}

void PtexReader::readExtHeader()
{
    _extheaderRead = std::min<size_t>(ExtHeaderSize, _header.extheadersize);
    readAt(HeaderSize, _extheaderBytes, _extheaderRead);
    _extheader = extHeaderFromBytes(_extheaderBytes, _extheaderRead);
    _positions = computeSectionPositions(_header, _extheader);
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

PTEX_NAMESPACE_END
