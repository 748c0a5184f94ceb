#include "api/handle_registry.h"

#include <gtest/gtest.h>

#include <memory>

namespace tav {
namespace {

TEST(HandleRegistry, TakeSucceedsOnceSoARacingCloseCannotDestroyTwice) {
  HandleRegistry& registry = HandleRegistry::Instance();
  auto a = std::make_unique<int>(1);
  auto b = std::make_unique<int>(2);
  ASSERT_EQ(registry.Add(a.get()), 1);
  ASSERT_EQ(registry.Add(b.get()), 1);
  EXPECT_TRUE(registry.Take(a.get()));
  EXPECT_FALSE(registry.Take(a.get()));
  EXPECT_EQ(registry.Contains(a.get()), 0);
  EXPECT_EQ(registry.Contains(b.get()), 1);
  EXPECT_EQ(registry.Remove(b.get()), 0);
  EXPECT_EQ(registry.Contains(b.get()), 0);
}

}  // namespace
}  // namespace tav
