// zelvoreg: reads and sets values in the registry that the Windows layer keeps.
//
//   zelvoreg get <HKCU|HKLM|HKCR>\<key path> <value>
//   zelvoreg set <HKCU|HKLM|HKCR>\<key path> <value> <text>       (REG_SZ)
//   zelvoreg set <HKCU|HKLM|HKCR>\<key path> <value> --dword <n>  (REG_DWORD)
//
// Example: zelvoreg set "HKCU\Software\Zelvo3D" WriteErrorLog Yes
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ZelvoCommandLine.h"
#include "win32_ext.h"

namespace {

const char kUsage[] =
    "usage: zelvoreg get <HKCU|HKLM|HKCR>\\<key> <value>\n"
    "       zelvoreg set <HKCU|HKLM|HKCR>\\<key> <value> <text>\n"
    "       zelvoreg set <HKCU|HKLM|HKCR>\\<key> <value> --dword <number>\n"
    "\n"
    "Reads or sets a value of the registry that the Windows layer keeps\n"
    "(a folder of files; ZELVO_REGISTRY names another one).\n";

int Usage() {
  std::fputs(kUsage, stderr);
  std::fprintf(stderr, "registry folder: %s\n", win32::RegistryFolder().c_str());
  return 2;
}

// "HKCU\Software\X" (or "HKEY_CURRENT_USER/Software/X") -> root and key path.
bool SplitKey(const std::string& text, HKEY& root, std::string& path) {
  size_t cut = text.find_first_of("\\/");
  std::string head = text.substr(0, cut);
  path = cut == std::string::npos ? std::string() : text.substr(cut + 1);
  for (char& c : path)
    if (c == '/') c = '\\';
  if (_stricmp(head.c_str(), "HKCU") == 0 || _stricmp(head.c_str(), "HKEY_CURRENT_USER") == 0)
    root = HKEY_CURRENT_USER;
  else if (_stricmp(head.c_str(), "HKLM") == 0 || _stricmp(head.c_str(), "HKEY_LOCAL_MACHINE") == 0)
    root = HKEY_LOCAL_MACHINE;
  else if (_stricmp(head.c_str(), "HKCR") == 0 || _stricmp(head.c_str(), "HKEY_CLASSES_ROOT") == 0)
    root = HKEY_CLASSES_ROOT;
  else
    return false;
  return true;
}

// The cause in words where there is one for it.
void Fail(const char* what, LONG status) {
  switch (status) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      std::fprintf(stderr, "zelvoreg: %s: no such %s\n", what, std::strstr(what, "value") ? "value" : "key");
      return;
    case ERROR_ACCESS_DENIED:
      std::fprintf(stderr, "zelvoreg: %s: access denied (registry folder %s)\n", what,
                   win32::RegistryFolder().c_str());
      return;
    default:
      std::fprintf(stderr, "zelvoreg: %s (error %ld)\n", what, static_cast<long>(status));
  }
}

int Get(HKEY root, const std::string& path, const char* name) {
  HKEY key = nullptr;
  LONG status = RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key);
  if (status != ERROR_SUCCESS) {
    Fail("cannot open the key", status);
    return 1;
  }
  DWORD type = 0, size = 0;
  status = RegQueryValueExA(key, name, nullptr, &type, nullptr, &size);
  std::vector<BYTE> data(size + 1, 0);
  if (status == ERROR_SUCCESS) status = RegQueryValueExA(key, name, nullptr, &type, data.data(), &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) {
    Fail("cannot read the value", status);
    return 1;
  }
  if (type == REG_SZ || type == REG_EXPAND_SZ) {
    size_t length = strnlen(reinterpret_cast<const char*>(data.data()), size);
    std::printf("%.*s\n", static_cast<int>(length), reinterpret_cast<const char*>(data.data()));
  } else if (type == REG_DWORD && size == 4) {
    uint32_t value;
    std::memcpy(&value, data.data(), 4);
    std::printf("%u\n", value);
  } else {
    std::printf("type %u:", type);
    for (DWORD i = 0; i < size; ++i) std::printf(" %02X", data[i]);
    std::printf("\n");
  }
  return 0;
}

int Set(HKEY root, const std::string& path, const char* name, DWORD type, const std::string& bytes) {
  HKEY key = nullptr;
  LONG status = RegCreateKeyExA(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                                &key, nullptr);
  if (status != ERROR_SUCCESS) {
    Fail("cannot create the key", status);
    return 1;
  }
  status = RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                          static_cast<DWORD>(bytes.size()));
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) {
    Fail("cannot write the value", status);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (int code = zelvo_cli::StandardOptions(argc, argv, "zelvoreg", kUsage, {"--dword"}); code >= 0) return code;
  if (argc < 4) return Usage();
  std::string command = argv[1];
  HKEY root;
  std::string path;
  if (!SplitKey(argv[2], root, path) || path.empty()) {
    std::fprintf(stderr, "zelvoreg: the key must start with HKCU, HKLM or HKCR and name a key below it\n");
    return 2;
  }
  const char* name = argv[3];
  if (command == "get" && argc == 4) return Get(root, path, name);
  if (command == "set" && argc == 5) return Set(root, path, name, REG_SZ, argv[4]);
  if (command == "set" && argc == 6 && std::strcmp(argv[4], "--dword") == 0) {
    char* end = nullptr;
    unsigned long long number = std::strtoull(argv[5], &end, 0);
    if (end == argv[5] || *end != '\0' || number > 0xFFFFFFFFull) {
      std::fprintf(stderr, "zelvoreg: not a 32-bit number: %s\n", argv[5]);
      return 2;
    }
    uint32_t value = static_cast<uint32_t>(number);
    return Set(root, path, name, REG_DWORD, std::string(reinterpret_cast<const char*>(&value), 4));
  }
  return Usage();
}
