#include "core/report/json_record.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/json_lines.h"

namespace {

using Keys = std::vector<std::string>;

// What a JsonRecord built into a buffer of exactly capacity bytes, so AddressSanitizer catches a
// write past it.
template <typename Build>
std::string Built(size_t capacity, Build build, bool* cut = nullptr) {
  std::unique_ptr<char[]> out(new char[capacity > 0 ? capacity : 1]);
  JsonRecord record(capacity > 0 ? out.get() : nullptr, capacity);
  build(record);
  const size_t length = record.Finish();
  if (cut != nullptr) *cut = record.cut();
  if (capacity == 0) return "";
  EXPECT_EQ(std::strlen(out.get()), length);
  return std::string(out.get(), length);
}

bool PlainAscii(const std::string& line) {
  for (size_t i = 0; i < line.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    if (c >= 0x7F || (c < 0x20 && !(c == '\n' && i + 1 == line.size()))) return false;
  }
  return true;
}

TEST(JsonRecord, EachKindOfValue) {
  const uint8_t bytes[] = {0xE9, 0xFB, 0x0F, 0x00, 0x00};
  const std::string text = Built(256, [&](JsonRecord& r) {
    r.Text("record", "hook");
    r.Number("zero", 0);
    r.Number("most", 0xFFFFFFFFu);
    r.Address("address", 0x63082350);
    r.Address("low", 0x1F);
    r.Flag("yes", true);
    r.Flag("no", false);
    r.Bytes("memory", bytes, sizeof bytes);
    r.Bytes("none", bytes, 0);
    r.Text("empty", nullptr);
  });
  EXPECT_EQ(text,
            "{\"record\":\"hook\",\"zero\":0,\"most\":4294967295,\"address\":\"0x63082350\","
            "\"low\":\"0x0000001F\",\"yes\":true,\"no\":false,\"memory\":\"E9FB0F0000\",\"none\":\"\","
            "\"empty\":\"\"}\n");
  const JsonLine line = ReadJsonRecord(text);
  ASSERT_EQ(line.error, "");
  EXPECT_EQ(line.Keys(), (Keys{"record", "zero", "most", "address", "low", "yes", "no", "memory", "none", "empty"}));
  EXPECT_EQ(line.Type("most"), 'n');
  EXPECT_EQ(line.Value("most"), "4294967295");
  EXPECT_EQ(line.Type("address"), 's');
  EXPECT_EQ(line.Value("address"), "0x63082350");
  EXPECT_EQ(line.Type("no"), 'b');
  EXPECT_EQ(line.Value("no"), "false");
  EXPECT_EQ(line.Value("memory"), "E9FB0F0000");
}

TEST(JsonRecord, EscapesAsWritten) {
  struct Case {
    std::string value;
    const char* written;
  };
  const Case cases[] = {
      {"C:\\Windows\\system32\\zlib1.dll", "C:\\\\Windows\\\\system32\\\\zlib1.dll"},
      {"say \"hi\"", "say \\\"hi\\\""},
      {"\b\f\n\r\t", "\\b\\f\\n\\r\\t"},
      {"\x01\x1F", "\\u0001\\u001F"},
      {"\x7F", "\\u007F"},
      {"caf\xE9 \x80\xFF", "caf\\u00E9 \\u0080\\u00FF"},
      {"%s%n/</", "%s%n/</"},
  };
  for (const Case& c : cases) {
    const std::string text = Built(256, [&](JsonRecord& r) { r.Text("k", c.value.c_str()); });
    EXPECT_EQ(text, "{\"k\":\"" + std::string(c.written) + "\"}\n");
  }
}

// Every byte but 0, in a text and in a key: the parser gives back each byte as the code point of
// the same value, and the line holds nothing but printable ASCII and its line end.
TEST(JsonRecord, EveryByteComesBackAsItsCodePoint) {
  std::string all;
  for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
  const std::string text = Built(4096, [&](JsonRecord& r) {
    r.Text("path", all.c_str());
    r.Text(all.c_str(), "key");
  });
  EXPECT_TRUE(PlainAscii(text)) << text;
  const JsonLine line = ReadJsonRecord(text);
  ASSERT_EQ(line.error, "");
  EXPECT_EQ(line.Keys(), (Keys{"path", all}));
  EXPECT_EQ(line.Value("path"), all);
  EXPECT_EQ(line.Value(all), "key");
}

TEST(JsonRecord, BoundedTextStopsAtItsLimitOrItsNul) {
  struct Fields {
    char unterminated[4];
    char next[8];
  };
  const Fields fields = {{'a', '"', 'c', 'd'}, "rest"};
  const std::string text = Built(128, [&](JsonRecord& r) {
    r.Text("cut", fields.unterminated, sizeof fields.unterminated);
    r.Text("early", "ab\0cd", 5);
    r.Text("none", fields.next, 0);
  });
  EXPECT_EQ(text, "{\"cut\":\"a\\\"cd\",\"early\":\"ab\",\"none\":\"\"}\n");
}

// Room a record keeps behind its last field for ,"cut":true: a record needs that much more than
// its length and the NUL to come out whole.
constexpr size_t kCutRoom = sizeof(",\"cut\":true") - 1;

// The record as it is written with room for everything, and with each capacity below that: always
// one JSON object, whose fields are the first ones in order, then "cut":true when any is missing.
TEST(JsonRecord, EveryCapacityGivesAWholeRecord) {
  const uint8_t bytes[] = {0x55, 0x89, 0xE5};
  const auto build = [&](JsonRecord& r) {
    r.Text("record", "diff");
    r.Text("module", "C:\\dir\\\"odd\"\x01\xE9.dll");
    r.Address("address", 0x00401000);
    r.Number("count", 12345);
    r.Flag("ok", true);
    r.Bytes("memory", bytes, sizeof bytes);
    r.Text("instruction", "JMP 004015B0");
  };
  const Keys all = {"record", "module", "address", "count", "ok", "memory", "instruction"};
  const std::string whole = Built(1024, build);
  std::string lines;
  std::vector<bool> cuts;
  for (size_t capacity = kJsonRecordMinimum; capacity <= whole.size() + 1 + kCutRoom; ++capacity) {
    bool cut = false;
    const std::string text = Built(capacity, build, &cut);
    EXPECT_LT(text.size(), capacity);
    EXPECT_EQ(cut, capacity < whole.size() + 1 + kCutRoom) << capacity;
    if (!cut) EXPECT_EQ(text, whole);
    lines += text;
    cuts.push_back(cut);
  }
  const std::vector<JsonLine> read = ReadJsonLines(lines);
  ASSERT_EQ(read.size(), cuts.size());
  size_t previous = 0;
  for (size_t i = 0; i < read.size(); ++i) {
    SCOPED_TRACE("capacity " + std::to_string(kJsonRecordMinimum + i));
    ASSERT_EQ(read[i].error, "");
    Keys keys = read[i].Keys();
    if (cuts[i]) {
      ASSERT_FALSE(keys.empty());
      EXPECT_EQ(keys.back(), "cut");
      EXPECT_EQ(read[i].Value("cut"), "true");
      keys.pop_back();
    }
    ASSERT_LE(keys.size(), all.size());
    EXPECT_EQ(keys, Keys(all.begin(), all.begin() + static_cast<long>(keys.size())));
    EXPECT_GE(keys.size(), previous); // more room never loses a field
    previous = keys.size();
    if (keys.size() >= 2) EXPECT_EQ(read[i].Value("module"), "C:\\dir\\\"odd\"\x01\xE9.dll");
  }
  EXPECT_EQ(previous, all.size());
}

// A field that does not fit is left out, and so is every field after it, however small.
TEST(JsonRecord, FieldsAfterOneLeftOutAreLeftOutToo) {
  const std::string big(100, '\x02');
  bool cut = false;
  const std::string text = Built(
      64,
      [&](JsonRecord& r) {
        r.Number("a", 1);
        r.Text("big", big.c_str());
        r.Number("b", 2);
      },
      &cut);
  EXPECT_TRUE(cut);
  EXPECT_EQ(text, "{\"a\":1,\"cut\":true}\n");
  EXPECT_EQ(Built(kJsonRecordMinimum, [&](JsonRecord& r) { r.Number("a", 1); }), "{\"cut\":true}\n");
}

TEST(JsonRecord, CapacityBelowTheMinimumGivesTheEmptyText) {
  for (size_t capacity = 1; capacity < kJsonRecordMinimum; ++capacity) {
    bool cut = false;
    EXPECT_EQ(Built(
                  capacity, [](JsonRecord& r) { r.Number("a", 1); }, &cut),
              "")
        << capacity;
    EXPECT_TRUE(cut);
  }
  char untouched = '#';
  JsonRecord record(&untouched, 0);
  record.Text("a", "b");
  EXPECT_EQ(record.Finish(), 0u);
  EXPECT_EQ(untouched, '#');
}

} // namespace
