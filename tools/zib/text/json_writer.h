#ifndef ZIB_TOOLS_ZIB_JSON_WRITER_H
#define ZIB_TOOLS_ZIB_JSON_WRITER_H

#include <cstdint>
#include <ostream>
#include <string_view>
#include <vector>

namespace zib_tool {

// Writes one JSON document to a stream, indented two spaces per level, placing the commas.
// Strings must be UTF-8 (displayName's output always is); quotes, backslashes and control
// characters are escaped here. Every document a command writes opens with its "schema" key.
class JsonWriter {
 public:
  explicit JsonWriter(std::ostream& stream) : out(stream) {}
  ~JsonWriter();

  void beginObject();
  void endObject();
  void beginArray();
  void endArray();
  // The next value belongs to this member of the open object.
  void key(std::string_view name);
  void string(std::string_view text);
  void number(std::int64_t value);
  void boolean(bool value);
  void null();

  void field(std::string_view name, std::string_view text) {
    key(name);
    string(text);
  }
  void field(std::string_view name, std::int64_t value) {
    key(name);
    number(value);
  }

  // A name stored as bytes: "name" holds them as a string where they are well-formed UTF-8
  // and is null where they are not; "nameHex" holds them always.
  void nameFields(std::string_view bytes);

 private:
  void beforeValue();
  void close(char bracket);
  void newline();
  void writeQuoted(std::string_view text);

  std::ostream& out;
  // Per open container: whether it already holds an element.
  std::vector<bool> hasElement;
  bool afterKey = false;
};

}  // namespace zib_tool

#endif  // ZIB_TOOLS_ZIB_JSON_WRITER_H
