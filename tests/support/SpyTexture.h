// A texture and cache that forward to the real ones and record how the caller
// uses them: how many references it took and gave back, and whether it touched
// the texture after giving its reference back.
#pragma once

#include <Ptexture.h>

#include <atomic>

namespace quilt::test {

// Each forwarding method runs touch() before the real call, mostly through the comma operator, so
// a use without a reference is counted before the real texture is reached. The counters are atomic
// so that calls from several threads are all counted.
class SpyTexture : public PtexTexture {
 public:
  // Set by SpyCache::get; must be non-null before any forwarding call.
  PtexTexture* real = nullptr;
  std::atomic<int> references{0};
  std::atomic<int> callsWithoutReference{0};
  std::atomic<int> numChannelsCalls{0};
  std::atomic<int> alphaChannelCalls{0};

  // Public so that SpyCache can hold the spy as a member; it releases nothing, as references go
  // back through release().
  ~SpyTexture() override = default;

  void release() override {
    // Checked before the count drops: the last proper release sees 1 and passes, while one more
    // sees 0, is counted and leaves -1.
    touch();
    --references;
    real->release();
  }
  const char* path() override { return touch(), real->path(); }
  Info getInfo() override { return touch(), real->getInfo(); }
  Ptex::MeshType meshType() override { return touch(), real->meshType(); }
  Ptex::DataType dataType() override { return touch(), real->dataType(); }
  Ptex::BorderMode uBorderMode() override { return touch(), real->uBorderMode(); }
  Ptex::BorderMode vBorderMode() override { return touch(), real->vBorderMode(); }
  Ptex::EdgeFilterMode edgeFilterMode() override { return touch(), real->edgeFilterMode(); }
  int alphaChannel() override { return touch(), ++alphaChannelCalls, real->alphaChannel(); }
  int numChannels() override { return touch(), ++numChannelsCalls, real->numChannels(); }
  int numFaces() override { return touch(), real->numFaces(); }
  bool hasEdits() override { return touch(), real->hasEdits(); }
  bool hasMipMaps() override { return touch(), real->hasMipMaps(); }
  PtexMetaData* getMetaData() override { return touch(), real->getMetaData(); }
  const Ptex::FaceInfo& getFaceInfo(int faceid) override {
    return touch(), real->getFaceInfo(faceid);
  }
  void getData(int faceid, void* buffer, int stride) override {
    touch(), real->getData(faceid, buffer, stride);
  }
  void getData(int faceid, void* buffer, int stride, Ptex::Res res) override {
    touch(), real->getData(faceid, buffer, stride, res);
  }
  PtexFaceData* getData(int faceid) override { return touch(), real->getData(faceid); }
  PtexFaceData* getData(int faceid, Ptex::Res res) override {
    return touch(), real->getData(faceid, res);
  }
  void getPixel(int faceid, int u, int v, float* result, int firstchan, int nchannels) override {
    touch(), real->getPixel(faceid, u, v, result, firstchan, nchannels);
  }
  void getPixel(int faceid, int u, int v, float* result, int firstchan, int nchannels,
                Ptex::Res res) override {
    touch(), real->getPixel(faceid, u, v, result, firstchan, nchannels, res);
  }

 private:
  void touch() {
    // The count covers all holders together, so a use after one's own release shows only when
    // nobody else holds a reference.
    if (references.load() <= 0) ++callsWithoutReference;
  }
};

// Hands out the spy in place of the real cache's texture, one reference per get.
class SpyCache : public PtexCache {
 public:
  // Limits of 100 open files and 100 MiB (104857600 bytes).
  PtexCache* real = PtexCache::create(100, 104857600);
  SpyTexture texture;
  std::atomic<int> gets{0};

  ~SpyCache() override { real->release(); }

  // Does nothing, so the counters can still be read after a caller releases the cache; the real
  // one goes with the destructor.
  void release() override {}
  void setSearchPath(const char* p) override { real->setSearchPath(p); }
  const char* getSearchPath() override { return real->getSearchPath(); }
  PtexTexture* get(const char* path, Ptex::String& error) override {
    PtexTexture* t = real->get(path, error);
    if (!t) return nullptr;
    ++gets;
    // One spy serves every path, and the last get decides where it forwards, so use one texture at
    // a time.
    texture.real = t;
    ++texture.references;
    return &texture;
  }
  // The real cache knows only its own textures, so the spy's address is swapped for the real one.
  void purge(PtexTexture* t) override { real->purge(t == &texture ? texture.real : t); }
  void purge(const char* path) override { real->purge(path); }
  void purgeAll() override { real->purgeAll(); }
  void getStats(Stats& stats) override { real->getStats(stats); }
};

}  // namespace quilt::test
