// The skim walks the root object's members one by one. Every value but "cmd" goes through the
// scanner's checked skip, which refuses exactly what the document reader refuses, so a text the
// skim accepts is one that parses, and its answer is the one the parsed text would get.
#include "helmsar/command_skim.hpp"

#include "json/scanner.hpp"

namespace helmsar {

namespace {

std::optional<SkimmedCommand> skimmed_name(std::string_view name) {
  if (name == "reset") return SkimmedCommand::Reset;
  if (name == "version") return SkimmedCommand::Version;
  return std::nullopt;
}

}  // namespace

std::optional<SkimmedCommand> skim_command(std::string_view text) {
  json::Scanner scanner(text);
  scanner.skip_ws();
  if (scanner.peek() != '{') return std::nullopt;
  auto more = scanner.open_object();
  if (!more || !*more) return std::nullopt;
  // The parsed object keeps the last of repeated members, so a later "cmd" overrides this one.
  std::optional<SkimmedCommand> command;
  while (*more) {
    auto key = scanner.scan_string_view();
    if (!key) return std::nullopt;
    const bool is_cmd = *key == "cmd";
    if (!scanner.member_colon()) return std::nullopt;
    if (is_cmd) {
      // Any "cmd" the skim does not answer, the tree does: no point reading further.
      scanner.skip_ws();
      if (scanner.peek() != '"') return std::nullopt;
      auto name = scanner.scan_string_view();
      if (!name) return std::nullopt;
      command = skimmed_name(*name);
      if (!command) return std::nullopt;
    } else if (!scanner.skip_value_checked(1)) {
      return std::nullopt;
    }
    more = scanner.next_member();
    if (!more) return std::nullopt;
  }
  scanner.skip_ws();
  if (!scanner.at_end()) return std::nullopt;
  return command;
}

}  // namespace helmsar
