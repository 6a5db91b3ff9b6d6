// The directory-lister channel, over FindFirstFileA and FindNextFileA.
#include <strings.h>

#include <cstring>
#include <new>

#include "ChannelModule.h"
#include "Vrc_DirectoryChannel.h"

Vrc_DirectoryChannel::Vrc_DirectoryChannel() = default;
Vrc_DirectoryChannel::~Vrc_DirectoryChannel() = default;

int Vrc_DirectoryChannel::GetTotalFiles() { return static_cast<int>(files.size()); }
int Vrc_DirectoryChannel::GetTotalDirs() { return static_cast<int>(dirs.size()); }

bool Vrc_DirectoryChannel::ReadDir(const char* pattern) {
  files.clear();
  dirs.clear();
  if (!pattern || !*pattern) return false;
  WIN32_FIND_DATAA entry{};
  HANDLE find = FindFirstFileA(pattern, &entry);
  if (find == INVALID_HANDLE_VALUE) return false;
  do {
    entry.cFileName[MAX_PATH - 1] = '\0';
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      dirs.emplace_back(entry.cFileName);
    else if (CheckExtention(entry.cFileName))
      files.emplace_back(entry.cFileName);
  } while (FindNextFileA(find, &entry));
  FindClose(find);
  return true;
}

void Vrc_DirectoryChannel::SetAcceptedExtention(const char* accepted) {
  extension = accepted ? accepted : "";
  if (!extension.empty() && extension[0] == '.') extension.erase(0, 1);
}

bool Vrc_DirectoryChannel::CheckExtention(const char* name) {
  if (!name) return false;
  if (extension.empty()) return true;
  const char* dot = std::strrchr(name, '.');
  return dot && strcasecmp(dot + 1, extension.c_str()) == 0;
}

char* Vrc_DirectoryChannel::GetFileName(int index) {
  return index >= 0 && static_cast<size_t>(index) < files.size() ? files[index].data() : nullptr;
}

char* Vrc_DirectoryChannel::GetDirName(int index) {
  return index >= 0 && static_cast<size_t>(index) < dirs.size() ? dirs[index].data() : nullptr;
}

ZELVO_CHANNEL_MODULE(Vrc_DirectoryChannel, "Directory", kDirectoryChannelType, kDirectoryChannelType)
