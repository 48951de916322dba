#pragma once

// Public API of the Ptex per-face texture library: file reading, caching,
// filtering and writing. All classes are abstract interfaces; objects come from
// static factory functions and are given back with release().

#include "PtexExports.h"
#include "PtexInt.h"
#include "PtexPlatform.h"
#include "PtexVersion.h"

#include <ostream>
#include <string>

PTEX_NAMESPACE_BEGIN

enum MeshType { mt_triangle, mt_quad };

enum DataType { dt_uint8, dt_uint16, dt_half, dt_float };

enum EdgeFilterMode { efm_none, efm_tanvec };

enum BorderMode { m_clamp, m_black, m_periodic };

enum EdgeId { e_bottom, e_right, e_top, e_left };

enum MetaDataType { mdt_string, mdt_int8, mdt_int16, mdt_int32, mdt_float, mdt_double };

PTEXAPI const char* MeshTypeName(MeshType mt);
PTEXAPI const char* DataTypeName(DataType dt);
PTEXAPI const char* BorderModeName(BorderMode m);
PTEXAPI const char* EdgeFilterModeName(EdgeFilterMode m);
PTEXAPI const char* EdgeIdName(EdgeId eid);
PTEXAPI const char* MetaDataTypeName(MetaDataType mdt);

// Bytes per channel of a data type.
inline int DataSize(DataType dt) {
  static const int sizes[] = {1, 2, 2, 4};
  return sizes[dt];
}

// The value that means 1.0 for a data type.
inline float OneValue(DataType dt) {
  static const float one[] = {255.f, 65535.f, 1.f, 1.f};
  return one[dt];
}

inline float OneValueInv(DataType dt) {
  static const float one[] = {1.f / 255.f, 1.f / 65535.f, 1.f, 1.f};
  return one[dt];
}

PTEXAPI void ConvertToFloat(float* dst, const void* src, Ptex::DataType dt, int numChannels);
PTEXAPI void ConvertFromFloat(void* dst, const float* src, Ptex::DataType dt, int numChannels);

// Resolution of a face as log2 of its size in u and v; stored verbatim in files.
struct Res {
  int8_t ulog2;
  int8_t vlog2;

  Res() : ulog2(0), vlog2(0) {}
  Res(int8_t ulog2_, int8_t vlog2_) : ulog2(ulog2_), vlog2(vlog2_) {}
  Res(uint16_t value) : ulog2(int8_t(value & 0xff)), vlog2(int8_t((value >> 8) & 0xff)) {}

  int u() const { return 1 << (unsigned)ulog2; }
  int v() const { return 1 << (unsigned)vlog2; }
  uint16_t val() const { return uint16_t(uint8_t(ulog2) | (uint8_t(vlog2) << 8)); }
  int size() const { return u() * v(); }

  bool operator==(const Res& r) const { return r.ulog2 == ulog2 && r.vlog2 == vlog2; }
  bool operator!=(const Res& r) const { return !(r == *this); }
  bool operator>=(const Res& r) const { return ulog2 >= r.ulog2 && vlog2 >= r.vlog2; }

  Res swappeduv() const { return Res(vlog2, ulog2); }
  void swapuv() { *this = swappeduv(); }
  void clamp(const Res& r) {
    if (ulog2 > r.ulog2) ulog2 = r.ulog2;
    if (vlog2 > r.vlog2) vlog2 = r.vlog2;
  }

  int ntilesu(Res tileres) const { return 1 << (ulog2 - tileres.ulog2); }
  int ntilesv(Res tileres) const { return 1 << (vlog2 - tileres.vlog2); }
  int ntiles(Res tileres) const { return ntilesu(tileres) * ntilesv(tileres); }
};

// Per-face record: resolution, adjacency and flags; stored verbatim in files.
struct FaceInfo {
  Res res;
  uint8_t adjedges;
  uint8_t flags;
  int32_t adjfaces[4];

  FaceInfo() : res(), adjedges(0), flags(0) { setadjfaces(-1, -1, -1, -1); }

  FaceInfo(Res res_) : res(res_), adjedges(0), flags(0) { setadjfaces(-1, -1, -1, -1); }

  FaceInfo(Res res_, int adjfaces_[4], int adjedges_[4], bool isSubface_ = false)
      : res(res_), adjedges(0), flags(isSubface_ ? flag_subface : 0) {
    setadjfaces(adjfaces_[0], adjfaces_[1], adjfaces_[2], adjfaces_[3]);
    setadjedges(adjedges_[0], adjedges_[1], adjedges_[2], adjedges_[3]);
  }

  EdgeId adjedge(int eid) const { return EdgeId((adjedges >> (2 * eid)) & 3); }
  int adjface(int eid) const { return adjfaces[eid]; }
  bool isConstant() const { return (flags & flag_constant) != 0; }
  bool isNeighborhoodConstant() const { return (flags & flag_nbconstant) != 0; }
  bool hasEdits() const { return (flags & flag_hasedits) != 0; }
  bool isSubface() const { return (flags & flag_subface) != 0; }

  void setadjfaces(int f0, int f1, int f2, int f3) {
    adjfaces[0] = f0;
    adjfaces[1] = f1;
    adjfaces[2] = f2;
    adjfaces[3] = f3;
  }
  void setadjedges(int e0, int e1, int e2, int e3) {
    adjedges = uint8_t((e0 & 3) | ((e1 & 3) << 2) | ((e2 & 3) << 4) | ((e3 & 3) << 6));
  }

  enum { flag_constant = 1, flag_hasedits = 2, flag_nbconstant = 4, flag_subface = 8 };
};

#if defined(_WIN32) || defined(_WINDOWS) || defined(_MSC_VER)
// std::string cannot cross a DLL boundary on Windows; this minimal string can.
class String {
 public:
  String() : str_(0) {}
  String(const String& str) : str_(0) { *this = str; }
  ~String() { delete[] str_; }
  String& operator=(const char* str) {
    if (str == str_) return *this;
    char* copy = 0;
    if (str) {
      size_t n = strlen(str) + 1;
      copy = new char[n];
      memcpy(copy, str, n);
    }
    delete[] str_;
    str_ = copy;
    return *this;
  }
  String& operator=(const String& str) { return *this = str.str_; }
  String& operator=(const std::string& str) { return *this = str.c_str(); }
  const char* c_str() const { return str_ ? str_ : ""; }
  bool empty() const { return str_ == 0 || str_[0] == '\0'; }

 private:
  char* str_;
};
#else
typedef std::string String;
#endif

// Helper functions; declared fully in PtexUtils.h.
namespace PtexUtils {}

PTEX_NAMESPACE_END

#if defined(_WIN32) || defined(_WINDOWS) || defined(_MSC_VER)
inline std::ostream& operator<<(std::ostream& stream, const Ptex::String& str) {
  return stream << str.c_str();
}
#endif

PTEX_NAMESPACE_BEGIN

// Key/value meta data of a texture; owned by the texture.
class PTEXAPI PtexMetaData {
 protected:
  virtual ~PtexMetaData();

 public:
  virtual void release() = 0;
  virtual int numKeys() = 0;
  virtual void getKey(int index, const char*& key, Ptex::MetaDataType& type) = 0;
  virtual bool findKey(const char* key, int& index, Ptex::MetaDataType& type) = 0;
  virtual void getValue(const char* key, const char*& value) = 0;
  virtual void getValue(int index, const char*& value) = 0;
  virtual void getValue(const char* key, const int8_t*& value, int& count) = 0;
  virtual void getValue(int index, const int8_t*& value, int& count) = 0;
  virtual void getValue(const char* key, const int16_t*& value, int& count) = 0;
  virtual void getValue(int index, const int16_t*& value, int& count) = 0;
  virtual void getValue(const char* key, const int32_t*& value, int& count) = 0;
  virtual void getValue(int index, const int32_t*& value, int& count) = 0;
  virtual void getValue(const char* key, const float*& value, int& count) = 0;
  virtual void getValue(int index, const float*& value, int& count) = 0;
  virtual void getValue(const char* key, const double*& value, int& count) = 0;
  virtual void getValue(int index, const double*& value, int& count) = 0;
};

// Raw texel data of one face at one resolution, in the file's data type.
class PTEXAPI PtexFaceData {
 protected:
  virtual ~PtexFaceData();

 public:
  virtual void release() = 0;
  virtual bool isConstant() = 0;
  virtual Ptex::Res res() = 0;
  virtual void getPixel(int u, int v, void* result) = 0;
  virtual void* getData() = 0;
  virtual bool isTiled() = 0;
  virtual Ptex::Res tileRes() = 0;
  virtual PtexFaceData* getTile(int tile) = 0;
};

// A Ptex file opened for reading.
class PTEXAPI PtexTexture {
 protected:
  virtual ~PtexTexture();

 public:
  static PtexTexture* open(const char* path, Ptex::String& error, bool premultiply = 0);

  virtual void release() = 0;
  virtual const char* path() = 0;

  struct Info {
    MeshType meshType;
    DataType dataType;
    BorderMode uBorderMode;
    BorderMode vBorderMode;
    EdgeFilterMode edgeFilterMode;
    int alphaChannel;
    int numChannels;
    int numFaces;
  };

  virtual Info getInfo() = 0;
  virtual Ptex::MeshType meshType() = 0;
  virtual Ptex::DataType dataType() = 0;
  virtual Ptex::BorderMode uBorderMode() = 0;
  virtual Ptex::BorderMode vBorderMode() = 0;
  virtual Ptex::EdgeFilterMode edgeFilterMode() = 0;
  virtual int alphaChannel() = 0;
  virtual int numChannels() = 0;
  virtual int numFaces() = 0;
  virtual bool hasEdits() = 0;
  virtual bool hasMipMaps() = 0;
  virtual PtexMetaData* getMetaData() = 0;
  virtual const Ptex::FaceInfo& getFaceInfo(int faceid) = 0;
  virtual void getData(int faceid, void* buffer, int stride) = 0;
  virtual void getData(int faceid, void* buffer, int stride, Ptex::Res res) = 0;
  virtual PtexFaceData* getData(int faceid) = 0;
  virtual PtexFaceData* getData(int faceid, Ptex::Res res) = 0;
  virtual void getPixel(int faceid, int u, int v, float* result, int firstchan, int nchannels) = 0;
  virtual void getPixel(int faceid, int u, int v, float* result, int firstchan, int nchannels,
                        Ptex::Res res) = 0;
};

// Application-supplied file access for cache textures.
class PTEXAPI PtexInputHandler {
 protected:
  virtual ~PtexInputHandler();

 public:
  typedef void* Handle;
  virtual Handle open(const char* path) = 0;
  virtual void seek(Handle handle, int64_t pos) = 0;
  virtual size_t read(void* buffer, size_t size, Handle handle) = 0;
  virtual bool close(Handle handle) = 0;
  virtual const char* lastError() = 0;
};

// Application-supplied receiver of errors found after a cache texture was opened,
// and of damage found while opening it that the file can be read without. Each
// text names the file; damage in a face's data names the face too and is
// reported once, the face then reading as zeros.
class PTEXAPI PtexErrorHandler {
 protected:
  virtual ~PtexErrorHandler();

 public:
  virtual void reportError(const char* error) = 0;
};

// Thread-safe cache of open textures with limits on open files and loaded data.
//
// A thread whose read takes the loaded data past maxMem discards loaded data,
// least recently used texture first, before it goes on: at once for a texture
// nobody holds, and for one in use after a short wait (about 2 ms) in which gets
// of it wait too and the references already taken are released. So callers that
// get and release a texture for each lookup, as a renderer's shader does, keep to
// maxMem on any number of threads. A texture held throughout that wait keeps its
// data, and is tried again less and less often. The slack is the data of such
// textures, and the face or tile each reading thread is loading. The memory of
// discarded faces is kept for the faces read next, up to maxMem more.
// A thread about to open a file beyond maxFiles first closes the file of the
// least recently used texture nobody holds; a texture held keeps its file open,
// so the slack there is one file for each texture in use, and one for each
// thread opening a file at that moment. getStats counts the loaded bytes and
// the open files.
//
// A get that finds the texture's file closed by the limit opens it again; when
// that fails, get fails with the error text rather than give a texture that
// cannot be read.
class PTEXAPI PtexCache {
 protected:
  virtual ~PtexCache();

 public:
  static PtexCache* create(int maxFiles, size_t maxMem, bool premultiply = false,
                           PtexInputHandler* inputHandler = 0, PtexErrorHandler* errorHandler = 0);

  virtual void release() = 0;
  // Folders that relative paths are looked up in, in order, separated by ':'
  // (by ';' on Windows, where ':' follows a drive letter).
  virtual void setSearchPath(const char* path) = 0;
  virtual const char* getSearchPath() = 0;
  virtual PtexTexture* get(const char* path, Ptex::String& error) = 0;
  virtual void purge(PtexTexture* texture) = 0;
  virtual void purge(const char* path) = 0;
  virtual void purgeAll() = 0;

  struct Stats {
    uint64_t memUsed;
    uint64_t peakMemUsed;
    uint64_t filesOpen;
    uint64_t peakFilesOpen;
    uint64_t filesAccessed;
    uint64_t fileReopens;
    uint64_t blockReads;
  };

  virtual void getStats(Stats& stats) = 0;
};

// Writes a new Ptex file, or edits an existing one.
class PTEXAPI PtexWriter {
 protected:
  virtual ~PtexWriter();

 public:
  static PtexWriter* open(const char* path, Ptex::MeshType mt, Ptex::DataType dt, int nchannels,
                          int alphachan, int nfaces, Ptex::String& error, bool genmipmaps = true);
  static PtexWriter* edit(const char* path, bool incremental, Ptex::MeshType mt, Ptex::DataType dt,
                          int nchannels, int alphachan, int nfaces, Ptex::String& error,
                          bool genmipmaps = true);
  static bool applyEdits(const char* path, Ptex::String& error);

  virtual void release() = 0;
  virtual void setBorderModes(Ptex::BorderMode uBorderMode, Ptex::BorderMode vBorderMode) = 0;
  virtual void setEdgeFilterMode(Ptex::EdgeFilterMode edgeFilterMode) = 0;
  virtual void writeMeta(const char* key, const char* string) = 0;
  virtual void writeMeta(const char* key, const int8_t* value, int count) = 0;
  virtual void writeMeta(const char* key, const int16_t* value, int count) = 0;
  virtual void writeMeta(const char* key, const int32_t* value, int count) = 0;
  virtual void writeMeta(const char* key, const float* value, int count) = 0;
  virtual void writeMeta(const char* key, const double* value, int count) = 0;
  virtual void writeMeta(PtexMetaData* data) = 0;
  virtual bool writeFace(int faceid, const Ptex::FaceInfo& info, const void* data,
                         int stride = 0) = 0;
  virtual bool writeConstantFace(int faceid, const Ptex::FaceInfo& info, const void* data) = 0;
  virtual bool close(Ptex::String& error) = 0;
};

// Filters a texture around a point of a face with a given footprint.
class PTEXAPI PtexFilter {
 protected:
  virtual ~PtexFilter();

 public:
  // Callers pass any type number (unknown ones filter as the box does), so the
  // enum has a fixed underlying type: every int is a valid value, not undefined.
  enum FilterType : int {
    f_point,
    f_bilinear,
    f_box,
    f_gaussian,
    f_bicubic,
    f_bspline,
    f_catmullrom,
    f_mitchell
  };

  struct Options {
    int __structSize;  // sizeof(Options), so older callers can pass a shorter struct
    FilterType filter;
    bool lerp;
    float sharpness;
    bool noedgeblend;

    Options(FilterType filter_ = f_box, bool lerp_ = 0, float sharpness_ = 0, bool noedgeblend_ = 0)
        : __structSize(sizeof(Options)),
          filter(filter_),
          lerp(lerp_),
          sharpness(sharpness_),
          noedgeblend(noedgeblend_) {}
  };

  static PtexFilter* getFilter(PtexTexture* tx, const Options& opts);

  virtual void release() = 0;
  virtual void eval(float* result, int firstchan, int nchannels, int faceid, float u, float v,
                    float uw1, float vw1, float uw2, float vw2, float width = 1,
                    float blur = 0) = 0;
};

// Owns one API object and releases it when destroyed; ownership moves only via swap.
template <class T>
class PtexPtr {
  T* ptr_;

 public:
  PtexPtr(T* ptr = 0) : ptr_(ptr) {}

  ~PtexPtr() {
    if (ptr_) ptr_->release();
  }

  operator T*() const { return ptr_; }
  T* operator->() const { return ptr_; }
  T* get() const { return ptr_; }

  void swap(PtexPtr& p) {
    T* tmp = p.ptr_;
    p.ptr_ = ptr_;
    ptr_ = tmp;
  }

  void reset(T* ptr = 0) {
    if (ptr_) ptr_->release();
    ptr_ = ptr;
  }

 private:
  PtexPtr(const PtexPtr& p);
  void operator=(PtexPtr& p);
};

PTEX_NAMESPACE_END

using Ptex::PtexCache;
using Ptex::PtexErrorHandler;
using Ptex::PtexFaceData;
using Ptex::PtexFilter;
using Ptex::PtexInputHandler;
using Ptex::PtexMetaData;
using Ptex::PtexPtr;
using Ptex::PtexTexture;
using Ptex::PtexWriter;
namespace PtexUtils = Ptex::PtexUtils;
