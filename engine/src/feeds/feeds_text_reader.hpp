// The build commands' fast road: the "feeds" of a command read straight from its text, with no
// parsed tree, declining whenever the exact road (parse_json, then read_feeds) could differ.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "feeds/feed_snapshot.hpp"
#include "feeds/list_guesses.hpp"

namespace helmsar {

class RecordStorage;

/// The feeds of a "build_context" or "facts" command text, equal to what parsing the text and
/// reading its "feeds" member would give. None whenever the text is anything else or anything
/// irregular: a syntax or reading error anywhere, a repeated "cmd" or "feeds", a key repeated
/// within the feeds or within one record, or a form this reader does not take. The caller then
/// takes the exact road, which gives the response (and the error text) the command is owed.
[[nodiscard]] std::optional<FeedsMap> parse_build_command_feeds(std::string_view text);

/// One snapshot value of the feeds, read as parse_build_command_feeds reads it: the value starts
/// at `offset` in `text` (white space before it allowed) and sits inside `depth` containers of
/// the command. Gives the offset just after the value, or none where that reader would decline.
/// Lists come from `storage` and are sized from `guesses`, which only this call may use while it
/// runs; one `guesses` serves the snapshots of a stretch of the text in turn.
[[nodiscard]] std::optional<std::size_t> read_feed_snapshot(std::string_view text,
                                                            std::size_t offset, std::size_t depth,
                                                            FeedSnapshot& out,
                                                            RecordStorage& storage,
                                                            ListGuesses& guesses);

}  // namespace helmsar
