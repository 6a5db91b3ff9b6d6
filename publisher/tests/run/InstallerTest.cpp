// The installer in this process: the private temporary folder, writing items,
// the lists of what was written, the viewer start and the clean-up.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "Installer.h"
#include "ItemFile.h"
#include "ItemUnpack.h"
#include "RunTestSupport.h"
#include "win32_ext.h"
#include "zelvo_test/file_size_limit.h"

using namespace runtest;
using zlvbundle::FlagItem;
using zlvbundle::PackedItem;
using zlvbundle::TextItem;
using zlvbundle::U32Item;
using zlvbundle::WrappedItem;

namespace {

// Flattens each recorded message box to a (caption, text) pair, so a test can compare every box it
// raised with a BoxList literal in one EXPECT_EQ. The box type is dropped, so checks on the icon
// read MessageBoxRecords directly, as the DirectX test does.
std::vector<std::pair<std::string, std::string>> Boxes() {
  std::vector<std::pair<std::string, std::string>> boxes;
  for (const auto& record : win32::MessageBoxRecords()) boxes.emplace_back(record.caption, record.text);
  return boxes;
}

using BoxList = std::vector<std::pair<std::string, std::string>>;

// Fixture for every installer test. It uses Folder's dir_ as a scratch area and tmp_ as the folder
// where the installer makes its temporary folder, and Leftovers() is expected to be empty once an
// installer has cleaned up.
class InstallerTest : public Folder {
 protected:
  void SetUp() override {
    Folder::SetUp();
    // Clears the box records first, so Boxes() in each test holds only the boxes raised by that
    // test's own installer calls.
    win32::ClearMessageBoxRecords();
  }
  // Builds an installer over a bundle of exactly the given items and sets its context with two
  // null values. Each test calls MakeTempDir on the result before any extraction, and Cleanup at
  // the end.
  std::unique_ptr<Installer> Make(const std::vector<Item>& items) {
    auto installer = std::make_unique<Installer>(Bundle(items));
    installer->SetContext(nullptr, nullptr);
    return installer;
  }
  // The installer reports Windows-style paths with backslashes; this maps them to host paths so
  // std::filesystem can check what was written.
  static fs::path Posix(const std::string& windowsPath) { return win32::ToPosixPath(windowsPath); }
};

TEST_F(InstallerTest, TempFolderIsFreshPrivateAndNeverAPlantedOne) {
  // A real folder and a symlink already hold the first two names with the folder prefix. A fresh
  // temporary folder must take neither of them, nor reuse or follow them.
  fs::create_directory(tmp_ / "Zelvo3D0");
  fs::create_directory(dir_ / "elsewhere");
  fs::create_directory_symlink(dir_ / "elsewhere", tmp_ / "Zelvo3D1");
  // Two installers made one after the other must still get two different folders.
  auto first = Make({});
  auto second = Make({});
  ASSERT_TRUE(first->MakeTempDir());
  ASSERT_TRUE(second->MakeTempDir());
  const fs::path a = Posix(first->TargetFolder());
  const fs::path b = Posix(second->TargetFolder());
  EXPECT_NE(a, b);
  for (const fs::path& folder : {a, b}) {
    EXPECT_EQ(folder.parent_path(), tmp_);
    // rfind with position 0 matches only at the start, so this checks that the name begins with
    // the prefix.
    EXPECT_EQ(folder.filename().string().rfind("Zelvo3D", 0), 0u) << folder;
    EXPECT_NE(folder.filename(), "Zelvo3D0");
    EXPECT_NE(folder.filename(), "Zelvo3D1");
    struct stat st{};
    // lstat, not stat: a symlink to a folder would fail S_ISDIR here instead of passing as the
    // folder it points to.
    ASSERT_EQ(lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // Only the owner may enter, read or write the folder; group and other bits must all be clear.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
  // Each Cleanup removes its own folder only. The folder and symlink made beforehand under the
  // same prefix must still stand afterwards.
  first->Cleanup();
  second->Cleanup();
  EXPECT_FALSE(fs::exists(a));
  EXPECT_FALSE(fs::exists(b));
  EXPECT_TRUE(fs::is_directory(tmp_ / "Zelvo3D0"));
  EXPECT_TRUE(fs::is_symlink(tmp_ / "Zelvo3D1"));
}

TEST_F(InstallerTest, WritesPackedAndStoredItemsByteForByteAndRecordsFoldersOnce) {
  // The first module is several times larger than the others, so one written file is larger than
  // any single piece of the write.
  const Bytes moduleA = Sample(70000, 1), moduleB = Sample(3000, 2), data = Sample(5000, 3);
  // Names begin with a backslash, and the last one mixes '/' and '\\'. The second argument of
  // ExtractItem tells a packed item (true) from a stored one (false).
  auto installer = Make({{"APPDATA", "\\Channels\\A.dll", PackedItem(moduleA)},
                         {"APPDATA", "\\Channels\\B.dll", PackedItem(moduleB)},
                         {"APPDATA", "\\groups/sub\\start.cgr", data}});
  ASSERT_TRUE(installer->MakeTempDir());
  const std::string target = installer->TargetFolder();
  EXPECT_TRUE(installer->ExtractItem("\\Channels\\A.dll", true));
  EXPECT_TRUE(installer->ExtractItem("\\Channels\\B.dll", true));
  EXPECT_TRUE(installer->ExtractItem("\\groups/sub\\start.cgr", false));
  const fs::path root = Posix(target);
  EXPECT_EQ(ReadBytes(root / "Channels" / "A.dll"), moduleA);
  EXPECT_EQ(ReadBytes(root / "Channels" / "B.dll"), moduleB);
  EXPECT_EQ(ReadBytes(root / "groups" / "sub" / "start.cgr"), data);
  // Written paths are joined to the target folder with backslashes only, and the '/' in the third
  // name is normalised. They are listed in the order the items were written.
  EXPECT_EQ(installer->WrittenFiles(),
            (std::vector<std::string>{target + "\\Channels\\A.dll", target + "\\Channels\\B.dll",
                                      target + "\\groups\\sub\\start.cgr"}));
  // Folders are listed parent first and once each: "Channels" is made for A.dll and not listed
  // again for B.dll.
  EXPECT_EQ(installer->MadeFolders(),
            (std::vector<std::string>{target + "\\Channels", target + "\\groups", target + "\\groups\\sub"}));
  EXPECT_TRUE(Boxes().empty());
  installer->Cleanup();
  EXPECT_TRUE(Leftovers().empty());
}

struct RefusedCase {
  const char* label;
  // Null is passed to ExtractItem as-is, so the installer must refuse a null name without writing.
  const char* name;  // NULL: no name
  bool packed;
  BoxList boxes;
};
// Lets gtest print a case by its label rather than as raw struct bytes.
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.label; }

class RefusedItem : public InstallerTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedItem, WritesNothing) {
  // Flips every bit of the byte at offset 5 of a packed item, so the stream no longer inflates
  // cleanly.
  Bytes damaged = PackedItem(Sample(1000, 4));
  damaged[5] ^= 0xFF;
  // The bundle holds an item under every escaping name. Their refusal therefore comes from the
  // name itself and not from a failed lookup; only "missing.dll" is truly absent.
  auto installer = Make({{"APPDATA", "..\\escape.dll", PackedItem(Sample(10, 5))},
                         {"APPDATA", "sub\\..\\..\\escape.dll", PackedItem(Sample(10, 5))},
                         {"APPDATA", "C:\\escape.dll", PackedItem(Sample(10, 5))},
                         {"APPDATA", "empty.cgr", Bytes{}},
                         {"APPDATA", "emptypacked.dll", PackedItem(Bytes{})},
                         {"APPDATA", "damaged.dll", damaged},
                         {"APPDATA", "notpacked.dll", Sample(100, 6)}});
  ASSERT_TRUE(installer->MakeTempDir());
  // Every case in the table expects ExtractItem to return false.
  EXPECT_FALSE(installer->ExtractItem(GetParam().name, GetParam().packed));
  EXPECT_TRUE(installer->WrittenFiles().empty());
  EXPECT_EQ(Boxes(), GetParam().boxes);
  // Nothing but folders in the target folder, nothing beside it.
  for (const auto& entry : fs::recursive_directory_iterator(Posix(installer->TargetFolder())))
    EXPECT_TRUE(entry.is_directory()) << entry.path();
  // The target folder lies directly in tmp_, so a followed ".." would put escape.dll in tmp_; the
  // dir_ check covers a walk one step higher.
  EXPECT_FALSE(fs::exists(dir_ / "escape.dll"));
  EXPECT_FALSE(fs::exists(tmp_ / "escape.dll"));
  installer->Cleanup();
  EXPECT_TRUE(Leftovers().empty());
}

// Bad names, a missing item and empty items are refused silently. Only the two streams that fail
// to inflate raise the "Error decompress" box, and a raw sample extracted as packed counts as such
// a stream.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedItem,
    ::testing::Values(RefusedCase{"NoName", nullptr, true, {}},
                      RefusedCase{"ParentComponent", "..\\escape.dll", true, {}},
                      RefusedCase{"ParentAfterFolder", "sub\\..\\..\\escape.dll", true, {}},
                      RefusedCase{"Drive", "C:\\escape.dll", true, {}},
                      RefusedCase{"Missing", "missing.dll", true, {}},
                      RefusedCase{"EmptyStored", "empty.cgr", false, {}},
                      RefusedCase{"EmptyPacked", "emptypacked.dll", true, {}},
                      RefusedCase{"DamagedStream", "damaged.dll", true, {{"Error", "Error decompress"}}},
                      RefusedCase{"NoZlibStream", "notpacked.dll", true, {{"Error", "Error decompress"}}}),
    [](const auto& info) { return std::string(info.param.label); });

// What stands under an item's name, or in the place of a folder on its way,
// is replaced by the item's own file or folder: never written through.
struct ReplaceCase {
  const char* label;
  // The four ways the place can be taken: a symlink to a file, a symlink to nothing, a hard link
  // sharing the victim's inode, or a symlink standing in for the parent folder "sub".
  enum { kFileLink, kDanglingLink, kHardLink, kFolderLink } kind;
};
void PrintTo(const ReplaceCase& c, std::ostream* os) { *os << c.label; }

class ReplacedItem : public InstallerTest, public ::testing::WithParamInterface<ReplaceCase> {};

// The target folder is seeded before extraction. The item's name, or its parent folder, already
// holds a link that points outside. Extraction must succeed and leave a real folder and a regular
// file with the module's bytes.
TEST_P(ReplacedItem, NeverWritesThroughIt) {
  const Bytes module = Sample(100, 7);
  auto installer = Make({{"APPDATA", "sub\\link.dll", PackedItem(module)}});
  ASSERT_TRUE(installer->MakeTempDir());
  const fs::path root = Posix(installer->TargetFolder());
  const fs::path victim = dir_ / "victim", victimFolder = dir_ / "victim-folder";
  // The victim file and folder sit in dir_, outside the target folder. Any write through a link
  // would change or fill them.
  std::ofstream(victim) << "keep";
  fs::create_directory(victimFolder);
  if (GetParam().kind == ReplaceCase::kFolderLink) {
    fs::create_directory_symlink(victimFolder, root / "sub");
  } else {
    fs::create_directory(root / "sub");
    if (GetParam().kind == ReplaceCase::kFileLink) fs::create_symlink(victim, root / "sub" / "link.dll");
    if (GetParam().kind == ReplaceCase::kDanglingLink) fs::create_symlink(dir_ / "made-through", root / "sub" / "link.dll");
    // A hard link shares its inode with the victim, so writing into the existing file in place
    // would rewrite "keep"; only a new file put under the name leaves the victim intact.
    if (GetParam().kind == ReplaceCase::kHardLink) fs::create_hard_link(victim, root / "sub" / "link.dll");
  }
  EXPECT_TRUE(installer->ExtractItem("sub\\link.dll", true));
  EXPECT_EQ(ReadBytes(victim), Text("keep"));
  EXPECT_TRUE(fs::is_empty(victimFolder));
  // The dangling link points at made-through. Opening it for writing would create that file, so it
  // must not exist afterwards.
  EXPECT_FALSE(fs::exists(dir_ / "made-through"));
  EXPECT_FALSE(fs::is_symlink(root / "sub"));
  EXPECT_FALSE(fs::is_symlink(root / "sub" / "link.dll"));
  EXPECT_EQ(ReadBytes(root / "sub" / "link.dll"), module);
  EXPECT_EQ(installer->WrittenFiles(), std::vector<std::string>{installer->TargetFolder() + "\\sub\\link.dll"});
  installer->Cleanup();
  // Cleanup must not follow the links either, or it would remove the victim.
  EXPECT_TRUE(fs::exists(victim));
  EXPECT_TRUE(Leftovers().empty());
}

INSTANTIATE_TEST_SUITE_P(Table, ReplacedItem,
                         ::testing::Values(ReplaceCase{"FileLink", ReplaceCase::kFileLink},
                                           ReplaceCase{"DanglingLink", ReplaceCase::kDanglingLink},
                                           ReplaceCase{"HardLink", ReplaceCase::kHardLink},
                                           ReplaceCase{"FolderLink", ReplaceCase::kFolderLink}),
                         [](const auto& info) { return std::string(info.param.label); });

// Installed files are made as any new file is: their rights follow the
// umask, so that a shared install folder serves every user.
TEST_F(InstallerTest, FileRightsFollowTheUmask) {
  // One item is extracted with true and one with false. The rows show that the first gets 0777
  // less the umask and the second 0666 less the umask: umask 077 gives 0700 and 0600.
  auto installer = Make({{"APPDATA", "program.dll", PackedItem(Sample(100, 31))},
                         {"APPDATA", "data.cgr", Sample(100, 32)}});
  ASSERT_TRUE(installer->MakeTempDir());
  const fs::path root = Posix(installer->TargetFolder());
  struct Row {
    mode_t umask, program, data;
  };
  // Every row writes the same two files again. Row two (077) after row one (022) shows that the
  // rights of an existing file are replaced, not kept.
  for (const Row& row : {Row{022, 0755, 0644}, Row{077, 0700, 0600}, Row{002, 0775, 0664}}) {
    // The umask belongs to the whole process. It is restored right after the two writes and before
    // any ASSERT can return early, so other tests never run under a changed umask.
    const mode_t saved = umask(row.umask);
    const bool program = installer->ExtractItem("program.dll", true);
    const bool data = installer->ExtractItem("data.cgr", false);
    umask(saved);
    ASSERT_TRUE(program && data);
    struct stat st {};
    ASSERT_EQ(stat((root / "program.dll").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, row.program) << std::oct << row.umask;
    ASSERT_EQ(stat((root / "data.cgr").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, row.data) << std::oct << row.umask;
  }
  installer->Cleanup();
  EXPECT_TRUE(Leftovers().empty());
}

TEST_F(InstallerTest, APartialWriteLeavesNoFile) {
  // Only big.dll unpacks past the 65536-byte limit (200000 bytes); small.dll's 1000 bytes fit
  // under it.
  auto installer = Make({{"APPDATA", "big.dll", PackedItem(Sample(200000, 8))},
                         {"APPDATA", "small.dll", PackedItem(Sample(1000, 9))}});
  ASSERT_TRUE(installer->MakeTempDir());
  // A file size limit makes the write stop part way, as a full disk would.
  bool big = true, small = false;
  {
    // The limit holds only while this object lives. Both calls sit inside the block, and the
    // checks run after the limit ends.
    zelvo_test::FileSizeLimit limit(65536);
    big = installer->ExtractItem("big.dll", true);
    small = installer->ExtractItem("small.dll", true);
  }

  EXPECT_FALSE(big);
  // One failed item does not stop the next: small.dll is still written under the same limit.
  EXPECT_TRUE(small);
  const fs::path root = Posix(installer->TargetFolder());
  EXPECT_FALSE(fs::exists(root / "big.dll"));
  // The failed item is neither on disk under its name nor in WrittenFiles.
  EXPECT_EQ(installer->WrittenFiles(), std::vector<std::string>{installer->TargetFolder() + "\\small.dll"});
  installer->Cleanup();
}

TEST_F(InstallerTest, CoreFilesAreTheInstalledModulesByteForByte) {
  std::vector<Item> items;
  // Every core file installed on this system is packed into the bundle under its own name, so the
  // extracted copies can be compared with them byte for byte.
  for (const std::string& name : CoreNames()) items.push_back({"APPDATA", name, PackedItem(ReadBytes(InstalledFile(name)))});
  const Bytes project = Sample(300, 10);
  items.push_back({"APPDATA", "ZLVStart.zlv", project});
  auto installer = Make(items);
  ASSERT_TRUE(installer->MakeTempDir());
  ASSERT_TRUE(installer->ExtractCoreFiles());
  const fs::path root = Posix(installer->TargetFolder());
  for (const std::string& name : CoreNames()) {
    const Bytes original = ReadBytes(InstalledFile(name));
    // An empty installed file would make the comparison below prove nothing, so it stops the test
    // for that name.
    ASSERT_FALSE(original.empty()) << name;
    std::string relative = name;
    // Core names use backslashes; they become '/' to build the host path under the target folder.
    for (char& c : relative)
      if (c == '\\') c = '/';
    EXPECT_EQ(ReadBytes(root / relative), original) << name;
  }
  EXPECT_EQ(ReadBytes(root / "ZLVStart.zlv"), project);
  // All core files plus the stored project ZLVStart.zlv, and nothing else.
  EXPECT_EQ(installer->WrittenFiles().size(), CoreNames().size() + 1);
  // The core names need exactly one folder, "channels", and it is recorded once.
  EXPECT_EQ(installer->MadeFolders(), std::vector<std::string>{installer->TargetFolder() + "\\channels"});
  EXPECT_TRUE(Boxes().empty());
  installer->Cleanup();
  EXPECT_TRUE(Leftovers().empty());
}

struct ListCase {
  const char* label;
  std::vector<Item> items;
  // Selects which list call the case runs; the expected result, boxes and written names apply to
  // that call.
  bool channels;  // ExtractChannels, else ExtractDataFiles
  bool result;
  BoxList boxes;
  std::vector<std::string> written;  // relative to the target folder
};
void PrintTo(const ListCase& c, std::ostream* os) { *os << c.label; }

class ListedItems : public InstallerTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(ListedItems, AreExtractedOrReported) {
  auto installer = Make(GetParam().items);
  ASSERT_TRUE(installer->MakeTempDir());
  // Runs only the list call the case names; the other list is not extracted.
  EXPECT_EQ(GetParam().channels ? installer->ExtractChannels() : installer->ExtractDataFiles(), GetParam().result);
  EXPECT_EQ(Boxes(), GetParam().boxes);
  std::vector<std::string> written;
  // Removes the target folder and the backslash after it, so "…\\Channels\\M.dll" becomes
  // "Channels\\M.dll".
  for (const std::string& path : installer->WrittenFiles()) written.push_back(path.substr(installer->TargetFolder().size() + 1));
  EXPECT_EQ(written, GetParam().written);
  installer->Cleanup();
  EXPECT_TRUE(Leftovers().empty());
}

std::vector<ListCase> ListCases() {
  // Shared items: one channel module in a subfolder, one extra module at the top and one stored
  // group file.
  const Item module{"APPDATA", "\\Channels\\M.dll", PackedItem(Sample(100, 11))};
  const Item extra{"APPDATA", "\\X.dll", PackedItem(Sample(100, 12))};
  const Item group{"APPDATA", "\\start.cgr", Sample(100, 13)};
  std::vector<ListCase> cases;
  // With ChannelCount absent the call fails at once, writes nothing and raises the box, even
  // though ChannelDLLCount is present.
  cases.push_back({"NoChannelCount", {{"CHANNELINFO", "ChannelDLLCount", U32Item(0)}}, true, false,
                   {{"Error", "Can't find ChannelCount"}}, {}});
  // Channels are written before the DLL count is read. M.dll stays written although the call then
  // fails, and the box text is the same one used for the missing channel count.
  cases.push_back({"NoChannelDLLCount",
                   {{"CHANNELINFO", "ChannelCount", U32Item(1)},
                    {"CHANNELINFO", "ChannelItemNameID0", TextItem("\\Channels\\M.dll")},
                    module},
                   true,
                   false,
                   {{"Error", "Can't find ChannelCount"}},
                   {"Channels\\M.dll"}});
  // The second channel's item is absent and is skipped without a box. The result is still true,
  // and the extra listed under the DLL names follows the channels.
  cases.push_back({"ModulesAndExtras",
                   {{"CHANNELINFO", "ChannelCount", U32Item(2)},
                    {"CHANNELINFO", "ChannelItemNameID0", TextItem("\\Channels\\M.dll")},
                    module,
                    {"CHANNELINFO", "ChannelItemNameID1", TextItem("\\Channels\\Missing.dll")},
                    {"CHANNELINFO", "ChannelDLLCount", U32Item(1)},
                    {"CHANNELINFO", "ChannelDLLItemNameID0", TextItem("\\X.dll")},
                    extra},
                   true,
                   true,
                   {},
                   {"Channels\\M.dll", "X.dll"}});
  // A count far beyond the directory ends with the directory.
  cases.push_back({"CountBeyondTheDirectory",
                   {{"CHANNELINFO", "ChannelCount", U32Item(0xFFFFFFFFu)},
                    {"CHANNELINFO", "ChannelItemNameID0", TextItem("\\Channels\\M.dll")},
                    module,
                    {"CHANNELINFO", "ChannelDLLCount", U32Item(0xFFFFFFFFu)}},
                   true,
                   true,
                   {},
                   {"Channels\\M.dll"}});
  // An empty bundle has no FileCount: the call fails with its own box.
  cases.push_back({"NoFileCount", {}, false, false, {{"Error", "Can't find FileCount"}}, {}});
  // Data files are written as stored, even when they name a channel's item.
  cases.push_back({"DataFiles",
                   {{"FILEINFO", "FileCount", U32Item(3)},
                    {"FILEINFO", "ItemNameID0", TextItem("\\start.cgr")},
                    group,
                    {"FILEINFO", "ItemNameID2", TextItem("..\\outside.cgr")},
                    {"APPDATA", "..\\outside.cgr", Sample(10, 14)}},
                   false,
                   true,
                   {},
                   {"start.cgr"}});
  return cases;
}

// ValuesIn takes the cases built above, and each test is named by its label.
INSTANTIATE_TEST_SUITE_P(Table, ListedItems, ::testing::ValuesIn(ListCases()),
                         [](const auto& info) { return std::string(info.param.label); });

// A stand-in viewer that notes how it was started.
Bytes ScriptViewer() {
  // Writes its own path, its arguments and its working folder into started.txt in the folder it
  // runs in, leaves an error.log there, and exits with status 3.
  return Text("#!/bin/sh\necho \"$0|$*|$(pwd)\" > started.txt\necho log > error.log\nexit 3\n");
}

TEST_F(InstallerTest, StartsTheViewerOfTheTargetFolderAndWaitsForIt) {
  // Only the viewer is in the bundle, and it is written as a packed item.
  auto installer = Make({{"APPDATA", "ZelvoViewer.exe", PackedItem(ScriptViewer())}});
  ASSERT_TRUE(installer->MakeTempDir());
  ASSERT_TRUE(installer->ExtractItem("ZelvoViewer.exe", true));
  // started.txt is read right after this call returns, so the test depends on the call having
  // waited for the child to end.
  installer->StartViewer(true);
  const fs::path root = Posix(installer->TargetFolder());
  const Bytes started = ReadBytes(root / "started.txt");
  // The viewer must run from the target folder with the project name as its only argument. Its
  // working folder is compared in canonical form because pwd reports the resolved path. Exit
  // status 3 raises no box.
  const std::string expected =
      (root / "ZelvoViewer.exe").string() + "|ZLVStart.zlv|" + fs::canonical(root).string() + "\n";
  EXPECT_EQ(std::string(started.begin(), started.end()), expected);
  EXPECT_TRUE(Boxes().empty());
  // What the viewer left in the folder goes with it.
  installer->Cleanup();
  // started.txt and error.log were made by the viewer, not the installer, yet Cleanup still
  // removes them.
  EXPECT_TRUE(Leftovers().empty());
}

TEST_F(InstallerTest, AViewerThatCannotStartIsReportedWithTheErrorCode) {
  // An empty bundle leaves no viewer in the target folder to start.
  auto installer = Make({});
  ASSERT_TRUE(installer->MakeTempDir());
  installer->StartViewer(true);
  // The caption carries the code of the failed start, and the text names the viewer.
  EXPECT_EQ(Boxes(), (BoxList{{"2", "Unable to start zelvoviewer.exe"}}));
  installer->Cleanup();
}

// Standard error of this process and its children, caught in a file.
class CaughtErrors {
 public:
  // stderr is flushed first so that output buffered earlier does not end up in the file. fd 2 is
  // then saved and pointed at a new 0600 file; children started after this inherit the file as
  // their standard error.
  explicit CaughtErrors(const fs::path& file) : file_(file) {
    std::fflush(stderr);
    saved_ = dup(2);
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    close(fd);
  }
  // Ends the capture: it flushes again, puts the saved descriptor back on fd 2 and closes the
  // copy, so it is called once, after the children have ended.
  std::string Text() {
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    const Bytes bytes = ReadBytes(file_);
    return std::string(bytes.begin(), bytes.end());
  }

 private:
  fs::path file_;
  int saved_;
};

// The installed viewer runs in the private folder on the project written
// there, and the folder goes when it has ended.
TEST_F(InstallerTest, TheViewerRunsTheProjectInThePrivateFolder) {
  // The real viewer runs with the real core files. The project text cannot be read as a project,
  // so the viewer's own error message proves that it ran on the project in that folder.
  std::vector<Item> items = {{"APPDATA", "ZelvoViewer.exe", PackedItem(ReadBytes(ZELVO_TEST_VIEWER))}};
  for (const std::string& name : CoreNames()) items.push_back({"APPDATA", name, PackedItem(ReadBytes(InstalledFile(name)))});
  // A project file the viewer cannot read: its own message tells that it ran.
  items.push_back({"APPDATA", "ZLVStart.zlv", Text("no project")});
  auto installer = Make(items);
  ASSERT_TRUE(installer->MakeTempDir());
  ASSERT_TRUE(installer->ExtractItem("ZelvoViewer.exe", true));
  ASSERT_TRUE(installer->ExtractCoreFiles());
  // Set before StartViewer so the viewer inherits them, and removed afterwards so later tests do
  // not see them.
  setenv("ZELVO_FRAMES", "3", 1);
  setenv("ZELVO_REGISTRY", (dir_ / "registry").c_str(), 1);
  CaughtErrors errors(dir_ / "errors.txt");
  installer->StartViewer(true);
  const std::string text = errors.Text();
  unsetenv("ZELVO_FRAMES");
  unsetenv("ZELVO_REGISTRY");
  EXPECT_NE(text.find("Zelvo3D Viewer: There was an error while starting the project"), std::string::npos) << text;
  EXPECT_TRUE(Boxes().empty());
  installer->Cleanup();
  EXPECT_TRUE(Leftovers().empty());
}

// The file system as the tests make it answer: free space and writes.
class ItemFileTest : public InstallerTest {
 protected:
  // Empty hooks are set back before the base TearDown, so a hook set by one test never reaches the
  // next.
  void TearDown() override {
    SetItemFileHooks({});
    InstallerTest::TearDown();
  }
  // Files whose path holds marker have free bytes of room, or take writes
  // until they hold room bytes and then fail with error.
  static void FreeSpaceBelow(const std::string& marker, uint64_t free) {
    // The freeSpace hook answers `free` for any folder whose path contains marker and nullopt for
    // all others. Each call replaces every hook, so this and WritesFailAfter do not combine.
    ItemFileHooks hooks;
    hooks.freeSpace = [marker, free](const std::string& folder) -> std::optional<uint64_t> {
      if (folder.find(marker) != std::string::npos) return free;
      return std::nullopt;
    };
    SetItemFileHooks(hooks);
  }
  // The write hook finds each descriptor's path through /proc/self/fd and lets writes to other
  // files pass unchanged. Writes to a matching file are cut short at room bytes, and the next
  // write fails with error. Example: room 100000, position 98304, size 65536 writes 1696 bytes;
  // the next call at 100000 returns -1.
  static void WritesFailAfter(const std::string& marker, off_t room, int error) {
    ItemFileHooks hooks;
    hooks.write = [marker, room, error](int fd, const void* bytes, size_t size) -> ssize_t {
      char path[4096] = {};
      // The buffer is zeroed and readlink may fill at most sizeof path - 1 bytes, so the path
      // always ends with a zero.
      const ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path - 1);
      if (n <= 0 || std::string(path).find(marker) == std::string::npos) return ::write(fd, bytes, size);
      const off_t at = lseek(fd, 0, SEEK_CUR);
      if (at >= room) {
        errno = error;
        return -1;
      }
      return ::write(fd, bytes, std::min<size_t>(size, static_cast<size_t>(room - at)));
    };
    SetItemFileHooks(hooks);
  }
  // Regular files below folder, relative paths.
  static std::vector<std::string> Files(const fs::path& folder) {
    // Symlinks, pipes and plain files all count, because only folders are skipped. The list is
    // sorted, so it compares equal whatever order the walk took.
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
      if (!entry.is_directory()) files.push_back(fs::relative(entry.path(), folder).string());
    std::sort(files.begin(), files.end());
    return files;
  }
};

// A program killed while it writes an item leaves no cut file under the
// item's name: the former file, or none.
struct KilledCase {
  // The large module is 9 MiB, above the size inflated whole, so it streams; the small one is
  // 200000 bytes.
  const char* label;
  bool former;  // a file of an earlier install holds the name
  bool large;   // streamed, else inflated whole
};
void PrintTo(const KilledCase& c, std::ostream* os) { *os << c.label; }

class KilledWrite : public ItemFileTest, public ::testing::WithParamInterface<KilledCase> {
 protected:
  // Writes the item in a child that is killed half way into its first piece.
  static void KilledRun(Installer& installer, const char* item) {
    // The child runs on its own copy of the installer after fork, so the parent's installer and
    // its lists stay as they were.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ItemFileHooks hooks;
      // The first write puts half its bytes in the file and then kills the child. A failed first
      // write exits with 3, and an extraction that returns without writing exits with 4, so only
      // SIGKILL shows that a cut write took place.
      hooks.write = [](int fd, const void* bytes, size_t size) -> ssize_t {
        if (::write(fd, bytes, size / 2) > 0) raise(SIGKILL);
        // _exit skips atexit handlers and buffered output the child inherited from gtest.
        _exit(3);
      };
      SetItemFileHooks(hooks);
      installer.ExtractItem(item, true);
      _exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // An ASSERT in this static helper returns from the helper only. The calling test then goes on
    // with the installer it has.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  }
  // Files below folder named as the writers' temporary files are.
  static std::vector<std::string> TemporaryFiles(const fs::path& folder) {
    // Requires more than five characters, so a name that is only ".part" is not counted.
    std::vector<std::string> found;
    for (const std::string& file : Files(folder))
      if (file.size() > 5 && file.compare(file.size() - 5, 5, ".part") == 0) found.push_back(file);
    return found;
  }
  Bytes Module() const { return Sample(GetParam().large ? (9u << 20) : 200000, 33); }
};

TEST_P(KilledWrite, LeavesNoCutFileUnderTheName) {
  // "sub" is made beforehand, so the killed write happens inside an existing folder.
  auto installer = Make({{"APPDATA", "sub\\module.dll", PackedItem(Module())}});
  ASSERT_TRUE(installer->MakeTempDir());
  const fs::path root = Posix(installer->TargetFolder());
  fs::create_directory(root / "sub");
  if (GetParam().former) std::ofstream(root / "sub" / "module.dll") << "former";
  KilledRun(*installer, "sub\\module.dll");
  // The name holds either the earlier file's content or nothing at all, never half a module.
  if (GetParam().former)
    EXPECT_EQ(ReadBytes(root / "sub" / "module.dll"), Text("former"));
  else
    EXPECT_FALSE(fs::exists(root / "sub" / "module.dll"));
  installer->Cleanup();
}

// The temporary file the killed run left is removed by the next run that
// writes into its folder, which writes the item whole.
TEST_P(KilledWrite, TheNextRunRemovesItsTemporaryFile) {
  // Two items in two different folders: each killed run leaves one temporary file, one in "sub"
  // and one at the top.
  auto installer = Make({{"APPDATA", "sub\\module.dll", PackedItem(Module())},
                         {"APPDATA", "top.dll", PackedItem(Sample(1000, 35))}});
  ASSERT_TRUE(installer->MakeTempDir());
  const fs::path root = Posix(installer->TargetFolder());
  fs::create_directory(root / "sub");
  if (GetParam().former) std::ofstream(root / "sub" / "module.dll") << "former";
  KilledRun(*installer, "sub\\module.dll");
  KilledRun(*installer, "top.dll");
  // Both cut files are still there before the next run, so their removal below is caused by the
  // two extractions.
  ASSERT_EQ(TemporaryFiles(root).size(), 2u);
  EXPECT_TRUE(installer->ExtractItem("sub\\module.dll", true));
  EXPECT_TRUE(installer->ExtractItem("top.dll", true));
  EXPECT_EQ(TemporaryFiles(root), std::vector<std::string>{});
  // The item is written whole after the cut one is gone, including when it is streamed over an
  // earlier file.
  EXPECT_EQ(ReadBytes(root / "sub" / "module.dll"), Module());
  installer->Cleanup();
}

INSTANTIATE_TEST_SUITE_P(Table, KilledWrite,
                         ::testing::Values(KilledCase{"New", false, false}, KilledCase{"OverAFormerFile", true, false},
                                           KilledCase{"StreamedOverAFormerFile", true, true}),
                         [](const auto& info) { return std::string(info.param.label); });

// Of the files in a folder only the temporary files of ended writers that no
// one holds go: not a file being written, not another pattern, not a link,
// a folder or a pipe of that name, nothing through a link to the folder.
TEST_F(ItemFileTest, LeftoversAreOnlyTheEndedWritersUnheldFiles) {
  // A child that exits at once and is reaped gives a pid that belongs to no running process,
  // unless the system hands it out again.
  const pid_t ended = fork();
  ASSERT_GE(ended, 0);
  if (ended == 0) _exit(0);
  ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
  const std::string gone = std::to_string(ended), self = std::to_string(getpid());
  const fs::path folder = dir_ / "target", outside = dir_ / "outside";
  fs::create_directories(folder);
  fs::create_directories(outside);
  std::ofstream(outside / "kept.dll") << "outside";

  enum Kind { kFile, kHeld, kLink, kFolder, kPipe };
  struct Case {
    std::string name;
    Kind kind;
    bool removed;
  };
  // Only a plain file named "." + name + "." + ended pid + "-" + number + ".part" is removed; the
  // number 4294967295 still matches. A missing dot, a missing or altered pid part, a different
  // suffix, an empty name, a pid too long, a running pid, a lock, or a link, folder or pipe keeps
  // the entry.
  const std::vector<Case> cases = {
      {".module.dll." + gone + "-0.part", kFile, true},
      {".a." + gone + "-4294967295.part", kFile, true},
      {".module.dll." + gone + "-1.part", kHeld, false},  // a writer the pid does not show
      {".module.dll." + self + "-2.part", kFile, false},  // a running writer
      {"module.dll." + gone + "-0.part", kFile, false},
      {".module.dll." + gone + ".part", kFile, false},
      {".module.dll.x" + gone + "-0.part", kFile, false},
      {".module.dll." + gone + "-0.partial", kFile, false},
      {"." + gone + "-0.part", kFile, false},
      {".module.dll.99999999999-0.part", kFile, false},
      {".link.dll." + gone + "-0.part", kLink, false},
      {".folder.dll." + gone + "-0.part", kFolder, false},
      {".pipe.dll." + gone + "-0.part", kPipe, false},
  };
  std::vector<int> held;
  for (const Case& c : cases) {
    const fs::path path = folder / c.name;
    if (c.kind == kLink) fs::create_symlink(outside / "kept.dll", path);
    if (c.kind == kFolder) fs::create_directory(path);
    if (c.kind == kPipe) {
      ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    }
    if (c.kind == kFile || c.kind == kHeld) std::ofstream(path) << "cut";
    if (c.kind == kHeld) {
      // The lock is held on this descriptor until the end of the test. It shows that a file
      // someone holds is kept even when its name carries an ended pid.
      held.push_back(open(path.c_str(), O_RDONLY | O_CLOEXEC));
      ASSERT_EQ(flock(held.back(), LOCK_EX), 0);
    }
  }
  // And a file being written here, by this process.
  ItemFile writing((folder / "writing.dll").string(), true);
  ASSERT_TRUE(writing.IsOpen());

  fs::create_directory_symlink(folder, dir_ / "linked");
  // Called through a symlink to the folder, nothing is removed; called on the folder itself,
  // exactly the two matching entries go, and the count returned is 2.
  EXPECT_EQ(RemoveLeftoverItemFiles((dir_ / "linked").string()), 0);
  EXPECT_EQ(RemoveLeftoverItemFiles(folder.string()), 2);
  // symlink_status looks at the entry itself, so a link is judged by its own presence and not by
  // its target.
  for (const Case& c : cases) EXPECT_EQ(!fs::exists(fs::symlink_status(folder / c.name)), c.removed) << c.name;
  EXPECT_EQ(ReadBytes(outside / "kept.dll"), Text("outside"));
  EXPECT_TRUE(writing.Write(reinterpret_cast<const uint8_t*>("whole"), 5));
  EXPECT_TRUE(writing.Finish());
  EXPECT_EQ(ReadBytes(folder / "writing.dll"), Text("whole"));
  for (const int fd : held) close(fd);
}

// A core file that is not written is reported by its real cause: "not found"
// only when it is missing, nothing more after the box that told the lack of
// room, and the file and the reason when it could not be written.
struct CauseCase {
  const char* label;
  enum { kMissing, kNoRoom, kPlaceTaken, kReadOnly } kind;
  // Each "@" in a text is replaced with the target folder before the boxes are compared.
  BoxList boxes;  // "@" stands for the target folder
};
void PrintTo(const CauseCase& c, std::ostream* os) { *os << c.label; }

class CoreFileCause : public ItemFileTest, public ::testing::WithParamInterface<CauseCase> {};

TEST_P(CoreFileCause, IsTheOneReported) {
  const CauseCase& c = GetParam();
  // root is not stopped by the folder's missing write bit, so the ReadOnly case cannot fail the
  // write there.
  if (c.kind == CauseCase::kReadOnly && geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  std::vector<Item> items;
  // Only Tessary.dll is put in the bundle; every other core file is absent in all cases.
  if (c.kind != CauseCase::kMissing) items.push_back({"APPDATA", "Tessary.dll", PackedItem(Sample(5000, 34))});
  auto installer = Make(items);
  ASSERT_TRUE(installer->MakeTempDir());
  const fs::path root = Posix(installer->TargetFolder());
  // 1000 bytes of room against a 5000-byte module. The box asks for 1 MB, since the need is
  // rounded up to whole MiB.
  if (c.kind == CauseCase::kNoRoom) FreeSpaceBelow(root.string(), 1000);
  // A folder with content under the module's name, so the place cannot be taken by a new file; the
  // reason comes from the system's error text.
  if (c.kind == CauseCase::kPlaceTaken) fs::create_directories(root / "Tessary.dll" / "inside");
  if (c.kind == CauseCase::kReadOnly) fs::permissions(root, fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_FALSE(installer->ExtractCoreFiles());
  // Write rights are given back before the checks, so the walk below and Cleanup can work in the
  // folder.
  fs::permissions(root, fs::perms::owner_all);
  BoxList expected = c.boxes;
  for (auto& [caption, text] : expected)
    if (const size_t at = text.find('@'); at != std::string::npos) text.replace(at, 1, installer->TargetFolder());
  // Each expected list holds one box. After the first failure no further "not found" box appears,
  // even though the other core files are absent.
  EXPECT_EQ(Boxes(), expected);
  // No part of the file stays under any name.
  for (const auto& entry : fs::recursive_directory_iterator(root)) EXPECT_TRUE(entry.is_directory()) << entry.path();
  installer->Cleanup();
}

INSTANTIATE_TEST_SUITE_P(
    Table, CoreFileCause,
    ::testing::Values(CauseCase{"Missing", CauseCase::kMissing, {{"P", "Tessary.dll not found"}}},
                      CauseCase{"NoRoom", CauseCase::kNoRoom, {{"Error", "not enough space for Tessary.dll: needs 1 MB"}}},
                      CauseCase{"PlaceTaken", CauseCase::kPlaceTaken,
                                {{"Error", "@\\Tessary.dll could not be written: Is a directory"}}},
                      CauseCase{"ReadOnly", CauseCase::kReadOnly,
                                {{"Error", "@\\Tessary.dll could not be written: Permission denied"}}}),
    [](const auto& info) { return std::string(info.param.label); });

// Packed items on either side of the size that is inflated whole, made once.
const Bytes& WholeLimitSample(bool above) {
  // Both samples are built once, on first use, because each holds about the whole-inflate limit in
  // bytes. at is exactly the limit and over is one byte more.
  static const Bytes at = Sample(kWholeUnpackLimit, 26), over = Sample(kWholeUnpackLimit + 1, 26);
  return above ? over : at;
}
const Bytes& WholeLimitItem(bool above) {
  // at packs a sample of exactly the limit, which is inflated whole; over packs one byte more,
  // which is streamed.
  static const Bytes at = PackedItem(WholeLimitSample(false)), over = PackedItem(WholeLimitSample(true));
  return above ? over : at;
}

struct NoRoomCase {
  const char* label;
  // "packed.dll" (3 MiB + 1 unpacked, inflated whole), "large.dll" (8 MiB + 1,
  // streamed) or "stored.cgr" (300000 bytes)
  const char* item;
  // When true, free space is given as the item's size (just fits) or one byte less; when false,
  // writes to files under "/Full/" fail after 100000 bytes with error.
  bool asked;        // the free space is too small, else the writes fail part way
  int error;
  bool written;
  BoxList boxes;
};
void PrintTo(const NoRoomCase& c, std::ostream* os) { *os << c.label; }

class NoRoom : public ItemFileTest, public ::testing::WithParamInterface<NoRoomCase> {};

TEST_P(NoRoom, IsToldAndLeavesNoPartialFile) {
  const NoRoomCase& c = GetParam();
  // 3 MiB + 1 bytes is below the whole-inflate limit, so it is inflated whole; its need rounds up
  // to 4 MB.
  const Bytes packed = Sample((3u << 20) + 1, 20), stored = Sample(300000, 21);
  auto installer = Make({{"APPDATA", "Full\\packed.dll", PackedItem(packed)},
                         {"APPDATA", "Full\\large.dll", WholeLimitItem(true)},
                         {"APPDATA", "Full\\stored.cgr", stored},
                         {"APPDATA", "Room\\other.dll", PackedItem(Sample(1000, 22))}});
  ASSERT_TRUE(installer->MakeTempDir());
  const std::string name = c.item;
  // The exact unpacked size of the chosen item: free space equal to it passes and one byte less is
  // refused, so the check is free >= size.
  const uint64_t size = name == "packed.dll" ? packed.size()
                        : name == "large.dll" ? WholeLimitSample(true).size()
                                              : stored.size();
  if (c.asked)
    FreeSpaceBelow("/Full/", c.written ? size : size - 1);
  else
    WritesFailAfter("/Full/", 100000, c.error);
  const std::string item = std::string("Full\\") + c.item;
  // The stored item is extracted with false, the two packed ones with true.
  EXPECT_EQ(installer->ExtractItem(item.c_str(), name != "stored.cgr"), c.written);
  // The hooks match only "/Full/", so the item in "Room" must still be written after the failure.
  EXPECT_TRUE(installer->ExtractItem("Room\\other.dll", true));
  EXPECT_EQ(Boxes(), c.boxes);
  const fs::path root = Posix(installer->TargetFolder());
  std::vector<std::string> files = {"Room/other.dll"};
  if (c.written) files.insert(files.begin(), std::string("Full/") + c.item);
  EXPECT_EQ(Files(root), files);
  EXPECT_EQ(installer->WrittenFiles().size(), files.size());
  installer->Cleanup();
  EXPECT_TRUE(Leftovers().empty());
}

// A refusal before writing and a disk or quota running out part way give the same box with the
// rounded need. EIO fails with no box. 8 MiB + 1 rounds up to 9 MB and 300000 bytes to 1 MB.
INSTANTIATE_TEST_SUITE_P(
    Table, NoRoom,
    ::testing::Values(
        NoRoomCase{"PackedAsked", "packed.dll", true, 0, false, {{"Error", "not enough space for Full\\packed.dll: needs 4 MB"}}},
        NoRoomCase{"PackedJustFits", "packed.dll", true, 0, true, {}},
        NoRoomCase{"PackedDiskFullPartWay", "packed.dll", false, ENOSPC, false,
                   {{"Error", "not enough space for Full\\packed.dll: needs 4 MB"}}},
        NoRoomCase{"PackedQuotaPartWay", "packed.dll", false, EDQUOT, false,
                   {{"Error", "not enough space for Full\\packed.dll: needs 4 MB"}}},
        NoRoomCase{"PackedOtherFailureIsSilent", "packed.dll", false, EIO, false, {}},
        NoRoomCase{"StreamedAsked", "large.dll", true, 0, false, {{"Error", "not enough space for Full\\large.dll: needs 9 MB"}}},
        NoRoomCase{"StreamedJustFits", "large.dll", true, 0, true, {}},
        NoRoomCase{"StreamedDiskFullPartWay", "large.dll", false, ENOSPC, false,
                   {{"Error", "not enough space for Full\\large.dll: needs 9 MB"}}},
        NoRoomCase{"StoredAsked", "stored.cgr", true, 0, false, {{"Error", "not enough space for Full\\stored.cgr: needs 1 MB"}}},
        NoRoomCase{"StoredJustFits", "stored.cgr", true, 0, true, {}},
        NoRoomCase{"StoredDiskFullPartWay", "stored.cgr", false, ENOSPC, false,
                   {{"Error", "not enough space for Full\\stored.cgr: needs 1 MB"}}}),
    [](const auto& info) { return std::string(info.param.label); });

// Small packed items are inflated whole before their file is made, larger
// ones stream into it; either way the file holds the bytes exactly, and a
// damaged stream leaves none. The largest write tells the ways apart: whole
// items go out in pieces of kWritePieceSize, streamed ones as inflated.
struct PackedWayCase {
  // Items above the limit stream; items at the limit are inflated whole.
  const char* label;
  bool above;  // above the whole size: streamed
  bool damaged;
  size_t largestWrite;
};
void PrintTo(const PackedWayCase& c, std::ostream* os) { *os << c.label; }

class PackedWay : public ItemFileTest, public ::testing::WithParamInterface<PackedWayCase> {};

TEST_P(PackedWay, WritesTheBytesExactlyOrNothing) {
  const PackedWayCase& c = GetParam();
  Bytes item = WholeLimitItem(c.above);
  // 5000 bytes before the end, so a streamed item has already written most of its file when the
  // damage is met.
  if (c.damaged) item[item.size() - 5000] ^= 0x5A;  // near the end: a streamed file is well begun
  auto installer = Make({{"APPDATA", "way\\item.dll", item}});
  ASSERT_TRUE(installer->MakeTempDir());
  size_t largest = 0;
  ItemFileHooks hooks;
  // Records the largest single write, which tells the two ways apart. The write itself passes
  // through unchanged.
  hooks.write = [&largest](int fd, const void* bytes, size_t size) -> ssize_t {
    largest = std::max(largest, size);
    return ::write(fd, bytes, size);
  };
  SetItemFileHooks(hooks);
  const fs::path file = Posix(installer->TargetFolder()) / "way" / "item.dll";
  EXPECT_EQ(installer->ExtractItem("way\\item.dll", true), !c.damaged);
  // A damaged whole item has largest 0: no write was made at all, so its file was never opened for
  // writing.
  EXPECT_EQ(largest, c.largestWrite);
  if (c.damaged) {
    EXPECT_EQ(Boxes(), (BoxList{{"Error", "Error decompress"}}));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(installer->WrittenFiles().empty());
  } else {
    EXPECT_TRUE(Boxes().empty());
    // EXPECT_TRUE on == keeps a mismatch from printing the megabytes of both buffers.
    EXPECT_TRUE(ReadBytes(file) == WholeLimitSample(c.above));
  }
  installer->Cleanup();
  EXPECT_TRUE(Leftovers().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, PackedWay,
    ::testing::Values(PackedWayCase{"WholeAtTheLimit", false, false, kWritePieceSize},
                      PackedWayCase{"StreamedAboveIt", true, false, kUnpackPieceSize},
                      // Damage is found before the whole item's file is made.
                      PackedWayCase{"WholeDamaged", false, true, 0},
                      PackedWayCase{"StreamedDamaged", true, true, kUnpackPieceSize}),
    [](const auto& info) { return std::string(info.param.label); });

// 1 GiB of zeros packed into about 1 MB: within deflate's ratio, so only the
// room it needs can stop it.
const Bytes& GibibyteBomb() {
  // Feeds 1024 rounds of 1 MiB of zeros at level 9 and then one round with no input and Z_FINISH.
  // Each round drains output in 64 KiB pieces until a piece is left only partly filled, which
  // shows that deflate has nothing more to give.
  static const Bytes bomb = [] {
    z_stream zs{};
    deflateInit(&zs, 9);
    const Bytes zeros(1u << 20, 0);
    Bytes packed, piece(1u << 16);
    for (int i = 0; i <= 1024; ++i) {
      zs.next_in = const_cast<Bytef*>(zeros.data());
      zs.avail_in = i < 1024 ? static_cast<uInt>(zeros.size()) : 0;
      do {
        zs.next_out = piece.data();
        zs.avail_out = static_cast<uInt>(piece.size());
        deflate(&zs, i < 1024 ? Z_NO_FLUSH : Z_FINISH);
        packed.insert(packed.end(), piece.data(), zs.next_out);
      } while (zs.avail_out == 0);
    }
    deflateEnd(&zs);
    // Appends the unpacked size, 1 << 30, as four little-endian bytes: 00 00 00 40.
    for (int i = 0; i < 4; ++i) packed.push_back(static_cast<uint8_t>((1u << 30) >> (8 * i)));
    return packed;
  }();
  return bomb;
}

TEST_F(ItemFileTest, AGibibyteBombIsRefusedWithoutRoomAndStreamedWithIt) {
  // At about 1 MB packed, the item itself is small; only its unpacked size can be refused.
  ASSERT_LT(GibibyteBomb().size(), 1100000u);
  auto installer = Make({{"APPDATA", "bomb.dll", GibibyteBomb()}});
  ASSERT_TRUE(installer->MakeTempDir());
  const fs::path file = Posix(installer->TargetFolder()) / "bomb.dll";

  // 1023 MiB free: refused before anything is inflated or written.
  uint64_t calls = 0;
  ItemFileHooks hooks;
  // 1023 MiB of room, one MiB short. The write hook only counts calls and writes nothing.
  hooks.freeSpace = [](const std::string&) -> std::optional<uint64_t> { return uint64_t{1023} << 20; };
  hooks.write = [&calls](int, const void*, size_t size) -> ssize_t {
    ++calls;
    return static_cast<ssize_t>(size);
  };
  SetItemFileHooks(hooks);
  EXPECT_FALSE(installer->ExtractItem("bomb.dll", true));
  EXPECT_EQ(Boxes(), (BoxList{{"Error", "not enough space for bomb.dll: needs 1024 MB"}}));
  // No write at all, so the installer knew the 1024 MB need before inflating anything.
  EXPECT_EQ(calls, 0u);
  EXPECT_FALSE(fs::exists(file));

  // With room, the whole GiB passes to the file piece by piece (the writes
  // are counted, not kept); the item is never held whole.
  win32::ClearMessageBoxRecords();
  uint64_t total = 0;
  size_t largest = 0;
  // Exactly 1 GiB of room passes, since free equal to the size is enough. The writes report
  // success without touching the disk.
  hooks.freeSpace = [](const std::string&) -> std::optional<uint64_t> { return uint64_t{1} << 30; };
  hooks.write = [&](int, const void*, size_t size) -> ssize_t {
    ++calls;
    total += size;
    largest = std::max(largest, size);
    return static_cast<ssize_t>(size);
  };
  SetItemFileHooks(hooks);
  EXPECT_TRUE(installer->ExtractItem("bomb.dll", true));
  EXPECT_TRUE(Boxes().empty());
  // Every unpacked byte is handed to write. Each piece is at most kUnpackPieceSize, so there are
  // at least 1 GiB / kUnpackPieceSize calls.
  EXPECT_EQ(total, uint64_t{1} << 30);
  EXPECT_LE(largest, kUnpackPieceSize);
  EXPECT_GE(calls, (uint64_t{1} << 30) / kUnpackPieceSize);
  // After the item, the installer holds no buffer of its contents.
  EXPECT_EQ(installer->ItemBuffer(), nullptr);
  EXPECT_EQ(installer->WrittenFiles(), std::vector<std::string>{installer->TargetFolder() + "\\bomb.dll"});
  installer->Cleanup();
  EXPECT_TRUE(Leftovers().empty());
}

// Wrapped plug-ins go through the engine the run mode loads; the viewer
// copies the folder as it found it.
struct WrappedNoRoomCase {
  const char* label;
  bool asked;
};
void PrintTo(const WrappedNoRoomCase& c, std::ostream* os) { *os << c.label; }

class WrappedNoRoom : public ItemFileTest, public ::testing::WithParamInterface<WrappedNoRoomCase> {};

TEST_P(WrappedNoRoom, IsToldAndTheOtherPlugInsAreWritten) {
  const Bytes fits = Sample(5000, 23), full = Sample(300000, 24);
  // CheckDx8 is 0 and the viewer is a script that copies its working folder to ZELVO_TEST_COPY.
  // Both counts are zero, so only the two channels are written.
  std::vector<Item> items = {{"APPDATA", "CheckDx8", FlagItem(0)},
                             {"APPDATA", "ZelvoViewer.exe", PackedItem(Text("#!/bin/sh\ncp -R . \"$ZELVO_TEST_COPY\"\n"))}};
  for (const std::string& name : CoreNames()) items.push_back({"APPDATA", name, PackedItem(ReadBytes(InstalledFile(name)))});
  items.push_back({"APPDATA", "ZLVStart.zlv", Sample(100, 25)});
  items.push_back({"CHANNELINFO", "ChannelCount", U32Item(2)});
  // B.dll in "Full" comes first, so its failure comes before A.dll and must not stop it.
  items.push_back({"CHANNELINFO", "ChannelItemNameID0", TextItem("\\Full\\B.dll")});
  items.push_back({"APPDATA", "\\Full\\B.dll", WrappedItem(full)});
  items.push_back({"CHANNELINFO", "ChannelItemNameID1", TextItem("\\Fits\\A.dll")});
  items.push_back({"APPDATA", "\\Fits\\A.dll", WrappedItem(fits)});
  items.push_back({"CHANNELINFO", "ChannelDLLCount", U32Item(0)});
  items.push_back({"FILEINFO", "FileCount", U32Item(0)});
  // RunMode makes its own temporary folder, so MakeTempDir is not called here.
  auto installer = Make(items);
  if (GetParam().asked)
    FreeSpaceBelow("/Full/", 1000);
  else
    WritesFailAfter("/Full/", 100000, ENOSPC);
  const fs::path copy = dir_ / "copy";
  setenv("ZELVO_TEST_COPY", copy.c_str(), 1);
  setenv("ZELVO_REGISTRY", (dir_ / "registry").c_str(), 1);
  // RunMode succeeds even though one plug-in was not written, and Leftovers() is empty afterwards
  // without a Cleanup call from the test.
  EXPECT_TRUE(installer->RunMode());
  unsetenv("ZELVO_TEST_COPY");
  unsetenv("ZELVO_REGISTRY");
  // The message names the item as listed, with its leading backslash; 300000 bytes round up to 1
  // MB.
  EXPECT_EQ(Boxes(), (BoxList{{"Error", "not enough space for \\Full\\B.dll: needs 1 MB"}}));
  EXPECT_EQ(ReadBytes(copy / "Fits" / "A.dll"), fits);
  // "Full" was made before B.dll failed and stays empty; the copy shows the folder as the viewer
  // found it.
  EXPECT_TRUE(fs::is_directory(copy / "Full"));
  EXPECT_TRUE(fs::is_empty(copy / "Full"));
  EXPECT_TRUE(Leftovers().empty());
}

INSTANTIATE_TEST_SUITE_P(Table, WrappedNoRoom,
                         ::testing::Values(WrappedNoRoomCase{"Asked", true}, WrappedNoRoomCase{"DiskFullPartWay", false}),
                         [](const auto& info) { return std::string(info.param.label); });

// The version reported by the probe comes from the version field, so a test can pick any value.
struct OldDirectX : Installer {
  using Installer::Installer;
  int ProbeDirectXVersion() override { return version; }
  int version = 0;
};

TEST_F(InstallerTest, RunModeStopsWithoutDirectX81WhenTheProjectAsks) {
  // Built directly, not through Make, so SetContext is not called. CheckDx8 is set to 1.
  OldDirectX installer(Bundle({{"APPDATA", "CheckDx8", FlagItem(1)}}));
  installer.version = 0x800;
  // 0x800 is refused. RunMode returns false after one box and leaves nothing behind.
  EXPECT_FALSE(installer.RunMode());
  const auto records = win32::MessageBoxRecords();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].text,
            "DirectX 8.1 or higher was not detected on this system\n\rPlease install DirectX 8.1 or higher for this "
            "application to run.");
  EXPECT_EQ(records[0].caption, "DirectX version check error");
  // The box type must include the error icon; its other bits are not checked.
  EXPECT_EQ(records[0].type & MB_ICONERROR, static_cast<UINT>(MB_ICONERROR));
  EXPECT_TRUE(Leftovers().empty());
}

TEST_F(InstallerTest, DirectXTestTakesOnly81AndLater) {
  OldDirectX probe(Bundle({}));
  // Every value up to 0x800 is refused; 0x801 and 0x900 pass.
  const std::vector<std::pair<int, bool>> cases = {{0, false},     {0x100, false}, {0x300, false}, {0x601, false},
                                                   {0x700, false}, {0x800, false}, {0x801, true},  {0x900, true}};
  for (const auto& [version, ok] : cases) {
    probe.version = version;
    EXPECT_EQ(probe.HasDirectX81(), ok) << std::hex << version;
  }
}

}  // namespace
