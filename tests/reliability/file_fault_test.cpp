// Every file operation of a writer build + commit and of a reader open + fetches failed in
// turn, once and from then on, counted over all operations and over each kind alone: no
// crash, leak or hang; every fetch is false or byte-correct; no entry points at unwritten
// bytes; and once the fault is lifted, service resumes.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <sstream>
#include <vector>

#include "reader/reader_engine.h"
#include "reliability/cache_model.h"
#include "reliability/process.h"
#include "reliability/reader_check.h"
#include "reliability/sweep.h"
#include "reliability/writer_script.h"
#include "support/fault_file_system.h"
#include "support/file_pool_peer.h"
#include "support/scoped_file_system.h"

namespace {

using TextureCache::FilePoolTestPeer;
using zib_test::FaultFileSystem;
using zib_test::FileOp;
using zib_test::FileOpMask;

struct Fault {
  FileOpMask ops;
  std::uint64_t k;
  bool fromThenOn;
};

std::ostream& operator<<(std::ostream& out, const Fault& fault) {
  out << "k " << fault.k << (fault.fromThenOn ? " and on" : " once") << " of";
  for (unsigned kind = 0; kind < zib_test::kFileOpKinds; ++kind) {
    if ((fault.ops & zib_test::maskOf(static_cast<FileOp>(kind))) != 0) {
      out << ' ' << zib_test::fileOpName(static_cast<FileOp>(kind));
    }
  }
  return out;
}

// Every operation counted together, then each kind alone, once and from then on; and
// removal and existence queries failing together, which leaves a writer unsure whether an
// old header is still there.
std::vector<Fault> everyFault(const FaultFileSystem& counted) {
  std::vector<Fault> faults;
  std::vector<FileOpMask> masks = {
      zib_test::kEveryFileOp, zib_test::maskOf(FileOp::Remove) | zib_test::maskOf(FileOp::Exists)};
  for (unsigned kind = 0; kind < zib_test::kFileOpKinds; ++kind) {
    masks.push_back(zib_test::maskOf(static_cast<FileOp>(kind)));
  }
  for (const FileOpMask ops : masks) {
    for (const bool fromThenOn : {false, true}) {
      for (std::uint64_t k = 1; k <= counted.operations(ops); ++k) {
        faults.push_back({ops, k, fromThenOn});
      }
    }
  }
  return faults;
}

std::string perKind(const FaultFileSystem& counted) {
  std::ostringstream out;
  for (unsigned kind = 0; kind < zib_test::kFileOpKinds; ++kind) {
    const auto op = static_cast<FileOp>(kind);
    if (counted.operations(zib_test::maskOf(op)) == 0) continue;
    out << ' ' << zib_test::fileOpName(op) << ' ' << counted.operations(zib_test::maskOf(op));
  }
  return out.str();
}

void expectNothingHeld(std::size_t descriptors, const Fault& fault) {
  EXPECT_EQ(zib_test::descriptorCount(), descriptors) << fault;
  EXPECT_EQ(FilePoolTestPeer::inUseCount(), 0u) << fault;
  EXPECT_EQ(FilePoolTestPeer::idleCount(), 0u) << fault;
}

class FileFaultTest : public zib_test::SweepTest {};

TEST_F(FileFaultTest, WriterBuildAndCommitSurviveEveryFailedFileOperation) {
  const std::wstring base = path("cache");
  const auto calls = zib_test::writerScript(2);
  const zib_test::StoredCache previous(base, 2, 3, 7);
  std::vector<zib_test::CallOutcome> outcomes(calls.size());
  zib_test::MutedConsole muted;
  FaultFileSystem faults;
  // A failing append leaves half its bytes behind, as a full disk does.
  faults.setShortWrites(true);
  zib_test::ScopedFileSystem scope(faults);

  zib_test::writeFiles(previous.files());
  zib_test::runWriter(base, calls, outcomes);
  ASSERT_EQ(zib_test::checkWriterCache(base, calls, outcomes, true), "");
  const FaultFileSystem& counted = faults;
  const std::vector<Fault> sweep = everyFault(counted);
  const std::uint64_t sites = faults.operations();
  const std::string kinds = perKind(faults);
  ASSERT_GT(sites, 20u);

  std::map<zib_test::Left, int> left;
  for (const Fault& fault : sweep) {
    zib_test::removeCacheFiles(base);
    zib_test::writeFiles(previous.files());
    const std::size_t descriptors = zib_test::descriptorCount();
    faults.reset();
    faults.failAt(fault.k, fault.fromThenOn, fault.ops);
    zib_test::runWriter(base, calls, outcomes);
    faults.lift();
    expectNothingHeld(descriptors, fault);
    EXPECT_EQ(zib_test::checkAfterFault(base, previous.files(), calls, outcomes), "") << fault;
    ++left[zib_test::whatIsLeft(base, previous.files())];
    // With the fault lifted the same build gives the whole cache, whatever was left over.
    zib_test::runWriter(base, calls, outcomes);
    EXPECT_EQ(zib_test::checkWriterCache(base, calls, outcomes, true), "") << fault << " lifted";
    if (HasFailure()) return;
  }
  std::printf(
      "writer: %llu file operations (%s), %zu faults; left %d new, %d previous, %d no "
      "cache\n",
      static_cast<unsigned long long>(sites), kinds.c_str(), sweep.size(),
      left[zib_test::Left::New], left[zib_test::Left::Previous], left[zib_test::Left::None]);
}

TEST_F(FileFaultTest, ReaderOpenAndFetchesSurviveEveryFailedFileOperation) {
  const zib_test::StoredCache cache(path("cache"), 3, 3, 4);
  zib_test::writeFiles(cache.files());
  const std::size_t levels = cache.levels().size();
  FaultFileSystem faults;
  zib_test::ScopedFileSystem scope(faults);
  {
    TextureCache::ReaderEngine engine(cache.basePath());
    ASSERT_TRUE(zib_test::fetchEveryLevel(engine, cache).all(levels));
  }
  const std::vector<Fault> sweep = everyFault(faults);
  const std::uint64_t sites = faults.operations();
  const std::string kinds = perKind(faults);

  for (const Fault& fault : sweep) {
    const std::size_t descriptors = zib_test::descriptorCount();
    faults.reset();
    faults.failAt(fault.k, fault.fromThenOn, fault.ops);
    {
      TextureCache::ReaderEngine engine(cache.basePath());
      const bool openHit = faults.failures() > 0;
      EXPECT_EQ(zib_test::fetchEveryLevel(engine, cache).wrong, 0u) << fault;
      faults.lift();
      // Lifted: every level of a data file the engine holds is served again. Only a fault
      // during the open may have cost the header or a data file for good.
      for (const auto& level : cache.levels()) {
        const bool held =
            engine.textures().size() != 0 && engine.dataFile(level.dataFile) != nullptr;
        if (!held) {
          EXPECT_TRUE(openHit) << fault;
          continue;
        }
        std::vector<char> buffer(level.bytes.size());
        ASSERT_TRUE(engine.getMipMap(level.texture.c_str(), level.side, level.side, buffer.data(),
                                     static_cast<std::uint32_t>(buffer.size())))
            << fault << " lifted, " << level.texture << " " << level.side;
        EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), level.bytes.begin())) << fault;
      }
    }
    expectNothingHeld(descriptors, fault);
    if (HasFailure()) return;
  }
  std::printf("reader: %llu file operations (%s), %zu faults\n",
              static_cast<unsigned long long>(sites), kinds.c_str(), sweep.size());
}

}  // namespace
