// Fuzzes the constructor's text route: parse_context_spec, then validate_spec on what it read.
// Text-route errors always carry a position; a specification that reads must also validate or
// fail with a message, never crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.hpp"
#include "helmsar/context_spec.hpp"
#include "helmsar/engine_error.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto spec = helmsar::parse_context_spec(text);
  if (!spec) {
    if (spec.error().line == 0) helmsar::fuzz::fail("text-route error without a position", text);
    if (spec.error().description.empty()) helmsar::fuzz::fail("error without a description", text);
    return 0;
  }
  if (auto valid = helmsar::validate_spec(*spec); !valid) {
    std::string message;
    helmsar::format_engine_error(valid.error(), message);
    if (!message.starts_with("bad spec: ")) helmsar::fuzz::fail("validation error kind", message);
  }
  return 0;
}
