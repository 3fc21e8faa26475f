#include "zib/text/json_writer.h"

#include "base/utf8_path.h"
#include "zib/text/hex.h"
#include "zib/text/text_escape.h"

namespace zib_tool {

JsonWriter::~JsonWriter() {
  if (hasElement.empty()) out << '\n';
}

void JsonWriter::newline() {
  out << '\n';
  for (std::size_t i = 0; i < hasElement.size(); ++i) out << "  ";
}

void JsonWriter::beforeValue() {
  if (afterKey) {
    afterKey = false;
    return;
  }
  if (hasElement.empty()) return;
  if (hasElement.back()) out << ',';
  hasElement.back() = true;
  newline();
}

void JsonWriter::beginObject() {
  beforeValue();
  out << '{';
  hasElement.push_back(false);
}

void JsonWriter::close(char bracket) {
  const bool any = hasElement.back();
  hasElement.pop_back();
  if (any) newline();
  out << bracket;
}

void JsonWriter::endObject() { close('}'); }

void JsonWriter::beginArray() {
  beforeValue();
  out << '[';
  hasElement.push_back(false);
}

void JsonWriter::endArray() { close(']'); }

void JsonWriter::key(std::string_view name) {
  beforeValue();
  writeQuoted(name);
  out << ": ";
  afterKey = true;
}

void JsonWriter::string(std::string_view text) {
  beforeValue();
  writeQuoted(text);
}

void JsonWriter::number(std::int64_t value) {
  beforeValue();
  out << value;
}

void JsonWriter::boolean(bool value) {
  beforeValue();
  out << (value ? "true" : "false");
}

void JsonWriter::null() {
  beforeValue();
  out << "null";
}

namespace {

bool wellFormedUtf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    std::uint32_t codePoint = 0;
    const std::size_t length = static_cast<std::uint8_t>(bytes[i]) < 0x80
                                   ? 1
                                   : TextureCache::utf8Sequence(bytes, i, codePoint);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

}  // namespace

void JsonWriter::nameFields(std::string_view bytes) {
  key("name");
  if (wellFormedUtf8(bytes)) {
    string(bytes);
  } else {
    null();
  }
  field("nameHex", hexBytes(bytes));
}

void JsonWriter::writeQuoted(std::string_view text) {
  out << '"';
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out << '\\' << c;
    } else if (byte < 0x20) {
      out << "\\u00" << hexDigits(byte, 2);
    } else {
      out << c;
    }
  }
  out << '"';
}

}  // namespace zib_tool
