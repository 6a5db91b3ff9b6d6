#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Nvk_String.h"

namespace {

std::string Text(const Nvk_String& s) { return s.GetString() ? s.GetString() : "<null>"; }

TEST(NvkString, SetStringTable) {
  const std::string longText(70000, 'x');
  struct Case {
    const char* in;
    std::string out;
  } cases[] = {
      {nullptr, "<null>"},
      {"", ""},
      {"abc", "abc"},
      {longText.c_str(), std::string(65534, 'x')},
  };
  for (const Case& c : cases) {
    Nvk_String s;
    s.SetString("old");
    s.SetString(c.in);
    EXPECT_EQ(Text(s), c.out);
  }
}

TEST(NvkString, SetStringFromItsOwnText) {
  Nvk_String s;
  s.SetString("same");
  s.SetString(s.GetString());
  EXPECT_EQ(Text(s), "same");
}

TEST(NvkString, AddStringTable) {
  const std::string full(65534, 'a');
  struct Case {
    const char* start;
    const char* add;
    std::string out;
  } cases[] = {
      {nullptr, "b", "b"},
      {nullptr, nullptr, "<null>"},
      {"a", nullptr, "a"},
      {"a", "bc", "abc"},
      {"", "bc", "bc"},
      {full.c_str(), "b", full},
  };
  for (const Case& c : cases) {
    Nvk_String s;
    s.SetString(c.start);
    s.AddString(c.add);
    EXPECT_EQ(Text(s), c.out);
  }
  Nvk_String nearlyFull;
  nearlyFull.SetString(std::string(65532, 'a').c_str());
  nearlyFull.AddString("bcd");
  EXPECT_EQ(Text(nearlyFull), std::string(65532, 'a') + "bc");
}

TEST(NvkString, SetMaxCarsTable) {
  struct Case {
    const char* start;
    int n;
    std::string out;
  } cases[] = {
      {"abcdef", 3, "abc"}, {"ab", 3, "ab"}, {"abcdef", 0, "abcdef"}, {"abcdef", -2, "abcdef"}, {nullptr, 3, "<null>"},
  };
  for (const Case& c : cases) {
    Nvk_String s;
    s.SetString(c.start);
    s.SetMaxCars(c.n);
    EXPECT_EQ(Text(s), c.out);
  }
}

TEST(NvkString, MakeFULLNameTable) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"C:\\a\\b.dll", "b.dll"}, {"channels/x.dll", "x.dll"}, {"x.dll", "x.dll"}, {"a/b/", ""},
      {"\\b.dll", "\\b.dll"},    {"", ""},                    {"a\\/c", "c"},
  };
  Nvk_String s;
  for (const Case& c : cases) {
    char path[64];
    std::strcpy(path, c.in);
    EXPECT_EQ(s.MakeFULLName(path), path);
    EXPECT_STREQ(path, c.out) << "from " << c.in;
  }
}

TEST(NvkString, CaseChangesOnlyAsciiLetters) {
  Nvk_String s;
  s.SetString("Ab1-\xC4z");
  s.StrUpr();
  EXPECT_EQ(Text(s), "AB1-\xC4Z");
  s.StrLwr();
  EXPECT_EQ(Text(s), "ab1-\xC4z");
  Nvk_String none;
  none.StrUpr();
  EXPECT_EQ(none.GetString(), nullptr);
}

TEST(NvkString, CopiesOwnTheirText) {
  Nvk_String s;
  s.SetString("one");
  Nvk_String copy(s);
  s.SetString("two");
  EXPECT_EQ(Text(copy), "one");
  copy = s;
  s.SetString(nullptr);
  EXPECT_EQ(Text(copy), "two");
}

}  // namespace
