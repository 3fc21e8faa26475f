#include <gtest/gtest.h>

#include "api/library.h"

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
  ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);
  return RUN_ALL_TESTS();
}
