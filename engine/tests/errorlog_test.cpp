#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "EngineInterface.h"
#include "ErrorLogOutPut.h"
#include "TestSupport.h"
#include "win32_ext.h"

namespace {

constexpr const char* kKey = "SOFTWARE\\Norvik\\Zelvo3D Viewers\\1.20.000";

class ErrorLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    win32::SetRegistryFolder(registry.Posix());
    engine.ext->SetInstallDir(install.Windows().c_str());
    engine.ext->SetZelvo3DRegKey(kKey);
    win32::ClearMessageBoxRecords();
  }

  void SetValue(DWORD type, const void* data, DWORD size) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, "WriteErrorLog", 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    RegCloseKey(key);
  }
  void SetText(const std::string& text) { SetValue(REG_SZ, text.c_str(), static_cast<DWORD>(text.size() + 1)); }

  std::string StoredValue() {
    char value[200] = {};
    return engine.ext->GetRegData("WriteErrorLog", value, sizeof value) ? value : "<unreadable>";
  }

  std::string LogFile() {
    std::ifstream in(install.Posix() + "/error.log", std::ios::binary);
    if (!in) return "<none>";
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }

  static void Send(ErrorLogOutPut& sink, int type, const char* text) {
    DebugMessage message;
    message.SetDebugMessage(text);
    message.SetMessageType(type);
    sink.ShowDebugMessage(&message);
  }

  TempFolder registry, install;
  EngineInterface engine;
};

TEST_F(ErrorLogTest, MissingValueIsWrittenAsNoAndLogsNothing) {
  ErrorLogOutPut sink(&engine);
  EXPECT_FALSE(sink.GetWriteLog());
  EXPECT_EQ(StoredValue(), "No");
  Send(sink, NVK_MESSAGE_ERROR, "dropped");
  EXPECT_EQ(LogFile(), "<none>");
}

TEST_F(ErrorLogTest, ValueSwitchesTheLog) {
  struct Case {
    std::string value;
    bool on;
  } cases[] = {{"yes", true}, {"1", true}, {"", true}, {"NO", false}, {"no", false}, {"No ", true},
               {std::string(98, 'y'), true}, {std::string(99, 'y'), false}};
  for (const Case& c : cases) {
    SetText(c.value);
    ErrorLogOutPut sink(&engine);
    EXPECT_EQ(sink.GetWriteLog(), c.on) << "value '" << c.value << "'";
  }
  // Too long to read: replaced by "No".
  EXPECT_EQ(StoredValue(), "No");
}

TEST_F(ErrorLogTest, ValueWithoutItsEndingIsRead) {
  SetValue(REG_SZ, "Yes", 3);
  ErrorLogOutPut on(&engine);
  EXPECT_TRUE(on.GetWriteLog());
  SetValue(REG_SZ, "No", 2);
  ErrorLogOutPut off(&engine);
  EXPECT_FALSE(off.GetWriteLog());
}

TEST_F(ErrorLogTest, ValueOfAnotherTypeIsReplacedByNo) {
  const DWORD one = 1;
  SetValue(REG_DWORD, &one, sizeof one);
  ErrorLogOutPut sink(&engine);
  EXPECT_FALSE(sink.GetWriteLog());
  EXPECT_EQ(StoredValue(), "No");
}

TEST_F(ErrorLogTest, WithoutAnInterfaceTheLogIsOff) {
  ErrorLogOutPut sink(nullptr);
  EXPECT_FALSE(sink.GetWriteLog());
  Send(sink, NVK_MESSAGE_BOX, "still boxed");
  ASSERT_EQ(win32::MessageBoxRecords().size(), 1u);
}

TEST_F(ErrorLogTest, LinesAreAppendedWithDateTimeAndPrefix) {
  {
    std::ofstream existing(install.Posix() + "/error.log", std::ios::binary);
    existing << "earlier\r\n";
  }
  SetText("Yes");
  ErrorLogOutPut sink(&engine);
  Send(sink, NVK_MESSAGE_DEBUG, "d");
  Send(sink, NVK_MESSAGE_ERROR, "e");
  Send(sink, NVK_MESSAGE_INFO, "i");
  Send(sink, NVK_MESSAGE_BOX, "m");
  Send(sink, 7, "other");
  const std::string stamp = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d )";
  const std::regex expected("earlier\r\n" + stamp + "Debug: d\r\n" + stamp + "Error: e\r\n" + stamp +
                            "Info : i\r\n" + stamp + "m\r\n" + stamp + "other\r\n");
  EXPECT_TRUE(std::regex_match(LogFile(), expected)) << LogFile();
  auto boxes = win32::MessageBoxRecords();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "m");
  EXPECT_EQ(boxes[0].caption, "Message");
  EXPECT_EQ(boxes[0].owner, nullptr);
}

TEST_F(ErrorLogTest, MessageBoxIsShownWithTheLogOff) {
  SetText("No");
  ErrorLogOutPut sink(&engine);
  Send(sink, NVK_MESSAGE_BOX, "shown");
  EXPECT_EQ(LogFile(), "<none>");
  ASSERT_EQ(win32::MessageBoxRecords().size(), 1u);
  EXPECT_EQ(win32::MessageBoxRecords()[0].caption, "Message");
}

TEST_F(ErrorLogTest, SwitchedOffSinkIgnoresEverything) {
  SetText("Yes");
  ErrorLogOutPut sink(&engine);
  sink.SetUseDebug(false);
  Send(sink, NVK_MESSAGE_ERROR, "e");
  Send(sink, NVK_MESSAGE_BOX, "m");
  EXPECT_EQ(LogFile(), "<none>");
  EXPECT_TRUE(win32::MessageBoxRecords().empty());
  sink.ShowDebugMessage(nullptr);
  DebugMessage empty;
  sink.ShowDebugMessage(&empty);
}

TEST_F(ErrorLogTest, MissingFolderDropsTheLineButKeepsTheBox) {
  SetText("Yes");
  engine.ext->SetInstallDir((install.Windows() + "\\missing").c_str());
  ErrorLogOutPut sink(&engine);
  Send(sink, NVK_MESSAGE_BOX, "m");
  EXPECT_EQ(win32::MessageBoxRecords().size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(install.Posix() + "/missing/error.log"));
}

}  // namespace
