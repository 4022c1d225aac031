// SPDX-License-Identifier: MIT
// Runs the JSON reader's syntax check over a public parser conformance suite:
// y_ files must be accepted, n_ files rejected, and i_ files (where parsers
// may differ) give the outcome recorded below.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "json.h"

namespace engine::json {
namespace {

const std::filesystem::path kSuiteDir = std::filesystem::path(ENGINE_TESTDATA_DIR) / "jsontestsuite";

std::string readBytes(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// What the reader does with each implementation-defined case (true: accepted).
// Numbers are never converted, so any size is valid syntax. Invalid UTF-8 and
// unpaired surrogate escapes inside strings are accepted and decode to U+FFFD.
// A byte-order mark, UTF-16 text (zero bytes outside strings) are refused.
const std::map<std::string, bool> kImplementationDefined = {
    {"i_number_double_huge_neg_exp.json", true},
    {"i_number_huge_exp.json", true},
    {"i_number_neg_int_huge_exp.json", true},
    {"i_number_pos_double_huge_exp.json", true},
    {"i_number_real_neg_overflow.json", true},
    {"i_number_real_pos_overflow.json", true},
    {"i_number_real_underflow.json", true},
    {"i_number_too_big_neg_int.json", true},
    {"i_number_too_big_pos_int.json", true},
    {"i_number_very_big_negative_int.json", true},
    {"i_object_key_lone_2nd_surrogate.json", true},
    {"i_string_1st_surrogate_but_2nd_missing.json", true},
    {"i_string_1st_valid_surrogate_2nd_invalid.json", true},
    {"i_string_UTF-16LE_with_BOM.json", false},
    {"i_string_UTF-8_invalid_sequence.json", true},
    {"i_string_UTF8_surrogate_U+D800.json", true},
    {"i_string_incomplete_surrogate_and_escape_valid.json", true},
    {"i_string_incomplete_surrogate_pair.json", true},
    {"i_string_incomplete_surrogates_escape_valid.json", true},
    {"i_string_invalid_lonely_surrogate.json", true},
    {"i_string_invalid_surrogate.json", true},
    {"i_string_invalid_utf-8.json", true},
    {"i_string_inverted_surrogates_U+1D11E.json", true},
    {"i_string_iso_latin_1.json", true},
    {"i_string_lone_second_surrogate.json", true},
    {"i_string_lone_utf8_continuation_byte.json", true},
    {"i_string_not_in_unicode_range.json", true},
    {"i_string_overlong_sequence_2_bytes.json", true},
    {"i_string_overlong_sequence_6_bytes.json", true},
    {"i_string_overlong_sequence_6_bytes_null.json", true},
    {"i_string_truncated-utf-8.json", true},
    {"i_string_utf16BE_no_BOM.json", false},
    {"i_string_utf16LE_no_BOM.json", false},
    {"i_structure_500_nested_arrays.json", true},
    {"i_structure_UTF-8_BOM_empty_object.json", false},
};

TEST(JsonConformanceTest, EveryFile) {
  ASSERT_TRUE(std::filesystem::is_directory(kSuiteDir)) << kSuiteDir;
  int accepted = 0, rejected = 0;
  std::map<std::string, bool> seen;
  for (const auto& entry : std::filesystem::directory_iterator(kSuiteDir)) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() != ".json") continue;
    const std::string text = readBytes(entry.path());
    const bool valid = isValidJson(text);
    // The object decoder must agree with the syntax check, and not crash.
    struct {
      std::string a;
    } rec;
    const Field fields[] = {{"a", &rec.a}};
    const Status decoded = decodeObject(text, fields);
    if (valid && !decoded.ok()) {
      EXPECT_EQ(decoded.text().rfind("cannot decode JSON", 0), 0u) << name << ": " << decoded.text();
    }
    if (!valid) {
      EXPECT_FALSE(decoded.ok()) << name;
    }

    switch (name[0]) {
      case 'y':
        EXPECT_TRUE(valid) << name;
        ++accepted;
        break;
      case 'n':
        EXPECT_FALSE(valid) << name;
        ++rejected;
        break;
      case 'i': {
        auto it = kImplementationDefined.find(name);
        if (it == kImplementationDefined.end()) {
          ADD_FAILURE() << name << ": no recorded outcome";
        } else {
          EXPECT_EQ(valid, it->second) << name;
        }
        seen[name] = valid;
        break;
      }
      default:
        ADD_FAILURE() << "unexpected file " << name;
    }
  }
  // The suite was really read, and every recorded case is in it.
  EXPECT_GT(accepted, 0);
  EXPECT_GT(rejected, 0);
  for (const auto& [name, outcome] : kImplementationDefined) {
    EXPECT_TRUE(seen.count(name)) << name << " is missing from the suite";
  }
}

}  // namespace
}  // namespace engine::json
