// The indicator library's one exit for a broken internal invariant: a message on standard
// error, then abort. Bad input never comes here; it is answered with a value.
#pragma once

#include <string_view>

namespace indicators::detail {

[[noreturn]] void die_with_message(std::string_view message);

}  // namespace indicators::detail
