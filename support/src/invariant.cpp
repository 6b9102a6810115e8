// Aborting on a broken invariant, with the reason written first so a crash report carries it.
#include "helmsar_support/invariant.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace helmsar_support {

namespace {
inline constexpr char PREFIX[] = "helmsar: internal error: ";
inline constexpr std::size_t PREFIX_SIZE = sizeof PREFIX - 1;
inline constexpr std::size_t LINE_CAPACITY = 512;
}  // namespace

void die_with_message(const char* message) noexcept {
  // The line is put together first and written with one call, so a thread writing to standard
  // error at the same moment cannot land in the middle of it. An overlong message is cut.
  char line[LINE_CAPACITY];
  std::memcpy(line, PREFIX, PREFIX_SIZE);
  std::size_t used = PREFIX_SIZE;
  const std::size_t room = LINE_CAPACITY - PREFIX_SIZE - 2;  // the line feed and the terminator
  for (const char* c = message; *c != '\0' && used - PREFIX_SIZE < room; ++c) line[used++] = *c;
  line[used++] = '\n';
  line[used] = '\0';
  std::fputs(line, stderr);
  std::fflush(stderr);
  std::abort();
}

}  // namespace helmsar_support
