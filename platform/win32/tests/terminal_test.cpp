// Questions on a terminal: a message box with a choice asks on the terminal
// when no window can show it, and what is typed there is its answer. The box
// runs in a program of its own on a pseudo-terminal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "windows.h"
#include "zelvo_test/pty.h"
#include "zelvo_test/temp_folder.h"

namespace {

struct QuestionCase {
  const char* label;
  UINT type;
  const char* prompt;  // as the terminal shows it
  std::vector<std::string> typed;  // one line per prompt; "<end>" ends the input
  int answer;
};
void PrintTo(const QuestionCase& c, std::ostream* os) { *os << c.label; }

class TerminalQuestion : public ::testing::TestWithParam<QuestionCase> {};

TEST_P(TerminalQuestion, TheTypedAnswerIsTheBoxsAnswer) {
  const QuestionCase& c = GetParam();
  zelvo_test::TempFolder folder;
  zelvo_test::PtyChild child(MESSAGEBOX_CHILD, {"Replace", std::to_string(c.type)}, folder.Path(),
                             {{"ZELVO_HEADLESS", "1"},
                              {"DISPLAY", std::nullopt},
                              {"WAYLAND_DISPLAY", std::nullopt},
                              {"ZELVO_MSGBOX_ANSWERS", std::nullopt}});
  ASSERT_TRUE(child.Started());
  ASSERT_TRUE(child.WaitFor("Replace: Overwrite the file?\n")) << child.Output();
  for (const std::string& line : c.typed) {
    ASSERT_TRUE(child.WaitFor(c.prompt)) << child.Output();
    if (line == "<end>")
      child.EndInput();
    else
      child.Type(line);
  }
  // Recorded with the answer it returned (the child checks), which ends it.
  EXPECT_EQ(child.Finish(), c.answer) << child.Output();
  // Nothing but what is asked for: each typed line answered one prompt.
  size_t prompts = 0;
  for (size_t at = child.Output().find(c.prompt); at != std::string::npos; at = child.Output().find(c.prompt, at + 1))
    ++prompts;
  EXPECT_EQ(prompts, c.typed.size()) << child.Output();
}

constexpr char kYesNoCancel[] = "  Yes / No / Cancel (Return: Yes)? ";
constexpr char kYesNoSecond[] = "  Yes / No (Return: No)? ";

INSTANTIATE_TEST_SUITE_P(
    Table, TerminalQuestion,
    ::testing::Values(QuestionCase{"ByName", MB_YESNOCANCEL, kYesNoCancel, {"yes"}, IDYES},
                      QuestionCase{"ByFirstLetterInAnyCase", MB_YESNOCANCEL, kYesNoCancel, {"N"}, IDNO},
                      QuestionCase{"SpacesAround", MB_YESNOCANCEL, kYesNoCancel, {"  Cancel "}, IDCANCEL},
                      QuestionCase{"ReturnIsTheDefaultButton", MB_YESNO | MB_DEFBUTTON2, kYesNoSecond, {""}, IDNO},
                      QuestionCase{"AWrongAnswerIsAskedAgain", MB_YESNOCANCEL, kYesNoCancel, {"maybe", "o", "no"},
                                   IDNO},
                      QuestionCase{"EndOfInputIsCancel", MB_YESNOCANCEL, kYesNoCancel, {"<end>"}, IDCANCEL},
                      QuestionCase{"EndOfInputWithoutCancelIsTheDefault", MB_YESNO | MB_DEFBUTTON2, kYesNoSecond,
                                   {"<end>"}, IDNO},
                      QuestionCase{"OkOrCancel", MB_OKCANCEL, "  OK / Cancel (Return: OK)? ", {"c"}, IDCANCEL},
                      QuestionCase{"RetryOrCancel", MB_RETRYCANCEL, "  Retry / Cancel (Return: Retry)? ", {"retry"},
                                   IDRETRY},
                      // A box without a choice is told, not asked.
                      QuestionCase{"OkAloneAsksNothing", MB_OK | MB_ICONINFORMATION, "(Return:", {}, IDOK}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(TerminalQuestionText, AWrongAnswerIsNamed) {
  zelvo_test::TempFolder folder;
  zelvo_test::PtyChild child(MESSAGEBOX_CHILD, {"Replace", std::to_string(MB_YESNO)}, folder.Path(),
                             {{"ZELVO_HEADLESS", "1"}, {"DISPLAY", std::nullopt}, {"ZELVO_MSGBOX_ANSWERS", std::nullopt}});
  ASSERT_TRUE(child.WaitFor("  Yes / No (Return: Yes)? ")) << child.Output();
  child.Type("perhaps\x1b[2J");
  ASSERT_TRUE(child.WaitFor("Not an answer: perhaps\\x1B[2J\n")) << child.Output();
  child.Type("y");
  EXPECT_EQ(child.Finish(), IDYES) << child.Output();
}

}  // namespace
