/*
 * Sends the records through a temporary file to a Python script and turns its output back into
 * JsonLine values. The script answers with one line a record, its fields separated by blanks and
 * its texts in hexadecimal, so blanks and line ends inside a text cannot upset the splitting.
 * Trouble with the file or the process is reported as a test failure, not thrown.
 */
#include "tests/support/json_lines.h"

#include <unistd.h>
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

namespace {

std::string FromHex(const std::string& hex) {
  std::string bytes;
  // Two digits make one byte; a single digit left at the end is ignored.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

// "6b6579=s:76616c7565" into its key, type and value.
JsonField ParseField(const std::string& text) {
  JsonField field;
  const size_t equals = text.find('=');
  // The type must follow the '='. Otherwise the default field comes back, with an empty key and
  // type 0. An empty text, "6b=s:", passes and gives value "".
  if (equals == std::string::npos || equals + 2 >= text.size()) return field;
  field.key = FromHex(text.substr(0, equals));
  field.type = text[equals + 1];
  field.value = text.substr(equals + 3);
  if (field.type == 's') field.value = FromHex(field.value);
  return field;
}

JsonLine ParseLine(const std::string& text) {
  JsonLine line;
  // Matches only at the line's start; the whole line becomes the error.
  if (text.rfind("ERROR", 0) == 0) {
    line.error = text;
    return line;
  }
  size_t at = 0;
  while (at < text.size()) {
    size_t blank = text.find(' ', at);
    if (blank == std::string::npos) blank = text.size();
    line.fields.push_back(ParseField(text.substr(at, blank - at)));
    at = blank + 1;
  }
  return line;
}

} // namespace

std::vector<JsonLine> ReadJsonLines(const std::string& text) {
  std::vector<JsonLine> lines;
  char path[] = "/tmp/driftwarden-json-XXXXXX";
  // Replaces the X's in path itself, which is why path is a writable array.
  const int descriptor = mkstemp(path);
  if (descriptor < 0) {
    ADD_FAILURE() << "no temporary file";
    return lines;
  }
  const bool written = write(descriptor, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(descriptor);
  EXPECT_TRUE(written) << path;
  const std::string command = std::string(PYTHON_EXECUTABLE) + " " + JSON_LINES_SCRIPT + " " + path;
  FILE* reader = popen(command.c_str(), "r");
  if (reader == nullptr) {
    ADD_FAILURE() << "cannot run " << command;
    unlink(path);
    return lines;
  }
  std::string output;
  char chunk[4096];
  // Read to the end before pclose, so that the script is never left waiting on a full pipe.
  for (size_t got; (got = fread(chunk, 1, sizeof chunk, reader)) > 0;) output.append(chunk, got);
  EXPECT_EQ(pclose(reader), 0) << command;
  // pclose has waited for the script to end, so the file is no longer needed.
  unlink(path);
  size_t at = 0;
  // Output after the last line end is dropped.
  for (size_t end; (end = output.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(ParseLine(output.substr(at, end - at)));
  return lines;
}

JsonLine ReadJsonRecord(const std::string& record) {
  std::vector<JsonLine> lines = ReadJsonLines(record);
  if (lines.size() == 1) return lines[0];
  JsonLine line;
  line.error = "not one record: " + std::to_string(lines.size()) + " lines";
  return line;
}
