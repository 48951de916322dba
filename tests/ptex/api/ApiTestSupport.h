#pragma once

// Helpers of the Ptex API tests: the oracle fixtures, scratch copies to damage, a
// view of a file's section layout, and recording handlers.

#include "ScratchFolder.h"

#include <Ptexture.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace quilt::test {

// A conformance fixture's path, e.g. "grid_u8_rgb" -> ".../grid_u8_rgb.ptx";
// throws, naming the file, when it is missing.
std::string oracleFile(const std::string& name);

std::vector<uint8_t> readBytes(const std::string& path);
void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// Section layout of a Ptex file, computed from its headers.
struct FileLayout {
  uint32_t nfaces = 0;
  uint32_t extheadersize = 0, faceinfosize = 0, constdatasize = 0, levelinfosize = 0;
  uint64_t faceinfoPos = 0, constdataPos = 0, levelinfoPos = 0, leveldataPos = 0;
  uint32_t level0HeaderSize = 0;
  std::vector<uint32_t> level0Fdh;      // face data headers of level 0
  std::vector<uint64_t> level0Offsets;  // where each level-0 face block starts
};
FileLayout layoutOf(const std::vector<uint8_t>& bytes);

std::vector<uint8_t> inflateAll(const uint8_t* data, size_t size);
std::vector<uint8_t> deflateAll(const std::vector<uint8_t>& data);

template <typename T>
void poke(std::vector<uint8_t>& bytes, size_t offset, T value) {
  memcpy(bytes.data() + offset, &value, sizeof(T));
}

// Every texel of every face at full resolution, as floats, face after face.
std::vector<float> allTexels(PtexTexture* texture);

// Collects the messages a cache reports.
class RecordingErrorHandler : public PtexErrorHandler {
 public:
  void reportError(const char* error) override {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back(error);
  }
  std::vector<std::string> messages() {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> messages_;
};

// Plain stdio file access that counts what the cache asks of it, and can refuse
// opens as a process out of file handles does.
class CountingInputHandler : public PtexInputHandler {
 public:
  Handle open(const char* path) override;
  void seek(Handle handle, int64_t pos) override;
  size_t read(void* buffer, size_t size, Handle handle) override;
  bool close(Handle handle) override;
  const char* lastError() override { return "counting handler: cannot open"; }

  std::atomic<int> opens{0};
  std::atomic<int> openNow{0};
  std::atomic<int> peakOpen{0};
  std::atomic<int> reads{0};
  std::atomic<int> failedOpens{0};
  std::atomic<bool> refuseOpens{false};  // every open fails
  std::atomic<int> refuseOneIn{0};       // when n > 0, every n-th open fails
  std::atomic<int> attempts{0};
};

}  // namespace quilt::test
