#include "registry.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace en4::host::detail {
namespace {

TEST(Registry, StaleAndForeignKeysFindNothing) {
  Registry registry;
  int a = 0, b = 0;
  Registry::Key ka = registry.add(&a);
  EXPECT_EQ(registry.find(ka.index, ka.check), &a);
  EXPECT_EQ(registry.find(ka.index, ka.check + 1), nullptr);
  EXPECT_EQ(registry.find(ka.index, 0), nullptr);
  EXPECT_EQ(registry.find(ka.index + 1, ka.check), nullptr);
  EXPECT_EQ(registry.find(0xFFFFFFFFu, ka.check), nullptr);

  registry.remove(ka);
  EXPECT_EQ(registry.find(ka.index, ka.check), nullptr);
  // The slot is used again, under a new check word: the old key stays dead.
  Registry::Key kb = registry.add(&b);
  EXPECT_EQ(kb.index, ka.index);
  EXPECT_NE(kb.check, ka.check);
  EXPECT_EQ(registry.find(ka.index, ka.check), nullptr);
  EXPECT_EQ(registry.find(kb.index, kb.check), &b);
  // Removing with the old key does not release the new holder.
  registry.remove(ka);
  EXPECT_EQ(registry.find(kb.index, kb.check), &b);
}

TEST(Registry, ManyThreadsRegisterAndFindTheirOwn) {
  Registry registry;
  constexpr int kThreads = 16;
  constexpr int kRounds = 2000;
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread holds a few keys at once, more than one block of slots
      // in total, so that blocks are added while others read.
      int targets[80];
      Registry::Key keys[80];
      for (int round = 0; round < kRounds / 80; ++round) {
        for (int i = 0; i < 80; ++i) keys[i] = registry.add(&targets[i]);
        for (int i = 0; i < 80; ++i) {
          if (registry.find(keys[i].index, keys[i].check) != &targets[i]) ++failures[t];
        }
        for (int i = 0; i < 80; ++i) registry.remove(keys[i]);
        for (int i = 0; i < 80; ++i) {
          if (registry.find(keys[i].index, keys[i].check) == &targets[i]) ++failures[t];
        }
      }
    });
  }
  for (auto &th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace en4::host::detail
