/*
 * Reports a ReadText holding no enumerator by printing its number in a fatal message; as declared,
 * it never returns.
 */
#include "read/read_text.hpp"

#include <cstdio>

#include "helmsar_support/invariant.hpp"

namespace helmsar::read {

void read_text_of_no_kind(ReadText text) {
  char message[64];
  std::snprintf(message, sizeof message, "a reading text of no known kind (%u)",
                static_cast<unsigned>(text));
  helmsar_support::die_with_message(message);
}

}  // namespace helmsar::read
