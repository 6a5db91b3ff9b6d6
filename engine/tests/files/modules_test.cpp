// The stand-in modules themselves: their type records and the directory lister.
#include <gtest/gtest.h>

#include <fstream>

#include "FileTestSupport.h"
#include "TestSupport.h"

namespace {

TEST(FileModules, ExportTheirTypeRecords) {
  struct Case {
    const char* file;
    GUID type;
    GUID base;
  };
  const Case cases[] = {
      {"fileloader.dll", kFileLoaderChannelType, kFileLoaderChannelType},
      {"FileSaver.dll", kFileSaverChannelType, kFileSaverChannelType},
      {"Directory.dll", kDirectoryChannelType, kDirectoryChannelType},
      {kConvertModule, kFileConvertChannelType, kFileConvertChannelType},
      {kZipModule, kZipType, kFileConvertChannelType},
  };
  for (const Case& c : cases) {
    HMODULE module = LoadLibraryA(ModulePath(c.file).c_str());
    ASSERT_NE(module, nullptr) << c.file;
    auto getType = reinterpret_cast<GetTypeFunc>(GetProcAddress(module, "GetType"));
    ASSERT_NE(getType, nullptr) << c.file;
    const ChannelType* type = getType();
    EXPECT_TRUE(type->typeGuid == c.type) << c.file;
    EXPECT_TRUE(type->baseTypeGuid == c.base) << c.file;
    EXPECT_EQ(type->interfaceVersion, ZELVO_INTERFACE_VERSION) << c.file;
    EXPECT_NE(GetProcAddress(module, "InitDLL"), nullptr) << c.file;
    FreeLibrary(module);
  }
}

TEST(DirectoryLister, ListsFilesOfTheAcceptedExtensionAndSubfolders) {
  TempFolder folder;
  for (const char* name : {"a.dll", "B.DLL", "c.txt", "dll", "d.dll.bak"})
    std::ofstream(folder.Posix() + "/" + name) << "x";
  std::filesystem::create_directory(folder.Posix() + "/sub.dll");

  ModuleEngine engine;
  auto* lister = static_cast<Vrc_DirectoryChannel*>(engine.InitChannelFromType(kDirectoryChannelType, nullptr, false));
  ASSERT_NE(lister, nullptr);
  lister->SetAcceptedExtention("DLL");
  ASSERT_TRUE(lister->ReadDir((folder.Windows() + "\\*.*").c_str()));
  std::vector<std::string> files, dirs;
  for (int i = 0; i < lister->GetTotalFiles(); ++i) files.emplace_back(lister->GetFileName(i));
  for (int i = 0; i < lister->GetTotalDirs(); ++i) dirs.emplace_back(lister->GetDirName(i));
  EXPECT_EQ(files, (std::vector<std::string>{"a.dll", "B.DLL"}));
  EXPECT_EQ(dirs, (std::vector<std::string>{".", "..", "sub.dll"}));
  EXPECT_EQ(lister->GetFileName(2), nullptr);
  EXPECT_EQ(lister->GetDirName(-1), nullptr);

  EXPECT_FALSE(lister->ReadDir((folder.Windows() + "\\missing\\*.*").c_str()));
  EXPECT_EQ(lister->GetTotalFiles(), 0);
  delete lister;
}

}  // namespace
