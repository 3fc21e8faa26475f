// A page of a view that cannot be read, as the OS reports it: the read that meets it answers
// false, the stream is dropped, and the next read opens and maps the file afresh. The fault
// is raised here on purpose (a real one needs a file cut short behind the lease, or a disk
// that fails), with what the OS would tell: the faulting address inside the view.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "storage/file_pool.h"
#include "support/file_pool_peer.h"
#include "support/temp_dir.h"

#if defined(_WIN32)
#include <windows.h>
#elif defined(__linux__)
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace {

using TextureCache::FilePoolTestPeer;
using TextureCache::PooledFile;

constexpr std::uint32_t kPage = 4096;

// What the OS raises when the page at `address` of a mapped file cannot be read.
bool raisePageFault(const std::uint8_t* address) {
#if defined(_WIN32)
  const ULONG_PTR information[3] = {0, reinterpret_cast<ULONG_PTR>(address),
                                    static_cast<ULONG_PTR>(0xC000009C)};  // a device error
  RaiseException(EXCEPTION_IN_PAGE_ERROR, 0, 3, information);
  return true;
#elif defined(__linux__)
  // A bus error as the kernel sends one for a page past the end of a mapped file: queued to
  // this very thread, which is allowed for a process's own signals.
  siginfo_t info{};
  info.si_signo = SIGBUS;
  info.si_code = BUS_ADRERR;
  info.si_addr = const_cast<std::uint8_t*>(address);
  return ::syscall(SYS_rt_tgsigqueueinfo, ::getpid(), ::gettid(), SIGBUS, &info) == 0;
#else
  static_cast<void>(address);
  return false;
#endif
}

class ViewFaultTest : public zib_test::TempDirTest {};

TEST_F(ViewFaultTest, APageThatCannotBeReadFailsTheReadAndTheNextOpenMapsAfresh) {
  if (!FilePoolTestPeer::viewsMade()) GTEST_SKIP() << "this build reads by positioned reads";
  std::vector<std::uint8_t> content(3 * kPage);
  for (std::size_t i = 0; i < content.size(); ++i)
    content[i] = static_cast<std::uint8_t>(i * 7 + 1);
  zib_test::writeFileBytes(dir() / "data", content);
  PooledFile file(path("data"), true);
  ASSERT_TRUE(FilePoolTestPeer::holdsView(file));

  // The fault comes in the middle of the work on the view's bytes, as it would in a copy.
  TextureCache::ByteBuffer spare;
  bool faulted = false;
  std::uint8_t seen = 0xFF;
  EXPECT_FALSE(file.consumeAt(kPage, 64, spare, [&](const std::uint8_t* bytes) {
    faulted = raisePageFault(bytes + 8);
    seen = bytes[8];
    return true;
  }));
  ASSERT_TRUE(faulted);
  EXPECT_EQ(seen, 0) << "the page that could not be read reads as zeros, and the process goes on";
  EXPECT_FALSE(FilePoolTestPeer::holdsStream(file)) << "a damaged view's stream is dropped";

  std::vector<std::uint8_t> chunk(64);
  ASSERT_TRUE(file.readAt(chunk.data(), 64, kPage + 8));
  EXPECT_TRUE(FilePoolTestPeer::holdsView(file));
  EXPECT_EQ(chunk,
            std::vector<std::uint8_t>(content.begin() + kPage + 8, content.begin() + kPage + 72));
}

}  // namespace
