#include "zib/text/json_writer.h"

#include "zib/text/hex.h"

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
