// A renderer whose user-pointer query fails: nothing is stored, read or
// released through the slot.
#include "ShaderEntryFixture.h"

namespace quilt::test {
namespace {

using UserPointerQuery = ShaderEntryTest;

TEST_F(UserPointerQuery, FailingInInstanceExitIsFatalAndReleasesNothing) {
  shader->initShader();
  ShaderInstance& instance = instanceFor({texture("exit.ptx")});
  ASSERT_EQ(shader->initInstance(instance), miTRUE);
  // Kept to show below that the failed exit leaves the slot as it was.
  const void* copy = instance.userPointer();

  renderer->setUserPointerQueryFails(true);
  // Exit reports success even when the query fails; the fatal message is the sign of trouble.
  EXPECT_EQ(shader->exitInstance(instance), miTRUE);
  EXPECT_EQ(messages(Channel::fatal),
            std::vector<std::string>{
                "Could not get user pointer in shader exit function quiltShade_exit"});
  // The one block still held is the one init allocated.
  EXPECT_EQ(renderer->outstandingAllocations().size(), 1u);
  EXPECT_EQ(instance.userPointer(), copy);

  // Once the query works again, the copy is freed.
  renderer->setUserPointerQueryFails(false);
  EXPECT_EQ(shader->exitInstance(instance), miTRUE);
}

TEST_F(UserPointerQuery, FailingInInstanceInitIsFatalAndStoresNothing) {
  shader->initShader();
  ShaderInstance& instance = instanceFor({texture("init.ptx")});
  // Switched on before init, unlike in the other two tests, which need an initialised instance
  // first.
  renderer->setUserPointerQueryFails(true);

  EXPECT_EQ(shader->initInstance(instance), miFALSE);
  EXPECT_EQ(messages(Channel::fatal),
            std::vector<std::string>{
                "Could not get user pointer in shader init function quiltShade_init"});
  EXPECT_EQ(instance.userPointer(), nullptr);
  EXPECT_TRUE(renderer->outstandingAllocations().empty());

  renderer->setUserPointerQueryFails(false);
  // The slot is still null here, so this exit has no copy to free.
  shader->exitInstance(instance);
}

TEST_F(UserPointerQuery, FailingInASampleLeavesTransparentBlack) {
  shader->initShader();
  ShaderInstance& instance = instanceFor({texture("sample.ptx")});
  ASSERT_EQ(shader->initInstance(instance), miTRUE);

  renderer->setUserPointerQueryFails(true);
  // Starts as a visible grey: from zero, a sample that left the colour untouched would pass the
  // check below.
  miColor colour{0.5f, 0.5f, 0.5f, 0.5f};
  EXPECT_EQ(shader->shade(instance, 0.5f, 0.5f, colour), miFALSE);
  EXPECT_TRUE(sameColour(colour, miColor{0, 0, 0, 0}));
  // A failed sample puts nothing on the error channel; the fatal channel is not checked here.
  EXPECT_TRUE(messages(Channel::error).empty());

  renderer->setUserPointerQueryFails(false);
  shader->exitInstance(instance);
}

}  // namespace
}  // namespace quilt::test
