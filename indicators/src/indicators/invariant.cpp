// Aborting on a broken invariant, with the reason written first so a crash report carries it.
#include "indicators/invariant.hpp"

#include <cstdio>
#include <cstdlib>

namespace indicators::detail {

void die_with_message(std::string_view message) {
  std::fputs("indicators: internal invariant broken: ", stderr);
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::abort();
}

}  // namespace indicators::detail
