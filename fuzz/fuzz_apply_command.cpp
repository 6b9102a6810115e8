// Fuzzes apply_command on a fresh engine (the empty default specification, nothing stored): every
// input must give a well-formed response, without a crash, a leak or undefined behaviour.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.hpp"
#include "helmsar/engine.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  helmsar::Engine engine;
  for (const std::string_view command : helmsar::fuzz::split_commands(input)) {
    const auto response = helmsar::apply_command(engine, command);
    // Running out of memory is an answer of its own, not a malformed response.
    if (!response) return 0;
    helmsar::fuzz::check_response(command, *response);
  }
  return 0;
}
