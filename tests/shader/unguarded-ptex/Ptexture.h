// The part of the public Ptex API that evaluateSample uses, declared as the
// public headers declare it: FilterType without a fixed underlying type. The
// tests that include it provide the library behind it, one whose filters take
// their channel range unchecked, as a Ptex release may.
#pragma once

#include <string>

namespace Ptex {
typedef std::string String;
}  // namespace Ptex

class PtexTexture {
 protected:
  virtual ~PtexTexture() = default;

 public:
  virtual void release() = 0;
  virtual int alphaChannel() = 0;
  virtual int numChannels() = 0;
  virtual int numFaces() = 0;
};

class PtexCache {
 protected:
  virtual ~PtexCache() = default;

 public:
  virtual void release() = 0;
  virtual PtexTexture* get(const char* path, Ptex::String& error) = 0;
};

class PtexFilter {
 protected:
  virtual ~PtexFilter() = default;

 public:
  enum FilterType {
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
    int __structSize;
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
