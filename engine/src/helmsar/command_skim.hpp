// The commands that need no parsed tree ("reset", "version"), told from a checking skim of their
// text, so that a large request around them is never built into a tree only to be dropped.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace helmsar {

/// A command the skim answers.
enum class SkimmedCommand : std::uint8_t { Reset, Version };

/// The command of `text` when parsing it would succeed and its "cmd" (the last one, as the parsed
/// object keeps it) names one the skim answers. None for anything else: an error anywhere, no
/// "cmd", a "cmd" that is not a string, or one that needs the tree; reading stops at the first
/// such "cmd". The caller then takes the exact road, which writes the response and any error.
[[nodiscard]] std::optional<SkimmedCommand> skim_command(std::string_view text);

}  // namespace helmsar
