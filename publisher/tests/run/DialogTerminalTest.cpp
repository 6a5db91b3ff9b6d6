// The install dialog on a terminal: without a display it shows its controls
// on the terminal and asks, and the answers typed there reach what the same
// actions reach from the dialog script. The dialog runs in a program of its
// own (dialog_child) on a pseudo-terminal; every wait is bounded.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "zelvo_test/child_process.h"
#include "zelvo_test/pty.h"
#include "zelvo_test/temp_folder.h"

namespace {

constexpr char kProposed[] = "Z:\\opt\\Demo";
constexpr char kDialogPrompt[] = "(Return: Install)\n> ";
constexpr char kFolderPrompt[] = "Select Installation Directory (empty cancels): ";
constexpr char kEnd[] = "<end>";

const zelvo_test::EnvChanges kNoWindows = {{"ZELVO_HEADLESS", "1"},
                                           {"DISPLAY", std::nullopt},
                                           {"WAYLAND_DISPLAY", std::nullopt},
                                           {"ZELVO_DIALOG_SCRIPT", std::nullopt}};

// An answer typed at the dialog's prompt, or at the folder picker's when it
// starts with "folder:"; kEnd ends the input there.
struct Typed {
  std::string prompt;
  std::string line;
};
std::vector<Typed> Answers(const std::vector<std::string>& lines) {
  std::vector<Typed> answers;
  for (const std::string& line : lines) {
    if (line.rfind("folder:", 0) == 0)
      answers.push_back({kFolderPrompt, line.substr(7)});
    else
      answers.push_back({kDialogPrompt, line});
  }
  return answers;
}

TEST(TerminalDialog, ShowsItsControlsAndAsks) {
  zelvo_test::TempFolder folder;
  zelvo_test::PtyChild child(DIALOG_CHILD, {kProposed}, folder.Path(), kNoWindows);
  ASSERT_TRUE(child.WaitFor(kDialogPrompt)) << child.Output();
  EXPECT_EQ(child.Output(),
            "\n== Demo Installation Options ==\n"
            "  <Install>  (click 1)\n"
            "  [1000] Z:\\opt\\Demo\n"
            "  <Browse...>  (click 1001)\n"
            "  <Cancel>  (click 1002)\n"
            "  Target installation directory\n"
            "  Please select the target folder for installation.\n"
            "Answer with a button's name or: click ID | edit ID TEXT | close (Return: Install)\n"
            "> ");
  child.Type("cancel");
  EXPECT_EQ(child.Finish(), 1) << child.Output();
}

struct TerminalCase {
  const char* label;
  std::vector<std::string> script;  // the same answers as dialog script actions
  std::vector<std::string> typed;
  std::string result;  // what dialog_child prints
};
void PrintTo(const TerminalCase& c, std::ostream* os) { *os << c.label; }

class TerminalDialogAnswers : public ::testing::TestWithParam<TerminalCase> {
 protected:
  zelvo_test::TempFolder folder_;
};

TEST_P(TerminalDialogAnswers, ReachWhatTheScriptReaches) {
  const TerminalCase& c = GetParam();
  // Scripted, without a terminal.
  const std::string scriptFile = folder_.Path() + "/script";
  {
    std::ofstream script(scriptFile);
    for (const std::string& action : c.script) script << action << "\n";
  }
  zelvo_test::EnvChanges scripted = kNoWindows;
  scripted["ZELVO_DIALOG_SCRIPT"] = scriptFile;
  const zelvo_test::RunResult byScript = zelvo_test::Run(DIALOG_CHILD, {kProposed}, folder_.Path(), scripted);
  EXPECT_NE(byScript.output.find(c.result + "\n"), std::string::npos) << byScript.output;

  // Typed, each answer once its question is on the terminal.
  zelvo_test::PtyChild child(DIALOG_CHILD, {kProposed}, folder_.Path(), kNoWindows);
  ASSERT_TRUE(child.Started());
  for (const Typed& answer : Answers(c.typed)) {
    ASSERT_TRUE(child.WaitFor(answer.prompt)) << "no question for \"" << answer.line << "\":\n" << child.Output();
    if (answer.line == kEnd)
      child.EndInput();
    else
      child.Type(answer.line);
  }
  const int code = child.Finish();
  EXPECT_NE(child.Output().find(c.result + "\n"), std::string::npos) << child.Output();
  EXPECT_EQ(code, c.result.rfind("accepted", 0) == 0 ? 0 : 1) << child.Output();
  EXPECT_EQ(byScript.exitCode, code);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TerminalDialogAnswers,
    ::testing::Values(
        TerminalCase{"Install", {"click 1"}, {"Install"}, "accepted Z:\\opt\\Demo"},
        TerminalCase{"ReturnIsTheDefaultButton", {"enter"}, {""}, "accepted Z:\\opt\\Demo"},
        TerminalCase{"ClickById", {"click 1"}, {"click 1"}, "accepted Z:\\opt\\Demo"},
        TerminalCase{"Cancel", {"click 1002"}, {"cancel"}, "cancelled Z:\\opt\\Demo"},
        TerminalCase{"CloseBox", {"close"}, {"close"}, "cancelled Z:\\opt\\Demo"},
        TerminalCase{"EscapeLeavesItOpen",
                     {"escape", "edit 1000 Z:\\x", "click 1"},
                     {"escape", "edit 1000 Z:\\x", "INSTALL"},
                     "accepted Z:\\x"},
        TerminalCase{"EditedPath",
                     {"edit 1000 Z:\\home\\me\\Games", "click 1"},
                     {"edit 1000 Z:\\home\\me\\Games", "install"},
                     "accepted Z:\\home\\me\\Games"},
        TerminalCase{"EditedThenCancelled", {"edit 1000 Z:\\y", "click 1002"}, {"edit 1000 Z:\\y", "Cancel"},
                     "cancelled Z:\\y"},
        TerminalCase{"Browse",
                     {"click 1001", "folder C:\\Games", "click 1"},
                     {"Browse", "folder:C:\\Games", "install"},
                     "accepted C:\\Games\\Zelvo3D"},
        TerminalCase{"BrowseToAPosixFolder",
                     {"click 1001", "folder /srv/games", "click 1"},
                     {"browse...", "folder:/srv/games", "install"},
                     "accepted Z:\\srv\\games\\Zelvo3D"},
        TerminalCase{"BrowseCancelled",
                     {"click 1001", "nofolder", "click 1"},
                     {"browse", "folder:", "install"},
                     "accepted Z:\\opt\\Demo"},
        // A wrong answer is said and the dialog asked again.
        TerminalCase{"AWrongAnswerIsAskedAgain",
                     {"instal", "click 99", "click 1002"},
                     {"instal", "click 99", "cancel"},
                     "cancelled Z:\\opt\\Demo"},
        // The end of input is the close box.
        TerminalCase{"EndOfInput", {"close"}, {kEnd}, "cancelled Z:\\opt\\Demo"},
        TerminalCase{"EndOfInputAfterAnEdit", {"edit 1000 Z:\\y", "close"}, {"edit 1000 Z:\\y", kEnd},
                     "cancelled Z:\\y"},
        TerminalCase{"EndOfInputAtTheFolderQuestion",
                     {"click 1001", "nofolder", "close"},
                     {"browse", std::string("folder:") + kEnd},
                     "cancelled Z:\\opt\\Demo"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(TerminalDialogWrongAnswer, IsNamedAndTheDialogShownAgain) {
  zelvo_test::TempFolder folder;
  zelvo_test::PtyChild child(DIALOG_CHILD, {kProposed}, folder.Path(), kNoWindows);
  ASSERT_TRUE(child.WaitFor(kDialogPrompt)) << child.Output();
  child.Type("instal");
  ASSERT_TRUE(child.WaitFor("Not an answer: instal\n\n== Demo Installation Options ==\n")) << child.Output();
  ASSERT_TRUE(child.WaitFor(kDialogPrompt)) << child.Output();
  child.Type("edit 1000 Z:\\new");
  // Shown again with the edited text.
  ASSERT_TRUE(child.WaitFor("  [1000] Z:\\new\n")) << child.Output();
  ASSERT_TRUE(child.WaitFor(kDialogPrompt)) << child.Output();
  child.Type("install");
  EXPECT_EQ(child.Finish(), 0) << child.Output();
  EXPECT_NE(child.Output().find("accepted Z:\\new\n"), std::string::npos) << child.Output();
}

}  // namespace
