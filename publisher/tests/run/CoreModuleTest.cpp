// The channel modules that every run carries: each loads and names the type
// that its file name gives.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "ChannelType.h"
#include "windows.h"

namespace {

std::string GuidText(const GUID& guid) {
  char text[40];
  std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", guid.Data1, guid.Data2,
                guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                guid.Data4[6], guid.Data4[7]);
  return text;
}

struct ModuleCase {
  const char* type;
  const char* name;
};

class CoreModule : public ::testing::TestWithParam<ModuleCase> {};

TEST_P(CoreModule, LoadsWithItsTypeRecord) {
  const std::string file = std::string(ZELVO_INSTALL_DIR) + "/channels/" + GetParam().type + ".dll";
  HMODULE module = LoadLibraryA(file.c_str());
  ASSERT_NE(module, nullptr) << file;
  const auto getType = reinterpret_cast<GetTypeFunc>(GetProcAddress(module, "GetType"));
  ASSERT_NE(getType, nullptr);
  EXPECT_NE(GetProcAddress(module, "InitDLL"), nullptr);
  const ChannelType* type = getType();
  ASSERT_NE(type, nullptr);
  EXPECT_STREQ(type->name, GetParam().name);
  EXPECT_EQ(GuidText(type->typeGuid), GetParam().type);
  EXPECT_EQ(GuidText(type->baseTypeGuid), GetParam().type);
  EXPECT_EQ(type->interfaceVersion, ZELVO_INTERFACE_VERSION);
  FreeLibrary(module);
}

INSTANTIATE_TEST_SUITE_P(Stand_ins, CoreModule,
                         ::testing::Values(ModuleCase{"2E1EE8AF-9956-7C7B-8237-00FF8F3B265B", "Value"},
                                           ModuleCase{"4B61CA2D-7C39-9413-EA30-40A1D0D6BC0E", "Network Connection"}),
                         [](const auto& info) { return std::string(info.param.name).substr(0, 5); });

}  // namespace
