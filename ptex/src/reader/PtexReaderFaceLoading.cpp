// Reading what the reader loads on first use: levels, faces, tiles and meta data.

#include "PtexReader.h"

#include "DefaultInputHandler.h"
#include "MetaData.h"
#include "PlanarDecode.h"
#include "PtexReaderTables.h"
#include "PtexUtils.h"
#include "WholeBlockInflate.h"
#include "util/Prefetch.h"
#include "util/SpinPause.h"

#include <algorithm>
#include <atomic>
#include <thread>

PTEX_NAMESPACE_BEGIN

using namespace Format;

namespace {

const int kMaxTileDepth = 4;
const int kLoadingSpins = 1000;

}  // namespace

void PtexReader::premultiplyIfNeeded(void* data, int npixels, bool level0) {
  if (level0 && setup_.premultiply && header_.hasAlpha() && npixels > 0)
    PtexUtils::multalpha(data, npixels, DataType(header_.datatype), header_.nchannels,
                         header_.alphachan);
}

PtexReader::Level* PtexReader::loadLevel(int index) {
  AutoMutex lock(ioMutex_);
  if (Level* l = levels_[index].load(std::memory_order_acquire)) return l;
  const LevelInfo& info = levelinfo_[index];
  std::vector<uint8_t> buf;
  bool readable = readZip(levelpos_[index], info.levelheadersize,
                          uint64_t(info.nfaces) * FaceDataHeaderSize, buf);
  // Without its file the reader has failed as a whole; try nothing more.
  if (!readable && !ok()) return 0;
  std::unique_ptr<Level> l(new Level(int(info.nfaces), !readable));
  if (readable && info.nfaces) memcpy(l->fdh.data(), buf.data(), buf.size());
  uint64_t pos = uint64_t(levelpos_[index]) + info.levelheadersize;
  const uint64_t end = addClamped(uint64_t(levelpos_[index]), info.leveldatasize);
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
    for (const FaceEdit& e : faceEdits_) {
      l->fdh[e.faceid] = e.fdh;
      l->offsets[e.faceid] = e.pos;
    }
  }
  mem_.add(int64_t(sizeof(Level)) +
           int64_t(info.nfaces) * (sizeof(FaceDataHeader) + sizeof(FilePos) + 2 * sizeof(void*)));
  Level* result = l.release();
  levels_[index].store(result, std::memory_order_release);
  levelPacked_[index].store(result->packed.get(), std::memory_order_release);
  if (index == 0) fullResPacked_.store(result->packed.get(), std::memory_order_release);
  return result;
}

FaceDataBase* PtexReader::loadLevelFace(Level& l, bool level0, int faceIndex, Res res, int faceid) {
  faceArena_.stockPool();
  // What the I/O lock is held for reads lines that other threads' loads left
  // anywhere in these tables: their misses are taken before the lock, not under
  // it, where each would hold up every thread loading a face. The face's block
  // header and position are fixed once the level is loaded.
  const FaceDataHeader fdh = l.fdh[faceIndex];
  const FilePos pos = l.offsets[faceIndex];
  prefetchForWrite(&l.faces[faceIndex]);
  prefetchForWrite(&l.packed[faceIndex]);
  prefetchForRead(&faceDamage_[size_t(faceid)]);
  PendingFace pending;
  for (;;) {
    AutoMutex lock(ioMutex_);
    FaceDataBase* face = l.faces[faceIndex].load(std::memory_order_acquire);
    if (face == loadingMark()) {
      // Another thread is filling the face in: wait for it rather than read it twice.
      ioMutex_.unlock();
      awaitLoaded(l, faceIndex);
      ioMutex_.lock();
      continue;
    }
    if (face) return face;
    if (!faceDamaged(faceid)) {
      readingFace_ = faceid;
      face = readFaceBlock(pos, fdh, res, level0, 0, faceid, &pending);
      readingFace_ = -1;
      if (!face && !pending.memory.piece && !ok()) return errorFace();
    }
    if (!pending.memory.piece) return publishLevelFace(l, faceIndex, faceid, face);
    l.faces[faceIndex].store(loadingMark(), std::memory_order_release);
    break;
  }
  // Inflating and converting the block read takes most of a face's loading, and
  // needs no lock: threads loading faces of one texture do it side by side.
  const char* error = 0;
  std::atomic<int>* blockPending = pending.memory.pending;
  if (finishPending(pending, error)) {
    FaceDataBase* face = publishLevelFace(l, faceIndex, faceid, pending.face, loadingMark());
    if (blockPending) blockPending->fetch_sub(1, std::memory_order_acq_rel);
    return face;
  }
  if (blockPending) {
    blockPending->fetch_sub(1, std::memory_order_acq_rel);
  } else {
    AutoSpin lock(discardLock_);
    discarded_.push_back(pending.face);
  }
  AutoMutex lock(ioMutex_);
  readingFace_ = faceid;
  reportReadError(error);
  readingFace_ = -1;
  return publishLevelFace(l, faceIndex, faceid, 0, loadingMark());
}

void PtexReader::awaitLoaded(const Level& l, int faceIndex) {
  // A face takes some tens of microseconds to fill in: spin about that long
  // (a system call per try would cost more than the wait), then give way.
  for (int spins = 0; l.faces[faceIndex].load(std::memory_order_acquire) == loadingMark();
       spins++) {
    if (spins < kLoadingSpins)
      spinPause();
    else
      std::this_thread::yield();
  }
}

bool PtexReader::finishPending(PendingFace& pending, const char*& error) {
  pending.face = PackedFace::place(pending.memory, pending.res, pixelsize_);
  if (pending.handle) {
    const size_t got =
        defaultHandlerReadAt(pending.handle, pending.zipped, pending.zipsize, pending.pos);
    readsInFlight_.fetch_sub(1, std::memory_order_seq_cst);
    if (got != pending.zipsize) {
      error = kReadFailed;
      return false;
    }
  }
  PackedFace& face = *pending.face;
  const Res res = face.res();
  const size_t size = size_t(res.size()) * size_t(pixelsize_);
  uint8_t* planar = WholeBlock::scratch(1, size);
  // The same thread's scratch and decompressor were there when the block was read.
  error = kUnzipFailed;
  if (!planar ||
      !WholeBlock::inflateExactly(pending.zipped, pending.zipsize, planar, size, zstream_))
    return false;
  fillFromPlanes(face, planar, pending.diff, pending.level0);
  return true;
}

void PtexReader::fillFromPlanes(PackedFace& face, const void* planar, bool diff, bool level0) {
  const int ntexels = face.res().size();
  planesToTexels(planar, ntexels, DataType(header_.datatype), header_.nchannels, diff, face.data());
  premultiplyIfNeeded(face.data(), ntexels, level0);
}

PtexReader::WholeRead PtexReader::startPending(FilePos pos, FaceDataHeader fdh, Res res,
                                               bool level0, int size, int tag,
                                               PendingFace& pending) {
  if (!wholeReadable(fdh.blocksize(), uint64_t(size)) || !WholeBlock::threadDecompressorReady() ||
      !WholeBlock::scratch(1, size_t(size)))
    return WholeRead::skipped;
  uint8_t* in = WholeBlock::scratch(0, size_t(fdh.blocksize()));
  if (!in) return WholeRead::skipped;
  if (setup_.io == &defaultInputHandler() && pos >= 0) {
    // Read after the mutex is let go, at its position in the file.
    if (!ensureHandle()) return WholeRead::failed;
    if (setup_.events) {
      setup_.events->blockRead();
      setup_.events->fileAccessed();
    }
    readsInFlight_.fetch_add(1, std::memory_order_seq_cst);
    pending.handle = fp_;
    pending.pos = pos;
  } else if (!readAt(pos, in, size_t(fdh.blocksize()))) {
    return WholeRead::failed;
  }
  pending.memory = PackedFace::allocate(res, pixelsize_, mem_, &faceArena_, tag);
  if (pending.memory.pending) pending.memory.pending->fetch_add(1, std::memory_order_acq_rel);
  pending.res = res;
  pending.zipped = in;
  pending.zipsize = size_t(fdh.blocksize());
  pending.diff = fdh.encoding() == enc_diffzipped;
  pending.level0 = level0;
  return WholeRead::done;
}

FaceDataBase* PtexReader::publishLevelFace(Level& l, int faceIndex, int faceid, FaceDataBase* face,
                                           FaceDataBase* expected) {
  // A damaged face keeps a zero face in its slot: it is read, and reported, once.
  if (!face) {
    faceDamage_[size_t(faceid)].store(true, std::memory_order_relaxed);
    face = newZeroFace();
  }
  if (!l.faces[faceIndex].compare_exchange_strong(expected, face, std::memory_order_acq_rel)) {
    // A face in an arena block needs no freeing (and its block may go before
    // the rest of the data): only others are kept for it.
    const bool inArena =
        !face->isConstant() && !face->isTiled() && static_cast<PackedFace*>(face)->inArena();
    if (!inArena) {
      AutoSpin lock(discardLock_);
      discarded_.push_back(face);
    }
    return expected;
  }
  // Constant and tiled faces aside, a face is a PackedFace.
  if (!face->isConstant() && !face->isTiled())
    l.packed[faceIndex].store(static_cast<PackedFace*>(face)->data(), std::memory_order_release);
  return face;
}

FaceDataBase* PtexReader::newZeroFace() {
  mem_.add(ConstantFace::memSize(pixelsize_));
  return new ConstantFace(0, pixelsize_);
}

FaceDataBase* PtexReader::readFaceBlock(FilePos pos, FaceDataHeader fdh, Res res, bool level0,
                                        int depth, int faceid, PendingFace* pending) {
  switch (fdh.encoding()) {
    case enc_constant: {
      std::unique_ptr<ConstantFace> face(new ConstantFace(0, pixelsize_));
      if (!readAt(pos, face->getData(), pixelsize_)) return 0;
      premultiplyIfNeeded(face->getData(), 1, level0);
      mem_.add(ConstantFace::memSize(pixelsize_));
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
      if (!readZip(pos + TiledPrefixSize, tileheadersize, uint64_t(ntiles) * FaceDataHeaderSize,
                   buf))
        return 0;
      std::unique_ptr<FileTiledFace> face(
          new FileTiledFace(*this, res, tileres, pixelsize_, level0, depth, faceid));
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
      mem_.add(TiledFaceBase::memSize(res, tileres) + int64_t(sizeof(FileTiledFace)) +
               int64_t(ntiles) * (sizeof(FaceDataHeader) + sizeof(FilePos)));
      return face.release();
    }
    default: {
      const int size = res.size() * pixelsize_;
      // Inflated into the thread's scratch where the block allows, else into a vector of its own.
      std::vector<uint8_t> planarVector;
      const uint8_t* planar = nullptr;
      if (!zipSizesPlausible(fdh.blocksize(), uint64_t(size))) return 0;
      // Started (to finish after the mutex) or failed: nothing to return here.
      if (pending && startPending(pos, fdh, res, level0, size, depth == 0 ? faceid : -1,
                                  *pending) != WholeRead::skipped)
        return 0;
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
      PackedFace* face =
          PackedFace::create(res, pixelsize_, mem_, &faceArena_, depth == 0 ? faceid : -1);
      fillFromPlanes(*face, planar, fdh.encoding() == enc_diffzipped, level0);
      return face;
    }
  }
}

FaceDataBase* PtexReader::loadTile(FileTiledFace& face, int index) {
  FaceDataBase* tile = readTile(face, index);
  mem_.settle();
  return tile;
}

FaceDataBase* PtexReader::readTile(FileTiledFace& face, int index) {
  AutoMutex lock(ioMutex_);
  if (FaceDataBase* tile = face.loaded(index)) return tile;
  if (!ok()) return errorFace();
  readingFace_ = face.faceid();
  FaceDataBase* tile = readFaceBlock(face.offsets[index], face.fdh[index], face.tileRes(),
                                     face.level0(), face.depth() + 1, face.faceid());
  readingFace_ = -1;
  if (!tile) {
    if (!ok()) return errorFace();
    // The face's other tiles read on; this one reads as zeros from now on.
    tile = newZeroFace();
  }
  return face.publish(index, tile);
}

PtexMetaDataImpl* PtexReader::loadMetaData() {
  AutoMutex lock(ioMutex_);
  PtexMetaDataImpl* meta = metadata_.load(std::memory_order_acquire);
  if (meta) return meta;
  meta = new PtexMetaDataImpl(*this);
  if (!faceinfo_.empty() || header_.metadatazipsize || extheader_.lmdheaderzipsize) {
    std::vector<uint8_t> buf;
    if (header_.metadatazipsize &&
        readZip(FilePos(positions_.metadata), header_.metadatazipsize, header_.metadatamemsize,
                buf) &&
        !meta->addEntries(buf.data(), buf.size()))
      reportReadError("PtexReader error: meta data corrupt");
    if (extheader_.lmdheaderzipsize &&
        readZip(FilePos(positions_.lmdheader), extheader_.lmdheaderzipsize,
                extheader_.lmdheadermemsize, buf) &&
        !meta->addLargeHeaders(buf.data(), buf.size(), FilePos(positions_.lmddata)))
      reportReadError("PtexReader error: meta data corrupt");
    for (const auto& edit : metaEdits_) {
      if (readZip(edit.first, edit.second.metadatazipsize, edit.second.metadatamemsize, buf) &&
          !meta->addEntries(buf.data(), buf.size()))
        reportReadError("PtexReader error: meta data corrupt");
    }
  }
  mem_.add(meta->memSize());
  metadata_.store(meta, std::memory_order_release);
  return meta;
}

PTEX_NAMESPACE_END
