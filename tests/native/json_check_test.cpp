#include "tests/support/json_check.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/json_lines.h"

namespace {

struct Case {
  std::string line;
  bool valid;
  bool python = true; // Python's json module says the same
};

// The fuzz target's reader against Python's json module, line by line.
TEST(JsonCheck, AgreesWithPython) {
  const Case cases[] = {
      {"{}\n", true},
      {"{\"a\":1,\"b\":\"x\",\"c\":true,\"d\":false,\"e\":0,\"f\":-7}\n", true},
      {"{\"k\":\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u0001\\u00e9\\u00FF\"}\n", true},
      {"{\"\\u0000\":\"\"}\n", true},
      {"{\"a\":1}", false},           // no line end
      {"{\"a\":1}\n{", false},        // more after it
      {"{\"a\":1,}\n", false},        // trailing comma
      {"{\"a\" :1}\n", false, false}, // a blank: valid JSON, never in a record
      {"{\"a\":01}\n", false},        // leading zero
      {"{\"a\":1.5}\n", false},       // not a whole number
      {"{\"a\":NaN}\n", false},
      {"{\"a\":null}\n", false},
      {"{\"a\":[1]}\n", false},
      {"{\"a\":{\"b\":1}}\n", false},
      {"{\"a\":tru}\n", false},
      {"{\"a\":\"x\x01\"}\n", false},           // raw control byte
      {"{\"a\":\"x\x7F\"}\n", true},            // DEL needs no escape
      {"{\"a\":\"\xC3\xA9\"}\n", false, false}, // raw bytes above 0x7F: never in a record
      {"{\"a\":\"\\x41\"}\n", false},           // no such escape
      {"{\"a\":\"\\u12\"}\n", false},
      {"{\"a\":\"\\u0100\"}\n", false}, // a code point no byte stands for
      {"{\"a\":\"open}\n", false},
      {"{\"a\"1}\n", false},
      {"{a:1}\n", false},
      {"[]\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const JsonLine read = ReadRecordLine(c.line);
    EXPECT_EQ(read.error.empty(), c.valid) << read.error;
    if (c.python) EXPECT_EQ(ReadJsonRecord(c.line).error.empty(), c.valid);
  }
}

TEST(JsonCheck, DecodesFields) {
  const JsonLine read = ReadRecordLine("{\"a\\u00e9\":\"q\\\"\\u0001\",\"n\":42,\"b\":false}\n");
  ASSERT_EQ(read.error, "");
  const std::vector<JsonField>& fields = read.fields;
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(fields[0].key, "a\xE9");
  EXPECT_EQ(fields[0].type, 's');
  EXPECT_EQ(fields[0].value, "q\"\x01");
  EXPECT_EQ(fields[1].type, 'n');
  EXPECT_EQ(fields[1].value, "42");
  EXPECT_EQ(fields[2].type, 'b');
  EXPECT_EQ(fields[2].value, "false");
}

} // namespace
