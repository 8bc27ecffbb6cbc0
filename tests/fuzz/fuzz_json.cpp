// The scan report's JSON record builder on any fields and any capacity. Input: the capacity (2
// bytes, below 8192), then fields until the input ends: a kind byte, a key (a length byte, its
// bytes) and a value (text and byte strings: a 2-byte length and the bytes; numbers and
// addresses: 4 bytes; flags: 1). Texts may hold any byte, 0 included; a bounded text comes in a
// heap block of exactly its length, with no NUL. The record goes into a heap block of exactly
// its capacity. It must read back, with the strict reader of tests/support/json_check.h, as the
// fields given, in order, whole, or as the first of them and "cut":true.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/report/json_record.h"
#include "fuzz_input.h"
#include "tests/support/json_check.h"

namespace {

constexpr size_t kMaxFields = 64;

enum Kind : uint8_t { kText, kBoundedText, kNumber, kAddress, kFlag, kBytes, kKinds };

std::string TakeText(FuzzInput& input, size_t length) {
  std::string text(length, '\0');
  text.resize(input.TakeBytes(reinterpret_cast<uint8_t*>(&text[0]), length));
  return text;
}

// What the reader must give back for a text: its bytes up to the first 0.
std::string UpToNul(const std::string& text) { return text.substr(0, text.find('\0')); }

std::string Hex(const std::string& bytes) {
  std::string hex;
  char digits[3];
  for (unsigned char c : bytes) {
    std::snprintf(digits, sizeof digits, "%02X", c);
    hex += digits;
  }
  return hex;
}

// Adds one field from the input to record and returns what it must read back as.
JsonField AddField(FuzzInput& input, JsonRecord& record) {
  const uint8_t kind = static_cast<uint8_t>(input.Take8() % kKinds);
  const std::string key = TakeText(input, input.Take8());
  JsonField expected;
  expected.key = UpToNul(key);
  switch (kind) {
  case kText: {
    const std::string text = TakeText(input, input.Take16());
    record.Text(key.c_str(), text.c_str());
    expected.type = 's';
    expected.value = UpToNul(text);
    break;
  }
  case kBoundedText: {
    const std::string text = TakeText(input, input.Take16());
    const std::unique_ptr<uint8_t[]> exact = ExactCopy(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    record.Text(key.c_str(), reinterpret_cast<const char*>(exact.get()), text.size());
    expected.type = 's';
    expected.value = UpToNul(text);
    break;
  }
  case kNumber: {
    const uint32_t value = input.Take32();
    record.Number(key.c_str(), value);
    expected.type = 'n';
    expected.value = std::to_string(value);
    break;
  }
  case kAddress: {
    const uint32_t value = input.Take32();
    record.Address(key.c_str(), value);
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    expected.type = 's';
    expected.value = text;
    break;
  }
  case kFlag: {
    const bool value = (input.Take8() & 1) != 0;
    record.Flag(key.c_str(), value);
    expected.type = 'b';
    expected.value = value ? "true" : "false";
    break;
  }
  default: {
    const std::string bytes = TakeText(input, input.Take16());
    const std::unique_ptr<uint8_t[]> exact = ExactCopy(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    record.Bytes(key.c_str(), exact.get(), static_cast<uint32_t>(bytes.size()));
    expected.type = 's';
    expected.value = Hex(bytes);
    break;
  }
  }
  return expected;
}

bool Same(const JsonField& a, const JsonField& b) { return a.key == b.key && a.type == b.type && a.value == b.value; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  const size_t capacity = input.Take16() % 8192;
  // No block at all for capacity 0: any write would fault.
  std::unique_ptr<char[]> out(capacity > 0 ? new char[capacity] : nullptr);
  JsonRecord record(out.get(), capacity);
  std::vector<JsonField> given;
  while (!input.Empty() && given.size() < kMaxFields) given.push_back(AddField(input, record));
  const size_t length = record.Finish();

  if (capacity < kJsonRecordMinimum) {
    Check(length == 0 && record.cut(), "a record below the minimum capacity");
    if (capacity > 0) Check(out[0] == '\0', "text written below the minimum capacity");
    return 0;
  }
  Check(length < capacity && std::strlen(out.get()) == length, "length not what was written");
  const std::string line(out.get(), length);
  for (size_t i = 0; i < line.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    Check((c >= 0x20 && c < 0x7F) || (c == '\n' && i + 1 == line.size()), "a byte that is not printable ASCII");
  }
  const JsonLine readBack = ReadRecordLine(line);
  if (!readBack.error.empty()) {
    std::fprintf(stderr, "%s\n%s", readBack.error.c_str(), line.c_str());
    Check(false, "not one JSON record");
  }
  const std::vector<JsonField>& read = readBack.fields;
  size_t kept = read.size();
  if (record.cut()) {
    const JsonField cut{"cut", 'b', "true"};
    Check(kept > 0 && Same(read.back(), cut), "a cut record without \"cut\":true last");
    --kept;
    Check(kept < given.size(), "a cut record with every field");
  } else {
    Check(kept == given.size(), "fields missing from a whole record");
  }
  for (size_t i = 0; i < kept; ++i) Check(Same(read[i], given[i]), "a field read back otherwise");
  return 0;
}
