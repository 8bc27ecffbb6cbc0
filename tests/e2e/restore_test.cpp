// "Restore", run as a user runs it on the real debuggee: the question, one line and one host write
// per changed place with the bytes the debuggee reported, the debuggee's memory put back so that
// a second search finds nothing; nothing written while the debuggee runs or when the user says no;
// a write the debugger refuses or cuts short is told as such and stops no other.
#include <algorithm>
#include <regex>

#include "tests/e2e/fixtures/restore_fixture.h"
#include "tests/standin/user/scripted_user.h"
#include "ui/resource_ids.h"

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::Field;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;
using standin::BoxRecord;
using standin::HostLogLine;
using standin::ScriptedUser;
using standin::WriteCall;

constexpr char kNotPaused[] = "The debuggee must be paused to restore.";
// Given to the host's SetStatus to make the debuggee count as running.
constexpr int kStatusRunning = 3;

bool StartsWith(const std::string& text, const char* start) { return text.rfind(start, 0) == 0; }

// "Restored - " differs from this prefix at its eighth character and "Restore fail - " at its
// ninth, so neither kind of place line is taken for the closing line.
bool IsClosingLine(const std::string& message) { return StartsWith(message, "Restore - "); }

// Sorts its own copy, so that writes[i] belongs to places_[i] whatever order the writes were made
// in. The stable sort keeps repeated writes to one address in call order.
std::vector<WriteCall> WritesByAddress(std::vector<WriteCall> writes) {
  std::stable_sort(writes.begin(), writes.end(), [](const auto& a, const auto& b) { return a.address < b.address; });
  return writes;
}

void ExpectBox(const BoxRecord& box, const std::string& text, const char* caption, HWND owner, UINT buttons) {
  EXPECT_EQ(box.text, text);
  EXPECT_EQ(box.caption, caption);
  EXPECT_EQ(box.owner, owner) << box.text;
  // The mask leaves only the set of buttons, so an icon flag in the style makes no difference.
  EXPECT_EQ(box.style & MB_TYPEMASK, buttons) << box.text;
}

// The write of a place: the file's bytes at its address, in the restore's mode.
void ExpectWrite(const WriteCall& write, const RestorePlace& place, uint32_t written) {
  EXPECT_EQ(write.address, place.address);
  EXPECT_EQ(write.size, place.file.size());
  EXPECT_EQ(write.mode, kRestoreWriteMode);
  EXPECT_EQ(write.bytes, place.file);
  // The size asked for is the whole place even when the write fails; only this count tells a
  // refused write (0) or a cut one from a whole one.
  EXPECT_EQ(write.written, written);
}

// ---- every place written back ----

struct WriteBackCase {
  const char* name;
  const char* flags;
  bool allModules; // "Scan All Module" ticked; else "zlib1" typed
};

// googletest finds this overload by argument-dependent lookup and prints the case's name instead
// of the struct's raw bytes.
void PrintTo(const WriteBackCase& c, std::ostream* out) { *out << c.name; }

class WriteBack : public RestoreTest, public ::testing::WithParamInterface<WriteBackCase> {};

// Checks the result twice: by reading the debuggee's memory directly, and by a second search in
// the same dialog session, which must report no difference.
TEST_P(WriteBack, EveryChangedPlaceSoASecondSearchFindsNothing) {
  const WriteBackCase& c = GetParam();
  StartDebuggee(c.flags);
  const standin::DebuggeeReport& debuggee = host_.Debuggee();
  HWND dialog = nullptr;
  AtTheDialog([&](ScriptedUser& user) {
    dialog = user.Dialog();
    if (c.allModules)
      user.TickAllModules();
    else
      user.Type("zlib1");
    // No search is pressed first, because Restore runs its own before it asks the question.
    PressRestore(user);
    if (c.allModules)
      SearchAllModules(user);
    else
      SearchHook(user, "zlib1");
  });

  const std::vector<BoxRecord> boxes = host_.Boxes();
  // The question, the Done box of the restore, and the box that ends the second search.
  ASSERT_EQ(boxes.size(), 3u);
  ExpectBox(boxes[0], RestoreQuestion(places_), "Restore", dialog, MB_YESNO);
  ExpectBox(boxes[1], kDoneText, kDoneCaption, dialog, MB_OK);

  std::vector<std::string> expectedLines;
  for (const RestorePlace& place : places_) expectedLines.push_back(RestoredLine(place));
  const std::vector<std::string> messages = Messages();
  // What comes before the first place line belongs to the restore's own search. From there to the
  // closing line only place lines may stand, in any order; another message in between fails the
  // comparison.
  const auto restored = std::find_if(messages.begin(), messages.end(), IsRestoreLine);
  const auto closing = std::find_if(restored, messages.end(), IsClosingLine);
  EXPECT_THAT(std::vector<std::string>(restored, closing), UnorderedElementsAreArray(expectedLines));
  // Without a closing line both the dereference and `closing + 1` below would go past the end, so
  // the test has to stop here.
  ASSERT_NE(closing, messages.end()) << "no closing line";
  EXPECT_EQ(*closing, RestoreClosingLine(places_, 0));

  const std::vector<HostLogLine> hostLog = host_.HostLog();
  for (const RestorePlace& place : places_)
    EXPECT_THAT(hostLog, Contains(HostLogLine{place.address, 1, RestoredLine(place)}));
  EXPECT_THAT(hostLog, Contains(Field(&HostLogLine::text, *closing))) << "the closing line in the log window";

  const std::vector<WriteCall> writes = WritesByAddress(host_.Writes());
  ASSERT_EQ(writes.size(), places_.size());
  for (size_t i = 0; i < places_.size(); ++i) {
    SCOPED_TRACE(RestoredLine(places_[i]));
    ExpectWrite(writes[i], places_[i], static_cast<uint32_t>(places_[i].file.size()));
    // The recorded write shows what the debugger was handed; this shows what the debuggee now
    // holds.
    EXPECT_EQ(DebuggeeBytes(places_[i].address, places_[i].file.size()), places_[i].file) << "the file's bytes again";
  }

  // The second search, behind the closing line.
  const std::vector<std::string> second(closing + 1, messages.end());
  // With one module the whole log of the second search is known, so it is matched line for line
  // and nothing may follow.
  if (!c.allModules) {
    EXPECT_THAT(second, ElementsAre(Text("[zlib1] pid: %d, Base: %X", debuggee.processId, debuggee.moduleBase),
                                    Text("[pid: %d] [0x%X] %s", debuggee.processId, debuggee.moduleBase,
                                         Lower(debuggee.modulePath).c_str()),
                                    "Complete: 0 byte diff"));
    return;
  }
  size_t compared = 0;
  for (const std::string& line : second) {
    // The bare "Restore" covers place lines and closing lines alike: a search must not log either.
    for (const char* finding : {"Diff - ", "Hook - ", "Iat - ", "Eat - ", "Zero - ", "Restore"})
      EXPECT_FALSE(StartsWith(line, finding)) << line;
    if (StartsWith(line, "Complete: ")) {
      EXPECT_EQ(line, "Complete: 0 byte diff");
      ++compared;
    }
  }
  ASSERT_FALSE(second.empty());
  std::smatch summary;
  // The whole line must match, and the last group is optional because memory regions outside the
  // modules may or may not be counted. "Summary - 12 modules compared, 0 with changes, 0 hooks, 0
  // outside every module" puts 12 in summary[1], which must equal the number of Complete lines.
  // The match refers to the string itself, so it is taken from `second`, which outlives it.
  ASSERT_TRUE(std::regex_match(second.back(), summary,
                               std::regex("Summary - (\\d+) modules compared, 0 with changes, 0 hooks, 0 outside "
                                          "every module(, \\d+ memory regions? outside every module)?")))
      << second.back();
  EXPECT_EQ(std::stoul(summary[1]), compared);
}

const WriteBackCase kWriteBackCases[] = {
    // Inline hooks, a changed byte and an export address table entry of one module.
    {"ZlibPatchesAndExportEntry", "--jump compress2 --poke uncompress+3 --push-ret inflate --eat crc32", false},
    // The program's import slots and zlib1's code and exports: places in two modules.
    {"ImportSlotsOfEveryModule",
     "--iat-own IsDebuggerPresent --iat-alloc OutputDebugStringA --jump compress2 --eat crc32", true},
};

// The case name becomes part of the test's name, so it must be unique and hold no blanks or
// punctuation.
INSTANTIATE_TEST_SUITE_P(Debuggee, WriteBack, ::testing::ValuesIn(kWriteBackCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- nothing written over what changed ----

// While the question is open the debuggee takes one hook out and puts another in: neither place
// holds what the search found any more, so neither is written over; the others are.
TEST_F(RestoreTest, APlaceThatChangedSinceTheSearchIsNotWrittenOver) {
  StartDebuggee("--jump compress2 --poke uncompress+3 --push-ret inflate");
  ASSERT_EQ(places_.size(), 3u);
  const RestorePlace unhooked = places_[0];
  const RestorePlace rehooked = places_[2];
  std::vector<uint8_t> other = rehooked.memory;
  other[0] ^= 0x01;
  HANDLE process = OpenProcess(PROCESS_VM_WRITE | PROCESS_VM_OPERATION, FALSE, host_.Debuggee().processId);
  ASSERT_NE(process, nullptr);
  host_.AnswerBoxesWith([&](HWND, const BoxRecord& shown) {
    if ((shown.style & MB_TYPEMASK) != MB_YESNO) return IDOK;
    const std::pair<uint32_t, const std::vector<uint8_t>*> changes[] = {{unhooked.address, &unhooked.file},
                                                                        {rehooked.address, &other}};
    for (const auto& [address, bytes] : changes) {
      SIZE_T written = 0;
      DWORD was = 0;
      void* at = reinterpret_cast<void*>(uintptr_t{address});
      VirtualProtectEx(process, at, bytes->size(), PAGE_EXECUTE_READWRITE, &was);
      WriteProcessMemory(process, at, bytes->data(), bytes->size(), &written);
    }
    return IDYES;
  });
  AtTheDialog([&](ScriptedUser& user) {
    user.Type("zlib1");
    PressRestore(user);
  });
  CloseHandle(process);

  auto heldBack = [](const RestorePlace& place) {
    std::string line = RestoredLine(place);
    return "Restore fail" + line.substr(std::string("Restored").size()) + ", changed since the search, not written";
  };
  const std::vector<std::string> messages = Messages();
  const auto restored = std::find_if(messages.begin(), messages.end(), IsRestoreLine);
  const auto closing = std::find_if(restored, messages.end(), IsClosingLine);
  EXPECT_THAT(std::vector<std::string>(restored, closing),
              UnorderedElementsAreArray({heldBack(unhooked), RestoredLine(places_[1]), heldBack(rehooked)}));
  ASSERT_NE(closing, messages.end());
  EXPECT_EQ(*closing, RestoreClosingLine({places_[1]}, 2));
  const std::vector<WriteCall> writes = host_.Writes();
  ASSERT_EQ(writes.size(), 1u);
  ExpectWrite(writes[0], places_[1], static_cast<uint32_t>(places_[1].file.size()));
  EXPECT_EQ(DebuggeeBytes(rehooked.address, other.size()), other) << "the new hook is left for the next search";
}

// ---- nothing written ----

struct HeldBackCase {
  const char* name;
  bool runningAtThePress;  // the debuggee runs when Restore is pressed
  int answer;              // to the question
  bool runningByTheAnswer; // the debuggee goes on running while the question is open
  bool searched;           // the hook search ran
};

void PrintTo(const HeldBackCase& c, std::ostream* out) { *out << c.name; }

class HeldBack : public RestoreTest, public ::testing::WithParamInterface<HeldBackCase> {};

TEST_P(HeldBack, NothingIsWritten) {
  const HeldBackCase& c = GetParam();
  StartDebuggee("--jump compress2 --poke uncompress+3");
  if (c.runningAtThePress) host_.SetStatus(kStatusRunning);
  host_.AnswerBoxesWith([&](HWND, const BoxRecord& shown) {
    if ((shown.style & MB_TYPEMASK) != MB_YESNO) return IDOK;
    // Set before the answer is returned, so the debuggee is already running when the restore acts
    // on the Yes.
    if (c.runningByTheAnswer) host_.SetStatus(kStatusRunning);
    return c.answer;
  });
  HWND dialog = nullptr;
  AtTheDialog([&](ScriptedUser& user) {
    dialog = user.Dialog();
    user.Type("zlib1");
    PressRestore(user);
  });

  // RunningAtThePress expects the not-paused box alone; AnsweredNo expects the question and Done;
  // RunningByTheAnswer expects the question, the not-paused box and Done, in that order.
  std::vector<std::string> expectedBoxes;
  if (!c.runningAtThePress) expectedBoxes.push_back(RestoreQuestion(places_));
  if (c.runningAtThePress || c.runningByTheAnswer) expectedBoxes.push_back(kNotPaused);
  if (!c.runningAtThePress) expectedBoxes.push_back(kDoneText);
  const std::vector<BoxRecord> boxes = host_.Boxes();
  std::vector<std::string> texts;
  for (const BoxRecord& box : boxes) texts.push_back(box.text);
  ASSERT_THAT(texts, ElementsAreArray(expectedBoxes));
  for (const BoxRecord& box : boxes)
    if (box.text == kNotPaused) ExpectBox(box, kNotPaused, "Restore", dialog, MB_OK);

  EXPECT_THAT(host_.Writes(), IsEmpty());
  // Without a log, the check that it holds no restore line would prove nothing.
  ASSERT_TRUE(LogExists());
  const std::vector<std::string> messages = Messages();
  for (const std::string& line : messages) EXPECT_FALSE(StartsWith(line, "Restore")) << line;
  for (const HostLogLine& line : host_.HostLog()) EXPECT_FALSE(StartsWith(line.text, "Restore")) << line.text;
  // Tells a restore that stopped after its search from one that never began: the module's line
  // appears only if the search ran.
  if (c.searched)
    EXPECT_THAT(messages, Contains(Text("[pid: %d] [0x%X] %s", host_.Debuggee().processId, host_.Debuggee().moduleBase,
                                        Lower(host_.Debuggee().modulePath).c_str())));
  else
    EXPECT_THAT(messages, IsEmpty()) << "nothing searched";
  for (const RestorePlace& place : places_)
    EXPECT_EQ(DebuggeeBytes(place.address, place.memory.size()), place.memory) << "still changed";
}

// The first case is stopped before the question, so its IDYES is never used.
const HeldBackCase kHeldBackCases[] = {
    {"RunningAtThePress", true, IDYES, false, false},
    {"AnsweredNo", false, IDNO, false, true},
    // Paused when pressed, running by the time the user says yes: asked again before writing.
    {"RunningByTheAnswer", false, IDYES, true, true},
};

INSTANTIATE_TEST_SUITE_P(Debuggee, HeldBack, ::testing::ValuesIn(kHeldBackCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- a write the debugger does not make whole ----

struct FailedWriteCase {
  const char* name;
  bool refused;     // the write is refused; else cut after `written` bytes
  uint32_t written; // what the debugger writes of the place
};

void PrintTo(const FailedWriteCase& c, std::ostream* out) { *out << c.name; }

class FailedWrite : public RestoreTest, public ::testing::WithParamInterface<FailedWriteCase> {};

TEST_P(FailedWrite, IsToldAndTheOtherPlacesGoThrough) {
  const FailedWriteCase& c = GetParam();
  StartDebuggee("--jump compress2 --poke uncompress+3 --push-ret inflate");
  // Takes the lowest place that has at least two bytes beyond those written. With `written` 2 it
  // needs four bytes or more, so the single poked byte is passed over; with 0 it needs two.
  const auto failing = std::find_if(places_.begin(), places_.end(),
                                    [&](const RestorePlace& place) { return place.file.size() > c.written + 1; });
  ASSERT_NE(failing, places_.end()) << "no place long enough";
  const RestorePlace& failed = *failing;
  // A refusal is set by the place's own address, a cut by the address of the first byte that must
  // not get through: cutting a place at 0x10001000 after 2 bytes takes 0x10001002.
  if (c.refused)
    host_.RefuseWritesAt(failed.address);
  else
    host_.CutWritesAt(failed.address + c.written);
  AtTheDialog([&](ScriptedUser& user) {
    user.Type("zlib1");
    PressRestore(user);
  });

  std::vector<RestorePlace> whole;
  std::vector<std::string> expectedLines;
  for (const RestorePlace& place : places_) {
    // An address is enough to identify a place, since ChangedPlaces throws when two start at the
    // same one.
    if (place.address == failed.address) {
      expectedLines.push_back(RestoreFailLine(place, c.written));
    } else {
      // Only whole places go into the closing line's totals. The bytes that a cut write did get
      // through are not counted there.
      whole.push_back(place);
      expectedLines.push_back(RestoredLine(place));
    }
  }
  const std::vector<std::string> messages = Messages();
  std::vector<std::string> lines;
  std::copy_if(messages.begin(), messages.end(), std::back_inserter(lines), IsRestoreLine);
  EXPECT_THAT(lines, UnorderedElementsAreArray(expectedLines));
  EXPECT_THAT(messages, Contains(RestoreClosingLine(whole, 1)));
  EXPECT_THAT(host_.HostLog(), Contains(HostLogLine{failed.address, 1, RestoreFailLine(failed, c.written)}));

  const std::vector<WriteCall> writes = WritesByAddress(host_.Writes());
  // Refused and cut writes are recorded too. One record per place shows that the failure neither
  // stopped the other writes nor led to a second try.
  ASSERT_EQ(writes.size(), places_.size());
  for (size_t i = 0; i < places_.size(); ++i) {
    const RestorePlace& place = places_[i];
    SCOPED_TRACE(RestoredLine(place));
    const bool isFailed = place.address == failed.address;
    ExpectWrite(writes[i], place, isFailed ? c.written : static_cast<uint32_t>(place.file.size()));
    std::vector<uint8_t> now = place.file;
    // The part not written keeps the debuggee's change. With file bytes 8B 44 24 08 56, memory E9
    // 70 F9 00 00 and a cut after 2, the place holds 8B 44 F9 00 00; refused, it holds all five
    // memory bytes. Both vectors have the same length, so the offsets agree.
    if (isFailed) std::copy(place.memory.begin() + c.written, place.memory.end(), now.begin() + c.written);
    EXPECT_EQ(DebuggeeBytes(place.address, place.file.size()), now);
  }
}

// A refused case must give 0 for `written`, because the expected line, the recorded count and the
// expected memory are all worked out from it.
const FailedWriteCase kFailedWriteCases[] = {
    {"Refused", true, 0},
    {"CutShort", false, 2},
};

INSTANTIATE_TEST_SUITE_P(Debuggee, FailedWrite, ::testing::ValuesIn(kFailedWriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
