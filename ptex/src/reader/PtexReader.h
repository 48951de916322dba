#pragma once

// Reads one Ptex file: header sections at open, everything else on first use.
//
// Thread safety: one mutex per file serialises I/O on its handle and zlib stream.
// Every lazily loaded item is created with double-checked publication: readers load
// an atomic pointer; if it is null they take the I/O mutex, check again, build the
// item and publish it with release ordering. Loaded data is immutable, so reading it
// needs no lock. The commonest item, a face stored as one zipped block, is only
// started under the mutex (its memory taken, its position noted); reading the block
// through the default handler, which reads at a position, and inflating it run after
// the mutex is let go, so threads loading faces of one file do not queue for it. Such
// faces, and on-demand reductions, are published with compare-and-swap (a losing
// duplicate is kept aside until the data is pruned).
//
// Damage stays local: a face whose stored data cannot be read reads as zeros from
// then on and is reported once, naming the face; the rest of the file reads on.
// Only a file that changed since it was opened, or that a read cannot reopen,
// makes the whole reader fail.

#include "FaceData.h"
#include "format/PtexFormat.h"

#include <zlib.h>

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

PTEX_NAMESPACE_BEGIN

class PtexMetaDataImpl;
class FileTiledFace;

// What a reader reports to whoever owns it (a cache); all calls may come from any thread.
class ReaderEvents {
 public:
  virtual void fileOpening() = 0;  // a handle is about to be opened
  virtual void fileOpened() = 0;   // a handle was opened (first open or reopen)
  virtual void fileClosed() = 0;
  virtual void fileAccessed() = 0;  // the handle was used
  virtual void blockRead() = 0;
  // An error found after open; without events these go to standard error.
  virtual void reportError(const char* message) = 0;

 protected:
  ~ReaderEvents() {}
};

struct ReaderSetup {
  PtexInputHandler* io = 0;  // never null when opening
  bool premultiply = false;
  ReaderEvents* events = 0;  // null for a standalone texture
  MemoryBudget* memory = 0;  // also counts this reader's bytes, may be null
  BlockPool* blocks = 0;     // where face memory is kept between prunes, may be null
};

// Loaded data a prune took from a reader's tables; freeing it needs nothing of
// the reader, which may be gone by then.
struct DetachedData;
struct DetachedDataDeleter {
  void operator()(DetachedData* data) const;
};
using DetachedDataPtr = std::unique_ptr<DetachedData, DetachedDataDeleter>;

class PtexReader final : public PtexTexture {
 public:
  explicit PtexReader(const ReaderSetup& setup);
  ~PtexReader() override;

  // Opens `path`; on failure returns false and assigns the error text.
  bool open(const char* path, Ptex::String& error);
  // Opened successfully, and the file has not gone or changed since.
  bool ok() const { return state_.load(std::memory_order_acquire) != kFailed; }
  // ok() with its file handle open: what a cache hands out without more ado.
  bool readyForGet() const { return state_.load(std::memory_order_acquire) == kReady; }
  // Reopens a handle closed since open; false with the error text if it cannot be
  // (the reader fails too if the file is no longer the one it opened).
  bool reopenHandle(Ptex::String& error);
  // Unique among the readers this process makes, never 0: a filter kept for
  // reuse tells by it that the reader behind a texture is still the one it
  // was built from (a texture can be purged and reopened, or freed and
  // another made at its address).
  uint64_t serial() const { return serial_; }
  // Discards loaded levels, faces, reductions and meta data. Caller has exclusive use.
  void prune();
  // prune(), with the freeing left to the caller: takes the loaded data out of the
  // tables (and out of the memory count) and returns it. Only taking it needs
  // exclusive use; once nobody can have found it in the tables, the caller frees it.
  DetachedDataPtr detachLoaded();
  // Face data was handed to a caller that keeps it beyond its call: loaded faces
  // stay until the data is pruned whole (which needs exclusive use).
  void keepLoadedFaces() {
    if (!facesKept_.load(std::memory_order_relaxed))
      facesKept_.store(true, std::memory_order_relaxed);
  }
  bool loadedFacesKept() const { return facesKept_.load(std::memory_order_relaxed); }
  // Takes the faces of the least recently read blocks of face memory out of the
  // tables, until `bytes` are out or only blocks that cannot go are left: the
  // one being filled, one with a face being filled in outside the I/O lock, one
  // holding tiles. The blocks leave this reader's memory count (not its owner's)
  // and are returned, for FaceArena::releaseBlocks once no read that began
  // before can still use them. Only tries the I/O lock: nothing when busy.
  // `stuck`: no block can go, now or once faces being filled in are done.
  std::vector<void*> evictBlocks(int64_t bytes, bool& stuck);
  // Closes the file handle unless a read is in progress; true if a handle was closed.
  bool closeFileIfIdle();
  // Closes the file handle, waiting for a read in progress.
  void closeFile();
  int64_t memUsed() const { return mem_.bytes(); }
  // Names a reader that was never opened (its file could not be found).
  void setPath(const std::string& path) { path_ = path; }

  // PtexTexture
  void release() override { delete this; }
  const char* path() override { return path_.c_str(); }
  Info getInfo() override;
  Ptex::MeshType meshType() override { return MeshType(header_.meshtype); }
  Ptex::DataType dataType() override { return DataType(header_.datatype); }
  // Modes no format revision defines (damaged files) read as clamp and none, which is
  // what the filters make of them; kept as stored they would be no value of the enums.
  Ptex::BorderMode uBorderMode() override { return borderMode(extheader_.ubordermode); }
  Ptex::BorderMode vBorderMode() override { return borderMode(extheader_.vbordermode); }
  Ptex::EdgeFilterMode edgeFilterMode() override {
    return extheader_.edgefiltermode == efm_tanvec ? efm_tanvec : efm_none;
  }
  int alphaChannel() override { return header_.alphachan; }
  int numChannels() override { return header_.nchannels; }
  int numFaces() override { return int(faceinfo_.size()); }
  bool hasEdits() override { return hasEdits_; }
  bool hasMipMaps() override { return header_.nlevels > 1; }
  PtexMetaData* getMetaData() override;
  const Ptex::FaceInfo& getFaceInfo(int faceid) override;
  void getData(int faceid, void* buffer, int stride) override;
  void getData(int faceid, void* buffer, int stride, Ptex::Res res) override;
  PtexFaceData* getData(int faceid) override;
  PtexFaceData* getData(int faceid, Ptex::Res res) override;
  void getPixel(int faceid, int u, int v, float* result, int firstchan, int nchannels) override;
  void getPixel(int faceid, int u, int v, float* result, int firstchan, int nchannels,
                Ptex::Res res) override;

  // Direct reads for the filters, for faces 0 to numFaces() - 1 of a reader that is
  // ok(): the face record, and the pixel getData(faceid, Res(0, 0)) holds.
  const FaceInfo& faceInfoAt(int faceid) const { return faceinfo_[size_t(faceid)]; }
  const uint8_t* constantPixelAt(int faceid) const {
    return constdata_.data() + size_t(faceid) * pixelsize_;
  }
  // The texels getData(faceid, res) holds when that face is loaded already and
  // stored as one packed image of res (rows of res.u() pixels), else null: the
  // face's own resolution, and the file's stored reductions, read inline.
  const uint8_t* loadedPackedTexels(int faceid, Res res) const {
    const FaceInfo& fi = faceinfo_[size_t(faceid)];
    if (res == fi.res) return loadedFullResTexels(faceid, fi);
    const uint8_t* texels = loadedReducedTexels(faceid, fi, res);
    if (texels) touch(faceid);
    return texels;
  }

  // loadedPackedTexels(faceid, info.res), `info` being the face's record.
  const uint8_t* loadedFullResTexels(int faceid, const FaceInfo& info) const {
    if (info.isConstant() || info.res == 0) return 0;
    const std::atomic<const uint8_t*>* packed = fullResPacked_.load(std::memory_order_acquire);
    const uint8_t* texels = packed ? packed[faceid].load(std::memory_order_acquire) : 0;
    if (texels) touch(faceid);
    return texels;
  }

  // Marks the face read in the current eviction period: a store only when the
  // mark changes, so a face read over and over is written once per period.
  void touch(int faceid) const {
    std::atomic<uint8_t>& mark = faceTouched_[size_t(faceid)];
    const uint8_t now = clock_.load(std::memory_order_relaxed);
    if (mark.load(std::memory_order_relaxed) != now) mark.store(now, std::memory_order_relaxed);
  }

 private:
  const uint8_t* loadedReducedTexels(int faceid, const FaceInfo& fi, Res res) const {
    // getData gives constant faces, and every face at 1x1, as its constant pixel.
    if (fi.isConstant() || res == 0) return 0;
    // A stored reduction: equal in u and v, of a face without edits, that the level holds.
    const int reduction = fi.res.ulog2 - res.ulog2;
    if (reduction != fi.res.vlog2 - res.vlog2 || reduction <= 0 || fi.hasEdits() ||
        reduction >= int(levelinfo_.size()))
      return 0;
    const uint32_t index = rfaceids_[size_t(faceid)];
    if (index >= levelinfo_[size_t(reduction)].nfaces) return 0;
    const std::atomic<const uint8_t*>* packed =
        levelPacked_[reduction].load(std::memory_order_acquire);
    return packed ? packed[index].load(std::memory_order_acquire) : 0;
  }

 public:
  // For the lazily loaded objects.
  FaceDataBase* loadTile(FileTiledFace& face, int index);
  // Reads and inflates a large meta data value; returns false on a read error.
  bool readLargeMetaValue(FilePos pos, uint32_t zipsize, uint32_t datasize,
                          std::vector<uint8_t>& out);
  Mutex& ioMutex() { return ioMutex_; }
  FaceDataBase* errorFace() { return errorFace_.get(); }
  // A zero face of the reader's own, for a damaged face's slot (counted in its memory).
  FaceDataBase* newZeroFace();

 private:
  static Ptex::BorderMode borderMode(uint16_t stored) {
    return stored <= m_periodic ? BorderMode(stored) : m_clamp;
  }

  struct Level;
  struct FaceSlots;
  struct FaceEdit {
    uint32_t faceid;
    Format::FaceDataHeader fdh;
    FilePos pos;
  };

  Info currentInfo();

  // The texts of the read errors (the reports add the face and the file).
  static constexpr const char* kReadFailed = "PtexReader error: read failed (EOF)";
  static constexpr const char* kUnzipFailed = "PtexReader error: unzip failed, file corrupt";
  static constexpr const char* kFaceBlockCorrupt = "PtexReader error: face data block corrupt";

  // Open steps, in the order they run; all need ioMutex_ held.
  // The file's handle and the reader's decompressor.
  bool openFile(Ptex::String& error);
  // The header, and then the sections read at open: a header that is not a Ptex
  // file's fails at once; the sections' read errors are collected into `error`.
  bool readSections(Ptex::String& error);
  bool readHeader();
  bool checkHeader(Ptex::String& error);
  void readExtHeader();
  bool readFaceInfo();
  bool readConstData();
  bool readLevelInfo();
  bool readEdits();
  bool readFaceEdit(FilePos pos, uint32_t editsize);
  // Faces of a triangle file that are not square: damage, read as zeros.
  void markNonSquareTriangles();
  // Whether the levels and faces read can be served; plans the face memory.
  bool checkSections(Ptex::String& error);
  // What is wrong with the level table, or with a face's resolution (adding up
  // the bytes of the faces at full resolution on the way); empty if nothing.
  std::string levelProblem() const;
  std::string faceResolutionProblem(int64_t& fullResolutionBytes) const;
  // Empties what a failed open read.
  void resetToEmpty();
  // The tables of loaded data, empty, for the faces and levels opened.
  void setUpTables();
  // The bytes of what the reader holds from a successful open to its end (what
  // a prune keeps, the object itself and its constant-pixel objects aside).
  int64_t tableBytes() const;

  // I/O; all need ioMutex_ held.
  // Opens the handle, telling the owner; false if the input handler could not,
  // `why` then being its error text (may be null).
  bool openHandle(const char*& why);
  bool ensureHandle();
  // Opens the handle again and checks the file is the one opened; on failure
  // returns false with the error text (the reader fails if the file changed).
  bool reopen(std::string& error);
  bool readAt(FilePos pos, void* dst, size_t size);
  bool readBytes(void* dst, size_t size);
  bool readZip(FilePos pos, uint64_t zipsize, uint64_t unzipsize, std::vector<uint8_t>& out);
  // The commonest blocks, read whole and inflated in one call into out[0,
  // unzipsize): `skipped` when too large for that (or the thread is ending),
  // for the caller to stream instead; failures are reported.
  enum class WholeRead { done, failed, skipped };
  WholeRead readZipWhole(FilePos pos, uint64_t zipsize, uint8_t* out, uint64_t unzipsize);
  static bool wholeReadable(uint64_t zipsize, uint64_t unzipsize);
  bool zipSizesPlausible(uint64_t zipsize, uint64_t unzipsize);
  // Errors while opening go into the open error; later ones to the owner's error handler.
  void reportError(const char* message);
  // A read error; while a face is being read it names the face and marks it damaged,
  // reported only the first time.
  void reportReadError(const char* what);
  // Damage found while opening that the file can be read without: reported as
  // after open, without failing the open.
  void reportDamage(const std::string& what);
  void deliverError(const char* message);
  void closeHandle();

  // Data.
  Level* level(int index);
  Level* loadLevel(int index);
  // Where the file's levels store a face reduced by (redu, redv): the level
  // and the face's index in it; false when the reduction is made on demand.
  // Full resolution, the commonest request, is settled inline.
  bool storedLevel(int faceid, int redu, int redv, int& levelIndex, int& faceIndex) const {
    if (redu != 0 || redv != 0) return storedReduction(faceid, redu, redv, levelIndex, faceIndex);
    levelIndex = 0;
    faceIndex = faceid;
    return true;
  }
  bool storedReduction(int faceid, int redu, int redv, int& levelIndex, int& faceIndex) const;
  // The face in a level's slot, read on first use (each of these ends by letting
  // the owner free memory, so none may be called with a lock held).
  FaceDataBase* levelFace(int levelIndex, int faceIndex, Res res, int faceid);
  FaceDataBase* loadLevelFace(Level& l, bool level0, int faceIndex, Res res, int faceid);
  FaceDataBase* readTile(FileTiledFace& face, int index);
  PtexMetaDataImpl* loadMetaData();
  // A face whose block was read but not yet inflated: what finishing it needs.
  struct PendingFace {
    // Taken under the mutex (its block's pending count raised), placed in it by
    // finishPending.
    PackedFace::Memory memory;
    Res res;
    PackedFace* face = 0;
    uint8_t* zipped = 0;  // the calling thread's scratch
    size_t zipsize = 0;
    // The block still to read there, through the default handler, when not null;
    // the handle stays open until the read ends (see readsInFlight_).
    PtexInputHandler::Handle handle = 0;
    FilePos pos = 0;
    bool diff = false;
    bool level0 = false;
  };
  // With `pending`, a plain zipped block the thread can inflate on its own is only
  // read, and its face allocated: the function returns null with `pending` filled,
  // for finishPending to complete without the I/O mutex (`memory.piece` set).
  FaceDataBase* readFaceBlock(FilePos pos, Format::FaceDataHeader fdh, Res res, bool level0,
                              int depth, int faceid, PendingFace* pending = 0);
  // The pending start of a zipped block of `size` texel bytes: done (`pending`
  // filled), skipped (the block takes the path under the mutex) or failed. `tag`
  // is the arena piece's tag (the face id of a level face, -1 for a tile).
  WholeRead startPending(FilePos pos, Format::FaceDataHeader fdh, Res res, bool level0, int size,
                         int tag, PendingFace& pending);
  // Reads (when still to read), inflates and converts a pending face; false on
  // failure with the error text, for the caller to report under the I/O mutex.
  bool finishPending(PendingFace& pending, const char*& error);
  // The face's texels from its inflated planes, premultiplied where asked.
  void fillFromPlanes(PackedFace& face, const void* planar, bool diff, bool level0);
  // Stores a level's face unless another thread stored one first; returns the one
  // stored. A null `face` stores the zero face of a damaged face.
  // Puts `face` (null: a zero face, the face being damaged) in the level's slot,
  // which must hold `expected`; returns what the slot holds then.
  FaceDataBase* publishLevelFace(Level& l, int faceIndex, int faceid, FaceDataBase* face,
                                 FaceDataBase* expected = 0);
  // What a level's slot holds while one thread fills the face in outside the I/O
  // mutex: others wait for it (awaitLoaded) instead of reading the face again.
  static FaceDataBase* loadingMark() { return reinterpret_cast<FaceDataBase*>(uintptr_t(1)); }
  static void awaitLoaded(const Level& l, int faceIndex);
  bool faceDamaged(int faceid) const {
    return faceDamage_[size_t(faceid)].load(std::memory_order_relaxed);
  }
  FaceDataBase* constantFace(int faceid);
  FaceDataBase* resolve(int faceid, Res res);
  FaceDataBase* reduced(int faceid, Res res);
  FaceDataBase* resolutionError(int faceid, Res res, const char* message);
  void premultiplyIfNeeded(void* data, int npixels, bool level0);
  PixelFormat format() const { return {DataType(header_.datatype), header_.nchannels, pixelsize_}; }

  ReaderSetup setup_;
  std::string path_;
  MemoryCounter mem_;

  Mutex ioMutex_;
  PtexInputHandler::Handle fp_ = 0;
  FilePos filepos_ = -1;  // -1: unknown, seek before the next read
  z_stream zstream_;
  bool zstreamReady_ = false;
  bool opening_ = false;
  std::string openErrors_;

  const uint64_t serial_;
  enum State : uint8_t { kFailed, kReady, kHandleClosed };
  std::atomic<uint8_t> state_{kFailed};
  Info info_{};  // what getInfo gives once opened
  Format::Header header_;
  Format::ExtHeader extheader_;
  uint8_t headerBytes_[Format::HeaderSize];
  uint8_t extheaderBytes_[Format::ExtHeaderSize];
  size_t extheaderRead_ = 0;
  Format::SectionPositions positions_;
  int pixelsize_ = 0;
  bool hasEdits_ = false;

  std::vector<FaceInfo> faceinfo_;
  std::vector<uint32_t> rfaceids_;
  std::vector<uint8_t> constdata_;
  std::vector<Format::LevelInfo> levelinfo_;
  std::vector<FilePos> levelpos_;
  std::vector<FaceEdit> faceEdits_;
  std::vector<std::pair<FilePos, Format::EditMetaDataHeader>> metaEdits_;
  // Per face: its data is damaged (and was reported). Set under ioMutex_.
  std::unique_ptr<std::atomic<bool>[]> faceDamage_;
  int readingFace_ = -1;  // the face whose blocks are being read, under ioMutex_
  // Reads through the handle running without ioMutex_. Started under it; the
  // handle is closed only under it and once none runs.
  std::atomic<int> readsInFlight_{0};
  // Faces that lost the race to their slot to the same face read by another
  // thread, freed with the loaded data.
  SpinLock discardLock_;
  std::vector<FaceDataBase*> discarded_;

  std::unique_ptr<std::atomic<Level*>[]> levels_;
  // Level 0's table of packed texels once the level is read, else null; what
  // loadedPackedTexels reads without knowing the level's layout.
  std::atomic<const std::atomic<const uint8_t*>*> fullResPacked_{0};
  // The same table of every level read (level 0's included), by level.
  std::unique_ptr<std::atomic<const std::atomic<const uint8_t*>*>[]> levelPacked_;
  std::unique_ptr<FaceSlots[]> faceSlots_;
  std::atomic<int64_t> constantFaces_{0};  // constant-pixel objects in the slots
  std::atomic<int64_t> reductionSets_{0};  // reduction sets in the slots
  std::atomic<PtexMetaDataImpl*> metadata_{0};
  std::atomic<bool> facesKept_{false};
  std::unique_ptr<ConstantFace> errorFace_;

  Mutex resErrorMutex_;
  std::set<std::pair<int, uint16_t>> reportedResErrors_;

  // Eviction (evictBlocks): the arena's blocks that could go, as listed under the
  // I/O lock: each block's base and the face ids of its pieces.
  struct EvictionList {
    struct Block {
      void* base;
      size_t firstTag, endTag;  // its pieces' face ids, in tags
    };
    std::vector<Block> blocks;
    std::vector<int> tags;
    bool waiting = false;  // a block that can go once its faces are filled in
  };
  // Lists the blocks whose faces could go; false when the I/O lock is busy.
  bool listEvictableBlocks(EvictionList& list);
  // The least recently read of the listed blocks, oldest first, enough for `bytes`.
  std::vector<void*> chooseBlocksToEvict(const EvictionList& list, uint8_t now, int64_t bytes);
  // Under the I/O lock: whether a block's faces can be taken out now, and taking them.
  bool evictable(const FaceArena::Block& block) const;
  void takeOutBlockFaces(const FaceArena::Block& block);

  // The texels of faces read from the file, for large textures. Last, away from
  // the fields every lookup reads; prune frees it after the levels.
  FaceArena faceArena_;
  // Per face, the eviction period in which it was last read (touch); the period
  // advances with each evictBlocks.
  std::unique_ptr<std::atomic<uint8_t>[]> faceTouched_;
  alignas(64) std::atomic<uint8_t> clock_{0};

  friend class PtexMetaDataImpl;
  friend struct DetachedData;
  friend struct DetachedDataDeleter;
};

// A tiled face stored in the file; tiles are read on first use.
class FileTiledFace final : public TiledFaceBase {
 public:
  FileTiledFace(PtexReader& reader, Res res, Res tileres, int pixelsize, bool level0, int depth,
                int faceid)
      : TiledFaceBase(res, tileres, pixelsize),
        reader_(reader),
        level0_(level0),
        depth_(depth),
        faceid_(faceid) {}

  std::vector<Format::FaceDataHeader> fdh;
  std::vector<FilePos> offsets;
  bool level0() const { return level0_; }
  int depth() const { return depth_; }
  int faceid() const { return faceid_; }
  FaceDataBase* loaded(int index) { return loadedTile(index); }
  FaceDataBase* publish(int index, FaceDataBase* tile) { return publishTile(index, tile); }

 protected:
  FaceDataBase* loadTile(int index) override { return reader_.loadTile(*this, index); }

 private:
  PtexReader& reader_;
  bool level0_;
  int depth_;
  int faceid_;
};

PTEX_NAMESPACE_END
