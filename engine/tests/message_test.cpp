#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>

#include "DebugMessage.h"
#include "EngineInterface.h"
#include "Nvk_List.h"
#include "TestSupport.h"
#include "win32_ext.h"

namespace {

const GUID kLoaderType = {0x0DE141BF, 0x025D, 0x4313, {0x94, 0xAF, 0xBE, 0x13, 0x15, 0x0C, 0x64, 0x58}};

TEST(ShowDebugMessage, OperatorsComposeTheText) {
  const std::string long600(600, 'a');
  struct Case {
    const char* what;
    std::function<void(ShowDebugMessage&)> call;
    std::string text;
  } cases[] = {
      {"text", [](ShowDebugMessage& m) { m("plain"); }, "plain"},
      {"text, text", [](ShowDebugMessage& m) { m("a", "b"); }, "a b"},
      {"text, NULL", [](ShowDebugMessage& m) { m("a", static_cast<const char*>(nullptr)); }, "a "},
      {"text, int", [](ShowDebugMessage& m) { m("Libraries loaded : ", 3); }, "Libraries loaded :  3"},
      {"text, negative int", [](ShowDebugMessage& m) { m("n", -12); }, "n -12"},
      {"text, float", [](ShowDebugMessage& m) { m("pi", 3.14159265f); }, "pi 3.1416"},
      {"text, whole float", [](ShowDebugMessage& m) { m("f", 3.0f); }, "f 3."},
      {"float", [](ShowDebugMessage& m) { m(0.5f); }, "0.5"},
      {"float 0.1", [](ShowDebugMessage& m) { m(0.1f); }, "0.100000001490116119384765625"},
      {"int", [](ShowDebugMessage& m) { m(2); }, "2."},
      {"unsigned long", [](ShowDebugMessage& m) { m(7ul); }, "7."},
      {"double", [](ShowDebugMessage& m) { m(0.25); }, "0.25"},
      {"GUID", [](ShowDebugMessage& m) { m(kLoaderType); }, "0DE141BF-025D-4313-94AF-BE13150C6458"},
      {"long first text", [&](ShowDebugMessage& m) { m(long600.c_str(), "tail"); }, std::string(499, 'a')},
      {"cut second text", [&](ShowDebugMessage& m) { m(std::string(497, 'a').c_str(), "bcd"); },
       std::string(497, 'a') + " b"},
  };
  for (const Case& c : cases) {
    RecordingSink sink;
    SinkScope scope(&sink);
    ShowDebugMessage debug;
    c.call(debug);
    ASSERT_EQ(sink.messages.size(), 1u) << c.what;
    EXPECT_EQ(sink.messages[0].first, NVK_MESSAGE_DEBUG) << c.what;
    EXPECT_EQ(sink.messages[0].second, c.text) << c.what;
  }
}

TEST(ShowDebugMessage, NullFirstTextShowsNothing) {
  RecordingSink sink;
  SinkScope scope(&sink);
  ShowErrorMessage error;
  error(static_cast<const char*>(nullptr));
  error(static_cast<const char*>(nullptr), "b");
  error(static_cast<const char*>(nullptr), 3);
  EXPECT_TRUE(sink.messages.empty());
}

TEST(ShowDebugMessage, EachClassGivesItsTypeAndCaption) {
  ShowDebugMessage debug;
  ShowErrorMessage error;
  ShowInfoMessage info;
  ShowMessageBox box;
  struct Case {
    ShowDebugMessage* object;
    int type;
    const char* caption;
  } cases[] = {{&debug, 0, "Debug"}, {&error, 1, "Error"}, {&info, 2, "Info"}, {&box, 3, "Message"}};
  for (const Case& c : cases) {
    RecordingSink sink;
    {
      SinkScope scope(&sink);
      (*c.object)("hello");
    }
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0].first, c.type);
    // Called directly without a sink, ShowMessage shows a box of its own.
    SinkScope none(nullptr);
    win32::ClearMessageBoxRecords();
    c.object->ShowMessage("boxed");
    auto boxes = win32::MessageBoxRecords();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "boxed");
    EXPECT_EQ(boxes[0].caption, c.caption);
    EXPECT_EQ(boxes[0].owner, nullptr);
    EXPECT_EQ(boxes[0].type, MB_OK);
  }
}

TEST(ShowDebugMessage, OperatorsAreSilentWithoutASink) {
  SinkScope none(nullptr);
  win32::ClearMessageBoxRecords();
  ShowMessageBox box;
  box("text");
  box("a", "b");
  box("a", 1);
  box("a", 1.5f);
  box(1.5f);
  box(1);
  box(1ul);
  box(1.5);
  box(kLoaderType);
  EXPECT_TRUE(win32::MessageBoxRecords().empty());
}

TEST(DebugMessage, KeepsTextAndType) {
  DebugMessage message;
  EXPECT_EQ(message.GetDebugMessage(), nullptr);
  message.SetDebugMessage("x");
  message.SetMessageType(2);
  EXPECT_STREQ(message.GetDebugMessage(), "x");
  EXPECT_EQ(message.GetMessageType(), 2);
}

class ShowDebugTest : public ::testing::Test {
 protected:
  EngineInterface engine;
  EngineInterfaceExt& ext = *engine.ext;
};

TEST_F(ShowDebugTest, WritesTheNumberedTexts) {
  const std::string t289(289, 'x'), t290(290, 'y'), t351(351, 'z'), t350(350, 'w');
  struct Case {
    const char* what;
    std::function<void(ShowDebug&)> call;
    int number;
    std::string text;  // expected text of that number afterwards
  } cases[] = {
      {"text", [](ShowDebug& d) { d("hello", 0); }, 0, "hello"},
      {"289 characters", [&](ShowDebug& d) { d(t289.c_str(), 9); }, 9, t289},
      {"290 characters dropped", [&](ShowDebug& d) { d(t290.c_str(), 9); }, 9, t289},
      {"float", [](ShowDebug& d) { d(0.1f, 1); }, 1, "0.1000000015"},
      {"int", [](ShowDebug& d) { d(12, 2); }, 2, "12."},
      {"unsigned", [](ShowDebug& d) { d(5u, 2); }, 2, "5."},
      {"double", [](ShowDebug& d) { d(2.5, 2); }, 2, "2.5"},
      {"text and int", [](ShowDebug& d) { d("count ", 12, 3); }, 3, "count 12"},
      {"351 characters and int", [&](ShowDebug& d) { d(t351.c_str(), 1, 3); }, 3, "count 12"},
      {"350 characters and int: dropped at 290", [&](ShowDebug& d) { d(t350.c_str(), 1, 3); }, 3,
       "count 12"},
      {"text and float", [](ShowDebug& d) { d("f=", 3.0f, 4); }, 4, "f=3."},
      {"two texts", [](ShowDebug& d) { d("ab", "cd", 5); }, 5, "abcd"},
      {"two texts over 399", [](ShowDebug& d) { d(std::string(200, 'a').c_str(), std::string(200, 'b').c_str(), 5); },
       5, "abcd"},
      {"NULL second text", [](ShowDebug& d) { d("ab", static_cast<const char*>(nullptr), 5); }, 5, "abcd"},
  };
  for (const Case& c : cases) {
    c.call(engine.showDebug);
    ASSERT_NE(ext.GetDebug(c.number), nullptr);
    EXPECT_EQ(ext.GetDebug(c.number), c.text) << c.what;
  }
}

TEST_F(ShowDebugTest, NumbersOutsideTheTenAreIgnored) {
  engine.showDebug("x", -1);
  engine.showDebug("x", 10);
  EXPECT_EQ(ext.GetDebug(-1), nullptr);
  EXPECT_EQ(ext.GetDebug(10), nullptr);
  for (int i = 0; i < 10; ++i) EXPECT_STREQ(ext.GetDebug(i), "");
}

TEST(ShowDebug, DoesNothingWithoutAnInterface) {
  ShowDebug detached;
  detached("text", 0);  // must not crash
}

TEST(NvkList, ReportsThroughTheEngineMessageBoxMember) {
  class Probe : public Nvk_List {
   public:
    void Grow(int n) { IncreaseRealListLength(n); }
  };
  RecordingSink sink;
  SinkScope scope(&sink);
  Probe list;
  list.Grow(INT_MAX);  // no engine: silent
  EXPECT_TRUE(sink.messages.empty());
  EngineInterface engine;
  globalEngine = &engine;
  list.Grow(INT_MAX);
  globalEngine = nullptr;
  ASSERT_EQ(sink.messages.size(), 1u);
  EXPECT_EQ(sink.messages[0].first, NVK_MESSAGE_BOX);
  EXPECT_EQ(sink.messages[0].second, "Error couldn't extend list");
}

}  // namespace
