#include "read/read_text.hpp"

#include <cstdio>
#include <cstdlib>

namespace helmsar::read {

void read_text_of_no_kind(ReadText text) {
  std::fprintf(stderr, "helmsar: a reading text of no known kind (%u)\n",
               static_cast<unsigned>(text));
  std::abort();
}

}  // namespace helmsar::read
