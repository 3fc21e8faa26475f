#include <gtest/gtest.h>
#include <zib_api/zib_api.h>
#include <zib_api/zib_api_c.h>

#include <set>
#include <string>

namespace {

using zib_api::CacheStatus;

// The C numbers are the C++ ones: hosts of either language store and compare them.
TEST(CacheStatusTest, EveryReasonHasItsOwnTextAndTheSameNumberInC) {
  const struct {
    CacheStatus status;
    int c;
  } cases[] = {
      {CacheStatus::Ok, ZIB_OK},
      {CacheStatus::Failed, ZIB_FAILED},
      {CacheStatus::NoMemory, ZIB_NO_MEMORY},
      {CacheStatus::InvalidArgument, ZIB_INVALID_ARGUMENT},
      {CacheStatus::NoHeader, ZIB_NO_HEADER},
      {CacheStatus::NotACache, ZIB_NOT_A_CACHE},
      {CacheStatus::NoPermission, ZIB_NO_PERMISSION},
      {CacheStatus::IoError, ZIB_IO_ERROR},
      {CacheStatus::Locked, ZIB_LOCKED},
      {CacheStatus::CannotCreate, ZIB_CANNOT_CREATE},
      {CacheStatus::NoSpace, ZIB_NO_SPACE},
      {CacheStatus::DuplicateName, ZIB_DUPLICATE_NAME},
      {CacheStatus::TooLarge, ZIB_TOO_LARGE},
      {CacheStatus::CannotReplace, ZIB_CANNOT_REPLACE},
      {CacheStatus::CacheRemoved, ZIB_CACHE_REMOVED},
      {CacheStatus::InUse, ZIB_IN_USE},
      {CacheStatus::ForeignFile, ZIB_FOREIGN_FILE},
      {CacheStatus::Finished, ZIB_FINISHED},
      {CacheStatus::Rebuilt, ZIB_REBUILT},
      {CacheStatus::DataFileCount, ZIB_DATA_FILE_COUNT},
      {CacheStatus::EmptyData, ZIB_EMPTY_DATA},
      {CacheStatus::DimensionTooLarge, ZIB_DIMENSION_TOO_LARGE},
      {CacheStatus::FormatOutOfRange, ZIB_FORMAT_OUT_OF_RANGE},
      {CacheStatus::NoLevels, ZIB_NO_LEVELS},
      {CacheStatus::ZeroDimension, ZIB_ZERO_DIMENSION},
      {CacheStatus::TooManyLevels, ZIB_TOO_MANY_LEVELS},
      {CacheStatus::WrongLevelSize, ZIB_WRONG_LEVEL_SIZE},
  };
  std::set<std::string> texts;
  int expected = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.c);
    EXPECT_EQ(static_cast<int>(c.status), c.c);
    EXPECT_EQ(c.c, expected++) << "the numbers run without a gap";
    const std::string text = zib_api::statusText(c.status);
    EXPECT_NE(text, "unknown status");
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(text, zib_status_text(c.c));
    texts.insert(text);
  }
  EXPECT_EQ(texts.size(), std::size(cases));
  EXPECT_STREQ(zib_status_text(expected), "unknown status");
}

TEST(CacheStatusTest, UnknownNumbersReadAsUnknown) {
  for (const int value : {-1, 27, 1000, 0x7FFFFFFF}) {
    SCOPED_TRACE(value);
    EXPECT_STREQ(zib_status_text(value), "unknown status");
    EXPECT_STREQ(zib_api::statusText(static_cast<CacheStatus>(value)), "unknown status");
  }
}

// Texts hosts and scripts already compare against.
TEST(CacheStatusTest, TheFirstFourKeepTheirTexts) {
  EXPECT_STREQ(zib_status_text(ZIB_OK), "ok");
  EXPECT_STREQ(zib_status_text(ZIB_FAILED), "the operation failed");
  EXPECT_STREQ(zib_status_text(ZIB_NO_MEMORY), "out of memory");
  EXPECT_STREQ(zib_status_text(ZIB_INVALID_ARGUMENT), "invalid argument");
  EXPECT_STREQ(zib_api::statusText(CacheStatus::InUse), "the cache is in use; nothing was changed");
}

}  // namespace
