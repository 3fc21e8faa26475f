#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "zib/text/json_writer.h"
#include "zib/text/progress_bar.h"
#include "zib/text/text_escape.h"
#include "zib/text/text_table.h"

namespace zib_test {
namespace {

TEST(DisplayNameTest, EscapesEveryByteThatIsNotAPrintableCharacter) {
  const struct {
    std::string bytes;
    std::string shown;
  } cases[] = {
      {"wood.png", "wood.png"},
      {"a\\b", "a\\\\b"},                   // the escape itself is escaped
      {std::string("a\0b", 3), "a\\x00b"},  // names may hold NUL
      {"tab\there\x7f", "tab\\x09here\\x7f"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},  // well-formed UTF-8 passes
      {"\xe6\x9c\xa8", "\xe6\x9c\xa8"},
      {"\xc3", "\\xc3"},                             // cut sequence
      {"\xc2\x85", "\\xc2\\x85"},                    // C1 control
      {"\xc0\xaf", "\\xc0\\xaf"},                    // overlong
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},           // surrogate
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},  // above U+10FFFF
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(zib_tool::displayName(c.bytes), c.shown);
  }
  EXPECT_EQ(zib_tool::displayWidth("caf\xc3\xa9"), 4u);
  EXPECT_EQ(zib_tool::hexBytes(std::string("\x00\xff", 2)), "00ff");
}

TEST(DisplayPathTest, ShowsTheSeparatorAsItIsOnlyOnWindows) {
#if defined(_WIN32)
  constexpr bool kBackslashSeparates = true;
#else
  constexpr bool kBackslashSeparates = false;
#endif
  const struct {
    std::string path;
    std::string windows;
    std::string posix;  // a backslash is a name byte there
  } cases[] = {
      {"C:\\caches\\a.hdr.zib", "C:\\caches\\a.hdr.zib", "C:\\\\caches\\\\a.hdr.zib"},
      {"in/tab\there", "in/tab\\x09here", "in/tab\\x09here"},
      {"d\\caf\xc3\\x", "d\\caf\\xc3\\x", "d\\\\caf\\xc3\\\\x"},  // a cut UTF-8 sequence
      {"in/a\\b.png", "in/a\\b.png", "in/a\\\\b.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string& shown = kBackslashSeparates ? c.windows : c.posix;
    EXPECT_EQ(zib_tool::displayPath(c.path), shown);
    if (!kBackslashSeparates) {
      EXPECT_EQ(shown, zib_tool::displayName(c.path));
    }
  }
}

TEST(TextTableTest, AlignsTextLeftAndNumbersRightByCharacters) {
  zib_tool::TextTable table({{"name"}, {"size", true}});
  table.addRow({"caf\xc3\xa9", "7"});
  table.addRow({"a", "1234"});
  std::ostringstream out;
  table.print(out, "  ");
  EXPECT_EQ(out.str(),
            "  name  size\n"
            "  caf\xc3\xa9     7\n"
            "  a     1234\n");
}

TEST(ProgressBarTest, EstimatesTheTimeLeftFromTheStepsDoneSoFar) {
  using std::chrono::seconds;
  const struct {
    seconds elapsed;
    std::size_t done, total;
    const char* left;
  } cases[] = {
      {seconds(10), 1, 2, "0:10"},    {seconds(3), 1, 11, "0:30"},
      {seconds(60), 1, 11, "10:00"},  {seconds(3600), 1, 3, "2:00:00"},
      {seconds(100), 0, 10, "0:00"},  {seconds(100), 10, 10, "0:00"},
      {seconds(61), 61, 122, "1:01"}, {seconds(3605), 1, 2, "1:00:05"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.left);
    EXPECT_EQ(zib_tool::ProgressBar::timeLeft(c.elapsed, c.done, c.total), c.left);
  }
  // Silent unless enabled: nothing reaches a file or a pipe.
  std::ostringstream out;
  {
    zib_tool::ProgressBar bar(out, false, 10);
    bar.update(5, "x");
  }
  EXPECT_EQ(out.str(), "");
}

TEST(JsonWriterTest, NestsPlacesCommasAndEscapes) {
  std::ostringstream out;
  {
    zib_tool::JsonWriter json(out);
    json.beginObject();
    json.field("name", "say \"hi\"\\\n");
    json.key("list");
    json.beginArray();
    json.number(-1);
    json.boolean(true);
    json.beginObject();
    json.endObject();
    json.endArray();
    json.key("empty");
    json.beginArray();
    json.endArray();
    json.endObject();
  }
  EXPECT_EQ(out.str(),
            "{\n"
            "  \"name\": \"say \\\"hi\\\"\\\\\\u000a\",\n"
            "  \"list\": [\n"
            "    -1,\n"
            "    true,\n"
            "    {}\n"
            "  ],\n"
            "  \"empty\": []\n"
            "}\n");
}

}  // namespace
}  // namespace zib_test
