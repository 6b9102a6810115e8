// glibc's heap trimmed.
#include "helmsar/heap_release.hpp"

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace helmsar {

void trim_heap() noexcept {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

}  // namespace helmsar
