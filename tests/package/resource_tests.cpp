// Reads the dialog template and the version resource back out of the built plug-in.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "resource_ids.h"

namespace {

// Load passes this language id to each lookup. MAKELANGID packs both parts into one WORD, 0x0412
// here, which is also what the version test expects in the translation entry.
constexpr WORD kKorean = MAKELANGID(LANG_KOREAN, SUBLANG_KOREAN);

// Keeps the built plug-in mapped for the length of one test. When the ASSERT in SetUp fails, gtest
// skips the test body but still runs TearDown.
class Resources : public ::testing::Test {
protected:
  void SetUp() override {
    // Mapped as a data file, the DLL runs no DllMain and has no imports resolved, so its resources
    // can be read without the program that hosts it.
    module_ = LoadLibraryExA(PLUGIN_PATH, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module_, nullptr) << PLUGIN_PATH;
  }
  void TearDown() override {
    // module_ is still null here when loading failed in SetUp.
    if (module_) FreeLibrary(module_);
  }

  // Copies the resource out of the mapping, so the bytes do not depend on module_ staying loaded.
  // A resource that is not found comes back as an empty vector, which the tests check for before
  // they read on.
  std::vector<uint8_t> Load(LPCSTR type, LPCSTR name) {
    HRSRC found = FindResourceExA(module_, type, name, kKorean);
    if (found == nullptr) return {};
    auto* data = static_cast<const uint8_t*>(LockResource(LoadResource(module_, found)));
    return std::vector<uint8_t>(data, data + SizeofResource(module_, found));
  }

  HMODULE module_ = nullptr;
};

// Reads a dialog template the way the dialog manager does.
class TemplateReader {
public:
  explicit TemplateReader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}

  uint32_t Dword() { return Word() | (uint32_t{Word()} << 16); }
  uint16_t Word() {
    // Running past the end fails the test without stopping it. The 0 returned then also ends the
    // loop in TextOrOrdinal, which would otherwise never see a terminator.
    EXPECT_LE(at_ + 2, bytes_.size()) << "template ends early";
    if (at_ + 2 > bytes_.size()) return 0;
    uint16_t value = bytes_[at_] | (bytes_[at_ + 1] << 8);
    at_ += 2;
    return value;
  }
  int16_t Short() { return static_cast<int16_t>(Word()); }
  // A wide text, or "#n" for an ordinal.
  std::string TextOrOrdinal() {
    // One leading word settles the form: 0xFFFF announces an ordinal in the next word, so 0xFFFF
    // 0x0080 gives "#128"; 0 is an absent or empty text; anything else is already the first
    // character.
    uint16_t first = Word();
    if (first == 0xFFFF) return "#" + std::to_string(Word());
    std::string text;
    // Each wide character is cut to one byte, which is enough for the ASCII texts compared here.
    for (uint16_t c = first; c != 0; c = Word()) text += static_cast<char>(c);
    return text;
  }
  // Rounds up to a multiple of four counted from the template's start: 50 becomes 52, and 52
  // stays.
  void AlignDword() { at_ = (at_ + 3) & ~size_t{3}; }

private:
  const std::vector<uint8_t>& bytes_;
  size_t at_ = 0;
};

std::string Upper(std::string text) {
  // toupper is undefined for negative values, which a plain char above 0x7F may have; hence the
  // detour through unsigned char.
  for (char& c : text) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return text;
}

// One expected control, in dialog units. It serves both the comparison with the built template and
// the layout checks, which need no DLL.
struct ControlRow {
  int id;
  const char* windowClass;
  const char* text;
  int x, y, w, h;
  uint32_t style;
};

// Button, edit and static come as the dialog manager's class ordinals.
const ControlRow kControls[] = {
    {IDC_PROGRESS, "msctls_progress32", "Progress1", 2, 76, 185, 6, 0x50800000},
    {-1, "#130", "DLL:", 5, 16, 19, 8, 0x50020000},
    {IDC_DLLNAME, "#129", "", 26, 14, 102, 12, 0x50810080},
    {IDC_SEARCHHOOK, "#128", "SearchHook", 134, 13, 46, 14, 0x50010001},
    {-1, "#130", "Driftwarden plugin by quenlark", 4, 89, 121, 8, 0x50020000},
    {IDC_SCANALL, "#128", "Scan All Module", 26, 32, 76, 10, 0x50010003},
    {-1, "#128", "Advanced Scan", 1, 1, 186, 59, 0x50000007},
    {IDC_XOR, "#128", "XOR", 134, 29, 46, 14, 0x50010000},
    {IDC_STATUS, "#130", "", 4, 63, 177, 8, 0x50020000},
    {IDC_VIEWLOG, "#128", "ViewLog", 143, 85, 38, 14, 0x50010000},
    {IDC_RESTORE, "#128", "Restore", 134, 45, 46, 14, 0x50010000},
};

constexpr int kDialogWidth = 187;
constexpr int kDialogHeight = 105;
constexpr uint32_t kGroupBox = 0x7; // BS_GROUPBOX, in a button's low style bits

TEST_F(Resources, ScanDialogTemplateMatchesItsTable) {
  std::vector<uint8_t> bytes = Load(RT_DIALOG, MAKEINTRESOURCEA(IDD_SCAN));
  ASSERT_FALSE(bytes.empty()) << "no Korean dialog 101";
  TemplateReader in(bytes);
  EXPECT_EQ(in.Dword(), 0x80C800C0u);
  EXPECT_EQ(in.Dword(), 0u);
  const uint16_t count = in.Word();
  EXPECT_EQ(in.Short(), 0);
  EXPECT_EQ(in.Short(), 0);
  EXPECT_EQ(in.Short(), kDialogWidth);
  EXPECT_EQ(in.Short(), kDialogHeight);
  EXPECT_EQ(in.TextOrOrdinal(), ""); // no menu
  EXPECT_EQ(in.TextOrOrdinal(), ""); // the system's dialog class
  EXPECT_EQ(in.TextOrOrdinal(), "Driftwarden");
  EXPECT_EQ(in.Word(), 9);
  EXPECT_EQ(in.TextOrOrdinal(), "MS Gothic");
  ASSERT_EQ(count, std::size(kControls));
  for (const ControlRow& row : kControls) {
    SCOPED_TRACE(row.text);
    in.AlignDword();
    EXPECT_EQ(in.Dword(), row.style);
    EXPECT_EQ(in.Dword(), 0u);
    EXPECT_EQ(in.Short(), row.x);
    EXPECT_EQ(in.Short(), row.y);
    EXPECT_EQ(in.Short(), row.w);
    EXPECT_EQ(in.Short(), row.h);
    EXPECT_EQ(static_cast<int16_t>(in.Word()), row.id);
    // Class names are matched without regard to case; the resource compiler stores them upper-cased.
    EXPECT_EQ(Upper(in.TextOrOrdinal()), Upper(row.windowClass));
    EXPECT_EQ(in.TextOrOrdinal(), row.text);
    EXPECT_EQ(in.Word(), 0); // no creation data
  }
}

bool IsGroupBox(const ControlRow& row) {
  // The low four bits hold a button's type as one number, not as separate flags, so they are
  // compared whole: 0x50000007 gives 7, a group box, and 0x50010003 gives 3. The class is tested
  // too, since other classes use these bits differently.
  return std::string(row.windowClass) == "#128" && (row.style & 0xF) == kGroupBox;
}

bool Overlap(const ControlRow& a, const ControlRow& b) {
  // Edges that merely meet do not count: a control ending at x 50 and one starting at x 50 are
  // apart.
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

bool Inside(const ControlRow& inner, const ControlRow& outer) {
  // Shared edges are allowed. The progress bar runs from 2 to 2 + 185 = 187, exactly the dialog's
  // width, and still counts as inside.
  return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
         inner.y + inner.h <= outer.y + outer.h;
}

// Every control lies within the dialog, no two overlap, and a group box holds each control it
// touches whole.
TEST(ScanDialogLayout, NothingOverlaps) {
  // The dialog posed as a row, so that Inside can take it.
  const ControlRow dialog = {0, "", "dialog", 0, 0, kDialogWidth, kDialogHeight, 0};
  for (const ControlRow& a : kControls) {
    EXPECT_TRUE(Inside(a, dialog)) << a.text;
    for (const ControlRow& b : kControls) {
      if (&a == &b) continue;
      // Each pair comes up in both orders. A plain control against a group box is passed over
      // here, because the box's own turn checks that pair.
      if (IsGroupBox(a))
        EXPECT_TRUE(!Overlap(a, b) || Inside(b, a)) << b.text << " half inside " << a.text;
      else if (!IsGroupBox(b))
        EXPECT_FALSE(Overlap(a, b)) << a.text << " overlaps " << b.text;
    }
  }
}

// The check itself: it tells overlapping controls and one half inside a group box.
TEST(ScanDialogLayout, OverlapIsTold) {
  const ControlRow box = {-1, "#128", "box", 1, 1, 100, 40, 0x50000007};
  const ControlRow button = {1, "#128", "a", 10, 10, 40, 14, 0x50010000};
  // Starts at x 50, just where button ends (10 + 40).
  const ControlRow touching = {2, "#128", "b", 50, 10, 40, 14, 0x50010000};
  // Shares a single unit with button in each direction: 49 lies before 50, and 23 before 24.
  const ControlRow crossing = {3, "#128", "c", 49, 23, 40, 14, 0x50010000};
  // Reaches x 120 and y 44, while box ends at 101 and 41.
  const ControlRow straddling = {4, "#128", "d", 80, 30, 40, 14, 0x50010000};
  EXPECT_TRUE(IsGroupBox(box));
  EXPECT_FALSE(IsGroupBox(button));
  EXPECT_FALSE(Overlap(button, touching));
  EXPECT_TRUE(Overlap(button, crossing));
  EXPECT_TRUE(Inside(button, box));
  EXPECT_TRUE(Overlap(box, straddling));
  EXPECT_FALSE(Inside(straddling, box));
}

std::string VersionString(const std::vector<uint8_t>& block, const char* name) {
  std::string query = std::string("\\StringFileInfo\\041204b0\\") + name;
  char* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(block.data(), query.c_str(), reinterpret_cast<void**>(&value), &length)) return "<missing>";
  return std::string(value);
}

TEST_F(Resources, VersionResourceIsKoreanUnicodeDll) {
  ASSERT_FALSE(Load(RT_VERSION, MAKEINTRESOURCEA(VS_VERSION_INFO)).empty()) << "no Korean version";
  DWORD size = GetFileVersionInfoSizeA(PLUGIN_PATH, nullptr);
  ASSERT_GT(size, 0u);
  std::vector<uint8_t> block(size);
  ASSERT_TRUE(GetFileVersionInfoA(PLUGIN_PATH, 0, size, block.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(1, 2009));
  EXPECT_EQ(fixed->dwFileVersionLS, MAKELONG(1, 19));
  EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(1, 2009));
  EXPECT_EQ(fixed->dwProductVersionLS, MAKELONG(1, 19));
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));
  EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS__WINDOWS32));

  WORD* translation = nullptr;
  ASSERT_TRUE(
      VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length));
  ASSERT_GE(length, 4u);
  EXPECT_EQ(translation[0], 0x0412);
  EXPECT_EQ(translation[1], 1200);

  for (const char* name : {"FileDescription", "InternalName", "ProductName"})
    EXPECT_EQ(VersionString(block, name), "Driftwarden") << name;
  EXPECT_EQ(VersionString(block, "OriginalFilename"), "Driftwarden.dll");
  EXPECT_EQ(VersionString(block, "FileVersion"), "2009, 1, 19, 1");
}

} // namespace
