// `zib pack --force` replacing the cache that Readers of this process have open: whatever
// the pool closed and reopened, every level a Reader delivers is the one of the cache it
// opened, and a Reader opened afterwards serves the new cache whole.
#include <gtest/gtest.h>
#include <zib_api/zib_api.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/reader_cache.h"
#include "support/temp_dir.h"
#include "tools/tool_fixtures.h"
#include "tools/tool_process.h"

namespace zib_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kTextures = 120;
constexpr std::uint32_t kSide = 8;  // R8 levels of 64, 16, 4 and 1 bytes

class PackForceRebuildTest : public TempDirTest {
 protected:
  // The level bytes of every texture of one generation; the textures are named alike in
  // every generation.
  struct Generation {
    std::vector<std::vector<Bytes>> levels;  // by texture, then level
  };

  Generation writeInputs(std::uint32_t seed) {
    std::filesystem::create_directories(folder(seed));
    Generation generation;
    for (std::uint32_t t = 0; t < kTextures; ++t) {
      DdsLayout r8;
      r8.width = r8.height = kSide;
      r8.mipMapCount = 4;
      r8.dx10 = true;
      r8.fourCC = "DX10";
      r8.dxgiFormat = 61;
      const Bytes data = seededBytes(64 + 16 + 4 + 1, seed * 1000 + t);
      std::vector<Bytes> levels;
      std::size_t at = 0;
      for (std::uint32_t side = kSide; side > 0; side /= 2) {
        levels.emplace_back(data.begin() + static_cast<long>(at),
                            data.begin() + static_cast<long>(at + side * side));
        at += side * side;
      }
      writeFileBytes(folder(seed) / name(t), ddsFile(r8, data));
      generation.levels.push_back(std::move(levels));
    }
    return generation;
  }

  static std::string name(std::uint32_t t) {
    return std::string("t").append(std::to_string(t)).append(".dds");
  }

  std::filesystem::path folder(std::uint32_t seed) const {
    return dir() / ("in" + std::to_string(seed));
  }

  std::vector<std::string> packArguments(std::uint32_t seed, std::uint32_t dataFiles) const {
    std::vector<std::string> args = {"pack", file("c"),
                                     std::string("--data-files=").append(std::to_string(dataFiles)),
                                     "--force"};
    for (std::uint32_t t = 0; t < kTextures; ++t) args.push_back((folder(seed) / name(t)).string());
    return args;
  }

  void pack(std::uint32_t seed, std::uint32_t dataFiles) {
    const ZibRun run = runZib(packArguments(seed, dataFiles));
    ASSERT_EQ(run.status, 0) << run.err;
  }

  struct Tally {
    std::size_t delivered = 0;
    std::size_t refused = 0;
    std::size_t wrong = 0;
  };

  // Every level of every texture, each `true` checked against `expected`.
  static void fetchAll(zib_api::Reader& reader, const Generation& expected, Tally& tally) {
    for (std::uint32_t t = 0; t < kTextures; ++t) {
      std::uint32_t side = kSide;
      for (const Bytes& level : expected.levels[t]) {
        Bytes buffer(level.size(), 0x5A);
        if (!reader.getMipMap(name(t).c_str(), side, side, reinterpret_cast<char*>(buffer.data()),
                              static_cast<unsigned>(buffer.size()))) {
          ++tally.refused;
        } else if (buffer == level) {
          ++tally.delivered;
        } else {
          ++tally.wrong;
        }
        side /= 2;
      }
    }
  }
};

TEST_F(PackForceRebuildTest, FetchPackForceFetchDeliversOnlyTheOpenedCache) {
#ifdef _WIN32
  // Windows refuses to replace a file another handle holds: the pack fails cleanly there.
  GTEST_SKIP() << "a cache cannot be replaced on Windows while a Reader holds its files";
#endif
  const struct {
    const char* what;
    std::uint32_t dataFiles;
    std::uint32_t readers;
  } cases[] = {
      {"more data files than the pool holds", 40, 1},
      {"many readers on one data file", 1, 40},
  };
  const std::size_t levels = kTextures * 4;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Generation a = writeInputs(1);
    ASSERT_NO_FATAL_FAILURE(pack(1, c.dataFiles));
    std::vector<std::unique_ptr<zib_api::Reader>> readers;
    for (std::uint32_t r = 0; r < c.readers; ++r) {
      readers.push_back(std::make_unique<zib_api::Reader>(path("c").c_str()));
    }
    Tally before;
    for (auto& reader : readers) fetchAll(*reader, a, before);
    ASSERT_EQ(before.delivered, c.readers * levels);

    const Generation b = writeInputs(2);
#if defined(_WIN32)
    // Windows lets no file a stream holds be replaced: the Readers' streams go first.
    std::filesystem::create_directories(dir() / "fillers");
    evictPooledStreams(dir() / "fillers");
#endif
    ASSERT_NO_FATAL_FAILURE(pack(2, c.dataFiles));
    Tally after;
    for (auto& reader : readers) fetchAll(*reader, a, after);
    EXPECT_EQ(after.wrong, 0u) << after.delivered << " delivered, " << after.refused << " refused";
    EXPECT_GT(after.refused, 0u);

    zib_api::Reader fresh(path("c").c_str());
    Tally now;
    fetchAll(fresh, b, now);
    EXPECT_EQ(now.delivered, levels);
  }
}

// Threads fetch at random through long-lived and fresh Readers while `zib pack --force`
// replaces the cache over and over from a process of its own, by turns with the inputs of
// two generations. Each Reader delivers only the bytes of one generation, the one it first
// answered from. ZIB_REBUILD_SECONDS sets how long (scripts/soak.sh runs it for minutes).
TEST_F(PackForceRebuildTest, ReadersNeverMixCachesWhilePackForceReplacesThem) {
  if (!ToolProcess::supported()) GTEST_SKIP() << "runs the tool as a process of its own";
  const char* setting = std::getenv("ZIB_REBUILD_SECONDS");
  const std::chrono::duration<double> seconds(setting != nullptr ? std::strtod(setting, nullptr)
                                                                 : 1.0);
  const Generation generations[] = {writeInputs(1), writeInputs(2)};
  constexpr std::uint32_t kDataFiles = 40;
  ASSERT_NO_FATAL_FAILURE(pack(1, kDataFiles));

  struct Answers {
    std::uint64_t delivered = 0;
    std::uint64_t refused = 0;
    std::uint64_t wrong = 0;
  };
  // A Reader and the generation it first delivered from.
  struct CheckedReader {
    explicit CheckedReader(const std::wstring& base) : reader(base.c_str()) {}
    zib_api::Reader reader;
    int generation = -1;
  };
  std::atomic<bool> done{false};
  std::vector<Answers> perThread(8);
  std::vector<std::unique_ptr<CheckedReader>> firstReaders;
  for (std::size_t t = 0; t < perThread.size(); ++t) {
    firstReaders.push_back(std::make_unique<CheckedReader>(path("c")));
  }
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < perThread.size(); ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 random(static_cast<std::uint32_t>(t));
      std::uniform_int_distribution<std::uint32_t> pickTexture(0, kTextures - 1);
      std::uniform_int_distribution<std::uint32_t> pickLevel(0, 3);
      std::unique_ptr<CheckedReader> checked = std::move(firstReaders[t]);
      Answers& answers = perThread[t];
      for (std::uint64_t call = 1; !done.load(std::memory_order_relaxed); ++call) {
        const std::uint32_t texture = pickTexture(random);
        const std::uint32_t level = pickLevel(random);
        const std::uint32_t side = kSide >> level;
        Bytes buffer(side * side, 0x5A);
        if (!checked->reader.getMipMap(name(texture).c_str(), side, side,
                                       reinterpret_cast<char*>(buffer.data()),
                                       static_cast<unsigned>(buffer.size()))) {
          ++answers.refused;
        } else {
          // 0 or 1: the generation whose bytes these are; 2: both generations have them.
          int from = -1;
          for (int g = 0; g < 2; ++g) {
            if (buffer == generations[g].levels[texture][level]) from = from == -1 ? g : 2;
          }
          const bool otherGeneration =
              from < 2 && checked->generation != -1 && from != checked->generation;
          if (from == -1 || otherGeneration) {
            ++answers.wrong;
          } else {
            ++answers.delivered;
            if (from < 2) checked->generation = from;
          }
        }
        // Even threads keep their first Reader; odd ones open a fresh one now and then.
        if (t % 2 == 1 && call % 64 == 0) checked = std::make_unique<CheckedReader>(path("c"));
      }
    });
  }
  std::uint64_t packs = 0;
  std::uint64_t failedPacks = 0;
  const auto end = std::chrono::steady_clock::now() + seconds;
  for (std::uint32_t round = 0; std::chrono::steady_clock::now() < end; ++round) {
    const ToolProcess::Outcome outcome = ToolProcess::run(packArguments(2 - round % 2, kDataFiles));
    ++packs;
    if (outcome.exitCode != 0) ++failedPacks;
  }
  done.store(true);
  for (std::thread& thread : threads) thread.join();

  Answers total;
  for (const Answers& answers : perThread) {
    total.delivered += answers.delivered;
    total.refused += answers.refused;
    total.wrong += answers.wrong;
  }
  std::printf(
      "pack --force for %.1f s: %llu packs (%llu failed); %llu delivered, %llu refused, %llu "
      "wrong\n",
      seconds.count(), static_cast<unsigned long long>(packs),
      static_cast<unsigned long long>(failedPacks),
      static_cast<unsigned long long>(total.delivered),
      static_cast<unsigned long long>(total.refused), static_cast<unsigned long long>(total.wrong));
  EXPECT_EQ(total.wrong, 0u);
  EXPECT_GT(total.delivered, 0u);
  EXPECT_EQ(failedPacks, 0u);
}

}  // namespace
}  // namespace zib_test
