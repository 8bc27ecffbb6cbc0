// One line of the scan report (Driftwarden.jsonl): a JSON object of "key":value pairs built into a
// caller's buffer of fixed capacity, ended by "}\n". Pure: any thread may call it.
//
// Texts are escaped so the line is valid JSON whatever bytes they hold: '"' and '\' get a
// backslash; \b \f \n \r \t stand for those bytes; every other byte below 0x20, 0x7F and every byte
// above is written as \u00XX. So the line is plain ASCII, and a reader gets each byte of a text
// back as the code point of the same value (a path in the ANSI code page is not converted, and
// no byte is lost or guessed at).
//
// A field is written whole or not at all. The first field that does not fit, and every field
// after it, is left out and the record ends in "cut":true instead: room for that ending is kept
// from the start, so a record is always one whole JSON object (and a record comes out whole only
// with those 11 bytes to spare behind it and its NUL).
#pragma once

#include <cstddef>
#include <cstdint>

// The smallest capacity that holds a record: {"cut":true}, the line end and the NUL.
constexpr size_t kJsonRecordMinimum = 15;

class JsonRecord {
public:
  // capacity counts the NUL. Below kJsonRecordMinimum every field is refused and Finish gives the
  // empty text (nothing at all when capacity is 0).
  JsonRecord(char* out, size_t capacity);

  // Keys are the caller's constants; they are escaped like any text all the same.
  // A text up to its NUL; null stands for the empty text.
  void Text(const char* key, const char* value);
  // A text of at most limit bytes, up to its NUL if one comes first: for fields that need not
  // be terminated.
  void Text(const char* key, const char* value, size_t limit);
  void Number(const char* key, uint64_t value);
  // "0x0000F000": eight upper-case hexadecimal digits, as a string (an RVA, an offset, a field's value).
  void Hex(const char* key, uint64_t value);
  // "0x0040F000" as a string, a debuggee address in the form the plug-in chose (core/base/address_text.h).
  void Address(const char* key, uint64_t value);
  void Flag(const char* key, bool value);
  // The bytes as one string of upper-case hexadecimal digits, two a byte: "E9FB0F0000".
  void Bytes(const char* key, const uint8_t* bytes, uint32_t count);

  // Ends the record ("}\n", after "cut":true when a field was left out) and returns its length
  // without the NUL; 0, with the empty text, below kJsonRecordMinimum. Call it once, last.
  size_t Finish();

  // True once a field was left out.
  bool cut() const { return cut_; }

private:
  // Writes the comma and the key when a value of valueLength bytes fits behind them, keeping
  // room for the ending; otherwise marks the record cut. True when the value is to be written.
  bool Begin(const char* key, uint64_t valueLength);
  void Put(char c) { out_[used_++] = c; }
  void PutEscaped(const char* text, size_t length);

  char* out_;
  size_t capacity_;
  size_t used_ = 0;
  bool fields_ = false; // a field was written: the next one needs a comma
  bool cut_ = false;
};
