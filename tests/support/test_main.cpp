#include <gtest/gtest.h>

#include <cstring>

#include "api/library.h"
#include "support/file_pool_peer.h"

namespace {

// The library's load and unload steps, as the shared library's entry point runs them.
class LibraryEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { TextureCache::loadLibrary(); }
  void TearDown() override { TextureCache::unloadLibrary(); }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // The pool's other path: every file read by positioned reads, as where mapping fails.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--positioned-reads") == 0) {
      TextureCache::FilePoolTestPeer::makeViews(false);
    }
  }
  ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);
  return RUN_ALL_TESTS();
}
