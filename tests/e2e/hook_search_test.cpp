// The hook search, run as a user runs it: from the dialog, on a real debuggee whose third-party
// module was patched in memory.
#include <cstdio>
#include <regex>

#include "plugin_test.h"
#include "scripted_user.h"
#include "ui/resource_ids.h"

namespace {

using standin::RunDialogScript;
using standin::ScriptedUser;

class HookSearch : public PluginTest {
protected:
  void SearchOne(const std::string& text) {
    ASSERT_EQ(host_.InitPlugin(110), 0);
    RunDialogScript(host_, 31, [&](ScriptedUser& user) {
      user.Type(text);
      user.Press(IDC_SEARCHHOOK);
      user.WaitFor([&] { return host_.Boxes().size() == 1; }, "the final box");
      user.WaitFor([&] { return user.IsEnabled(IDC_SEARCHHOOK); }, "the buttons to come back");
      user.PressEscape();
    });
    host_.ClosePlugin();
  }
};

TEST_F(HookSearch, SmokeListsThePatches) {
  host_.StartDebuggee(std::string(TEST_DEBUGGEE) + " --jump crc32 --poke adler32+3");
  SearchOne("zlib1");
  std::printf("%s\n", LogText().c_str());
}

} // namespace
