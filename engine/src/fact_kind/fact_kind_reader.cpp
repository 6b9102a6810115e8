// Fact kinds read through the enumeration rules of the reading layer.
#include "fact_kind/fact_kind_reader.hpp"

#include <cstddef>
#include <utility>

namespace helmsar {

read::Read<FactKind> fact_kind_from_name(std::string_view name) {
  // Without a payload the match is the name test alone.
  return read::read_enum_variant<FactKind, FACT_KIND_JSON_NAMES>(name, nullptr);
}

read::Read<FactKind> read_fact_kind_variant(std::string_view name, const json::JsonValue* payload) {
  return read::read_enum_variant<FactKind, FACT_KIND_JSON_NAMES>(name, payload);
}

read::Read<FactKind> read_fact_kind(const json::JsonValue& value) {
  return read::read_enumeration<read_fact_kind_variant>(value);
}

void fact_kind_variant_name(FactKind kind, std::string& sink) {
  sink += FACT_KIND_VARIANT_NAMES[static_cast<std::size_t>(kind)];
}

}  // namespace helmsar
