// The channel-type registry over real modules in an install folder: the file
// "channel.lst" byte for byte, hostile copies of it, the scan of the channels
// folder and its subfolders, and channel creation from what it registered.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "InstallSupport.h"
#include "Nvk_Channel.h"
#include "Vrc_DirectoryChannel.h"
#include "Vrc_FileLoaderChannel.h"
#include "Vrc_FileSaverChannel.h"
#include "zelvo_test/hex_bytes.h"

extern "C" __attribute__((visibility("default"))) void ZelvoTestJournal(const char*, const char*, void*) {}

namespace {

using namespace install_test;

// ---- the layout of "channel.lst", by hand ------------------------------------

using zelvo_test::Hex;
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
Bytes Text(const std::string& text, size_t size) {
  Bytes out(text.begin(), text.end());
  out.resize(size, 0);
  return out;
}
Bytes U32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}
Bytes Chunk(const char* tag, const Bytes& data) {
  return Bytes(tag, tag + 4) + U32(static_cast<uint32_t>(data.size())) + data;
}
Bytes Chix(int32_t index) { return Chunk("CHIX", U32(static_cast<uint32_t>(index))); }
Bytes Chfn(const std::string& name) { return Chunk("CHFN", Text(name, name.size() + 1)); }
Bytes Chdi(const std::string& folder) { return Chunk("CHDI", Text(folder, 260)); }

// Type records: display name (80), type id, base type id (Windows order), 1, 25, 1, 0.
const Bytes kVersions = Hex("01000000 19000000 01000000 00000000");
const Bytes kSaverRecord = Text("File Saver", 80) +
                           Hex("2D5C8C10 0A56 D149 8370DA8DB8E28B1C  2D5C8C10 0A56 D149 8370DA8DB8E28B1C") + kVersions;
const Bytes kPlainRecord = Text("Test module plain", 80) +
                           Hex("0101577E 0000 0040 8000000000000001  0101577E 0000 0040 8000000000000001") + kVersions;
const GUID kGone = ModuleGuid(0x7E5701AA);
const Bytes kGoneRecord = Text("Gone", 80) +
                          Hex("AA01577E 0000 0040 8000000000000001  AA01577E 0000 0040 8000000000000001") + kVersions;

const std::string kNested = "T:\\zelvo\\channels\\sub\\deep\\7E570101-0000-4000-8000-000000000001.dll";

// Three items at positions 0, 2 and 3: the file saver, the plain test module
// two folders down, and a module that is not on disk (named relative to the
// install folder).
Bytes HandWrittenList(const std::string& folder = kInstall) {
  return Hex("434C4343 04000000 03000000") +                                      // "CLCC" 3
         Hex("43484958 04000000 00000000") + Chunk("CHTY", kSaverRecord) +         // "CHIX" 0
         Chfn("T:\\zelvo\\channels\\FileSaver.dll") +                             //
         Hex("43484958 04000000 02000000") + Chunk("CHTY", kPlainRecord) +         // "CHIX" 2
         Chfn(kNested) +                                                           //
         Hex("43484958 04000000 03000000") + Chunk("CHTY", kGoneRecord) +          // "CHIX" 3
         Chfn("channels\\gone.dll") + Chdi(folder);
}

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { installed.AddModule(kPlain, "channels/sub/deep/" + ModuleFile(kPlain)); }
  std::string ListFile() const { return installed.Posix("channel.lst"); }
  // Registers the file saver, which every save of the list needs.
  static bool AddSaver(ChannelList& registry) {
    auto* saver = new ChannelListItem;
    saver->type.typeGuid = kFileSaverChannelType;
    saver->fileName.SetString("T:\\zelvo\\channels\\FileSaver.dll");
    saver->onDisk = true;
    return registry.AddItem(saver);
  }
  void WriteList(const Bytes& bytes) const { WriteBytes(ListFile(), bytes); }

  RecordingSink sink;
  SinkScope scope{&sink};
  Install installed;
};

TEST_F(RegistryTest, HandWrittenListReadsAndIsWrittenBackByteForByte) {
  WriteList(HandWrittenList());
  StartedEngine started(false);
  ChannelList& registry = started.Registry();
  ASSERT_TRUE(registry.LoadChannelList());

  ASSERT_EQ(registry.GetItemCount(), 4);
  EXPECT_EQ(registry.GetItem(1), nullptr);
  ChannelListItem* plain = registry.GetItem(ModuleGuid(kPlain));
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain, registry.GetItem(2));
  EXPECT_EQ(plain->index, 2);
  EXPECT_STREQ(plain->fileName.GetString(), kNested.c_str());
  EXPECT_TRUE(plain->onDisk);
  EXPECT_FALSE(plain->typeVerified);
  EXPECT_EQ(plain->loadedModule, nullptr);
  EXPECT_STREQ(plain->type.name, "Test module plain");
  ChannelListItem* gone = registry.GetItem(kGone);
  ASSERT_NE(gone, nullptr);
  EXPECT_FALSE(gone->onDisk);
  EXPECT_TRUE(registry.GetItem(0)->onDisk);

  // The module two folders down loads from where it was registered.
  Nvk_Channel* channel = started.engine.InitChannelFromType(ModuleGuid(kPlain), nullptr, false);
  ASSERT_NE(channel, nullptr);
  delete channel;
  EXPECT_TRUE(plain->typeVerified);
  EXPECT_NE(plain->loadedModule, nullptr);
  EXPECT_EQ(started.engine.InitChannelFromType(kGone, nullptr, false), nullptr);

  std::filesystem::remove(ListFile());
  ASSERT_TRUE(registry.SaveChannelList());
  EXPECT_EQ(ReadBytes(ListFile()), HandWrittenList());

  // The next registration fills the empty position.
  auto* added = new ChannelListItem;
  added->type.typeGuid = ModuleGuid(0x7E5701BB);
  ASSERT_TRUE(registry.AddItem(added));
  EXPECT_EQ(added->index, 1);
  EXPECT_EQ(registry.GetItem(1), added);
}

TEST_F(RegistryTest, ItemWithoutFileNameIsWrittenAsSaveError) {
  StartedEngine started(false);
  ChannelList& registry = started.Registry();
  ASSERT_TRUE(AddSaver(registry));
  auto* nameless = new ChannelListItem;
  nameless->type.typeGuid = kGone;
  ASSERT_TRUE(registry.AddItem(nameless));
  ASSERT_TRUE(registry.SaveChannelList());

  const Bytes saved = ReadBytes(ListFile());
  const Bytes expected = Chunk("CHFN", Text("Save Error", 20)) + Chdi(kInstall);
  ASSERT_GE(saved.size(), expected.size());
  EXPECT_EQ(Bytes(saved.end() - static_cast<long>(expected.size()), saved.end()), expected);

  registry.Release();
  ASSERT_TRUE(registry.LoadChannelList());
  ASSERT_NE(registry.GetItem(kGone), nullptr);
  EXPECT_STREQ(registry.GetItem(kGone)->fileName.GetString(), "Save Error");
  EXPECT_FALSE(registry.GetItem(kGone)->onDisk);
}

// Variants of the file, hostile ones among them: what LoadChannelList returns
// and which positions hold items afterwards.
struct ListCase {
  const char* name;
  Bytes bytes;
  bool result;
  std::vector<int> filled;  // positions with an item; the others are empty
  int count;                // GetItemCount
};

TEST_F(RegistryTest, ListVariants) {
  const Bytes one = Chix(0) + Chunk("CHTY", kGoneRecord) + Chfn("channels\\gone.dll");
  const ListCase cases[] = {
      {"folder in other letter case", HandWrittenList("t:\\ZELVO"), true, {0, 2, 3}, 4},
      {"other install folder", HandWrittenList("T:\\elsewhere"), false, {}, 0},
      {"no items, other folder", Chunk("CLCC", U32(0)) + Chdi("T:\\elsewhere"), true, {}, 0},
      {"no CLCC", one + Chdi(kInstall), true, {}, 0},
      {"no CHDI", Chunk("CLCC", U32(1)) + one, true, {0}, 1},
      {"count far beyond the items", Chunk("CLCC", U32(0x7FFFFFFF)) + one, true, {0}, 1},
      {"negative count", Chunk("CLCC", U32(0xFFFFFFFF)) + one, true, {}, 0},
      {"position far out", Chunk("CLCC", U32(1)) + Chix(0x7FFFFFF0) + Chunk("CHTY", kGoneRecord), true, {}, 0},
      {"negative position", Chunk("CLCC", U32(1)) + Chix(-1) + Chunk("CHTY", kGoneRecord), true, {}, 0},
      {"same position twice", Chunk("CLCC", U32(2)) + one + one, true, {0}, 1},
      // Oversized chunks are passed over whole: the CHDI behind them still counts.
      {"file name too long", Chunk("CLCC", U32(1)) + Chix(0) + Chunk("CHTY", kGoneRecord) +
                                 Chunk("CHFN", Text(std::string(300, 'a'), 301)) + Chdi("T:\\elsewhere"),
       false, {}, 0},
      {"type record too large", Chunk("CLCC", U32(1)) + Chix(1) + Chunk("CHTY", Text("", 200)) +
                                    Chfn("channels\\gone.dll") + Chdi("T:\\elsewhere"),
       false, {}, 0},
      {"size past the end", Chunk("CLCC", U32(1)) + Chix(0) + Hex("43485459 FFFFFF7F 00"), true, {0}, 1},
      {"empty file", Bytes(), true, {}, 0},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteList(c.bytes);
    StartedEngine started(false);
    ChannelList& registry = started.Registry();
    EXPECT_EQ(registry.LoadChannelList(), c.result);
    EXPECT_EQ(registry.GetItemCount(), c.count);
    for (int i = 0; i < registry.GetItemCount(); ++i) {
      const bool filled = std::find(c.filled.begin(), c.filled.end(), i) != c.filled.end();
      EXPECT_EQ(registry.GetItem(i) != nullptr, filled) << "position " << i;
    }
    registry.Release();
    std::filesystem::remove(ListFile());
  }
}

// An item count far beyond the records present: reading ends with the last
// record, a record that is not there changes no item, and the list written at
// shutdown holds exactly the items that were read.
TEST_F(RegistryTest, CountBeyondTheRecordsLosesNothing) {
  const Bytes list = HandWrittenList();
  const Bytes records(list.begin() + 12, list.end());  // behind "CLCC"
  const Bytes one = Chix(0) + Chunk("CHTY", kSaverRecord) + Chfn("T:\\zelvo\\channels\\FileSaver.dll");
  struct Case {
    const char* name;
    Bytes bytes;
    Bytes saved;
  } cases[] = {
      {"install folder behind the records", Chunk("CLCC", U32(1000)) + records, HandWrittenList()},
      {"unknown chunk behind the records", Chunk("CLCC", U32(0x7FFFFFFF)) + one + Chunk("XTRA", U32(5)) + Chdi(kInstall),
       Chunk("CLCC", U32(1)) + one + Chdi(kInstall)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteList(c.bytes);
    StartedEngine started(false);
    ChannelList& registry = started.Registry();
    ASSERT_TRUE(registry.LoadChannelList());
    ASSERT_NE(registry.GetItem(0), nullptr);
    EXPECT_TRUE(registry.GetItem(0)->type.typeGuid == kFileSaverChannelType);
    EXPECT_STREQ(registry.GetItem(0)->fileName.GetString(), "T:\\zelvo\\channels\\FileSaver.dll");
    std::filesystem::remove(ListFile());
    ASSERT_TRUE(registry.SaveChannelList());
    EXPECT_EQ(ReadBytes(ListFile()), c.saved);
    registry.Release();
  }
}

TEST_F(RegistryTest, TextsAreEndedAndCutFilesReadSafely) {
  // A file name and a display name without their NUL.
  WriteList(Chunk("CLCC", U32(1)) + Chix(0) + Chunk("CHTY", Text(std::string(80, 'n'), 128)) +
            Chunk("CHFN", Text("abcde", 5)));
  {
    StartedEngine started(false);
    ASSERT_TRUE(started.Registry().LoadChannelList());
    ChannelListItem* item = started.Registry().GetItem(0);
    ASSERT_NE(item, nullptr);
    EXPECT_STREQ(item->fileName.GetString(), "abcde");
    EXPECT_EQ(std::strlen(item->type.name), 79u);
    started.Registry().Release();
  }
  const Bytes whole = HandWrittenList();
  for (size_t cut = 0; cut < whole.size(); cut += 7) {
    WriteList(Bytes(whole.begin(), whole.begin() + static_cast<long>(cut)));
    StartedEngine started(false);
    started.Registry().LoadChannelList();
    EXPECT_LE(started.Registry().GetItemCount(), 4);
    started.Registry().Release();
  }
  std::filesystem::remove(ListFile());
}

// ---- the scan of the channels folder ------------------------------------------

std::string InstallPath(const std::string& relative) { return std::string(kInstall) + "\\" + relative; }

class ScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    installed.AddModule(kPlain, "channels/" + ModuleFile(kPlain));
    installed.AddModule(kDerived, "channels/a/b/c/derived.dll");
    installed.AddModule(kOld, "channels/a/old.dll");
    installed.AddModule(kPlain, "channels/z/same type.dll");
    // A folder loop: channels/a/b/back is channels/a again.
    std::filesystem::create_directory_symlink(installed.Posix("channels/a"), installed.Posix("channels/a/b/back"));
  }

  RecordingSink sink;
  SinkScope scope{&sink};
  Install installed;
};

TEST_F(ScanTest, ModulesInNestedFoldersAreRegisteredAndCreateChannels) {
  StartedEngine started;
  ChannelList& registry = started.Registry();
  for (const GUID& type : {kFileLoaderChannelType, kFileSaverChannelType, kDirectoryChannelType})
    EXPECT_TRUE(registry.GetOnDisk(type));
  ChannelListItem* derived = registry.GetItem(ModuleGuid(kDerived));
  ASSERT_NE(derived, nullptr);
  EXPECT_STREQ(derived->fileName.GetString(), InstallPath("channels\\a\\b\\c\\derived.dll").c_str());
  EXPECT_TRUE(derived->onDisk);
  EXPECT_TRUE(derived->typeVerified);
  // A module of another interface version is not registered.
  EXPECT_EQ(registry.GetItem(ModuleGuid(kOld)), nullptr);
  // The first file of a type stands; the folder's own files come before its subfolders'.
  ChannelListItem* plain = registry.GetItem(ModuleGuid(kPlain));
  ASSERT_NE(plain, nullptr);
  EXPECT_STREQ(plain->fileName.GetString(), InstallPath("channels\\" + ModuleFile(kPlain)).c_str());
  int plainItems = 0;
  for (int i = 0; i < registry.GetItemCount(); ++i)
    if (registry.GetItem(i) && registry.GetItem(i)->type.typeGuid == ModuleGuid(kPlain)) ++plainItems;
  EXPECT_EQ(plainItems, 1);

  Nvk_Channel* channel = started.engine.InitChannelFromType(ModuleGuid(kDerived), nullptr, false);
  ASSERT_NE(channel, nullptr);
  EXPECT_TRUE(channel->GetChannelType().typeGuid == ModuleGuid(kDerived));
  delete channel;

  // A record that differs from the module's own is refreshed when the module loads.
  int versions[3] = {1, 20, 7};
  registry.SetVersionInfo(ModuleGuid(kPlain), versions);
  EXPECT_EQ(registry.GetChannelType(ModuleGuid(kPlain)).subVersion, 7);
  channel = started.engine.InitChannelFromType(ModuleGuid(kPlain), nullptr, false);
  ASSERT_NE(channel, nullptr);
  delete channel;
  const ChannelType refreshed = registry.GetChannelType(ModuleGuid(kPlain));
  EXPECT_EQ(refreshed.interfaceVersion, 25);
  EXPECT_EQ(refreshed.subVersion, 1);
}

TEST_F(ScanTest, ListWrittenAtShutdownIsReadAtTheNextStart) {
  std::vector<std::string> names;
  {
    StartedEngine started;
    for (int i = 0; i < started.Registry().GetItemCount(); ++i)
      names.push_back(started.Registry().GetItem(i)->fileName.GetString());
  }
  ASSERT_TRUE(std::filesystem::exists(installed.Posix("channel.lst")));
  StartedEngine again(false);
  ASSERT_TRUE(again.Registry().LoadChannelList());
  ASSERT_EQ(again.Registry().GetItemCount(), static_cast<int>(names.size()));
  for (int i = 0; i < again.Registry().GetItemCount(); ++i) {
    EXPECT_EQ(again.Registry().GetItem(i)->fileName.GetString(), names[i]);
    EXPECT_FALSE(again.Registry().GetItem(i)->typeVerified);
  }
}

TEST_F(ScanTest, DeletedModuleStaysRegisteredAndIsNotReplaced) {
  { StartedEngine first; }
  std::filesystem::remove(installed.Posix("channels/" + ModuleFile(kPlain)));
  StartedEngine started;
  ChannelListItem* plain = started.Registry().GetItem(ModuleGuid(kPlain));
  ASSERT_NE(plain, nullptr);
  EXPECT_FALSE(plain->onDisk);
  EXPECT_STREQ(plain->fileName.GetString(), InstallPath("channels\\" + ModuleFile(kPlain)).c_str());
  EXPECT_EQ(started.engine.InitChannelFromType(ModuleGuid(kPlain), nullptr, false), nullptr);
}

TEST_F(ScanTest, AddItemFromFile) {
  StartedEngine started;
  ChannelList& registry = started.Registry();
  ChannelListItem* plain = registry.GetItem(ModuleGuid(kPlain));
  ASSERT_NE(plain, nullptr);
  const int position = plain->index;
  // A registered type is taken over by the new file in its place.
  std::string file = InstallPath("channels\\z\\same type.dll");
  EXPECT_EQ(registry.AddItemFromFile(file.data()), plain);
  EXPECT_EQ(plain->index, position);
  EXPECT_STREQ(plain->fileName.GetString(), file.c_str());
  EXPECT_TRUE(plain->onDisk && plain->typeVerified);

  std::string old = InstallPath("channels\\a\\old.dll");
  sink.messages.clear();
  EXPECT_EQ(registry.AddItemFromFile(old.data()), nullptr);
  ASSERT_FALSE(sink.messages.empty());
  EXPECT_EQ(sink.messages.back().second,
            "ChannelList::AddItemFromFile: Could not get the channeltype from the downloaded channel");
}

TEST_F(ScanTest, WithoutListerOrLoaderModule) {
  std::filesystem::remove(installed.Posix("channels/Directory.dll"));
  StartedEngine started;
  EXPECT_EQ(started.Registry().GetItemCount(), 0);
}

// Every channel created asks the registry for its type's item: the answer is
// the first item of that id in registry order, also after the registry or a
// caller changed its items.
TEST_F(RegistryTest, EachTypeFindsItsFirstItem) {
  StartedEngine started(false);
  ChannelList& registry = started.Registry();
  auto type = [](int n) { return ModuleGuid(0x7E5702A0u + static_cast<uint32_t>(n)); };
  auto add = [&](int n) {
    auto* item = new ChannelListItem;
    item->type.typeGuid = type(n);
    item->fileName.SetString(("channels\\t" + std::to_string(n) + ".dll").c_str());
    if (!registry.AddItem(item)) delete item;
  };
  // The position of each type's item, -1 for none, asked twice (the second
  // answer is the remembered one).
  auto positions = [&](int types) {
    std::vector<int> found;
    for (int round = 0; round < 2; ++round)
      for (int n = 0; n < types; ++n) {
        ChannelListItem* item = registry.GetItem(type(n));
        found.push_back(item ? item->index : -1);
        if (item) {
          EXPECT_EQ(registry.GetItem(item->index), item);
        }
      }
    return found;
  };
  auto twice = [](std::vector<int> once) {
    std::vector<int> both = once;
    both.insert(both.end(), once.begin(), once.end());
    return both;
  };

  for (int n = 0; n < 6; ++n) add(n);
  add(2);  // refused: the type is there
  EXPECT_EQ(positions(7), twice({0, 1, 2, 3, 4, 5, -1}));
  EXPECT_EQ(registry.GetItem(NVK_NULL_GUID), nullptr);

  // A caller gives an item another id: the old id is gone, the new one found.
  registry.GetItem(3)->type.typeGuid = type(6);
  EXPECT_EQ(positions(7), twice({0, 1, 2, -1, 4, 5, 3}));

  // A list read over the items puts type 5 at position 1 too, before the one
  // at position 5 that was found so far; position 2 is replaced by type 7.
  const Bytes record5 = Text("five", 80) + Hex("A502577E 0000 0040 8000000000000001 A502577E 0000 0040 8000000000000001") +
                        kVersions;
  const Bytes record7 = Text("seven", 80) + Hex("A702577E 0000 0040 8000000000000001 A702577E 0000 0040 8000000000000001") +
                        kVersions;
  WriteList(Chunk("CLCC", U32(2)) + Chix(1) + Chunk("CHTY", record5) + Chfn("channels\\t5.dll") + Chix(2) +
            Chunk("CHTY", record7) + Chfn("channels\\t7.dll") + Chdi(kInstall));
  ASSERT_TRUE(registry.LoadChannelList());
  EXPECT_EQ(positions(8), twice({0, -1, -1, -1, 4, 1, 3, 2}));

  registry.Release();
  EXPECT_EQ(positions(8), twice({-1, -1, -1, -1, -1, -1, -1, -1}));
  add(4);
  add(1);
  EXPECT_EQ(positions(5), twice({-1, 1, -1, -1, 0}));
  std::filesystem::remove(ListFile());
}

}  // namespace

namespace {

// An install folder that cannot take "channel.lst": the save says so (once,
// however often it is tried) instead of reporting success.
TEST_F(RegistryTest, ListThatCannotBeSavedIsReportedOnce) {
  std::filesystem::create_directories(ListFile() + "/a folder in the way");
  StartedEngine started(false);
  ChannelList& registry = started.Registry();
  ASSERT_TRUE(AddSaver(registry));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(registry.SaveChannelList());
  EXPECT_FALSE(registry.SaveChannelList());
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(said, "Zelvo3D: channel.lst cannot be saved in " + installed.Posix() +
                      "; the channels folder is scanned again at the next start\n");
  std::filesystem::remove_all(ListFile());
}

}  // namespace

namespace {

// An install folder that cannot be written (here: one that is not there)
// keeps its list in the user's cache folder, without a word; the list still
// names the install folder it was made for.
TEST_F(RegistryTest, ListOfAnUnwritableInstallFolderGoesToTheCacheSilently) {
  TempFolder cache;
  const char* before = std::getenv("XDG_CACHE_HOME");
  const std::string saved = before ? before : "";
  setenv("XDG_CACHE_HOME", cache.Posix().c_str(), 1);
  const std::string missing = std::string(kInstall) + "\\missing";
  {
    StartedEngine started(false);
    started.ext.SetInstallDir(missing.c_str());
    ChannelList& registry = started.Registry();
    ASSERT_TRUE(AddSaver(registry));
    testing::internal::CaptureStderr();
    EXPECT_TRUE(registry.SaveChannelList());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
  before ? setenv("XDG_CACHE_HOME", saved.c_str(), 1) : unsetenv("XDG_CACHE_HOME");
  EXPECT_FALSE(std::filesystem::exists(installed.Posix("missing")));
  // The saver's item as AddSaver made it: no name, its type id, no base type.
  const Bytes record = Text("", 80) + Hex("2D5C8C10 0A56 D149 8370DA8DB8E28B1C") + Text("", 16) + kVersions;
  EXPECT_EQ(ReadBytes(cache.Posix() + "/zelvo3d/channel.lst"),
            Hex("434C4343 04000000 01000000") + Chix(0) + Chunk("CHTY", record) +
                Chfn("T:\\zelvo\\channels\\FileSaver.dll") + Chdi(missing));
}

}  // namespace
