// Where the type registry keeps "channel.lst": the install folder where it may
// be written, else the user's cache folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "ChannelList.h"
#include "TestSupport.h"
#include "win32_ext.h"

namespace {

// Sets environment variables for the life of the object (nullopt: unset).
class EnvScope {
 public:
  // Saves the variable's current value, or its absence, before changing it, so that the destructor
  // can put it back. A nullopt value unsets the variable.
  void Set(const char* name, std::optional<std::string> value) {
    const char* before = std::getenv(name);
    saved_.push_back({name, before ? std::optional<std::string>(before) : std::nullopt});
    value ? setenv(name, value->c_str(), 1) : unsetenv(name);
  }
  // Restores in the reverse order of Set. If one name was set twice, the value saved first, from
  // before the scope, is the last one written back.
  ~EnvScope() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
      it->second ? setenv(it->first, it->second->c_str(), 1) : unsetenv(it->first);
  }

 private:
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST(ChannelListPlace, InstallFolderWhereItMayBeWrittenElseTheCacheFolder) {
  TempFolder install;
  // Owner read and execute but no write: an install folder that exists but cannot be written.
  std::filesystem::create_directory(install.Posix() + "/locked");
  std::filesystem::permissions(install.Posix() + "/locked",
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  struct Case {
    const char* name;
    std::string install;  // POSIX form
    std::optional<std::string> cache, home;
    std::string expected;  // POSIX form
  };
  // Per the expected values: an install folder under /usr, missing or unwritable gives
  // $XDG_CACHE_HOME/zelvo3d. Without an absolute XDG_CACHE_HOME it gives $HOME/.cache/zelvo3d.
  // With neither, it keeps the install folder.
  const Case cases[] = {
      {"writable install folder", install.Posix(), "/c", "/h", install.Posix()},
      {"the package manager's /usr", "/usr/lib/zelvo3d", "/c", "/h", "/c/zelvo3d"},
      {"/usr itself", "/usr", "/c", "/h", "/c/zelvo3d"},
      {"missing install folder", install.Posix() + "/missing", "/c", "/h", "/c/zelvo3d"},
      {"read-only install folder", install.Posix() + "/locked", "/c", "/h", "/c/zelvo3d"},
      {"cache folder from the home folder", "/usr/lib/zelvo3d", std::nullopt, "/h", "/h/.cache/zelvo3d"},
      {"only an absolute cache folder counts", "/usr/lib/zelvo3d", "relative", "/h", "/h/.cache/zelvo3d"},
      {"no cache folder known", "/usr/lib/zelvo3d", std::nullopt, std::nullopt, "/usr/lib/zelvo3d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.install.ends_with("/locked") && geteuid() == 0) continue;  // root writes into read-only folders
    // A new scope per case, so each case's variables are restored before the next case runs.
    EnvScope env;
    env.Set("XDG_CACHE_HOME", c.cache);
    env.Set("HOME", c.home);
    // Both paths go through win32::ToWindowsPath, so the comparison is made in the Windows form
    // that ChannelListFolder takes and returns.
    EXPECT_EQ(ChannelListFolder(win32::ToWindowsPath(c.install)), win32::ToWindowsPath(c.expected));
  }
  // Gives the owner full rights on the folder again once every case has run.
  std::filesystem::permissions(install.Posix() + "/locked", std::filesystem::perms::owner_all);
}

}  // namespace
