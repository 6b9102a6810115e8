// Placeholder until the specification readers land.
#include "helmsar/context_spec.hpp"

namespace helmsar {

std::expected<ContextSpec, JsonError> parse_context_spec(std::string_view) {
  return std::unexpected(JsonError{"expected value", 1, 1});
}

}  // namespace helmsar
