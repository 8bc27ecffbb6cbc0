/*
 * Turns the debuggee's report of what it changed into the list of places a restore should write
 * back, and builds from that list the texts the tests expect in boxes and log lines. StartDebuggee
 * fills places_, and the tests hand those places to the line builders, which share one formatter
 * and one totals helper so that their wording cannot drift apart. PressRestore works the dialog
 * and returns only when the restore has ended and the buttons are back.
 */
#include "restore_fixture.h"

#include <algorithm>
#include <set>
#include <stdexcept>

#include "process_snapshot.h"
#include "scripted_user.h"
#include "ui/resource_ids.h"

namespace {

// Lowest byte first, as an x86 process holds a 32-bit value in memory: 0x10001234 gives 34 12 00
// 10.
std::vector<uint8_t> LittleEndian(uint32_t value) {
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
          static_cast<uint8_t>(value >> 24)};
}

std::string Counted(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

struct Totals {
  size_t places;
  size_t bytes;
  size_t modules;
};

Totals TotalsOf(const std::vector<RestorePlace>& places) {
  Totals totals = {places.size(), 0, 0};
  // Several places can share a module; the set counts each base once, so three patches in one
  // module give 1.
  std::set<uint32_t> modules;
  for (const RestorePlace& place : places) {
    totals.bytes += place.file.size();
    modules.insert(place.module);
  }
  totals.modules = modules.size();
  return totals;
}

std::string PlaceText(const RestorePlace& place) {
  return Text("[0x%08X] %s", place.address, place.target) + Counted(place.file.size(), "byte", "bytes") + ": " +
         HexWithBlanks(place.memory) + " -> " + HexWithBlanks(place.file);
}

} // namespace

std::vector<RestorePlace> ChangedPlaces(const standin::DebuggeeReport& report, uint32_t programBase) {
  std::vector<RestorePlace> places;
  for (const auto& patch : report.patches) {
    // Trims equal bytes off both ends only: 8B 44 24 08 changed to 8B 90 24 09 gives first 1 and
    // end 4, a place of three bytes that keeps the equal 24 in its middle.
    size_t first = 0;
    size_t end = patch.before.size();
    while (first < end && patch.before[first] == patch.after[first]) ++first;
    while (end > first && patch.before[end - 1] == patch.after[end - 1]) --end;
    if (first == end) throw std::runtime_error("a patch that changes nothing");
    // `after` is what the debuggee left in memory and `before` what stood there, so they fill
    // `memory` and `file` in that order.
    places.push_back({"", report.moduleBase, patch.address + static_cast<uint32_t>(first),
                      {patch.after.begin() + first, patch.after.begin() + end},
                      {patch.before.begin() + first, patch.before.begin() + end}});
  }
  for (const auto& slot : report.importSlots)
    places.push_back({"import slot, ", programBase, slot.slot, LittleEndian(slot.after), LittleEndian(slot.before)});
  for (const auto& entry : report.exportEntries)
    places.push_back(
        {"export entry, ", report.moduleBase, entry.entry, LittleEndian(entry.after), LittleEndian(entry.before)});
  // The check below compares neighbours only, and its unsigned subtraction needs ascending
  // addresses. Tests also pair places_ by index with writes sorted by address.
  std::sort(places.begin(), places.end(), [](const auto& a, const auto& b) { return a.address < b.address; });
  for (size_t i = 1; i < places.size(); ++i) {
    const RestorePlace& before = places[i - 1];
    // The distance runs from start to start, hence the size: after 5 bytes at 0x1000, a place at
    // 0x1009 throws and one at 0x100A passes.
    if (places[i].address - before.address <= before.file.size() + 4)
      throw std::runtime_error(Text("the places at 0x%X and 0x%X would be joined", before.address, places[i].address));
  }
  return places;
}

std::string HexWithBlanks(const std::vector<uint8_t>& bytes) {
  std::string text;
  for (uint8_t byte : bytes) text += (text.empty() ? "" : " ") + Text("%02X", byte);
  return text;
}

std::string RestoredLine(const RestorePlace& place) { return "Restored - " + PlaceText(place); }

std::string RestoreFailLine(const RestorePlace& place, uint32_t written) {
  return "Restore fail - " + PlaceText(place) +
         Text(", the debugger wrote %u of %u", written, static_cast<unsigned>(place.file.size()));
}

std::string RestoreQuestion(const std::vector<RestorePlace>& places) {
  const Totals totals = TotalsOf(places);
  return "Write the file's bytes back over " + Counted(totals.places, "changed place", "changed places") + " (" +
         Counted(totals.bytes, "byte", "bytes") + ") in " + Counted(totals.modules, "module", "modules") + "?";
}

std::string RestoreClosingLine(const std::vector<RestorePlace>& written, uint32_t failed) {
  const Totals totals = TotalsOf(written);
  return "Restore - " + Counted(totals.places, "place", "places") + ", " + Counted(totals.bytes, "byte", "bytes") +
         " in " + Counted(totals.modules, "module", "modules") + Text(" written, %u failed", failed);
}

std::vector<uint8_t> DebuggeeBytes(uint32_t address, size_t size) {
  std::vector<uint8_t> bytes(size);
  HostReadMemory(bytes.data(), address, static_cast<uint32_t>(size), 0);
  return bytes;
}

// The closing line, "Restore - ", matches neither prefix, so tests can use it to end the run of
// place lines.
bool IsRestoreLine(const std::string& message) {
  return message.rfind("Restored - ", 0) == 0 || message.rfind("Restore fail - ", 0) == 0;
}

void RestoreTest::SetUp() {
  CompareTest::SetUp();
  DeleteFileA(ReportPath().c_str());
}

void RestoreTest::StartDebuggee(const std::string& flags) {
  host_.StartDebuggee(std::string(TEST_DEBUGGEE) + " " + flags);
  const std::vector<SnapshotModule> modules = ModulesOf(host_.Debuggee().processId);
  ASSERT_FALSE(modules.empty());
  programBase_ = modules.front().base;
  places_ = ChangedPlaces(host_.Debuggee(), programBase_);
}

void RestoreTest::PressRestore(standin::ScriptedUser& user) {
  // Boxes shown before the press are skipped, so an earlier Done box cannot end this wait.
  const size_t from = host_.Boxes().size();
  user.Press(IDC_RESTORE);
  user.WaitFor(
      [&] {
        const std::vector<standin::BoxRecord> boxes = host_.Boxes();
        // The not-paused box ends the restore only as the first new box. After a question it is
        // followed by the Done box, which is then the one to wait for.
        for (size_t i = from; i < boxes.size(); ++i)
          if (boxes[i].text == kDoneText || (i == from && boxes[i].text == "The debuggee must be paused to restore."))
            return true;
        return false;
      },
      "the box that ends the restore", kScanTimeoutMs);
  // A press on a disabled button is refused, so a caller may press again only after this.
  user.WaitFor([&] { return user.IsEnabled(IDC_RESTORE) && user.IsEnabled(IDC_SEARCHHOOK); }, "the buttons");
}
