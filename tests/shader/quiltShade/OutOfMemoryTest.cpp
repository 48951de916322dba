// The instance init when the Ptex lookup runs out of memory. This program
// replaces the global allocation functions with malloc and free, and lets a
// thread ask for its next allocation to throw std::bad_alloc; the renderer
// stand-in arms that from mi_db_access, so that the lookup right after it
// throws.
#include <cstdlib>
#include <new>

#include "ShaderEntryFixture.h"

namespace {

thread_local bool failNextAllocation = false;

void* allocate(std::size_t size) {
  if (failNextAllocation) {
    failNextAllocation = false;
    throw std::bad_alloc();
  }
  if (void* block = std::malloc(size ? size : 1)) return block;
  throw std::bad_alloc();
}

void* allocateOrNull(std::size_t size) noexcept {
  try {
    return allocate(size);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return allocateOrNull(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return allocateOrNull(size);
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

namespace quilt::test {
namespace {

using OutOfMemory = ShaderEntryTest;

TEST_F(OutOfMemory, LookupThatThrowsInInstanceInitGivesBackThePin) {
  const ShadeSettings settings{texture("lookup.ptx")};
  shader->initShader();
  ShaderInstance& instance = instanceFor(settings);

  renderer->setDbAccessHook([] { failNextAllocation = true; });
  EXPECT_EQ(shader->initInstance(instance), miFALSE);
  renderer->setDbAccessHook({});
  ASSERT_FALSE(failNextAllocation) << "the init made no allocation after mi_db_access";

  EXPECT_EQ(renderer->pinnedTags(), 0);
  EXPECT_EQ(instance.userPointer(), nullptr);
  EXPECT_TRUE(renderer->messages().empty());

  // The cache took no harm: the next init opens the file.
  EXPECT_EQ(shader->initInstance(instance), miTRUE);
  EXPECT_EQ(renderer->pinnedTags(), 0);
  EXPECT_EQ(openDescriptors(settings.ptexFile), 1);
  shader->exitInstance(instance);
  shader->exitShader();
}

}  // namespace
}  // namespace quilt::test
