/*
 * Checks and decodes one record in a single forward pass. ReadRecordLine drives a Reader whose
 * methods consume text from a shared position, and chains them with && and || so that the first
 * failure stops the reading. That failure's reason and position become the record's error, and the
 * fields read so far are dropped. The lookups on JsonLine then search the fields in order.
 */
#include "tests/support/json_check.h"

namespace {

class Reader {
public:
  explicit Reader(const std::string& text) : text_(text) {}

  // Returns false so that callers can write "return Fail(...)" or "Eat(c) || Fail(...)". The first
  // reason is kept; later ones are ignored.
  bool Fail(const char* what) {
    if (why_.empty()) why_ = std::string(what) + " at " + std::to_string(at_);
    return false;
  }
  const std::string& Why() const { return why_; }
  bool AtEnd() const { return at_ >= text_.size(); }
  // The '\0' at the end matches no digit, quote or letter tested for, so callers need no end check
  // of their own.
  char Peek() const { return AtEnd() ? '\0' : text_[at_]; }
  bool Eat(char c) {
    if (AtEnd() || text_[at_] != c) return false;
    ++at_;
    return true;
  }

  // Moves on only when the character is a hexadecimal digit; otherwise the position stays for the
  // error message.
  bool Hex(unsigned* digit) {
    const char c = Peek();
    if (c >= '0' && c <= '9')
      *digit = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f')
      *digit = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      *digit = static_cast<unsigned>(c - 'A' + 10);
    else
      return false;
    ++at_;
    return true;
  }

  bool String(std::string* out) {
    if (!Eat('"')) return Fail("a text expected");
    for (;;) {
      if (AtEnd()) return Fail("text not closed");
      // Unsigned, because a byte from 0x80 up could be negative as a plain char and be taken for a
      // control byte below.
      const unsigned char c = static_cast<unsigned char>(text_[at_++]);
      if (c == '"') return true;
      if (c < 0x20) return Fail("raw control byte in a text");
      if (c >= 0x80) return Fail("raw byte above 0x7F in a text");
      if (c != '\\') {
        *out += static_cast<char>(c);
        continue;
      }
      if (AtEnd()) return Fail("escape not finished");
      const char e = text_[at_++];
      switch (e) {
      case '"': *out += '"'; break;
      case '\\': *out += '\\'; break;
      case '/': *out += '/'; break;
      case 'b': *out += '\b'; break;
      case 'f': *out += '\f'; break;
      case 'n': *out += '\n'; break;
      case 'r': *out += '\r'; break;
      case 't': *out += '\t'; break;
      case 'u': {
        unsigned code = 0;
        for (int i = 0; i < 4; ++i) {
          unsigned digit = 0;
          if (!Hex(&digit)) return Fail("\\u needs four hexadecimal digits");
          code = code * 16 + digit;
        }
        if (code >= 0x100) return Fail("code point above 0xFF");
        *out += static_cast<char>(code);
        break;
      }
      default: return Fail("unknown escape");
      }
    }
  }

  // -? (0 | [1-9][0-9]*): records hold whole numbers only.
  bool Number(std::string* out) {
    const size_t start = at_;
    Eat('-');
    // Nothing is consumed after a leading 0, so in 012 the number ends at 0 and the caller fails
    // on the 1. A fraction such as 1.5 likewise stops at the point.
    if (!Eat('0')) {
      if (!(Peek() >= '1' && Peek() <= '9')) return Fail("a value expected");
      while (Peek() >= '0' && Peek() <= '9') ++at_;
    }
    *out = text_.substr(start, at_ - start);
    return true;
  }

  bool Word(const char* word) {
    const std::string w(word);
    // A remainder shorter than the word compares unequal, so a cut-off "tru" fails here.
    if (text_.compare(at_, w.size(), w) != 0) return Fail("a value expected");
    at_ += w.size();
    return true;
  }

  bool Value(JsonField* field) {
    const char c = Peek();
    if (c == '"') {
      field->type = 's';
      return String(&field->value);
    }
    if (c == 't' || c == 'f') {
      field->type = 'b';
      field->value = c == 't' ? "true" : "false";
      return Word(field->value.c_str());
    }
    // Everything else is tried as a number, so null, nested objects and arrays, and blanks are
    // refused with "a value expected".
    field->type = 'n';
    return Number(&field->value);
  }

private:
  const std::string& text_;
  size_t at_ = 0;
  std::string why_;
};

} // namespace

std::vector<std::string> JsonLine::Keys() const {
  std::vector<std::string> keys;
  for (const JsonField& field : fields) keys.push_back(field.key);
  return keys;
}

std::string JsonLine::Value(const std::string& key) const {
  // When a key occurs twice the first one answers; the reader keeps both in fields.
  for (const JsonField& field : fields)
    if (field.key == key) return field.value;
  return "<missing>";
}

char JsonLine::Type(const std::string& key) const {
  for (const JsonField& field : fields)
    if (field.key == key) return field.type;
  return 0;
}

JsonLine ReadRecordLine(const std::string& line) {
  JsonLine record;
  Reader in(line);
  bool ok = in.Eat('{') || in.Fail("'{' expected");
  if (ok && !in.Eat('}')) {
    // A comma always leads to another key, so {"a":1,} fails where the text is expected. The empty
    // object {} skips the loop.
    do {
      JsonField field;
      ok = in.String(&field.key) && (in.Eat(':') || in.Fail("':' expected")) && in.Value(&field);
      if (ok) record.fields.push_back(field);
    } while (ok && in.Eat(','));
    ok = ok && (in.Eat('}') || in.Fail("',' or '}' expected"));
  }
  ok = ok && (in.Eat('\n') || in.Fail("line end expected")) && (in.AtEnd() || in.Fail("bytes after the line end"));
  if (!ok) record = {in.Why(), {}};
  return record;
}
