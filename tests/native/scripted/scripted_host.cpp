#include "scripted_host.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// Copies text into a host field as the host does: up to the field's size, terminated only when it
// is shorter than the field.
void Fill(char (&field)[256], const std::string& text) {
  std::memset(field, 0, sizeof field);
  std::memcpy(field, text.data(), std::min(text.size(), sizeof field));
}

} // namespace

void ScriptedHost::Script(uint64_t address, std::string dump, std::string result, std::string comment,
                          std::vector<uint8_t> bytes) {
  script[address] = {std::move(dump), std::move(result), std::move(comment), std::move(bytes)};
}

void ScriptedHost::Answer(uint64_t address, uint8_t bytes[16], InstructionText* out) {
  auto found = script.find(address);
  const ScriptedInstruction& answer = found != script.end() ? found->second : fallback;
  std::memset(bytes, 0, 16);
  std::copy_n(answer.bytes.begin(), std::min<size_t>(answer.bytes.size(), 16), bytes);
  Fill(out->dump, answer.dump);
  Fill(out->result, answer.result);
  Fill(out->comment, answer.comment);
}
