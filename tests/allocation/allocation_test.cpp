// The program's operator new and delete: large blocks on large pages, freed ones kept for reuse,
// and heap blocks told apart from them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kLargePage = 2 << 20;

bool OnLargePage(const void* block) {
  return reinterpret_cast<std::uintptr_t>(block) % kLargePage == 0;
}

struct Block {
  std::unique_ptr<unsigned char[]> bytes;
  std::size_t size;
  unsigned char fill;

  bool Intact() const {
    for (std::size_t i = 0; i < size; i += 4093) {
      if (bytes[i] != fill) return false;
    }
    return bytes[size - 1] == fill;
  }
};

// Threads make and drop blocks of every kind at once; each keeps what was written to it.
TEST(Allocation, BlocksOfAllSizesKeepTheirContentsOnManyThreads) {
  std::vector<std::thread> threads;
  std::vector<int> faults(6);
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([t, &faults] {
      std::mt19937_64 random(t);
      std::vector<Block> live;
      for (int i = 0; i < 300; ++i) {
        const std::size_t sizes[] = {random() % 4096 + 1, kLargePage - 64 + random() % 128,
                                     8'000'000, random() % (24 << 20) + 1};
        const std::size_t size = sizes[random() % 4];
        Block block{std::unique_ptr<unsigned char[]>(new unsigned char[size]), size,
                    static_cast<unsigned char>(random())};
        std::fill_n(block.bytes.get(), size, block.fill);
        if (size >= kLargePage && !OnLargePage(block.bytes.get())) ++faults[t];
        live.push_back(std::move(block));
        if (live.size() > 5 || random() % 3 == 0) {
          const std::size_t k = random() % live.size();
          if (!live[k].Intact()) ++faults[t];
          live.erase(live.begin() + static_cast<std::ptrdiff_t>(k));
        }
      }
      for (const Block& block : live) faults[t] += !block.Intact();
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(faults, std::vector<int>(6));
}

// Thousands of large blocks live at once, freed in any order, and made again.
TEST(Allocation, ThousandsOfLargeBlocksAreFreedInAnyOrder) {
  std::mt19937_64 random(3);
  for (int round = 0; round < 2; ++round) {
    std::vector<Block> live;
    for (int i = 0; i < 3000; ++i) {
      const std::size_t size = kLargePage + 1 + random() % 4096;
      Block block{std::unique_ptr<unsigned char[]>(new unsigned char[size]), size,
                  static_cast<unsigned char>(i)};
      block.bytes[0] = block.bytes[size - 1] = block.fill;
      live.push_back(std::move(block));
    }
    std::shuffle(live.begin(), live.end(), random);
    for (std::size_t i = 0; i < live.size(); ++i) {
      if (live[i].bytes[0] != live[i].fill || live[i].bytes[live[i].size - 1] != live[i].fill) {
        ADD_FAILURE() << "block " << i << " lost its contents";
      }
      live[i].bytes.reset();
    }
  }
}

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
// A freed large block serves the next one of its size or smaller.
TEST(Allocation, AFreedLargeBlockServesTheNextOne) {
  auto* const big = new unsigned char[100 << 20];
  big[0] = 1;
  delete[] big;
  auto* const smaller = new unsigned char[4 << 20];
  EXPECT_EQ(smaller, big);
  smaller[(4 << 20) - 1] = 1;
  delete[] smaller;
}
#endif

// A block of the heap that happens to start on a large page goes back to the heap.
TEST(Allocation, AHeapBlockOnALargePageGoesBackToTheHeap) {
  for (int i = 0; i < 100; ++i) {
    void* const block = std::aligned_alloc(kLargePage, 64);
    ASSERT_NE(block, nullptr);
    static_cast<char*>(block)[63] = 1;
    ::operator delete(block);
  }
  std::vector<std::unique_ptr<char[]>> small;
  for (int i = 0; i < 1000; ++i) small.emplace_back(new char[64]);
}

}  // namespace
