// The one exit for a broken internal invariant, shared by the indicator library and the engine.
#pragma once

namespace helmsar_support {

/// Writes "helmsar: internal error: <message>" as one line on standard error, then aborts.
/// Bad input never comes here: it is answered with a value.
[[noreturn]] void die_with_message(const char* message) noexcept;

}  // namespace helmsar_support
