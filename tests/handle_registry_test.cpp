#include "api/handle_registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace tav {
namespace {

using Token = HandleRegistry::Token;

// A parser that counts its own destruction.
class CountedParser final : public MediaParser {
 public:
  explicit CountedParser(std::atomic<int>* destroyed)
      : MediaParser(nullptr), destroyed_(destroyed) {}
  ~CountedParser() override { ++*destroyed_; }
  int32_t Parse() override { return kOk; }

 private:
  std::atomic<int>* destroyed_;
};

TEST(HandleRegistry, TakeSucceedsOnceSoARacingCloseCannotDestroyTwice) {
  HandleRegistry registry;
  std::atomic<int> destroyed{0};
  const Token a = registry.Add(std::make_unique<CountedParser>(&destroyed));
  const Token b = registry.Add(std::make_unique<CountedParser>(&destroyed));
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_TRUE(registry.Take(a));
  EXPECT_FALSE(registry.Take(a));
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(registry.Contains(a), 0);
  EXPECT_EQ(registry.Contains(b), 1);
  EXPECT_TRUE(registry.Take(b));
  EXPECT_EQ(registry.Contains(b), 0);
  EXPECT_EQ(destroyed, 2);
  EXPECT_EQ(registry.live(), 0u);
}

// The slot of a closed handle holds the next parser under a new token: the
// stale one reaches neither.
TEST(HandleRegistry, StaleTokenIsRefusedAfterItsSlotIsReused) {
  HandleRegistry registry;
  std::atomic<int> destroyed{0};
  std::set<Token> seen;
  Token previous = 0;
  for (int round = 0; round < 1000; ++round) {
    const Token t = registry.Add(std::make_unique<CountedParser>(&destroyed));
    ASSERT_NE(t, 0u);
    EXPECT_TRUE(seen.insert(t).second) << "token handed out twice";
    if (previous != 0) {
      EXPECT_FALSE(registry.Acquire(previous));
      EXPECT_FALSE(registry.Take(previous));
    }
    EXPECT_TRUE(registry.Acquire(t));
    ASSERT_TRUE(registry.Take(t));
    previous = t;
  }
  EXPECT_EQ(destroyed, 1000);
}

TEST(HandleRegistry, ForeignValuesAreRefused) {
  HandleRegistry registry;
  std::atomic<int> destroyed{0};
  const Token t = registry.Add(std::make_unique<CountedParser>(&destroyed));
  int local = 0;
  for (Token bad : {Token{0}, t + 1, t - 1, t ^ (Token{1} << HandleRegistry::kSlotBits),
                    reinterpret_cast<Token>(&local), ~Token{0}}) {
    EXPECT_EQ(registry.Contains(bad), 0) << bad;
    EXPECT_FALSE(registry.Take(bad));
  }
  EXPECT_EQ(registry.Contains(t), 1);
  registry.Take(t);
}

// A slot whose generations are used up is retired: its tokens never return.
TEST(HandleRegistry, SlotWithoutGenerationsLeftIsRetired) {
  HandleRegistry registry(HandleRegistry::kMaxSlots, 2);
  std::atomic<int> destroyed{0};
  std::set<Token> seen;
  for (int round = 0; round < 12; ++round) {
    const Token t = registry.Add(std::make_unique<CountedParser>(&destroyed));
    ASSERT_NE(t, 0u);
    EXPECT_TRUE(seen.insert(t).second);
    registry.Take(t);
  }
  EXPECT_EQ(destroyed, 12);
}

TEST(HandleRegistry, FullTableRefusesAndDestroysTheParser) {
  HandleRegistry registry(2);
  std::atomic<int> destroyed{0};
  const Token a = registry.Add(std::make_unique<CountedParser>(&destroyed));
  const Token b = registry.Add(std::make_unique<CountedParser>(&destroyed));
  EXPECT_EQ(registry.Add(std::make_unique<CountedParser>(&destroyed)), 0u);
  EXPECT_EQ(destroyed, 1);
  registry.Take(a);
  const Token c = registry.Add(std::make_unique<CountedParser>(&destroyed));
  EXPECT_NE(c, 0u);
  EXPECT_NE(c, a);
  registry.Take(b);
  registry.Take(c);
  EXPECT_EQ(destroyed, 4);
}

// A parser acquired by a query outlives a close on another thread until the
// query lets it go.
TEST(HandleRegistry, AcquiredParserOutlivesTheClose) {
  HandleRegistry registry;
  std::atomic<int> destroyed{0};
  const Token t = registry.Add(std::make_unique<CountedParser>(&destroyed));
  HandleRegistry::Parser held = registry.Acquire(t);
  ASSERT_TRUE(held);
  std::thread closer([&] { EXPECT_TRUE(registry.Take(t)); });
  closer.join();
  EXPECT_EQ(destroyed, 0);
  EXPECT_FALSE(registry.Acquire(t));
  held.reset();
  EXPECT_EQ(destroyed, 1);
}

// Threads add to shards of their own; a handle is found, refused when stale
// and closed from any other thread, and no token is handed out twice, with
// more threads than shards.
TEST(HandleRegistry, HandlesOfManyThreadsCrossThreadsAndStayDistinct) {
  HandleRegistry registry;
  std::atomic<int> destroyed{0};
  const unsigned threads = HandleRegistry::kShards + 3;
  std::vector<std::vector<Token>> made(threads);
  std::vector<std::thread> adders;
  for (unsigned t = 0; t < threads; ++t) {
    adders.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i)
        made[t].push_back(registry.Add(std::make_unique<CountedParser>(&destroyed)));
    });
  }
  for (auto& a : adders) a.join();
  std::set<Token> seen;
  for (const auto& tokens : made) {
    for (Token t : tokens) {
      ASSERT_NE(t, 0u);
      EXPECT_TRUE(seen.insert(t).second) << "token handed out twice";
    }
  }
  EXPECT_EQ(registry.live(), threads * 20u);
  // Closed by other threads than the ones that opened them.
  std::vector<std::thread> closers;
  for (unsigned t = 0; t < threads; ++t) {
    closers.emplace_back([&, t] {
      for (Token token : made[(t + 1) % threads]) {
        EXPECT_TRUE(registry.Acquire(token));
        EXPECT_TRUE(registry.Take(token));
        EXPECT_FALSE(registry.Acquire(token));
      }
    });
  }
  for (auto& c : closers) c.join();
  EXPECT_EQ(destroyed, static_cast<int>(threads * 20));
  EXPECT_EQ(registry.live(), 0u);
}

// The cap counts the handles of every shard: racing threads get exactly as
// many handles as it allows.
TEST(HandleRegistry, CapHoldsAcrossThreads) {
  std::atomic<int> destroyed{0};  // outlives the registry, which destroys what it holds
  HandleRegistry registry(50);
  std::atomic<int> accepted{0};
  std::vector<std::thread> adders;
  for (int t = 0; t < 8; ++t) {
    adders.emplace_back([&] {
      for (int i = 0; i < 100; ++i)
        if (registry.Add(std::make_unique<CountedParser>(&destroyed)) != 0) ++accepted;
    });
  }
  for (auto& a : adders) a.join();
  EXPECT_EQ(accepted, 50);
  EXPECT_EQ(registry.live(), 50u);
  EXPECT_EQ(destroyed, 800 - 50);
}

}  // namespace
}  // namespace tav
