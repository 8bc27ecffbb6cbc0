#include "core/report/json_record.h"

#include <cstdio>
#include <cstring>

#include "core/base/address_text.h"

namespace {

const char kCut[] = "\"cut\":true";
const char kHex[] = "0123456789ABCDEF";

// Behind the last field: a comma, "cut":true, the closing brace, the line end and the NUL.
constexpr size_t kEndingRoom = 1 + (sizeof kCut - 1) + 2 + 1;

// The short escapes JSON has for control bytes; 0 where a byte has none.
char ShortEscape(uint8_t c) {
  switch (c) {
  case '\b': return 'b';
  case '\f': return 'f';
  case '\n': return 'n';
  case '\r': return 'r';
  case '\t': return 't';
  case '"': return '"';
  case '\\': return '\\';
  default: return 0;
  }
}

bool Plain(uint8_t c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\'; }

// Bytes of text before its NUL, at most limit.
size_t BoundedLength(const char* text, size_t limit) {
  size_t length = 0;
  while (length < limit && text[length] != '\0') ++length;
  return length;
}

uint64_t EscapedLength(const char* text, size_t length) {
  uint64_t escaped = 0;
  for (size_t i = 0; i < length; ++i) {
    const uint8_t c = static_cast<uint8_t>(text[i]);
    escaped += Plain(c) ? 1 : ShortEscape(c) != 0 ? 2 : 6;
  }
  return escaped;
}

} // namespace

JsonRecord::JsonRecord(char* out, size_t capacity) : out_(out), capacity_(capacity) {
  if (capacity_ < kJsonRecordMinimum) {
    cut_ = true;
    return;
  }
  Put('{');
}

bool JsonRecord::Begin(const char* key, uint64_t valueLength) {
  if (cut_) return false;
  const size_t keyLength = BoundedLength(key, capacity_);
  const uint64_t field = (fields_ ? 1 : 0) + 2 + EscapedLength(key, keyLength) + 1 + valueLength;
  // The constructor left used_ + kEndingRoom <= capacity_, and each field keeps it so.
  if (field > capacity_ - used_ - kEndingRoom) {
    cut_ = true;
    return false;
  }
  if (fields_) Put(',');
  fields_ = true;
  Put('"');
  PutEscaped(key, keyLength);
  Put('"');
  Put(':');
  return true;
}

void JsonRecord::PutEscaped(const char* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    const uint8_t c = static_cast<uint8_t>(text[i]);
    if (Plain(c)) {
      Put(static_cast<char>(c));
      continue;
    }
    Put('\\');
    const char escape = ShortEscape(c);
    if (escape != 0) {
      Put(escape);
      continue;
    }
    Put('u');
    Put('0');
    Put('0');
    Put(kHex[c >> 4]);
    Put(kHex[c & 0xF]);
  }
}

void JsonRecord::Text(const char* key, const char* value) { Text(key, value, static_cast<size_t>(-1)); }

void JsonRecord::Text(const char* key, const char* value, size_t limit) {
  if (value == nullptr) value = "";
  const size_t length = BoundedLength(value, limit);
  if (!Begin(key, EscapedLength(value, length) + 2)) return;
  Put('"');
  PutEscaped(value, length);
  Put('"');
}

void JsonRecord::Number(const char* key, uint64_t value) {
  char digits[24];
  const int length = std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(value));
  if (!Begin(key, static_cast<uint64_t>(length))) return;
  for (int i = 0; i < length; ++i) Put(digits[i]);
}

void JsonRecord::Hex(const char* key, uint64_t value) {
  char text[24];
  const int length = std::snprintf(text, sizeof text, "\"0x%08llX\"", static_cast<unsigned long long>(value));
  if (!Begin(key, static_cast<uint64_t>(length))) return;
  for (int i = 0; i < length; ++i) Put(text[i]);
}

void JsonRecord::Address(const char* key, uint64_t value) {
  const AddressText text = AddressText::Padded(value);
  const size_t length = std::strlen(text.text);
  if (!Begin(key, length + 2)) return;
  Put('"');
  for (size_t i = 0; i < length; ++i) Put(text.text[i]);
  Put('"');
}

void JsonRecord::Flag(const char* key, bool value) {
  const char* text = value ? "true" : "false";
  if (!Begin(key, value ? 4 : 5)) return;
  for (; *text != '\0'; ++text) Put(*text);
}

void JsonRecord::Bytes(const char* key, const uint8_t* bytes, uint32_t count) {
  if (bytes == nullptr) count = 0;
  if (!Begin(key, uint64_t{count} * 2 + 2)) return;
  Put('"');
  for (uint32_t i = 0; i < count; ++i) {
    Put(kHex[bytes[i] >> 4]);
    Put(kHex[bytes[i] & 0xF]);
  }
  Put('"');
}

size_t JsonRecord::Finish() {
  if (capacity_ < kJsonRecordMinimum) {
    if (capacity_ > 0) out_[0] = '\0';
    return 0;
  }
  if (cut_) {
    if (fields_) Put(',');
    for (const char* c = kCut; *c != '\0'; ++c) Put(*c);
  }
  Put('}');
  Put('\n');
  out_[used_] = '\0';
  return used_;
}
