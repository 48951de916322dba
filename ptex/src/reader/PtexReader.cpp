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
    : setup_(setup), mem_(setup.memory), serial_(nextProcessSerial()) {
  faceArena_.setPool(setup.blocks);
  memset(&header_, 0, sizeof(header_));
  memset(&extheader_, 0, sizeof(extheader_));
  memset(headerBytes_, 0, sizeof(headerBytes_));
  memset(extheaderBytes_, 0, sizeof(extheaderBytes_));
  memset(&positions_, 0, sizeof(positions_));
  // Null zalloc and zfree ask zlib for its default allocators.
  memset(&zstream_, 0, sizeof(zstream_));
  mem_.add(sizeof(PtexReader));
}

PtexReader::~PtexReader() {
  closeHandle();
  if (zstreamReady_) inflateEnd(&zstream_);
  // Has to run while faceSlots_ still exists, since it collects the reductions from there. It
  // leaves the constant faces, which are deleted next; the counter spares the walk over all faces
  // when none was made.
  prune();
  if (constantFaces_.load(std::memory_order_relaxed) > 0)
    for (size_t f = 0; f < faceinfo_.size(); f++)
      delete faceSlots_[f].constant.load(std::memory_order_relaxed);
  faceSlots_.reset();
  errorFace_.reset();
  // Takes off whatever this reader still has counted, so its tally ends at zero.
  mem_.add(-mem_.bytes());
}

// Needs faceinfo_, levelinfo_ and pixelsize_ to be final, as they size the tables. The relaxed
// stores publish nothing by themselves, so this must be finished before other threads use the
// reader.
void PtexReader::setUpTables() {
  const int nfaces = int(faceinfo_.size());
  levels_.reset(new std::atomic<Level*>[levelinfo_.size()]);
  levelPacked_.reset(new std::atomic<const std::atomic<const uint8_t*>*>[levelinfo_.size()]);
  for (size_t i = 0; i < levelinfo_.size(); i++) {
    // Before C++20, new leaves the atomics in such an array uninitialized, hence the explicit
    // store to each.
    levels_[i].store(0, std::memory_order_relaxed);
    levelPacked_[i].store(0, std::memory_order_relaxed);
  }
  faceSlots_.reset(new FaceSlots[nfaces]);
  faceDamage_.reset(new std::atomic<bool>[nfaces]);
  for (int f = 0; f < nfaces; f++) faceDamage_[f].store(false, std::memory_order_relaxed);
  faceTouched_.reset(new std::atomic<uint8_t>[nfaces]);
  for (int f = 0; f < nfaces; f++) faceTouched_[f].store(0, std::memory_order_relaxed);
  // This one object stands for a failed read wherever the tables exist, so reduced() can recognize
  // a failure by comparing pointers.
  errorFace_.reset(new ConstantFace(0, pixelsize_));
}

int64_t PtexReader::tableBytes() const {
  // The 2 covers the one-byte entries of faceDamage_ and faceTouched_. detachLoaded() uses this
  // sum as part of what outlives a prune, so a count added here must be for data that a prune
  // keeps.
  return int64_t(faceinfo_.size()) * (sizeof(FaceInfo) + sizeof(uint32_t) + sizeof(FaceSlots) + 2) +
         int64_t(constdata_.size()) +
         int64_t(levelinfo_.size()) * (sizeof(LevelInfo) + sizeof(FilePos) + sizeof(void*)) +
         int64_t(faceEdits_.size()) * sizeof(FaceEdit) +
         (errorFace_ ? ConstantFace::memSize(pixelsize_) : 0);
}

// ---------------------------------------------------------------------------------------------
// A face's data at a resolution

PtexReader::Level* PtexReader::level(int index) {
  // Once a level is published, this load is all a lookup costs; acquire makes the contents of the
  // level visible along with the pointer.
  Level* l = levels_[index].load(std::memory_order_acquire);
  if (l) return l;
  l = loadLevel(index);
  mem_.settle();
  return l;
}

// faceIndex is the position within the level, while faceid is the face of the texture. They are
// the same in level 0 but can differ in the reduced levels.
FaceDataBase* PtexReader::levelFace(int levelIndex, int faceIndex, Res res, int faceid) {
  Level* l = level(levelIndex);
  if (!l) return errorFace();
  touch(faceid);
  FaceDataBase* face = l->faces[faceIndex].load(std::memory_order_acquire);
  // A slot can hold the loading mark instead of a face. It must never be handed out, so that case
  // goes on to loadLevelFace().
  if (face && face != loadingMark()) return face;
  // Tested after the slot, so faces that a failed level did load are still served.
  if (l->failed) return errorFace();
  face = loadLevelFace(*l, levelIndex == 0, faceIndex, res, faceid);
  mem_.settle();
  return face;
}

bool PtexReader::storedReduction(int faceid, int redu, int redv, int& levelIndex,
                                 int& faceIndex) const {
  const FaceInfo& fi = faceinfo_[size_t(faceid)];
  // A stored reduction has the same number of halvings in u and v, and that number is its level: a
  // 64x64 face wanted at 16x16 has 2 and 2, so level 2. A level may hold fewer faces than the
  // texture; a face whose rfaceids_ entry is 5 is absent from a level of 4 faces. On false the two
  // outputs are left unset.
  if (redu != redv || redu < 0 || fi.hasEdits() || redu >= int(levelinfo_.size()) ||
      rfaceids_[size_t(faceid)] >= levelinfo_[size_t(redu)].nfaces)
    return false;
  levelIndex = redu;
  faceIndex = int(rfaceids_[size_t(faceid)]);
  return true;
}

FaceDataBase* PtexReader::constantFace(int faceid) {
  FaceSlots& slots = faceSlots_[faceid];
  ConstantFace* face = slots.constant.load(std::memory_order_acquire);
  if (face) return face;
  // Made without a lock, so two threads may both build one; the exchange below decides which is
  // kept.
  face = new ConstantFace(constdata_.data() + size_t(faceid) * pixelsize_, pixelsize_);
  ConstantFace* expected = 0;
  // On failure the exchange writes the winner's pointer into expected, which is what the loser
  // returns after deleting its own. Only the winner counts the memory.
  if (slots.constant.compare_exchange_strong(expected, face, std::memory_order_acq_rel)) {
    constantFaces_.fetch_add(1, std::memory_order_relaxed);
    mem_.add(ConstantFace::memSize(pixelsize_));
    return face;
  }
  delete face;
  return expected;
}

FaceDataBase* PtexReader::resolutionError(int faceid, Res res, const char* message) {
  // A damaged face reads as zeros at any resolution: nothing to tell.
  if (faceDamaged(faceid)) return errorFace();
  AutoMutex lock(resErrorMutex_);
  // insert() reports true only for a new pair, so a face and resolution are reported once until
  // detachLoaded() clears the set.
  if (reportedResErrors_.insert(std::make_pair(faceid, res.val())).second) {
    fputs(message, stderr);
    fputc('\n', stderr);
  }
  return errorFace();
}

// The face's data at `res`, following the rules for stored and on-demand levels.
FaceDataBase* PtexReader::resolve(int faceid, Res res) {
  const FaceInfo& fi = faceinfo_[faceid];
  // Halvings needed in each direction; negative means an enlargement. A 64x32 face wanted at 16x16
  // has 6 - 4 = 2 in u and 5 - 4 = 1 in v.
  const int redu = fi.res.ulog2 - res.ulog2, redv = fi.res.vlog2 - res.vlog2;
  if (redu == 0 && redv == 0) return levelFace(0, faceid, res, faceid);
  // This test and the next also protect reduced(), which uses the two logs to index a table made
  // for the full resolution.
  if (res.ulog2 < 0 || res.vlog2 < 0)
    return resolutionError(faceid, res,
                           "PtexReader::getData - reductions below 1 pixel not supported");
  if (redu < 0 || redv < 0)
    return resolutionError(faceid, res, "PtexReader::getData - enlargements not supported");
  if (header_.meshtype == mt_triangle && redu != redv)
    return resolutionError(
        faceid, res,
        "PtexReader::getData - anisotropic reductions not supported for triangle mesh");
  int levelIndex, faceIndex;
  if (storedLevel(faceid, redu, redv, levelIndex, faceIndex))
    return levelFace(levelIndex, faceIndex, res, faceid);
  return reduced(faceid, res);
}

FaceDataBase* PtexReader::reduced(int faceid, Res res) {
  const Res full = faceinfo_[faceid].res;
  FaceSlots& slots = faceSlots_[faceid];
  FaceSlots::Reductions* set = slots.reductions.load(std::memory_order_acquire);
  if (!set) {
    // If another thread publishes its set first, the unique_ptr frees this one; release() gives up
    // ownership only after a successful exchange.
    std::unique_ptr<FaceSlots::Reductions> fresh(new FaceSlots::Reductions(full));
    FaceSlots::Reductions* expected = 0;
    if (slots.reductions.compare_exchange_strong(expected, fresh.get(),
                                                 std::memory_order_acq_rel)) {
      reductionSets_.fetch_add(1, std::memory_order_relaxed);
      mem_.add(int64_t(sizeof(FaceSlots::Reductions)) + int64_t(fresh->size()) * sizeof(void*));
      set = fresh.release();
    } else {
      set = expected;
    }
  }
  // One row per ulog2, one column per vlog2: with vcount 6, logs 4 and 3 give slot 4 * 6 + 3 = 27.
  std::atomic<FaceDataBase*>& slot = set->slots[res.ulog2 * set->vcount + res.vlog2];
  if (FaceDataBase* existing = slot.load(std::memory_order_acquire)) return existing;

  // One halving from the next larger resolution, itself resolved by the same rules.
  ReduceDir dir;
  Res from = res;
  // Undoes one halving in the direction that has more of them, and on a tie lets the parity of
  // ulog2 choose. For a 64x64 quad face at 16x16 with nothing stored, the sources are 16x32,
  // 32x32, 64x32 and then 64x64. The chosen direction has at least one halving left, because
  // resolve() deals with the full resolution itself, so the recursion with resolve() ends there.
  const int redu = full.ulog2 - res.ulog2, redv = full.vlog2 - res.vlog2;
  if (header_.meshtype == mt_triangle) {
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
  // The slot stays empty on a failure, so a later call tries the source again.
  if (src == errorFace()) return src;
  // No lock is held here, so two threads may compute the same reduction; the exchange keeps one.
  FaceDataBase* result = reduceFaceData(src, res, dir, format(), mem_);
  FaceDataBase* expected = 0;
  if (!slot.compare_exchange_strong(expected, result, std::memory_order_acq_rel)) {
    // Another thread published the same reduction first.
    mem_.add(-reducedMemSize(result, format()));
    // The size was taken off the tally first, since reducedMemSize() needs the face.
    delete result;
    result = expected;
  }
  mem_.settle();
  return result;
}

// ---------------------------------------------------------------------------------------------
// Public reading interface

PtexTexture::Info PtexReader::getInfo() {
  // Fixed once the file is open; filters ask for it on every lookup.
  if (ok()) return info_;
  return currentInfo();
}

PtexTexture::Info PtexReader::currentInfo() {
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

PtexMetaData* PtexReader::getMetaData() {
  // Loaded on the first call. The reader keeps ownership, and the pointer is good until
  // detachLoaded() takes the object out.
  PtexMetaDataImpl* meta = metadata_.load(std::memory_order_acquire);
  if (meta) return meta;
  meta = loadMetaData();
  mem_.settle();
  return meta;
}

const FaceInfo& PtexReader::getFaceInfo(int faceid) {
  // Static because a reference to it is returned; callers can read a default FaceInfo for a face
  // id out of range.
  static const FaceInfo invalid;
  return (faceid >= 0 && faceid < int(faceinfo_.size())) ? faceinfo_[faceid] : invalid;
}

PtexFaceData* PtexReader::getData(int faceid) {
  if (faceid < 0 || faceid >= int(faceinfo_.size())) return getData(faceid, Res(0, 0));
  return getData(faceid, faceinfo_[faceid].res);
}

PtexFaceData* PtexReader::getData(int faceid, Res res) {
  if (!ok() || faceid < 0 || faceid >= int(faceinfo_.size())) {
    // Also when nothing was ever opened: a zero pixel of at least one float.
    // Never destroyed, so that it stays valid for callers at process exit.
    static ConstantFace& nothing = *new ConstantFace(0, 0);
    return errorFace_ ? errorFace_.get() : &nothing;
  }
  // Comes before resolve(), so a constant face answers at any resolution, even one that resolve()
  // would refuse as an enlargement.
  if (faceinfo_[faceid].isConstant() || res == 0) return constantFace(faceid);
  FaceDataBase* data = resolve(faceid, res);
  // Loading inside resolve() can make the reader fail, so ok() is asked again before data is
  // handed out.
  return ok() ? data : errorFace();
}

void PtexReader::getData(int faceid, void* buffer, int stride) {
  getData(faceid, buffer, stride, getFaceInfo(faceid).res);
}

void PtexReader::getData(int faceid, void* buffer, int stride, Res res) {
  // Sizes are powers of two held in an int, and a log of 31 would overflow it.
  if (res.ulog2 < 0 || res.vlog2 < 0 || res.ulog2 > 30 || res.vlog2 > 30 || !buffer) return;
  const int ps = pixelsize_;
  const int ures = res.u(), vres = res.v();
  const int rowlen = ures * ps;
  // stride is in bytes, and 0 means rows without gaps: for 8x4 pixels of 3 bytes each, rowlen is
  // 24 and 96 bytes are written.
  if (stride == 0) stride = rowlen;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  auto fill = [&](const uint8_t* pixel) {
    for (int v = 0; v < vres; v++, out += stride)
      for (int u = 0; u < ures; u++) memcpy(out + u * ps, pixel, ps);
  };
  // A constant face, and any face at 1x1, is its constant pixel: copied from
  // the table, without the face object getData(faceid, res) would make for it.
  if (ok() && faceid >= 0 && faceid < int(faceinfo_.size()) &&
      (faceinfo_[faceid].isConstant() || res == 0)) {
    fill(constantPixelAt(faceid));
    return;
  }
  PtexFaceData* data = getData(faceid, res);
  // Has to be tested first: a constant face, the error face included, holds a single pixel
  // whatever resolution was asked for, so it is repeated over the whole buffer.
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

void PtexReader::getPixel(int faceid, int u, int v, float* result, int firstchan, int nchannels) {
  getPixel(faceid, u, v, result, firstchan, nchannels, getFaceInfo(faceid).res);
}

void PtexReader::getPixel(int faceid, int u, int v, float* result, int firstchan, int nchannels,
                          Res res) {
  if (nchannels <= 0) return;
  // Cleared before any early return, so channels that the texture lacks read as 0. With 3
  // channels, firstchan 2 and nchannels 4, the count becomes min(4, 1) = 1, and the last three
  // results stay 0.
  memset(result, 0, sizeof(float) * size_t(nchannels));
  nchannels = std::min(nchannels, int(header_.nchannels) - firstchan);
  if (nchannels <= 0 || firstchan < 0 || faceid < 0 || faceid >= int(faceinfo_.size())) return;
  PtexFaceData* data = getData(faceid, res);
  const Res dres = data->res();
  // A constant face has one pixel for every u and v, so it skips the range test. The casts turn a
  // negative coordinate into a huge one, and a single comparison rejects both ends.
  if (!data->isConstant() &&
      (unsigned(u) >= unsigned(dres.u()) || unsigned(v) >= unsigned(dres.v()))) {
    data->release();
    return;
  }
  uint8_t* pixel = static_cast<uint8_t*>(alloca(pixelsize_));
  data->getPixel(u, v, pixel);
  const DataType dt = DataType(header_.datatype);
  ConvertToFloat(result, pixel + firstchan * DataSize(dt), dt, nchannels);
  data->release();
}

// ---------------------------------------------------------------------------------------------

struct DetachedData {
  // Everything a prune takes out of a reader. The reader no longer refers to it, so it can be
  // freed at a later point than the prune itself.
  std::vector<PtexReader::Level*> levels;
  std::vector<PtexReader::FaceSlots::Reductions*> reductions;
  std::vector<FaceDataBase*> discarded;
  PtexMetaDataImpl* metadata = 0;
  std::vector<void*> blocks;
  BlockPool* pool = 0;
};

void DetachedDataDeleter::operator()(DetachedData* data) const {
  for (PtexReader::Level* l : data->levels) delete l;
  for (PtexReader::FaceSlots::Reductions* r : data->reductions) delete r;
  for (FaceDataBase* f : data->discarded) delete f;
  delete data->metadata;
  FaceArena::releaseBlocks(data->blocks, data->pool);  // after the levels, whose faces live in them
  delete data;
}

// The returned pointer is dropped at once, which frees the data before this returns.
void PtexReader::prune() { detachLoaded(); }

DetachedDataPtr PtexReader::detachLoaded() {
  DetachedDataPtr data(new DetachedData);
  // Read before anything is taken out, for the correction of the tally at the end.
  int64_t before = mem_.bytes();
  fullResPacked_.store(0, std::memory_order_relaxed);
  // The null tests here and below allow a call when setUpTables() never ran, as from the
  // destructor of a reader that was not opened.
  for (size_t i = 0; levelPacked_ && i < levelinfo_.size(); i++)
    levelPacked_[i].store(0, std::memory_order_relaxed);
  // Exchanging with 0 gives the level a single owner and makes the next level() call load it
  // again. Faces handed out earlier live in this data, so nobody may still be using them when it
  // is freed.
  for (size_t i = 0; levels_ && i < levelinfo_.size(); i++)
    if (Level* l = levels_[i].exchange(0)) data->levels.push_back(l);
  // The counter is reset along with the slots, and at 0 it saves the walk over all faces.
  if (faceSlots_ && reductionSets_.exchange(0, std::memory_order_relaxed) > 0)
    for (size_t f = 0; f < faceinfo_.size(); f++)
      if (FaceSlots::Reductions* r = faceSlots_[f].reductions.exchange(0))
        data->reductions.push_back(r);
  {
    AutoSpin lock(discardLock_);
    data->discarded.swap(discarded_);
  }
  data->blocks = faceArena_.takeBlocks();
  data->pool = setup_.blocks;
  data->metadata = metadata_.exchange(0);
  facesKept_.store(false, std::memory_order_relaxed);  // what was handed out goes with the data
  {
    AutoMutex lock(resErrorMutex_);
    reportedResErrors_.clear();
  }
  // What remains: the object, face info, constant data, level info and edits.
  // What remains: the object, face info, constant data, level info and edits.
  int64_t kept = int64_t(sizeof(PtexReader)) + tableBytes();
  // Constant faces stay in their slots through a prune, so they remain counted.
  kept += constantFaces_.load(std::memory_order_relaxed) * ConstantFace::memSize(pixelsize_);
  // The tally can only go down here: with 50 MB before and 2 MB kept, 48 MB come off, and if kept
  // were the larger, nothing would change.
  mem_.add(std::min<int64_t>(0, kept - before));
  return data;
}

PTEX_NAMESPACE_END
