// The reader against the JSONTestSuite parsing cases: y_ must parse, n_ must fail, i_ only run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_reader.hpp"
#include "json/scanner.hpp"

namespace helmsar::json {
namespace {

// CI services set CI (to "true", mostly); an empty value, "0" or "false" means a local run.
bool running_in_ci() {
  const char* ci = std::getenv("CI");
  if (ci == nullptr) return false;
  const std::string_view value(ci);
  return !value.empty() && value != "0" && value != "false";
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(JsonConformance, JsonTestSuiteParsing) {
  const std::filesystem::path dir =
      std::filesystem::path(HELMSAR_SHARED_DIR) / "conformance/jsontestsuite/test_parsing";
  if (!std::filesystem::is_directory(dir)) {
    // A CI run that skipped here would pass without ever reading the suite.
    if (running_in_ci()) FAIL() << "no suite at " << dir << ", and CI is set";
    GTEST_SKIP() << "no suite at " << dir;
  }
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.path().extension() == ".json") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());

  std::size_t accepted_implementation_defined = 0;
  std::size_t implementation_defined = 0;
  for (const auto& path : files) {
    const std::string name = path.filename().string();
    const std::string text = read_file(path);
    SCOPED_TRACE(name);
    auto doc = parse_json(text);
    // Skipping checks the same syntax (without the nesting limit); it must never crash either.
    Scanner skipper(text);
    (void)skipper.skip_value();
    if (name.starts_with("y_")) {
      EXPECT_TRUE(doc.has_value()) << doc.error().description;
    } else if (name.starts_with("n_")) {
      EXPECT_FALSE(doc.has_value());
    } else {
      ++implementation_defined;
      if (doc.has_value()) ++accepted_implementation_defined;
      std::cout << "[ info     ] " << name << ": "
                << (doc.has_value() ? std::string("accepted") : doc.error().description) << '\n';
    }
  }
  std::cout << "[ info     ] implementation-defined cases accepted: "
            << accepted_implementation_defined << " of " << implementation_defined << '\n';
}

}  // namespace
}  // namespace helmsar::json
