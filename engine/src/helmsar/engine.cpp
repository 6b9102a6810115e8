// Placeholder dispatcher until the JSON reader lands.
#include "helmsar/engine.hpp"

namespace helmsar {

std::string apply_command(Engine&, std::string_view) {
  return R"({"error":"bad spec: missing \"cmd\"","ok":false})";
}

}  // namespace helmsar
