// Running out of memory while collecting meta data: the writer reports it as
// its error at close, as it does every other failure, instead of letting
// std::bad_alloc out of writeMeta. This executable replaces the global operator
// new (in its plain forms) with one that refuses large requests on demand.
#include "WriterTestSupport.h"

#include <Ptexture.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace {

// Requests of at least this many bytes fail while set; smaller ones, such as the
// error text itself, still succeed, as they mostly do when memory runs short.
std::atomic<size_t> refuseFrom{0};

void* allocate(size_t size) {
  const size_t limit = refuseFrom.load(std::memory_order_relaxed);
  if (limit != 0 && size >= limit) throw std::bad_alloc();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(size_t size) { return allocate(size); }
void* operator new[](size_t size) { return allocate(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size ? size : 1);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size ? size : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace {

constexpr size_t kLargeValue = size_t(4) << 20;

PtexWriter* openWriter(bool incremental, const std::string& path, Ptex::String& error) {
  if (!incremental)
    return PtexWriter::open(path.c_str(), Ptex::mt_quad, Ptex::dt_uint8, 1, -1, 1, error);
  // An edit needs a file to add to.
  PtexWriter* w = PtexWriter::open(path.c_str(), Ptex::mt_quad, Ptex::dt_uint8, 1, -1, 1, error);
  if (!w) return nullptr;
  const uint8_t texel = 5;
  w->writeFace(0, Ptex::FaceInfo(Ptex::Res(0, 0)), &texel);
  const bool closed = w->close(error);
  w->release();
  if (!closed) return nullptr;
  return PtexWriter::edit(path.c_str(), true, Ptex::mt_quad, Ptex::dt_uint8, 1, -1, 1, error);
}

TEST(WriterOutOfMemory, MetaDataThatCannotBeHeldFailsTheClose) {
  for (bool incremental : {false, true}) {
    SCOPED_TRACE(incremental ? "incremental writer" : "main writer");
    const std::string path =
        quilt::test::scratchPath(incremental ? "oom-edit.ptx" : "oom-main.ptx");
    Ptex::String error;
    PtexWriter* w = openWriter(incremental, path, error);
    ASSERT_NE(w, nullptr) << error;
    const std::vector<int8_t> value(kLargeValue, 1);
    refuseFrom = kLargeValue;
    EXPECT_NO_THROW(w->writeMeta("big", value.data(), int(value.size())));
    refuseFrom = 0;
    EXPECT_FALSE(w->close(error));
    EXPECT_EQ(std::string(error.c_str()).rfind("PtexWriter error: out of memory\n", 0), 0u)
        << error.c_str();
    w->release();
  }
}

TEST(WriterOutOfMemory, WhileWritingTheNewFileKeepsTheOldOneAndLeavesNothingBeside) {
  // The meta data is held, in small entries; assembling them into one block of
  // the new file then fails.
  const std::string path = quilt::test::scratchPath("oom-replace.ptx");
  Ptex::String error;
  PtexWriter* w = openWriter(false, path, error);
  ASSERT_NE(w, nullptr) << error;
  const uint8_t texel = 7;
  w->writeFace(0, Ptex::FaceInfo(Ptex::Res(0, 0)), &texel);
  ASSERT_TRUE(w->close(error)) << error;
  w->release();
  const std::vector<uint8_t> old = quilt::test::readFileBytes(path);

  w = openWriter(false, path, error);
  ASSERT_NE(w, nullptr) << error;
  const std::vector<int8_t> value(1000, 1);
  for (int i = 0; i < 3000; i++)
    w->writeMeta(("key" + std::to_string(i)).c_str(), value.data(), int(value.size()));
  refuseFrom = size_t(1) << 20;
  EXPECT_FALSE(w->close(error));
  refuseFrom = 0;
  w->release();
  EXPECT_EQ(std::string(error.c_str()).rfind("PtexWriter error: out of memory\n", 0), 0u)
      << error.c_str();
  EXPECT_EQ(quilt::test::readFileBytes(path), old);
  EXPECT_TRUE(quilt::test::leftoversBeside(path).empty());
}

}  // namespace
