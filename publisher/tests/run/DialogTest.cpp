// The install dialog and the progress window over the window layer, driven by
// the dialog script as a user would drive them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "InstallOptionsDialog.h"
#include "ProgressWindow.h"
#include "commctrl.h"
#include "windlg.h"
#include "windows.h"

namespace {

struct DialogCase {
  const char* label;
  const char* proposed;
  std::vector<std::string> script;
  bool accepted;
  std::string path;
};
void PrintTo(const DialogCase& c, std::ostream* os) { *os << c.label; }

class InstallDialog : public ::testing::TestWithParam<DialogCase> {
 protected:
  void SetUp() override {
    win32::ClearDialogActions();
    win32::ClearDialogRecords();
  }
  void TearDown() override { win32::ClearDialogActions(); }
};

TEST_P(InstallDialog, GivesItsAnswerAndPath) {
  for (const std::string& action : GetParam().script) win32::QueueDialogAction(action);
  InstallOptionsDialog dialog;
  EXPECT_EQ(dialog.DoModal(nullptr, nullptr, GetParam().proposed), GetParam().accepted);
  EXPECT_EQ(std::string(dialog.GetPath()), GetParam().path);
  // The edit box showed the path the dialog holds.
  const auto records = win32::DialogRecords();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].resource, "IDD_ISNTALLDIALOG");
  ASSERT_EQ(records[0].texts.size(), 6u);
  EXPECT_EQ(records[0].texts[1], (std::pair<int, std::string>{1000, GetParam().path}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, InstallDialog,
    ::testing::Values(
        // Without a scripted answer or a terminal the default button answers.
        DialogCase{"DefaultButton", "Z:\\opt\\Demo", {}, true, "Z:\\opt\\Demo"},
        DialogCase{"Install", "Z:\\opt\\Demo", {"click 1"}, true, "Z:\\opt\\Demo"},
        DialogCase{"Return", "Z:\\opt\\Demo", {"enter"}, true, "Z:\\opt\\Demo"},
        DialogCase{"Cancel", "Z:\\opt\\Demo", {"click 1002"}, false, "Z:\\opt\\Demo"},
        DialogCase{"CloseBox", "Z:\\opt\\Demo", {"close"}, false, "Z:\\opt\\Demo"},
        // Escape leaves the dialog open: the next action still reaches it.
        DialogCase{"EscapeThenEdit", "Z:\\opt\\Demo", {"escape", "edit 1000 Z:\\x", "click 1"}, true, "Z:\\x"},
        DialogCase{"Edited", "Z:\\opt\\Demo", {"edit 1000 Z:\\home\\me\\Games", "click 1"}, true,
                   "Z:\\home\\me\\Games"},
        DialogCase{"Typed", "Z:\\opt", {"type 1000 \\Demo", "click 1"}, true, "Z:\\opt\\Demo"},
        DialogCase{"EditedThenCancelled", "Z:\\opt", {"edit 1000 Z:\\x", "click 1002"}, false, "Z:\\x"},
        DialogCase{"Browse", "Z:\\opt", {"click 1001", "folder C:\\Games", "click 1"}, true, "C:\\Games\\Zelvo3D"},
        DialogCase{"BrowseToARoot", "Z:\\opt", {"click 1001", "folder C:\\", "click 1"}, true, "C:\\Zelvo3D"},
        DialogCase{"BrowseInPosixForm", "Z:\\opt", {"click 1001", "folder /srv/games", "click 1"}, true,
                   "Z:\\srv\\games\\Zelvo3D"},
        DialogCase{"BrowseCancelled", "Z:\\opt", {"click 1001", "nofolder", "click 1"}, true, "Z:\\opt"},
        DialogCase{"NoProposal", nullptr, {"click 1"}, true, ""}),
    [](const auto& info) { return std::string(info.param.label); });

// Every keystroke reaches the path.
struct Recording : InstallOptionsDialog {
  void OnPathEdited(const char* text) override {
    edits.emplace_back(text);
    InstallOptionsDialog::OnPathEdited(text);
  }
  std::vector<std::string> edits;
};

TEST(InstallDialogEdits, EveryKeystrokeChangesThePath) {
  win32::ClearDialogActions();
  win32::QueueDialogAction("type 1000 ab");
  win32::QueueDialogAction("click 1");
  Recording dialog;
  EXPECT_TRUE(dialog.DoModal(nullptr, nullptr, "Z:\\x"));
  EXPECT_EQ(dialog.edits, (std::vector<std::string>{"Z:\\x", "Z:\\xa", "Z:\\xab"}));
}

TEST(InstallDialogTitle, NameBeforeTheTitleWithinItsField) {
  const std::string suffix = " Installation Options";
  struct Case {
    std::string name;
    std::string title;
  };
  const std::string longName(400, 'N');
  const std::vector<Case> cases = {
      {"Demo", "Demo Installation Options"},
      {std::string(278, 'a'), std::string(278, 'a') + suffix},  // exactly 299
      {std::string(279, 'b'), std::string(278, 'b') + suffix},
      {longName, std::string(278, 'N') + suffix},
  };
  for (const Case& c : cases) {
    InstallOptionsDialog dialog;
    dialog.SetProjectName(c.name.c_str());
    EXPECT_EQ(std::string(dialog.Title()), c.title) << c.name.size();
  }
  InstallOptionsDialog untouched;
  untouched.SetProjectName(nullptr);
  EXPECT_STREQ(untouched.Title(), "Installation Options");

  win32::ClearDialogActions();
  win32::ClearDialogRecords();
  InstallOptionsDialog shown;
  shown.SetProjectName(longName.c_str());
  shown.DoModal(nullptr, nullptr, "Z:\\x");
  ASSERT_EQ(win32::DialogRecords().size(), 1u);
  EXPECT_EQ(win32::DialogRecords()[0].title, std::string(278, 'N') + suffix);
}

TEST(InstallDialogFailure, AProgramWithoutTheResourceGetsNoAnswer) {
  // The layer's own library carries no dialog resources.
  InstallOptionsDialog dialog;
  EXPECT_FALSE(dialog.DoModal(reinterpret_cast<HINSTANCE>(GetModuleHandleA("libzelvo_win32.so")), nullptr, "Z:\\x"));
}

// The controls stand where the resource puts them, in pixels of the 8-point
// dialog font (x * 6 / 4, y * 13 / 8).
TEST(DialogLayout, ControlsAtTheResourcesPositions) {
  struct Control {
    int id;
    RECT units;  // x, y, cx, cy
  };
  const Control controls[] = {{1, {127, 64, 50, 14}},
                              {1000, {14, 35, 157, 14}},
                              {1001, {176, 35, 50, 14}},
                              {1002, {182, 64, 50, 14}}};
  HWND dialog = CreateDialogParamA(nullptr, "IDD_ISNTALLDIALOG", nullptr,
                                   [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; }, 0);
  ASSERT_NE(dialog, nullptr);
  RECT client{};
  GetClientRect(dialog, &client);
  EXPECT_EQ(client.right, 239 * 6 / 4);
  EXPECT_EQ(client.bottom, 86 * 13 / 8);
  char title[64] = {};
  GetWindowTextA(dialog, title, sizeof title);
  EXPECT_STREQ(title, "Installation Options");
  RECT dialogRect{};
  GetWindowRect(dialog, &dialogRect);
  for (const Control& c : controls) {
    HWND control = GetDlgItem(dialog, c.id);
    ASSERT_NE(control, nullptr) << c.id;
    RECT rect{};
    GetWindowRect(control, &rect);
    RECT expected{c.units.left, c.units.top, c.units.left + c.units.right, c.units.top + c.units.bottom};
    MapDialogRect(dialog, &expected);
    EXPECT_EQ(rect.left - dialogRect.left, expected.left) << c.id;
    EXPECT_EQ(rect.top - dialogRect.top, expected.top) << c.id;
    EXPECT_EQ(rect.right - rect.left, c.units.right * 6 / 4) << c.id;
    EXPECT_EQ(rect.bottom - rect.top, c.units.bottom * 13 / 8) << c.id;
  }
  char text[64] = {};
  GetDlgItemTextA(dialog, 1001, text, sizeof text);
  EXPECT_STREQ(text, "Browse...");
  DestroyWindow(dialog);
}

TEST(Progress, FiveHundredStepsTruncated) {
  ProgressWindow progress;
  progress.SetText("Installing Demo...");
  ASSERT_TRUE(progress.Create(nullptr, nullptr));
  HWND window = progress.Window();
  ASSERT_NE(window, nullptr);
  char title[64] = {};
  GetWindowTextA(window, title, sizeof title);
  EXPECT_STREQ(title, "Installing Demo...");
  PBRANGE range{};
  SendDlgItemMessageA(window, 1003, PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&range));
  EXPECT_EQ(range.iLow, 0);
  EXPECT_EQ(range.iHigh, 500);

  const std::vector<std::pair<double, int>> cases = {
      {0, 0}, {0.05, 25}, {0.1, 50}, {0.25, 125}, {0.3, 150},
      {0.95, 475}, {0.999, 499}, {1, 500}, {1.5, 500}, {-0.5, 0}, {std::numeric_limits<double>::quiet_NaN(), 0}};
  for (const auto& [fraction, position] : cases) {
    progress.SetProgress(fraction);
    EXPECT_EQ(SendDlgItemMessageA(window, 1003, PBM_GETPOS, 0, 0), position) << fraction;
  }
  progress.SetText("Almost done");
  GetWindowTextA(window, title, sizeof title);
  EXPECT_STREQ(title, "Almost done");
  progress.Close();
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(progress.Window(), nullptr);
  progress.SetProgress(0.5);  // after Close: nothing to update
}

}  // namespace
