// "ZLVUnInst.exe": removes an installed project as the "uninstall.nfo" in its
// own folder records it: the recorded files, the record, the folders made for
// the install (those left empty) and the install's registry entries.
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "ItemFile.h"
#include "ZelvoCommandLine.h"
#include "win32_ext.h"
#include "windows.h"
#include "winuser.h"

namespace {

const char kUsage[] =
    "usage: ZLVUnInst.exe\n"
    "\n"
    "Removes the project installed in this program's folder, as its\n"
    "uninstall.nfo records it, after asking. The exit code is 0 when all of\n"
    "it was removed, 1 otherwise.\n";

constexpr char kUninstallKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zelvo3D";
constexpr char kViewersKey[] = "SOFTWARE\\Norvik\\Zelvo3D Viewers\\1.20.000\\";
constexpr size_t kField = 259;
constexpr size_t kLargestRecord = 64u << 20;

struct Record {
  std::vector<std::string> files;
  std::vector<std::string> folders;  // the last made first
  std::string project;
  bool moduleInstall = false;  // "UNSK": a screen saver or WinAmp plug-in
};

// The record's chunks, read strictly: a count beyond the bytes, a size other
// than the table's or bytes after the end make it damaged.
class RecordReader {
 public:
  explicit RecordReader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}

  bool Tag(const char* tag) {
    if (bytes_.size() - at_ < 4 || std::memcmp(bytes_.data() + at_, tag, 4) != 0) return false;
    at_ += 4;
    return true;
  }
  bool U32Chunk(const char* tag, uint32_t& value) {
    if (!Tag(tag) || Size() != 4 || bytes_.size() - at_ < 4) return false;
    value = Read32();
    return true;
  }
  bool TextChunk(const char* tag, std::string& text) {
    if (!Tag(tag) || Size() != kField || bytes_.size() - at_ < kField) return false;
    const char* field = reinterpret_cast<const char*>(bytes_.data() + at_);
    text.assign(field, strnlen(field, kField));
    at_ += kField;
    return true;
  }
  bool AtEnd() const { return at_ == bytes_.size(); }
  // The most text chunks that the bytes left could hold.
  size_t Room() const { return (bytes_.size() - at_) / (8 + kField); }

 private:
  uint32_t Size() { return bytes_.size() - at_ < 4 ? UINT32_MAX : Read32(); }
  uint32_t Read32() {
    const uint8_t* p = bytes_.data() + at_;
    at_ += 4;
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
  }

  const std::vector<uint8_t>& bytes_;
  size_t at_ = 0;
};

bool ReadList(RecordReader& reader, const char* countTag, const char* tag, std::vector<std::string>& list) {
  uint32_t count = 0;
  if (!reader.U32Chunk(countTag, count) || count > reader.Room()) return false;
  list.resize(count);
  for (std::string& entry : list)
    if (!reader.TextChunk(tag, entry) || entry.empty()) return false;
  return true;
}

bool Parse(const std::vector<uint8_t>& bytes, Record& record) {
  RecordReader reader(bytes);
  if (!ReadList(reader, "UNFC", "UNFN", record.files) || !ReadList(reader, "UNDC", "UNDN", record.folders) ||
      !reader.TextChunk("UNPN", record.project))
    return false;
  if (reader.AtEnd()) return true;
  record.moduleInstall = true;
  return reader.Tag("UNSK") && reader.AtEnd();
}

// The folder of this program (Windows form), where the install put it.
std::string OwnFolder() {
  char path[4096] = {};
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return {};
  std::string folder(path, static_cast<size_t>(length));
  folder.resize(folder.find_last_of('/'));
  return win32::ToWindowsPath(folder.empty() ? "/" : folder);
}

bool Gone(const std::string& path) { return GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES; }

int Fail(const std::string& text) {
  MessageBoxA(nullptr, text.c_str(), "Uninstall", MB_OK | MB_ICONERROR);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (int code = zelvo_cli::StandardOptions(argc, argv, "ZLVUnInst.exe", kUsage); code >= 0) return code;
  const std::string folder = OwnFolder();
  const std::string recordPath = folder + "\\uninstall.nfo";
  std::ifstream in(win32::ToPosixPath(recordPath), std::ios::binary);
  if (folder.empty() || !in) return Fail("Nothing was removed: there is no uninstall.nfo in " + folder);
  std::vector<uint8_t> bytes;
  char piece[65536];
  while (in.read(piece, sizeof piece) || in.gcount() > 0) {
    bytes.insert(bytes.end(), piece, piece + in.gcount());
    if (bytes.size() > kLargestRecord) break;
  }
  Record record;
  if (bytes.size() > kLargestRecord || !Parse(bytes, record))
    return Fail("Nothing was removed: " + recordPath + " is damaged");

  const std::string caption = record.project + " Uninstall";
  if (MessageBoxA(nullptr, ("Remove " + record.project + " and all of its files?").c_str(), caption.c_str(),
                  MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
    return 1;

  // Files go one by one; a folder goes only when nothing else is left in it.
  std::vector<std::string> kept;
  for (const std::string& file : record.files)
    if (!DeleteFileA(file.c_str()) && !Gone(file)) kept.push_back(file);
  DeleteFileA((folder + "\\channel.lst").c_str());
  DeleteFileA(recordPath.c_str());
  // What killed installs left under temporary names would keep the folders.
  std::set<std::string> written = {win32::ToPosixPath(folder)};
  for (const std::string& file : record.files) {
    const std::string posix = win32::ToPosixPath(file);
    if (const size_t slash = posix.find_last_of('/'); slash != std::string::npos && slash > 0)
      written.insert(posix.substr(0, slash));
  }
  for (const std::string& made : record.folders) written.insert(win32::ToPosixPath(made));
  for (const std::string& posix : written)
    if (!posix.empty()) RemoveLeftoverItemFiles(posix);
  for (const std::string& made : record.folders)
    if (!RemoveDirectoryA(made.c_str()) && !Gone(made)) kept.push_back(made);

  // A name that would reach into another key removes none.
  if (record.project.find('\\') == std::string::npos) {
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, (kUninstallKey + record.project).c_str());
    if (record.moduleInstall) RegDeleteKeyA(HKEY_LOCAL_MACHINE, (kViewersKey + record.project).c_str());
  }

  std::string text = record.project + " was removed.";
  if (!kept.empty()) {
    text = record.project + " was removed, but for these (in use, not empty or not allowed):";
    for (const std::string& path : kept) text += "\n" + path;
  }
  MessageBoxA(nullptr, text.c_str(), caption.c_str(), MB_OK | (kept.empty() ? MB_ICONINFORMATION : MB_ICONWARNING));
  return kept.empty() ? 0 : 1;
}
