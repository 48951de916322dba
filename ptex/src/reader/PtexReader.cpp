// The reader's life and its lookups: construction and the tables of loaded data,
// a face's data at a resolution (stored, or reduced on demand), the public
// reading interface, and taking the loaded data out for a prune.

#include "PtexReader.h"

#include "MetaData.h"
#include "PtexReaderTables.h"
#include "Reduction.h"
#include "util/ProcessSerial.h"

#include <algorithm>

PTEX_NAMESPACE_BEGIN

using namespace Format;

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

void PtexReader::setUpTables()
{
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
}

int64_t PtexReader::tableBytes() const
{
    return int64_t(_faceinfo.size()) * (sizeof(FaceInfo) + sizeof(uint32_t) + sizeof(FaceSlots) + 1) +
           int64_t(_constdata.size()) + int64_t(_levelinfo.size()) * (sizeof(LevelInfo) + sizeof(FilePos) + sizeof(void*)) +
           int64_t(_faceEdits.size()) * sizeof(FaceEdit) + (_errorFace ? ConstantFace::memSize(_pixelsize) : 0);
}

// ---------------------------------------------------------------------------------------------
// A face's data at a resolution

PtexReader::Level* PtexReader::level(int index)
{
    Level* l = _levels[index].load(std::memory_order_acquire);
    if (l) return l;
    l = loadLevel(index);
    _mem.settle();
    return l;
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
    // What remains: the object, face info, constant data, level info and edits.
    int64_t kept = int64_t(sizeof(PtexReader)) + tableBytes();
    kept += _constantFaces.load(std::memory_order_relaxed) * ConstantFace::memSize(_pixelsize);
    _mem.add(std::min<int64_t>(0, kept - before));
    return data;
}

PTEX_NAMESPACE_END
