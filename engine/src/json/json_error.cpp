// Display text of a JSON reading error.
#include "helmsar/json_error.hpp"

#include <charconv>

namespace helmsar {

namespace {
void append_size(std::size_t n, std::string& sink) {
  // 24 bytes hold the decimal form of any 64-bit size_t, which has at most 20 digits.
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
  sink.append(buf, end);
}
}  // namespace

void format_json_error(const JsonError& error, std::string& sink) {
  sink += error.description;
  // A zero line means the error carries no position, so only the description is written.
  if (error.line == 0) return;
  sink += " at line ";
  append_size(error.line, sink);
  sink += " column ";
  append_size(error.column, sink);
}

}  // namespace helmsar
