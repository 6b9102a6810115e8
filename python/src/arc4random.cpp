// arc4random for the C++ runtime linked into the module.
//
// libstdc++'s std::random_device can draw from arc4random, which glibc has only from 2.36 on; the
// runtime's archive keeps that reference even though the engine never makes a random_device, and
// it would make the module refuse to load on any older glibc. This definition, hidden inside the
// module, takes the reference instead.
#include <sys/random.h>

#include <cerrno>
#include <cstddef>

#include "helmsar_support/invariant.hpp"

extern "C" [[gnu::visibility("hidden")]] unsigned int arc4random() noexcept {
  unsigned int value = 0;
  auto* bytes = reinterpret_cast<unsigned char*>(&value);
  std::size_t filled = 0;
  while (filled < sizeof value) {
    const ssize_t got = getrandom(bytes + filled, sizeof value - filled, 0);
    if (got > 0) {
      filled += static_cast<std::size_t>(got);
    } else if (errno != EINTR) {
      helmsar_support::die_with_message("arc4random: the system gives no random bytes");
    }
  }
  return value;
}
