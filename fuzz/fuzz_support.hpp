// Checks shared by the fuzz targets: what every response text must look like.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace helmsar::fuzz {

/// Aborts with the command and the response on standard error unless the response is one compact
/// JSON object of a known shape: an error response has exactly "error" (a string) and "ok" false.
void check_response(std::string_view command, std::string_view response);

/// Cuts a fuzz input into the commands it holds: NUL bytes separate them, at most MAX_COMMANDS
/// are taken, so one input can drive an engine through a sequence (set_spec, build, query).
inline constexpr std::size_t MAX_COMMANDS = 8;
[[nodiscard]] std::vector<std::string_view> split_commands(std::string_view input);

/// Writes the message and the offending text to standard error and aborts, so libFuzzer keeps the
/// input as a crash.
[[noreturn]] void fail(std::string_view message, std::string_view detail);

}  // namespace helmsar::fuzz
