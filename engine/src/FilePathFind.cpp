#include "FilePathFind.h"

#include <cstring>
#include <string>

namespace {

constexpr int kCurrentFolderMax = 258;

// Copies text into a buffer of capacity characters plus the NUL.
void CopyCut(char* out, const std::string& text, size_t capacity) {
  const size_t length = text.size() < capacity ? text.size() : capacity;
  std::memcpy(out, text.data(), length);
  out[length] = '\0';
}

std::string CurrentFolder() {
  char folder[kCurrentFolderMax + 1] = {};
  GetCurrentDirectoryA(sizeof folder, folder);
  folder[kCurrentFolderMax] = '\0';
  return folder;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The last separator after the first character, or npos.
size_t LastSeparator(const std::string& text) {
  const size_t at = text.find_last_of("\\/");
  return at == std::string::npos || at == 0 ? std::string::npos : at;
}

// Drive prefix ("C:\"), a rooted path or a network path: not relative.
bool IsAbsolute(const std::string& name) {
  if (!name.empty() && IsSeparator(name[0])) return true;
  return name.size() >= 3 && name[1] == ':' && IsSeparator(name[2]);
}

// Folder n counted from start: the text before the (n+1)-th "\" at or after
// start; false when there is none.
bool FolderAt(const char* path, size_t start, int n, std::string& folder) {
  if (n < 0) return false;
  const size_t length = std::strlen(path);
  size_t from = start;
  int k = 0;
  for (size_t i = start; i < length; ++i) {
    if (path[i] != '\\') continue;
    if (k == n) {
      folder.assign(path + from, i - from);
      return true;
    }
    ++k;
    from = i + 1;
  }
  return false;
}

size_t BackDirGroups(const char* path) {
  size_t groups = 0;
  while (std::strncmp(path + groups * 3, "..\\", 3) == 0) ++groups;
  return groups;
}

}  // namespace

FilePathFind::FilePathFind() : sourcePath{}, resultPath{} {}
FilePathFind::~FilePathFind() = default;

void FilePathFind::SetSourcePath(const char* path) {
  const std::string folder = CurrentFolder();
  if (!path) return;
  CopyCut(sourcePath, path, kSourceMax);
  if (!std::strstr(sourcePath, "http://")) CreateValidFilePath(sourcePath, folder.c_str());
}

void FilePathFind::CreateValidFilePath(char* path, const char* folder) {
  if (!path) return;
  std::string text(path);
  for (size_t i = 1; i < text.size(); ++i)
    if (text[i] == '/') text[i] = '\\';
  // Doubled separators collapse; a leading pair (a network path) stays.
  for (size_t i = 2; i < text.size();) {
    if (text[i] == '\\' && text[i - 1] == '\\')
      text.erase(i, 1);
    else
      ++i;
  }
  if (!text.empty() && text[0] == '.') {
    std::string base(folder ? folder : "");
    if (base.size() > 1 && IsSeparator(base.back())) base.pop_back();
    if (text.compare(0, 2, "..") == 0) {
      // Each "..\" steps out of one folder of the base, never past its root.
      size_t at = 0;
      while (text.compare(at, 2, "..") == 0 && (at + 2 == text.size() || text[at + 2] == '\\')) {
        const size_t cut = LastSeparator(base);
        if (cut != std::string::npos) base.erase(cut);
        at += at + 2 == text.size() ? 2 : 3;
      }
      text = at >= text.size() ? base : base + "\\" + text.substr(at);
    } else {
      text = base + text.substr(1);
    }
  }
  CopyCut(path, text, kSourceMax);
}

bool FilePathFind::CheckValidDrive(const char* a, const char* b) {
  if (!a || !b || a[0] == '.') return false;
  return std::strncmp(a, b, 3) == 0;
}

int FilePathFind::GetDirCount(const char* path) {
  if (!path) return 0;
  const size_t length = std::strlen(path);
  if (length < 5) return 0;
  int count = 0;
  for (size_t i = 3; i + 1 < length; ++i)
    if (path[i] == '\\') ++count;
  return count;
}

const char* FilePathFind::GetDirName(char* out, const char* path, int n) {
  if (!out || !path) return nullptr;
  out[0] = '\0';
  if (std::strlen(path) < 4) return nullptr;
  std::string folder;
  if (!FolderAt(path, 3, n, folder)) return nullptr;
  CopyCut(out, folder, kResultMax);
  return out;
}

int FilePathFind::GetDirShareCount(const char* a, const char* b) {
  if (!a || !b) return 0;
  char nameA[kResultMax + 1];
  char nameB[kResultMax + 1];
  int shared = 0;
  for (int i = 0; i < GetDirCount(a); ++i) {
    if (!GetDirName(nameA, a, i) || !GetDirName(nameB, b, i) || _stricmp(nameA, nameB) != 0) break;
    ++shared;
  }
  return shared;
}

int FilePathFind::GetRelativeDirCount(const char* a, const char* b) {
  if (!a || !b) return 0;
  const int countA = GetDirCount(a);
  const int countB = GetDirCount(b);
  const int shared = GetDirShareCount(a, b);
  return shared < countB ? shared - countB : countA - countB;
}

const char* FilePathFind::GetFileName(char* path) {
  if (!path) return nullptr;
  const size_t at = LastSeparator(path);
  if (at != std::string::npos) std::memmove(path, path + at + 1, std::strlen(path + at + 1) + 1);
  return path;
}

const char* FilePathFind::GetFilePath(char* path) {
  if (!path) return nullptr;
  const size_t at = LastSeparator(path);
  if (at != std::string::npos) path[at] = '\0';
  return path;
}

int FilePathFind::GetBackDirCount(const char* path) {
  if (!path || std::strlen(path) < 3) return 0;
  return -static_cast<int>(BackDirGroups(path));
}

int FilePathFind::GetDirCountFromBackDir(const char* path) {
  if (!path) return 0;
  std::string text(path);
  const size_t groups = BackDirGroups(path);
  text.replace(0, groups * 3, groups * 3, ' ');
  return GetDirCount(text.c_str());
}

const char* FilePathFind::GetDirNameFromBackDir(char* out, const char* path, int n) {
  if (!out || !path) return nullptr;
  out[0] = '\0';
  std::string folder;
  if (!FolderAt(path, BackDirGroups(path) * 3, n, folder)) return nullptr;
  CopyCut(out, folder, kResultMax);
  return out;
}

const char* FilePathFind::GetValidRelativeDir(const char* target) {
  if (!target) return nullptr;
  char copy[kSourceMax + 1];
  CopyCut(copy, target, kSourceMax);
  CreateValidFilePath(copy, CurrentFolder().c_str());
  if (!CheckValidDrive(copy, sourcePath)) {
    if (engine) engine->error("Autoload group is on different drive");
    return target;
  }
  const int shared = GetDirShareCount(copy, sourcePath);
  const int relative = GetRelativeDirCount(copy, sourcePath);
  char folder[kResultMax + 1];
  std::string result;
  if (relative < 0) {
    for (int i = 0; i < -relative; ++i) result += "..\\";
    for (int i = shared; i < GetDirCount(copy); ++i)
      if (GetDirName(folder, copy, i)) result += std::string(folder) + "\\";
  } else {
    result = ".\\";
    for (int i = shared; i < shared + relative; ++i)
      if (GetDirName(folder, copy, i)) result += std::string(folder) + "\\";
  }
  result += GetFileName(copy);
  CopyCut(resultPath, result, kResultMax);
  return resultPath;
}

const char* FilePathFind::GetCompleteFilePath(const char* name) {
  if (!name) return nullptr;
  char working[kSourceMax + 1];
  CopyCut(working, name, kSourceMax);
  for (char* c = working + 1; *c; ++c)
    if (*c == '/') *c = '\\';
  // Absolute, rooted and network names need no completing.
  if (IsAbsolute(working)) {
    CopyCut(resultPath, working, kResultMax);
    return resultPath;
  }
  const size_t length = std::strlen(working);
  const bool relativeForm =
      length > 2 && (std::strncmp(working, ".\\", 2) == 0 || std::strncmp(working, "..", 2) == 0);
  if (!relativeForm) CopyCut(working, std::string(".\\") + working, kSourceMax);

  char source[kSourceMax + 1];
  std::memcpy(source, sourcePath, sizeof source);
  CreateValidFilePath(source, CurrentFolder().c_str());
  std::string result(source, strnlen(source, 3));
  char folder[kResultMax + 1];
  const int back = GetBackDirCount(working);
  if (back < 0) {
    for (int i = 0; i < GetDirCount(sourcePath) + back; ++i)
      if (GetDirName(folder, source, i)) result += std::string(folder) + "\\";
    for (int i = 0; i < GetDirCountFromBackDir(working); ++i)
      if (GetDirNameFromBackDir(folder, working, i)) result += std::string(folder) + "\\";
  } else {
    char sourceFolder[kSourceMax + 1];
    std::memcpy(sourceFolder, sourcePath, sizeof sourceFolder);
    GetFilePath(sourceFolder);
    char full[kSourceMax + 1];
    std::memcpy(full, working, sizeof full);
    CreateValidFilePath(full, sourceFolder);
    for (int i = 0; i < GetDirCount(full); ++i)
      if (GetDirName(folder, full, i)) result += std::string(folder) + "\\";
  }
  result += GetFileName(working);
  CopyCut(resultPath, result, kResultMax);
  return resultPath;
}
