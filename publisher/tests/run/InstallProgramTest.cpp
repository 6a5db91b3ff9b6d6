// The installing modes of the publisher program, end to end: bundles made by
// tools/zlvbundle, the program run headless with scripted dialog and message
// box answers, and everything it leaves checked: the files of the target
// folder, the record files against bytes laid out by hand from their tables,
// the registry, the Start-menu entries and the boxes.
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

#include "InstallFixture.h"
#include "ItemFile.h"
#include "zelvo_test/pty.h"

using namespace runtest;

namespace {

// Builds the exact text the install is expected to write for a Start-menu entry: the fields in
// this order, each ended by a newline, with Path giving the folder the command runs in.
std::string DesktopEntry(const std::string& name, const std::string& comment, const std::string& exec,
                         const fs::path& folder) {
  return "[Desktop Entry]\nType=Application\nVersion=1.0\nName=" + name + "\nComment=" + comment + "\nExec=" + exec +
         "\nPath=" + folder.string() + "\nTerminal=false\n";
}

// The success box as the headless run prints it on standard error: the title and first line, then
// the second line indented by two spaces.
constexpr char kInstalled[] =
    "Demo: Installation successfully completed!\n  You are able to find the installed program in the Start menu.\n";

// ---- install mode -------------------------------------------------------------------------

TEST_F(Install, InstallModeWritesFilesShortcutsRecordAndRegistry) {
  // Type 2 is the install mode. The default script "click 1" presses control 1, the dialog's
  // Install button, so the proposed target folder is taken as it stands.
  const Result result = Run(Publish(2, ""));
  EXPECT_EQ(result.code, 0);
  EXPECT_EQ(result.boxes, kInstalled);
  ExpectCoreFilesByteForByte();
  // The viewer written to the target is a byte copy of the shell script the fixture put in the
  // install folder, renamed with ".exe".
  EXPECT_EQ(ReadBytes(target_ / "ZelvoViewer.exe"), ReadBytes(staged_ / "ZelvoViewer"));
  // Without --run-after, the script never runs, so it never writes its note into the target.
  EXPECT_FALSE(fs::exists(target_ / "viewer-started.txt"));

  // The shortcuts: .desktep entries in the new Start-menu folder Games.
  const fs::path games = programs_ / "Games";
  // The target folder "Demo Target" holds a space, which is why Exec quotes the viewer's path; the
  // project is named relative to Path.
  EXPECT_EQ(Str(ReadBytes(games / "Demo.desktop")),
            DesktopEntry("Demo", "Zelvo3D Project Link", "\"" + (target_ / "ZelvoViewer.exe").string() + "\" ZLVStart.zlv",
                         target_));
  EXPECT_EQ(Str(ReadBytes(games / "Demo Uninstall.desktop")),
            DesktopEntry("Demo Uninstall", "Zelvo3D Uninstall Link", "\"" + (target_ / "ZLVUnInst.exe").string() + "\"",
                         target_));

  // The shortcuts come last, after every file they could start.
  std::vector<std::string> files = {T("ZelvoViewer.exe")};
  // The core files follow the viewer, in the order CoreWritten gives, and end with the project
  // file.
  for (const std::string& file : CoreWritten()) files.push_back(file);
  files.push_back(T("ZLVUnInst.exe"));
  files.push_back(T(std::string("Channels\\") + kCarried));
  files.push_back(T("start.cgr"));
  files.push_back(Windows(games / "Demo.desktop"));
  files.push_back(Windows(games / "Demo Uninstall.desktop"));
  // Made in this order: the target folder, its channels folder, Games.
  const std::vector<std::string> folders = {Windows(games), T("channels"), Windows(target_)};
  // The folders are recorded last made first: Games, then channels, then the target. An inner
  // folder therefore comes before the folder that holds it. The record has no UNSK tag in this
  // mode.
  EXPECT_EQ(ReadBytes(target_ / "uninstall.nfo"), UninstallRecord(files, folders, "Demo", false));

  // The key name is kUninstallKey with the project name appended directly, with no backslash
  // between them, so the test reads "...\Zelvo3DDemo".
  EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, std::string(kUninstallKey) + "Demo", "DisplayName"), "Demo");
  EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, std::string(kUninstallKey) + "Demo", "UninstallString"), T("ZLVUnInst.exe"));
  // The install mode leaves the viewers key alone; only the screen saver and WinAmp modes put the
  // target folder there.
  EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, std::string(kViewersKey) + "\\Demo", "DisplayName"), "<none>");
  EXPECT_TRUE(Leftovers().empty());
}

// A Start-menu folder that was already there is used but does not go into the record, so
// uninstalling cannot remove someone else's folder.
TEST_F(Install, AStartMenuFolderThatExistsIsNotRecorded) {
  // Made before the run, so the install finds Games in place.
  fs::create_directories(programs_ / "Games");
  ASSERT_EQ(Run(Publish(2, "")).code, 0);
  const Bytes record = ReadBytes(target_ / "uninstall.nfo");
  const std::string text = Str(record);
  // The entries inside Games are still recorded as files.
  EXPECT_NE(text.find(Windows(programs_ / "Games" / "Demo.desktop")), std::string::npos);
  // Field pads the path to 259 bytes with NULs. A file entry under Games has '\' right after the
  // folder name, not a NUL, so only a folder entry of its own would match here.
  EXPECT_EQ(text.find(Str(Field(Windows(programs_ / "Games")))), std::string::npos);
  // The folder count is 2, for channels and the target. Its chunk is the bytes "UNDC", 04 00 00
  // 00, 02 00 00 00.
  EXPECT_NE(text.find(Str(Chunk("UNDC", U32(2)))), std::string::npos);
}

// The viewer starts from the target folder when the project asks and DirectX
// 8.1 is there; the box is not shown then.
TEST_F(Install, TheViewerStartsAfterTheInstallWhenAsked) {
  // With --run-after 1 the installer starts the viewer once the files are in place. The box is not
  // shown then, as the test's comment states.
  const Result result = Run(Publish(2, "--run-after 1"));
  EXPECT_EQ(result.code, 0);
  const fs::path started = target_ / "viewer-started.txt";
  // The viewer runs as a process of its own and may write its note after the installer has exited,
  // so the test polls for up to 20 seconds.
  zelvo_test::WaitUntil(zelvo_test::Seconds(20), [&] { return fs::exists(started); });
  // The script writes "$*|$(pwd)". This line shows that it got ZLVStart.zlv as its only argument
  // and ran in the target folder.
  EXPECT_EQ(Str(ReadBytes(started)), "ZLVStart.zlv|" + target_.string() + "\n");
  EXPECT_EQ(result.boxes, "");
}

TEST_F(Install, AnEditedFolderIsTakenAndCancelWritesNothing) {
  const fs::path other = dir_ / "Chosen";
  // "edit 1000" puts the typed Windows path into control 1000, the folder edit box, before Install
  // is clicked.
  ASSERT_EQ(Run(Publish(2, ""), {"edit 1000 " + Windows(other), "click 1"}).code, 0);
  EXPECT_TRUE(fs::exists(other / "uninstall.nfo"));
  // The proposed folder is never made once another one is chosen.
  EXPECT_FALSE(fs::exists(target_));

  // Both folders are cleared so the cancel runs below start from nothing and any folder they make
  // would show.
  fs::remove_all(other);
  fs::remove_all(programs_);
  // "click 1002" presses Cancel and "close" closes the dialog window. Each must end without a box,
  // a target folder or a Start-menu folder.
  for (const char* cancel : {"click 1002", "close"}) {
    const Result result = Run(Publish(2, ""), {cancel});
    EXPECT_EQ(result.boxes, "") << cancel;
    EXPECT_FALSE(fs::exists(target_)) << cancel;
    EXPECT_FALSE(fs::exists(programs_ / "Games")) << cancel;
  }
}

// An item that cannot be written ends the install as failed, with its cause
// (here a file size limit, as a disk without room would): no success box, no
// shortcuts, no record and no registry entry of an install that is not whole.
TEST_F(Install, AnItemThatCannotBeWrittenEndsTheInstall) {
  // The largest file the install copies from the build's install folder: the engine or one of the
  // channel modules. The size limit below must let every one of them through.
  uintmax_t largest = fs::file_size(InstalledFile("Tessary.dll"));
  for (const auto& entry : fs::directory_iterator(fs::path(ZELVO_INSTALL_DIR) / "channels"))
    if (entry.is_regular_file()) largest = std::max<uintmax_t>(largest, entry.file_size());
  // Limits in blocks of 512 bytes (of 1024 where a shell counts so: the big file is beyond either).
  const uintmax_t blocks = largest / 512 + 2048;
  { std::ofstream(dir_ / "big.cgr", std::ios::binary) << std::string(blocks * 1024 + (1u << 20), 'b'); }
  // The data file outgrows the limit whether the shell counts blocks of 512 or of 1024 bytes. With
  // largest 3,000,000 bytes, blocks is 5859 + 2048 = 7907. A limit of 7907 × 512 = 4,048,384 bytes
  // passes every module. The file is 7907 × 1024 + 1,048,576 = 9,145,344 bytes, which is beyond
  // either limit.
  const std::string published = Publish(2, "--data '" + (dir_ / "big.cgr").string() + "'");
  // With SIGXFSZ ignored, a write past the ulimit fails with EFBIG, seen as "File too large",
  // instead of the signal killing the installer.
  const Result result = Run(published, {"click 1"}, "", "trap '' XFSZ; ulimit -f " + std::to_string(blocks) + "; ");
  // Exit code 1 marks an install that a box reported as failed.
  EXPECT_EQ(result.code, 1);
  // The box names the item by its Windows path in the target and gives the system's text for the
  // error.
  EXPECT_EQ(result.boxes, "Error: " + T("big.cgr") + " could not be written: File too large\n");
  EXPECT_TRUE(fs::exists(target_ / "start.cgr"));  // written before it
  EXPECT_FALSE(fs::exists(target_ / "big.cgr"));
  // The record, the Start-menu folder and the uninstall key come only after every item is written,
  // so none of them is there.
  EXPECT_FALSE(fs::exists(target_ / "uninstall.nfo"));
  EXPECT_FALSE(fs::exists(programs_ / "Games"));
  EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, std::string(kUninstallKey) + "Demo", "DisplayName"), "<none>");
  // No part of it stays under another name either.
  for (const auto& entry : fs::recursive_directory_iterator(target_))
    EXPECT_EQ(entry.path().filename().string().find(".part"), std::string::npos) << entry.path();
}

// A folder that cannot be made or written is named with the cause before
// anything is written; an item whose place is taken names its own.
struct BlockedCase {
  // Picks how the test blocks the folder and names the case in the test's name.
  const char* label;
  bool unprivileged;  // the cause is a right that root passes over
  std::string box;    // "@" stands for the target folder
};
// Lets googletest print a parameter by its label instead of its bytes.
void PrintTo(const BlockedCase& c, std::ostream* os) { *os << c.label; }

class BlockedTarget : public Install, public ::testing::WithParamInterface<BlockedCase> {};

TEST_P(BlockedTarget, NamesTheFolderAndTheCause) {
  const std::string label = GetParam().label;
  // Root can write into a folder without the write right, so these cases cannot fail for it.
  if (GetParam().unprivileged && geteuid() == 0) GTEST_SKIP() << "root writes into folders without the right";
  fs::path folder = target_;
  // A regular file stands where a parent folder should be, so making the folder fails with
  // ENOTDIR.
  if (label == "FileOnTheWay") {
    std::ofstream(dir_ / "file") << "a file";
    folder = dir_ / "file" / "Demo";
  } else if (label == "ReadOnlyParent") {
    // The parent exists but keeps only read and search rights, so the target folder cannot be made
    // inside it.
    fs::create_directories(dir_ / "locked");
    folder = dir_ / "locked" / "Demo";
    fs::permissions(dir_ / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  } else if (label == "ReadOnlyTarget") {
    // The target exists but cannot be written.
    fs::create_directories(target_);
    fs::permissions(target_, fs::perms::owner_read | fs::perms::owner_exec);
  } else if (label == "ItemPlaceTaken") {
    // A folder holding an entry takes the viewer's file name, so that one item fails with EISDIR
    // and its box names the item, not the folder.
    fs::create_directories(target_ / "ZelvoViewer.exe" / "inside");
  }
  const Result result = Run(Publish(2, ""), {"edit 1000 " + Windows(folder), "click 1"});
  // The rights are given back right after the run, whatever it did, so the test folder can be
  // removed later.
  if (fs::exists(dir_ / "locked")) fs::permissions(dir_ / "locked", fs::perms::owner_all);
  if (fs::exists(target_)) fs::permissions(target_, fs::perms::owner_all);
  std::string box = GetParam().box;
  // Only the first '@' is replaced, by the folder's Windows form.
  if (const size_t at = box.find('@'); at != std::string::npos) box.replace(at, 1, Windows(folder));
  EXPECT_EQ(result.code, 1);
  EXPECT_EQ(result.boxes, box + "\n");
  // Even the engine is not copied: the folder is checked before any item is written.
  EXPECT_FALSE(fs::exists(folder / "Tessary.dll"));
  EXPECT_FALSE(fs::exists(programs_ / "Games"));
}

// Each case is named by its label; the other fields give the expected box, where '@' is the
// folder.
INSTANTIATE_TEST_SUITE_P(
    Table, BlockedTarget,
    ::testing::Values(
        BlockedCase{"FileOnTheWay", false, "Demo: The installation folder cannot be written:\n  @\n  Not a directory"},
        BlockedCase{"ReadOnlyParent", true, "Demo: The installation folder cannot be written:\n  @\n  Permission denied"},
        BlockedCase{"ReadOnlyTarget", true, "Demo: The installation folder cannot be written:\n  @\n  Permission denied"},
        BlockedCase{"ItemPlaceTaken", false, "Error: @\\ZelvoViewer.exe could not be written: Is a directory"}),
    [](const auto& info) { return std::string(info.param.label); });

// A published file proposes the home of whoever installs it, found when the
// install runs, not the publisher's.
TEST_F(Install, TheProposedFolderIsInTheInstallingUsersHome) {
  // An empty --install-path makes zlvbundle propose the folder under the installing user's
  // profile.
  const std::string published = Publish(2, "--install-path ''");
  const Bytes bytes = ReadBytes(published);
  const std::string proposed = "%USERPROFILE%\\Zelvo3D\\Demo";
  // The bundle holds the variable unexpanded, so the publisher's own home is not stored in it.
  EXPECT_NE(std::search(bytes.begin(), bytes.end(), proposed.begin(), proposed.end()), bytes.end());
  const fs::path home = dir_ / "other user";
  fs::create_directories(home);
  // HOME is changed in the shell before the installer starts, and the test expects %USERPROFILE%
  // to resolve from it at install time.
  const Result result = Run(published, {"click 1"}, "", "HOME='" + home.string() + "'; export HOME; ");
  EXPECT_EQ(result.code, 0) << result.boxes;
  EXPECT_TRUE(fs::exists(home / "Zelvo3D" / "Demo" / "uninstall.nfo"));
  // The uninstall command names the folder found under that home.
  EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, std::string(kUninstallKey) + "Demo", "UninstallString"),
            Windows(home / "Zelvo3D" / "Demo") + "\\ZLVUnInst.exe");
}

// The Start-menu path carries its own leading separator; without it the
// entries still go inside the Programs folder.
TEST_F(Install, AShortcutNameWithoutItsSeparatorStaysInThePrograms) {
  // Both names lack the leading '\' that the default "\Games\Demo" has.
  for (const std::string& name : {std::string("Games\\Demo"), std::string("Demo")}) {
    fs::remove_all(programs_);
    fs::remove_all(target_);
    ASSERT_EQ(Run(Publish(2, "--shortcut '" + name + "'")).code, 0) << name;
    // "Demo" alone puts the entries straight into the Programs folder; "Games\Demo" makes Games
    // inside it.
    const fs::path folder = name == "Demo" ? programs_ : programs_ / "Games";
    EXPECT_TRUE(fs::exists(folder / "Demo.desktop")) << name;
    EXPECT_TRUE(fs::exists(folder / "Demo Uninstall.desktop")) << name;
    // Nothing beside the Programs folder ("applicationsDemo.desktop").
    std::vector<std::string> data;
    // A name joined to the Programs folder without a separator would leave
    // "applicationsDemo.desktop" beside it in data.
    for (const auto& entry : fs::directory_iterator(dir_ / "data")) data.push_back(entry.path().filename().string());
    EXPECT_EQ(data, std::vector<std::string>{"applications"}) << name;
  }
}

// A folder link inside the target is replaced by a folder: the modules stay
// in the install.
TEST_F(Install, AFolderLinkInTheTargetIsNotWrittenThrough) {
  // The channels entry in the target is a symlink to a folder outside it before the install runs.
  const fs::path elsewhere = dir_ / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directories(target_);
  fs::create_directory_symlink(elsewhere, target_ / "channels");
  ASSERT_EQ(Run(Publish(2, "")).code, 0);
  // Nothing was written through the link.
  EXPECT_TRUE(fs::is_empty(elsewhere));
  // The link itself is replaced by a real folder holding the modules.
  EXPECT_FALSE(fs::is_symlink(target_ / "channels"));
  ExpectCoreFilesByteForByte();
}

// Installed files and folders get the rights that the umask leaves, as any
// install's do.
TEST_F(Install, InstalledFilesFollowTheUmask) {
  // With umask 022 the expected modes are 0755 for the viewer, the engine and the folders, and
  // 0644 for data files and the record.
  ASSERT_EQ(Run(Publish(2, ""), {"click 1"}, "", "umask 022; ").code, 0);
  for (const auto& [file, mode] : {std::pair{target_ / "ZelvoViewer.exe", 0755}, std::pair{target_ / "Tessary.dll", 0755},
                                   std::pair{target_ / "ZLVStart.zlv", 0644}, std::pair{target_ / "start.cgr", 0644},
                                   std::pair{target_ / "uninstall.nfo", 0644}, std::pair{target_ / "channels", 0755},
                                   std::pair{target_, 0755}}) {
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0) << file;
    // The mask keeps the permission bits together with setuid, setgid and sticky, and drops the
    // file-type bits.
    EXPECT_EQ(st.st_mode & 07777, static_cast<mode_t>(mode)) << file;
  }
}

// The "Uninstall" entry's program removes what the install recorded, after
// asking: the files, the shortcuts, the folders made for them and the
// registry entry.
TEST_F(Install, TheUninstallerRemovesWhatTheInstallRecorded) {
  // This test publishes the real uninstaller from the install folder, not the script the fixture
  // wrote.
  const fs::path uninstaller = fs::path(ZELVO_INSTALL_DIR) / "ZLVUnInst.exe";
  ASSERT_EQ(Run(Publish(2, "--uninstaller '" + uninstaller.string() + "'")).code, 0);
  ASSERT_TRUE(fs::exists(target_ / "uninstall.nfo"));
  const std::string installed = (target_ / "ZLVUnInst.exe").string();
  const std::string question = "Demo Uninstall: Remove Demo and all of its files?\n";

  // No dialog script. The box answer 7 is the Win32 IDNO value, so the question is declined: exit
  // code 1 and everything stays.
  const Result no = Run(installed, {}, "7");
  EXPECT_EQ(no.code, 1);
  EXPECT_EQ(no.boxes, question);
  EXPECT_TRUE(fs::exists(target_ / "uninstall.nfo"));
  EXPECT_TRUE(fs::exists(programs_ / "Games" / "Demo.desktop"));

  // 6 is IDYES. The uninstaller then removes the target, the Games folder it recorded and the
  // uninstall key's values.
  const Result yes = Run(installed, {}, "6");
  EXPECT_EQ(yes.code, 0);
  EXPECT_EQ(yes.boxes, question + "Demo Uninstall: Demo was removed.\n");
  EXPECT_FALSE(fs::exists(target_));
  EXPECT_FALSE(fs::exists(programs_ / "Games"));
  EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, std::string(kUninstallKey) + "Demo", "DisplayName"), "<none>");
  EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, std::string(kUninstallKey) + "Demo", "UninstallString"), "<none>");
}

// What an install killed while it wrote left under temporary names: the
// uninstaller removes it, and with it the folders it kept, and so does the
// next install into the target.
TEST_F(Install, AKilledInstallsTemporaryFilesGoWithTheUninstallAndTheNextInstall) {
  // Leaves a half-written item in the place of two recorded files. A child process writes three
  // bytes through ItemFile and kills itself with SIGKILL, so nothing it would do on a normal end
  // runs.
  const auto killedWrites = [this] {
    for (const fs::path& item : {target_ / "Tessary.dll", target_ / "channels" / kCarried}) {
      // Forking means the SIGKILL ends only the child, not the test.
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        ItemFile file(item.string(), true);
        file.Write(reinterpret_cast<const uint8_t*>("cut"), 3);
        raise(SIGKILL);
      }
      // Reaping the child means the file is in its final state before the test counts.
      ASSERT_EQ(waitpid(child, nullptr, 0), child);
    }
  };
  // Lists every file below the target with the ".part" extension.
  const auto temporaryFiles = [this] {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(target_))
      if (entry.path().extension() == ".part") found.push_back(entry.path().string());
    return found;
  };
  const fs::path uninstaller = fs::path(ZELVO_INSTALL_DIR) / "ZLVUnInst.exe";
  const std::string published = Publish(2, "--uninstaller '" + uninstaller.string() + "'");
  ASSERT_EQ(Run(published).code, 0);
  killedWrites();
  // One temporary file for each killed write.
  ASSERT_EQ(temporaryFiles().size(), 2u);
  // The uninstaller also removes the ".part" files, which are not in the record, and then the
  // folders that held them.
  const Result removed = Run((target_ / "ZLVUnInst.exe").string(), {}, "6");
  EXPECT_EQ(removed.code, 0);
  EXPECT_EQ(removed.boxes, "Demo Uninstall: Remove Demo and all of its files?\nDemo Uninstall: Demo was removed.\n");
  EXPECT_FALSE(fs::exists(target_));

  // The same leftovers again, this time for the next install to meet.
  ASSERT_EQ(Run(published).code, 0);
  killedWrites();
  ASSERT_EQ(temporaryFiles().size(), 2u);
  // Installing over them leaves no ".part" file, and the engine is whole again.
  const Result again = Run(published);
  EXPECT_EQ(again.code, 0);
  EXPECT_EQ(again.boxes, kInstalled);
  EXPECT_EQ(temporaryFiles(), std::vector<std::string>{});
  EXPECT_EQ(ReadBytes(target_ / "Tessary.dll"), ReadBytes(InstalledFile("Tessary.dll")));
}

// A record that is not whole removes nothing.
TEST_F(Install, TheUninstallerRemovesNothingAfterADamagedRecord) {
  const fs::path uninstaller = fs::path(ZELVO_INSTALL_DIR) / "ZLVUnInst.exe";
  ASSERT_EQ(Run(Publish(2, "--uninstaller '" + uninstaller.string() + "'")).code, 0);
  const Bytes whole = ReadBytes(target_ / "uninstall.nfo");
  // A record longer than 300 bytes makes the 300-byte cut a real truncation.
  ASSERT_GT(whole.size(), 300u);
  Bytes countBeyond = whole;
  // Chunk("UNFC", U32(n)) is laid out as the tag, 04 00 00 00, then n. Byte 8 is the count's low
  // byte, so the count now claims at least 255 files.
  countBeyond[8] = 0xFF;  // UNFC's count
  Bytes trailing = whole;
  trailing.push_back(0);
  // Four damaged forms: cut short, a count beyond the data, one byte too many, and empty. Each
  // must be refused as a whole.
  for (const Bytes& bytes : {Bytes(whole.begin(), whole.begin() + 300), countBeyond, trailing, Bytes{}}) {
    std::ofstream(target_ / "uninstall.nfo", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const Result result = Run((target_ / "ZLVUnInst.exe").string(), {}, "6");
    EXPECT_EQ(result.code, 1);
    // The box names the record by its Windows path, and the exit code is 1.
    EXPECT_EQ(result.boxes, "Uninstall: Nothing was removed: " + T("uninstall.nfo") + " is damaged\n");
    // Neither the files nor the shortcuts were touched.
    EXPECT_TRUE(fs::exists(target_ / "Tessary.dll"));
    EXPECT_TRUE(fs::exists(programs_ / "Games" / "Demo.desktop"));
  }
}

// ---- screen saver and WinAmp ---------------------------------------------------------------

// The screen saver's and the plug-in's files are named after the project:
// a name that cannot name a file is refused before anything is written.
TEST_F(Install, AProjectNameThatIsNoFileNameIsRefusedWithItsReason) {
  // Type 5 is the screen saver mode and type 6 the WinAmp mode, whose files take the project's
  // name.
  for (const int type : {5, 6}) {
    const Result result = Run(Publish(type, "--name 'a..b'"));
    EXPECT_EQ(result.code, 1) << type;
    EXPECT_EQ(result.boxes, std::string("Error: The ") + (type == 5 ? "screen saver" : "WinAmp plug-in") +
                                " cannot be installed: its file is named after the project, and the project name "
                                "\"a..b\" is no file name (it is empty or holds \\, /, : or \"..\").\n");
    // The refusal comes before the target folder is made.
    EXPECT_FALSE(fs::exists(target_)) << type;
  }
}

// The saver is copied into the system folder under the project's name, so the name is unique to
// this process and TearDown removes that file.
TEST_F(Install, ScreenSaverModeWritesItsConfigurationAndCopiesTheSaver) {
  // The system folder is shared: a name of this run's own.
  const std::string name = SaverName();
  // --quit-cgr and --small-preview set the SCQC and SCSP bytes checked below.
  const Result result = Run(Publish(5, "--name " + name + " --quit-cgr 1 --small-preview 0"));
  const std::string saver = win32::ToWindowsPath(SaverFile().string());
  const Bytes copied = ReadBytes(SaverFile());
  EXPECT_EQ(result.code, 0);
  EXPECT_EQ(result.boxes, name + ": Installation successfully completed!\n");
  EXPECT_EQ(copied, ReadBytes(dir_ / "saver"));
  ExpectCoreFilesByteForByte();
  // The screen saver mode copies no viewer.
  EXPECT_FALSE(fs::exists(target_ / "ZelvoViewer.exe"));

  // The configuration is four chunks in this order: the project path in a 259-byte field, 20 under
  // SCTI with no option given, then one byte each from --quit-cgr and --small-preview. That is 267
  // + 12 + 9 + 9 = 297 bytes.
  const Bytes config = Chunk("SCFP", Field(T("ZLVStart.zlv"))) + Chunk("SCTI", U32(20)) + Chunk("SCQC", {1}) +
                       Chunk("SCSP", {0});
  EXPECT_EQ(ReadBytes(target_ / "screensaver.cfg"), config);

  std::vector<std::string> files = CoreWritten();
  files.push_back(T("ZLVUnInst.exe"));
  files.push_back(T("ZLVSvr.scr"));
  files.push_back(saver);
  files.push_back(T(std::string("Channels\\") + kCarried));
  files.push_back(T("start.cgr"));
  files.push_back(T("screensaver.cfg"));
  // No Start-menu folder is recorded, and the record ends with the UNSK tag.
  EXPECT_EQ(ReadBytes(target_ / "uninstall.nfo"),
            UninstallRecord(files, {T("channels"), Windows(target_)}, name, true));
  // The viewers key holds the target folder under the project's name.
  EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, std::string(kViewersKey) + "\\" + name, "DisplayName"), Windows(target_));
  EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, std::string(kUninstallKey) + name, "DisplayName"), name);
  EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, std::string(kUninstallKey) + name, "UninstallString"), T("ZLVUnInst.exe"));
  // The screen saver mode makes no shortcuts.
  EXPECT_FALSE(fs::exists(programs_ / "Games"));
}

TEST_F(Install, AScreenSaverBundleWithoutDoSmallPreviewEndsAfterSCQC) {
  const std::string published = Publish(5, "--name " + SaverName() + " --quit-cgr 1");
  // Renaming DoSmallPreview out of the bundle's directory makes its lookup fail.
  DropItem(published, "DoSmallPreview");
  const Result result = Run(published);
  EXPECT_EQ(result.boxes, "Error: Can't find project type DoSmallPreview\n");
  // The chunks before the missing item are already written and stay; the file simply ends after
  // SCQC.
  EXPECT_EQ(ReadBytes(target_ / "screensaver.cfg"),
            Chunk("SCFP", Field(T("ZLVStart.zlv"))) + Chunk("SCTI", U32(20)) + Chunk("SCQC", {1}));
  // No record and no uninstall key, because the mode did not finish.
  EXPECT_FALSE(fs::exists(target_ / "uninstall.nfo"));
  EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, std::string(kUninstallKey) + SaverName(), "DisplayName"), "<none>");
}

TEST_F(Install, WinAmpModeCopiesThePlugInIntoThePlayersFolder) {
  const fs::path player = dir_ / "Winamp";
  fs::create_directories(player / "Plugins");
  // The player's folder is found from the open command of Winamp.exe in HKEY_CLASSES_ROOT. The
  // plug-in goes to its Plugins folder as vis_<project>.dll.
  SetValue(HKEY_CLASSES_ROOT, "Applications\\Winamp.exe\\shell\\open\\command", nullptr,
           "\"" + Windows(player / "winamp.exe") + "\" \"%1\"");
  const Result result = Run(Publish(6, ""));
  EXPECT_EQ(result.code, 0);
  EXPECT_EQ(result.boxes, "Demo: Installation successfully completed!\n");
  EXPECT_EQ(ReadBytes(player / "Plugins" / "vis_Demo.dll"), Text("winamp module"));
  ExpectCoreFilesByteForByte();
  // The WinAmp configuration has only the project path and SCTI.
  EXPECT_EQ(ReadBytes(target_ / "winamp.cfg"), Chunk("SCFP", Field(T("ZLVStart.zlv"))) + Chunk("SCTI", U32(20)));
  std::vector<std::string> files = CoreWritten();
  files.push_back(T("ZLVUnInst.exe"));
  files.push_back(T("WinAmp.dll"));
  // The folder keeps the player's separator: the doubled one is harmless.
  files.push_back(Windows(player) + "\\\\Plugins\\vis_Demo.dll");
  files.push_back(T(std::string("Channels\\") + kCarried));
  files.push_back(T("start.cgr"));
  files.push_back(T("winamp.cfg"));
  EXPECT_EQ(ReadBytes(target_ / "uninstall.nfo"),
            UninstallRecord(files, {T("channels"), Windows(target_)}, "Demo", true));
  // As with the screen saver, the viewers key holds the target folder.
  EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, std::string(kViewersKey) + "\\Demo", "DisplayName"), Windows(target_));
}

// Without a display, on a terminal: the install dialog shows there and takes
// a typed folder, the question is answered there, and so is the folder
// picker's; the installation goes where the answers said.
TEST_F(Install, OnATerminalTheInstallerAsksThere) {
  const fs::path player = dir_ / "Winamp";
  const fs::path chosen = dir_ / "Typed Folder";
  fs::create_directories(player / "Plugins");
  // An empty script means no ZELVO_DIALOG_SCRIPT, and there are no scripted box answers either, so
  // the dialog and the boxes ask on the pseudo-terminal.
  zelvo_test::EnvChanges env = Environment({});
  env["ZELVO_HEADLESS"] = "1";
  // With neither display variable set, the dialog is shown as text.
  env["DISPLAY"] = std::nullopt;
  env["WAYLAND_DISPLAY"] = std::nullopt;
  zelvo_test::PtyChild installer(Publish(6, ""), {}, dir_.string(), env);
  ASSERT_TRUE(installer.Started());
  ASSERT_TRUE(installer.WaitFor("== Demo Installation Options ==\n", 60)) << installer.Output();
  // The edit box is listed by its control id with the proposed target.
  ASSERT_TRUE(installer.WaitFor("  [1000] " + Windows(target_) + "\n")) << installer.Output();
  ASSERT_TRUE(installer.WaitFor("(Return: Install)\n> ")) << installer.Output();
  // The same "edit" command a script uses, typed at the prompt.
  installer.Type("edit 1000 " + Windows(chosen));
  ASSERT_TRUE(installer.WaitFor("  [1000] " + Windows(chosen) + "\n")) << installer.Output();
  ASSERT_TRUE(installer.WaitFor("> ")) << installer.Output();
  // The button is named by its label.
  installer.Type("Install");
  // No Winamp key is set, so the player's folder cannot be found and the installer asks.
  ASSERT_TRUE(installer.WaitFor("manually select your WinAmp folder?\n  Yes / No (Return: Yes)? ", 60))
      << installer.Output();
  // An answer that is neither yes nor no is named, and the question is asked again.
  installer.Type("sure");
  ASSERT_TRUE(installer.WaitFor("Not an answer: sure\n  Yes / No (Return: Yes)? ")) << installer.Output();
  installer.Type("y");
  ASSERT_TRUE(installer.WaitFor("Select WinAmp Directory (empty cancels): ")) << installer.Output();
  // The folder picker takes a POSIX path typed on the terminal.
  installer.Type(player.string());
  ASSERT_TRUE(installer.WaitFor("Demo: Installation successfully completed!\n", 60)) << installer.Output();
  // Finish waits up to 60 seconds for the exit code.
  EXPECT_EQ(installer.Finish(60), 0) << installer.Output();
  EXPECT_EQ(ReadBytes(player / "Plugins" / "vis_Demo.dll"), Text("winamp module"));
  EXPECT_TRUE(fs::exists(chosen / "uninstall.nfo"));
  EXPECT_FALSE(fs::exists(target_));
}

// The end of input on the terminal closes the dialog: nothing is installed.
TEST_F(Install, OnATerminalTheEndOfInputInstallsNothing) {
  zelvo_test::EnvChanges env = Environment({});
  env["ZELVO_HEADLESS"] = "1";
  env["DISPLAY"] = std::nullopt;
  zelvo_test::PtyChild installer(Publish(2, ""), {}, dir_.string(), env);
  ASSERT_TRUE(installer.WaitFor("(Return: Install)\n> ", 60)) << installer.Output();
  // Closing the input closes the dialog as Cancel would, and the exit code is 1.
  installer.EndInput();
  EXPECT_EQ(installer.Finish(60), 1) << installer.Output();
  EXPECT_FALSE(fs::exists(target_));
  // Not even the Programs folder is made.
  EXPECT_FALSE(fs::exists(programs_));
}

// One way of finding the player's folder, with what the test expects of it.
struct CommandCase {
  const char* label;
  const char* command;  // NULL: no key; "@" stands for the player's folder
  std::string answers;  // message box answers
  // Script lines run after "click 1"; any '@' in them becomes the player's folder.
  std::vector<std::string> script;
  // Whether the plug-in and the record are expected.
  bool copied;
  std::string boxes;  // "" or the prompt's line
};
void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.label; }

class WinAmpCommand : public Install, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(WinAmpCommand, FindsThePlayersFolder) {
  const fs::path player = dir_ / "Winamp";
  fs::create_directories(player / "Plugins");
  // Without a command the key is never written, as on a system without the player.
  if (GetParam().command != nullptr) {
    std::string command = GetParam().command;
    if (const size_t at = command.find('@'); at != std::string::npos) command.replace(at, 1, Windows(player));
    SetValue(HKEY_CLASSES_ROOT, "Applications\\Winamp.exe\\shell\\open\\command", nullptr, command);
  }
  std::vector<std::string> script = {"click 1"};
  for (std::string line : GetParam().script) {
    if (const size_t at = line.find('@'); at != std::string::npos) line.replace(at, 1, Windows(player));
    script.push_back(line);
  }
  const Result result = Run(Publish(6, ""), script, GetParam().answers);
  EXPECT_EQ(fs::exists(player / "Plugins" / "vis_Demo.dll"), GetParam().copied);
  const std::string prompt =
      "Demo: WinAmp installation folder could not be detected by the installer. This program needs WinAmp to "
      "run.\n  Would you like to continue and manually select your WinAmp folder?\n";
  const std::string done = "Demo: Installation successfully completed!\n";
  // Only the label "prompt" expects the question box, and the success box follows it only when the
  // plug-in was copied.
  std::string expected = GetParam().boxes == "prompt" ? prompt : "";
  if (GetParam().copied) expected += done;
  EXPECT_EQ(result.boxes, expected);
  // A record exists exactly when the plug-in was copied.
  EXPECT_EQ(fs::exists(target_ / "uninstall.nfo"), GetParam().copied);
}

// Quoted, unquoted, without an argument or with an unclosed quote, the folder is the part before
// the last '\' of the exe path. With no folder in the value, or no key at all, the installer asks.
// The answer 7 declines. The answer 6 with "folder @" picks the player's folder, and "nofolder"
// gives none, so nothing is copied.
INSTANTIATE_TEST_SUITE_P(
    Table, WinAmpCommand,
    ::testing::Values(CommandCase{"QuotedWithArgument", "\"@\\winamp.exe\" \"%1\"", "", {}, true, ""},
                      CommandCase{"Unquoted", "@\\winamp.exe %1", "", {}, true, ""},
                      CommandCase{"UnquotedWithoutArgument", "@\\winamp.exe", "", {}, true, ""},
                      CommandCase{"QuoteNeverClosed", "\"@\\winamp.exe", "", {}, true, ""},
                      // No folder in the value: asked as when there is no value.
                      CommandCase{"NoBackslash", "winamp.exe \"%1\"", "7", {}, false, "prompt"},
                      CommandCase{"MissingKeyAnsweredNo", nullptr, "7", {}, false, "prompt"},
                      CommandCase{"MissingKeyAnsweredYes", nullptr, "6", {"folder @"}, true, "prompt"},
                      CommandCase{"MissingKeyYesButNoFolder", nullptr, "6", {"nofolder"}, false, "prompt"}),
    [](const auto& info) { return std::string(info.param.label); });

// ---- missing items and refused input ---------------------------------------------------------

struct MissingCase {
  // Names the case.
  const char* label;
  // The publish type: 2, 5 or 6.
  int type;
  const char* item;  // renamed away in the directory
  // The expected box, without its newline.
  std::string box;
};
void PrintTo(const MissingCase& c, std::ostream* os) { *os << c.label; }

class MissingItem : public Install, public ::testing::WithParamInterface<MissingCase> {};

// Each case renames one item out of the bundle, and the install must fail with exactly its box and
// leave no record or uninstall key.
TEST_P(MissingItem, ShowsItsBoxAndWritesNoRecord) {
  // The screen saver is named after this process so it cannot meet another run's file in the
  // system folder.
  const std::string published = Publish(GetParam().type, GetParam().type == 5 ? "--name " + SaverName() : "");
  DropItem(published, GetParam().item);
  const Result result = Run(published);
  EXPECT_EQ(result.code, 1) << "a failure that a box reported";
  EXPECT_EQ(result.boxes, GetParam().box + "\n");
  EXPECT_FALSE(fs::exists(target_ / "uninstall.nfo"));
  // The registry is kept in files under registry_. The machine hive, if it exists at all, must not
  // hold the text "Uninstall".
  EXPECT_FALSE(fs::exists(registry_ / "HKLM.hive") &&
               Str(ReadBytes(registry_ / "HKLM.hive")).find("Uninstall") != std::string::npos);
}

// A missing setting gives "Can't find project type" or "Can't find". A missing file gives "P:
// <name> not found", except the project, whose box is only its name.
INSTANTIATE_TEST_SUITE_P(
    Table, MissingItem,
    ::testing::Values(MissingCase{"InstallCheckDx8", 2, "CheckDx8", "Error: Can't find project type CheckDx8"},
                      MissingCase{"InstallRunAfterInstall", 2, "RunAfterInstall",
                                  "Error: Can't find project type RunAfterInstall"},
                      MissingCase{"InstallInstallPath", 2, "InstallPath", "Error: Can't find project type InstallPath"},
                      MissingCase{"InstallShortCutName", 2, "ShortCutName",
                                  "Error: Can't find project type ShortCutName"},
                      MissingCase{"InstallProjectName", 2, "ProjectName", "Error: Can't find project type ProjectName"},
                      MissingCase{"InstallViewer", 2, "ZelvoViewer.exe", "P: ZelvoViewer.exe not found"},
                      MissingCase{"InstallEngine", 2, "Tessary.dll", "P: Tessary.dll not found"},
                      MissingCase{"InstallCoreChannel", 2, "channels\\FileLoader.dll", "P: FileLoader.dll not found"},
                      MissingCase{"InstallProject", 2, "ZLVStart.zlv", "P: ZLVStart.zlv"},
                      MissingCase{"InstallChannelCount", 2, "ChannelCount", "Error: Can't find ChannelCount"},
                      MissingCase{"InstallFileCount", 2, "FileCount", "Error: Can't find FileCount"},
                      MissingCase{"SaverCheckDx8", 5, "CheckDx8", "Error: Can't find project type CheckDx8"},
                      MissingCase{"SaverRunAfterInstall", 5, "RunAfterInstall",
                                  "Error: Can't find project type RunAfterInstall"},
                      MissingCase{"SaverInstallPath", 5, "InstallPath", "Error: Can't find project type InstallPath"},
                      MissingCase{"SaverProjectName", 5, "ProjectName", "Error: Can't find project type ProjectName"},
                      MissingCase{"SaverDoQuitCgr", 5, "DoQuitCgr", "Error: Can't find project type DoQuitCgr"},
                      MissingCase{"SaverEngine", 5, "Tessary.dll", "P: Tessary.dll not found"},
                      MissingCase{"SaverCoreChannel", 5, "channels\\FileSaver.dll", "P: FileSaver.dll not found"},
                      MissingCase{"WinAmpCheckDx8", 6, "CheckDx8", "Error: Can't find project type CheckDx8"},
                      MissingCase{"WinAmpStartupDirectory", 6, "StartupDirectory",
                                  "Error: Can't find project type StartupDirectory"},
                      MissingCase{"WinAmpProjectName", 6, "ProjectName", "Error: Can't find project type ProjectName"},
                      MissingCase{"WinAmpEngine", 6, "Tessary.dll", "P: Tessary.dll not found"},
                      MissingCase{"WinAmpProject", 6, "ZLVStart.zlv", "P: ZLVStart.zlv"}),
    [](const auto& info) { return std::string(info.param.label); });

// Every file below the test folder that neither the test nor the install made.
std::set<std::string> FilesOutside(const fs::path& root, const std::vector<fs::path>& allowed) {
  // Collects every entry below root, folders too, that lies outside the allowed folders.
  std::set<std::string> files;
  // A root that does not exist has nothing in it.
  if (!fs::exists(root)) return files;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    bool inside = false;
    for (const fs::path& folder : allowed)
      if (it->path() == folder || it->path().string().rfind(folder.string() + "/", 0) == 0) inside = true;
    if (inside) {
      // An allowed folder is not entered, so nothing below it is listed.
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    files.insert(it->path().string());
  }
  return files;
}

TEST_F(Install, HostileNamesWriteNothingOutsideTheTargetAndProgramsFolders) {
  // As long as a bundle holds; too long for the record below the target folder.
  const std::string longName(250, 'L');
  // A list handed to zlvbundle with '@' adds these entries to the bundle. One name climbs out with
  // "..", one is an absolute Z: path, one has a 250-character name under sub, and one starts with
  // a separator.
  const std::string list = (dir_ / "hostile.list").string();
  std::ofstream(list) << "u32:FILEINFO:FileCount=5\n"
                      << "text:FILEINFO:ItemNameID0=..\\..\\escaped.cgr\n"
                      << "stored:APPDATA:..\\..\\escaped.cgr=" << (dir_ / "start.cgr").string() << "\n"
                      << "text:FILEINFO:ItemNameID1=Z:" << dir_.string() << "/absolute.cgr\n"
                      << "stored:APPDATA:Z:" << dir_.string() << "/absolute.cgr=" << (dir_ / "start.cgr").string()
                      << "\n"
                      << "text:FILEINFO:ItemNameID2=sub\\" << longName << "\n"
                      << "stored:APPDATA:sub\\" << longName << "=" << (dir_ / "start.cgr").string() << "\n"
                      << "text:FILEINFO:ItemNameID3=\\start.cgr\n";
  // The only places the install may write to.
  const std::vector<fs::path> allowed = {target_, dir_ / "data", registry_, tmp_};
  // Taken before publishing, so anything new outside the allowed places shows up as a difference.
  const std::set<std::string> before = FilesOutside(dir_, allowed);
  // The bundle's own FileCount comes first: the hostile one is a second entry, so rename the first away.
  const std::string published = Publish(2, "--shortcut '\\..\\..\\Escaped' @" + list);
  // std::search finds the first FileCount, the bundle's own, so renaming it leaves the list's
  // FileCount of 5 as the one that is read.
  DropItem(published, "FileCount");
  const Result result = Run(published);
  // The invalid shortcut name costs only the shortcuts, and the install still completes.
  EXPECT_EQ(result.boxes,
            "Demo: No Start-menu shortcuts were made: the shortcut name is not valid:\n  \\..\\..\\Escaped\n" +
                std::string(kInstalled));
  std::set<std::string> after = FilesOutside(dir_, allowed);
  // The bundle and the dialog script were made by the test after the first listing.
  after.erase((dir_ / "published").string());
  after.erase((dir_ / "dialog-script").string());
  EXPECT_EQ(after, before);
  // The climbing name resolves neither beside the test folder nor inside it.
  EXPECT_FALSE(fs::exists(dir_.parent_path() / "escaped.cgr"));
  EXPECT_FALSE(fs::exists(dir_ / "escaped.cgr"));
  // The name with a leading separator lands in the target.
  EXPECT_TRUE(fs::exists(target_ / "start.cgr"));
  // The long name does not fit the record, so its folder is not made.
  EXPECT_FALSE(fs::exists(target_ / "sub"));
  EXPECT_TRUE(fs::exists(target_ / "uninstall.nfo"));
  // Nothing in data outside the Programs folder, and no escaped entry.
  EXPECT_TRUE(FilesOutside(dir_ / "data", {programs_}).empty());
  EXPECT_FALSE(fs::exists(dir_ / "data" / "Escaped.desktop"));
}

// A typed folder that the dialog's Install must refuse.
struct FolderCase {
  const char* label;
  std::string folder;  // what is typed
  // The expected box; '@' stands for the typed folder.
  std::string box;
};
void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.label; }

class RefusedFolder : public Install, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(RefusedFolder, IsReportedBeforeAnythingIsWritten) {
  std::string folder = GetParam().folder;
  // "@long": a folder of 250 characters, which fits the dialog but leaves no room below it.
  if (folder == "@long") folder = Windows(dir_) + "\\" + std::string(250 - Windows(dir_).size() - 1, 'x');
  // The folder is typed into control 1000 before Install is clicked.
  const Result result = Run(Publish(2, ""), {"edit 1000 " + folder, "click 1"});
  std::string box = GetParam().box;
  if (const size_t at = box.find('@'); at != std::string::npos) box.replace(at, 1, folder);
  EXPECT_EQ(result.boxes, box + "\n");
  EXPECT_FALSE(fs::exists(programs_ / "Games"));
  EXPECT_FALSE(fs::exists(target_));
  // With no folder allowed, even the Programs folder must be absent.
  EXPECT_EQ(FilesOutside(dir_ / "data", {}).size(), 0u);
}

// An empty folder still gets the box's second line, indented by two spaces with nothing after it.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedFolder,
    ::testing::Values(
        FolderCase{"Empty", "", "Demo: The installation folder must be a complete path such as C:\\Program "
                                "Files\\Zelvo3D:\n  "},
        FolderCase{"Relative", "Games\\Demo", "Demo: The installation folder must be a complete path such as "
                                              "C:\\Program Files\\Zelvo3D:\n  Games\\Demo"},
        FolderCase{"TooLongForTheRecord", "@long",
                   "Demo: The installation folder path is too long:\n  @"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
