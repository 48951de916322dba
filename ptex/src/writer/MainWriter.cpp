#include "writer/MainWriter.h"

#include "PtexUtils.h"
#include "writer/FaceBlockEncoder.h"
#include "writer/NeighborhoodConstant.h"
#include "writer/OutputFiles.h"

#include <stdio.h>
#include <string.h>

#include <new>

PTEX_NAMESPACE_BEGIN

using Format::FaceDataHeader;

MainWriter* MainWriter::create(const char* path, MeshType mt, DataType dt, int nchannels,
                               int alphachan, int nfaces, bool genmipmaps, PtexTexture* source,
                               String& error)
{
    MainWriter* writer = nullptr;
    try {
        writer = new MainWriter(path, mt, dt, nchannels, alphachan, nfaces, genmipmaps, source);
    } catch (const std::bad_alloc&) {
        if (source) source->release();
        error = std::string("PtexWriter error: out of memory\nPtex file: ") + path;
        return nullptr;
    }
    if (!writer->_ok) {
        error = writer->errorWithPath();
        writer->_closed = true;
        delete writer;
        return nullptr;
    }
    return writer;
}

MainWriter::MainWriter(const char* path, MeshType mt, DataType dt, int nchannels, int alphachan,
                       int nfaces, bool genmipmaps, PtexTexture* source)
    : WriterBase(path, nfaces), _genmipmaps(genmipmaps), _source(source)
{
    _pixelSize = DataSize(dt) * nchannels;
    _header.magic = Format::Magic;
    _header.version = Format::MajorVersion;
    _header.minorversion = Format::MinorVersion;
    _header.meshtype = uint32_t(mt);
    _header.datatype = uint32_t(dt);
    _header.alphachan = alphachan;
    _header.nchannels = uint16_t(nchannels);
    _header.nfaces = uint32_t(nfaces);
    _header.extheadersize = Format::ExtHeaderSize;

    std::string error;
    if (!_temp.create(error)) {
        setError(error);
        return;
    }
    if (!_deflater.ready()) {
        setError(CompressionError);
        return;
    }

    _faceinfo.resize(size_t(nfaces));
    _constdata.resize(size_t(nfaces) * size_t(_pixelSize));
    _written.resize(size_t(nfaces));
    _reductionBlocks.resize(size_t(nfaces));
    _levels.resize(1);
    _levels[0].blocks.resize(size_t(nfaces));

    if (_source) {
        // Edit mode starts from the existing file's modes and meta data; they
        // are not new data by themselves.
        _extheader.ubordermode = uint16_t(_source->uBorderMode());
        _extheader.vbordermode = uint16_t(_source->vBorderMode());
        _extheader.edgefiltermode = uint16_t(_source->edgeFilterMode());
        writeMeta(_source->getMetaData());
        _hasNewData = _source->hasEdits();
    }
}

MainWriter::~MainWriter()
{
    if (_source) _source->release();
}

void MainWriter::addMeta(const char* key, MetaDataType type, const void* value, int size)
{
    if (!_ok) return;
    std::string error = _meta.add(key, type, value, size);
    if (error.empty() || size == 0) _hasNewData = true;
    if (!error.empty()) setError(error);
}

// A face's blocks, encoded one after another into one buffer before they go
// to the scratch file together: the full-resolution block, then one block
// per reduction level.
struct MainWriter::EncodedFace {
    std::vector<uint8_t> bytes;
    std::vector<FaceDataHeader> headers;  // [0]: full resolution, [i]: reduction level i
};

// A compressor of the writer's own for the length of one face: each thread
// writing a face needs one, and making one for every face would cost more
// than compressing a small face.
class MainWriter::DeflaterLease {
public:
    explicit DeflaterLease(MainWriter& writer) : _writer(writer)
    {
        {
            AutoMutex lock(_writer._faceMutex);
            if (!_writer._spareDeflaters.empty()) {
                _deflater = std::move(_writer._spareDeflaters.back());
                _writer._spareDeflaters.pop_back();
            }
        }
        if (!_deflater) _deflater.reset(new Deflater);
    }
    ~DeflaterLease()
    {
        AutoMutex lock(_writer._faceMutex);
        try {
            _writer._spareDeflaters.push_back(std::move(_deflater));
        } catch (const std::bad_alloc&) {
            // Not kept for the next face; it is freed here.
        }
    }
    Deflater* operator->() { return _deflater.get(); }
    Deflater& operator*() { return *_deflater; }

private:
    MainWriter& _writer;
    std::unique_ptr<Deflater> _deflater;
};

void MainWriter::setFaceError(const std::string& message)
{
    AutoMutex lock(_faceMutex);
    setError(message);
}

bool MainWriter::failed()
{
    AutoMutex lock(_faceMutex);
    return !_ok;
}

Res MainWriter::storedRes(int faceid) const
{
    return _faceinfo[size_t(faceid)].res;
}

void MainWriter::storeFaceInfo(int faceid, const FaceInfo& stored)
{
    _faceinfo[size_t(faceid)] = stored;
    _written[size_t(faceid)] = 1;
}

bool MainWriter::storeFace(int faceid, const FaceInfo& stored, const void* data, int stride)
{
    storeFaceInfo(faceid, stored);
    DeflaterLease deflater(*this);
    if (!deflater->ready()) {
        setFaceError(CompressionError);
        return false;
    }
    Res res = stored.res;
    EncodedFace encoded;
    encoded.headers.resize(1);
    if (!encodeFaceBlock(data, stride, res, blockFormat(), *deflater, encoded.bytes, encoded.headers[0])) {
        setFaceError(CompressionError);
        return false;
    }

    // Reductions and the average are built from premultiplied texels.
    const void* texels = data;
    int texelStride = stride;
    std::vector<uint8_t> premultiplied;
    if (hasAlpha()) {
        copyPremultiplied(data, stride, res, premultiplied);
        texels = premultiplied.data();
        texelStride = res.u() * _pixelSize;
    }

    // The average comes from the smallest reduction a level holds.
    std::vector<uint8_t> smallest;
    if (_genmipmaps && res.ulog2 > Format::MinReductionLog2 && res.vlog2 > Format::MinReductionLog2) {
        if (!encodeReductions(texels, texelStride, res, *deflater, encoded, smallest, res)) return false;
        texels = smallest.data();
        texelStride = res.u() * _pixelSize;
    }
    averagePixel(texels, texelStride, res, constPixel(faceid));
    return storeEncoded(faceid, encoded);
}

bool MainWriter::storeConstantFace(int faceid, const FaceInfo& stored, const void* data)
{
    storeFaceInfo(faceid, stored);
    memcpy(constPixel(faceid), data, size_t(_pixelSize));
    AutoMutex lock(_faceMutex);
    _hasNewData = true;
    return true;
}

// Halves the face while both sides stay above the smallest reduction, and
// encodes each half as the block of the next level; `smallest` keeps the last.
bool MainWriter::encodeReductions(const void* data, int stride, Res res, Deflater& deflater,
                                  EncodedFace& encoded, std::vector<uint8_t>& smallest, Res& smallestRes)
{
    PtexUtils::ReduceFn* reduce =
        _header.meshtype == mt_triangle ? PtexUtils::reduceTri : PtexUtils::reduce;
    BlockFormat format = blockFormat();
    std::vector<uint8_t> reduced;
    while (res.ulog2 > Format::MinReductionLog2 && res.vlog2 > Format::MinReductionLog2) {
        Res half(int8_t(res.ulog2 - 1), int8_t(res.vlog2 - 1));
        int rowlen = half.u() * _pixelSize;
        reduced.resize(size_t(rowlen) * half.v());
        reduce(data, stride, res.u(), res.v(), reduced.data(), rowlen, dataType(), _header.nchannels);
        encoded.headers.emplace_back();
        if (!encodeFaceBlock(reduced.data(), rowlen, half, format, deflater, encoded.bytes,
                             encoded.headers.back())) {
            setFaceError(CompressionError);
            return false;
        }
        smallest.swap(reduced);
        data = smallest.data();
        stride = rowlen;
        res = half;
    }
    smallestRes = res;
    return true;
}

bool MainWriter::storeEncoded(int faceid, const EncodedFace& encoded)
{
    std::vector<FaceBlock> reductions(encoded.headers.size() - 1);
    AutoMutex lock(_faceMutex);
    if (!_ok) return false;
    FilePos pos = _temp.append(encoded.bytes.data(), encoded.bytes.size());
    if (pos < 0) {
        setError(WriteError);
        return false;
    }
    for (size_t i = 0; i < encoded.headers.size(); i++) {
        FaceBlock& block = i == 0 ? _levels[0].blocks[size_t(faceid)] : reductions[i - 1];
        block.pos = pos;
        block.fdh = encoded.headers[i];
        pos += encoded.headers[i].blocksize();
    }
    _reductionBlocks[size_t(faceid)].swap(reductions);
    _hasNewData = true;
    return true;
}

bool MainWriter::close(String& error)
{
    if (!_closed) {
        _closed = true;
        try {
            if (_ok && _hasNewData) finish();
        } catch (const std::bad_alloc&) {
            setError("PtexWriter error: out of memory");
        }
        _closeResult = _ok;
    }
    if (!_closeResult) {
        error = _errorHasPathSuffix ? errorWithPath() : _error;
        return false;
    }
    return true;
}

bool MainWriter::finish()
{
    copySourceFaces();
    // The old file is read to the end: close it, as Windows cannot put the new
    // file in the place of one that is open.
    if (_source) {
        _source->release();
        _source = nullptr;
    }
    if (!_ok) return false;
    // Faces never written are black constants with default face info.
    for (int f = 0; f < _nfaces; f++) {
        if (_written[size_t(f)]) continue;
        _faceinfo[size_t(f)] = FaceInfo();
        _faceinfo[size_t(f)].flags = FaceInfo::flag_constant;
    }
    if (_genmipmaps && !buildReductions()) return false;

    NeighborhoodContext context{MeshType(_header.meshtype), BorderMode(_extheader.ubordermode),
                                BorderMode(_extheader.vbordermode), _pixelSize};
    setNeighborhoodConstantFlags(_faceinfo, _constdata.data(), context);

    return writeFile();
}

void MainWriter::copySourceFaces()
{
    if (!_source) return;
    std::vector<uint8_t> buffer;
    for (int f = 0; f < _nfaces && _ok; f++) {
        if (_written[size_t(f)]) continue;
        const FaceInfo& info = _source->getFaceInfo(f);
        if (info.isConstant()) {
            PtexFaceData* data = _source->getData(f);
            writeConstantFaceChecked(f, info, data->getData());
            data->release();
        } else {
            buffer.resize(size_t(info.res.size()) * size_t(_pixelSize));
            _source->getData(f, buffer.data(), 0);
            writeFaceChecked(f, info, buffer.data(), 0);
        }
    }
}

bool MainWriter::buildReductions()
{
    std::vector<uint32_t> rfaceids(static_cast<size_t>(_nfaces));
    _faceids.resize(size_t(_nfaces));
    PtexUtils::genRfaceids(_faceinfo.data(), _nfaces, rfaceids.data(), _faceids.data());

    // Faces are sorted by their smaller side, so level i holds a prefix of the
    // reduction order: the faces whose smaller side stays >= 4 texels, the
    // ones that were written with a block at that level.
    auto minLog2 = [this](uint32_t f) {
        const FaceInfo& info = _faceinfo[f];
        return info.isConstant() ? 0 : PtexUtils::min(int(info.res.ulog2), int(info.res.vlog2));
    };
    int nlevels = _nfaces > 0 ? PtexUtils::max(1, minLog2(_faceids[0]) - Format::MinReductionLog2 + 1) : 1;
    _levels.resize(size_t(nlevels));

    for (int level = 1; level < nlevels; level++) {
        int nfaces = 0;
        while (nfaces < _nfaces && minLog2(_faceids[size_t(nfaces)]) - level >= Format::MinReductionLog2)
            nfaces++;
        std::vector<FaceBlock>& blocks = _levels[size_t(level)].blocks;
        blocks.resize(size_t(nfaces));
        for (int r = 0; r < nfaces; r++) {
            const std::vector<FaceBlock>& own = _reductionBlocks[_faceids[size_t(r)]];
            if (size_t(level) > own.size()) {
                setError("PtexWriter error: a face's reductions are missing");
                return false;
            }
            blocks[size_t(r)] = own[size_t(level) - 1];
        }
    }
    return true;
}

bool MainWriter::put(FILE* fp, const void* data, size_t size)
{
    if (size && fwrite(data, size, 1, fp) != 1) {
        setError(WriteError);
        return false;
    }
    return true;
}

bool MainWriter::putZipped(FILE* fp, const void* data, size_t size, uint32_t& zipSize)
{
    std::vector<uint8_t> zip;
    return zipBlock(_deflater, data, size, zip, zipSize) && put(fp, zip.data(), zip.size());
}

bool MainWriter::writeBlocks(FILE* fp, const Level& level, uint64_t& levelSize,
                             uint32_t& headerSize)
{
    std::vector<FaceDataHeader> fdhs;
    fdhs.reserve(level.blocks.size());
    for (const FaceBlock& b : level.blocks) fdhs.push_back(b.fdh);
    if (!putZipped(fp, fdhs.data(), fdhs.size() * sizeof(FaceDataHeader), headerSize)) return false;
    levelSize = headerSize;
    for (const FaceBlock& b : level.blocks) {
        uint32_t size = b.fdh.blocksize();
        if (!size) continue;
        bool readFailed = false;
        if (!_temp.copyTo(fp, b.pos, size, readFailed)) {
            setError(readFailed ? "PtexWriter error: temp file read failed" : WriteError);
            return false;
        }
        levelSize += size;
    }
    return true;
}

bool MainWriter::writeMetaSections(FILE* fp)
{
    if (_meta.empty()) return true;
    MetaSections sections;
    if (!_meta.serialise(_deflater, sections)) {
        setError(CompressionError);
        return false;
    }
    _header.metadatazipsize = uint32_t(sections.smallZip.size());
    _header.metadatamemsize = sections.smallMemSize;
    _extheader.lmdheaderzipsize = uint32_t(sections.largeHeaderZip.size());
    _extheader.lmdheadermemsize = sections.largeHeaderMemSize;
    _extheader.lmddatasize = sections.largeValues.size();
    // The barrier lets older readers, which stop after the small block, skip the rest.
    const uint8_t barrier[Format::BarrierSize] = {};
    return put(fp, sections.smallZip.data(), sections.smallZip.size()) &&
           put(fp, barrier, sizeof(barrier)) &&
           put(fp, sections.largeHeaderZip.data(), sections.largeHeaderZip.size()) &&
           put(fp, sections.largeValues.data(), sections.largeValues.size());
}

bool MainWriter::writeFile()
{
    // The new file is written beside the old one and takes its place only once it
    // is complete and on the disk: until then the old file stays as it was.
    std::string newpath, why;
    StreamBuffer buffer;
    FILE* fp = createFileBeside(_path, newpath, why);
    if (!fp) {
        setError("Can't write to ptex file: " + newpath + "\n" + why);
        return false;
    }
    bufferStream(fp, buffer);

    bool ok;
    try {
        ok = writeContents(fp);
    } catch (...) {
        // Out of memory part way: the new file goes as on any other failure.
        fclose(fp);
        removeFile(newpath);
        throw;
    }
    ok = closeOnDisk(fp, ok);
    if (ok && !replaceFile(newpath, _path, why)) {
        setError("Can't write to ptex file: " + _path + "\n" + why);
        _errorHasPathSuffix = false;
        ok = false;
    }
    if (!ok) removeFile(newpath);
    return ok;
}

bool MainWriter::writeContents(FILE* fp)
{
    // Room for the headers, written last when every size in them is known.
    const uint8_t zeros[Format::HeaderSize + Format::ExtHeaderSize] = {};
    if (!put(fp, zeros, sizeof(zeros)) ||
        !putZipped(fp, _faceinfo.data(), _faceinfo.size() * sizeof(FaceInfo), _header.faceinfosize) ||
        !putZipped(fp, _constdata.data(), _constdata.size(), _header.constdatasize))
        return false;

    FilePos levelInfoPos = FilePos(sizeof(zeros)) + _header.faceinfosize + _header.constdatasize;
    std::vector<Format::LevelInfo> levelInfo;
    return writeLevels(fp, levelInfo) && writeMetaSections(fp) &&
           writeHeaders(fp, levelInfoPos, levelInfo);
}

bool MainWriter::writeLevels(FILE* fp, std::vector<Format::LevelInfo>& levelInfo)
{
    // The level infos are written again with their sizes once the levels are out.
    int nlevels = int(_levels.size());
    levelInfo.resize(size_t(nlevels));
    if (!put(fp, levelInfo.data(), levelInfo.size() * sizeof(Format::LevelInfo))) return false;

    _header.nlevels = uint16_t(nlevels);
    _header.levelinfosize = uint32_t(Format::LevelInfoSize * nlevels);
    _header.leveldatasize = 0;
    for (int i = 0; i < nlevels; i++) {
        Format::LevelInfo& info = levelInfo[size_t(i)];
        info.nfaces = uint32_t(_levels[size_t(i)].blocks.size());
        if (!writeBlocks(fp, _levels[size_t(i)], info.leveldatasize, info.levelheadersize))
            return false;
        _header.leveldatasize += info.leveldatasize;
    }
    return true;
}

bool MainWriter::writeHeaders(FILE* fp, FilePos levelInfoPos,
                              const std::vector<Format::LevelInfo>& levelInfo)
{
    FilePos end = tellFile(fp);
    _extheader.editdatasize = 0;
    _extheader.editdatapos = uint64_t(end);
    if (seekFile(fp, levelInfoPos, SEEK_SET) != 0 ||
        !put(fp, levelInfo.data(), levelInfo.size() * sizeof(Format::LevelInfo)) ||
        seekFile(fp, 0, SEEK_SET) != 0 || !put(fp, &_header, sizeof(_header)) ||
        !put(fp, &_extheader, sizeof(_extheader))) {
        setError(WriteError);
        return false;
    }
    return true;
}

bool MainWriter::closeOnDisk(FILE* fp, bool ok)
{
    if (ok && !flushToDisk(fp)) {
        setError(WriteError);
        ok = false;
    }
    if (fclose(fp) != 0 && ok) {
        setError(WriteError);
        ok = false;
    }
    return ok;
}

PTEX_NAMESPACE_END
