// The Debian package that `cpack -G DEB` makes of the installed tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include "layout.h"
#include "zelvo_test/child_process.h"
#include "zelvo_test/temp_folder.h"

namespace fs = std::filesystem;
using namespace install_layout;

namespace {

// The package holds the tree under /usr and names the packages of the shared
// libraries that its programs and modules load. Under a sanitizer the
// dependencies would name the sanitizer's run-time: not made there.
TEST(DebianPackage, HoldsTheTreeAndNamesItsDependencies) {
#ifdef ZELVO_TEST_SANITIZED
  GTEST_SKIP() << "a sanitizer build is no package";
#endif
  if (!fs::exists("/usr/bin/dpkg-deb") || !fs::exists("/usr/bin/dpkg-shlibdeps"))
    GTEST_SKIP() << "dpkg-deb or dpkg-shlibdeps is not installed";
  zelvo_test::TempFolder temp;
  const auto pack = zelvo_test::Run(ZELVO_TEST_CPACK,
                                    {"-G", "DEB", "--config", std::string(ZELVO_TEST_BUILD_DIR) + "/CPackConfig.cmake",
                                     "-B", temp.Path()},
                                    temp.Path(), Clean(), 800);
  ASSERT_EQ(pack.exitCode, 0) << pack.output;
  fs::path deb;
  for (const auto& entry : fs::directory_iterator(temp.Path()))
    if (entry.path().extension() == ".deb") deb = entry.path();
  ASSERT_FALSE(deb.empty()) << pack.output;

  const auto contents = zelvo_test::Run("/usr/bin/dpkg-deb", {"--contents", deb.string()}, temp.Path(), Clean());
  ASSERT_EQ(contents.exitCode, 0) << contents.output;
  std::set<std::string> files;
  for (const std::string& line : zelvo_test::Lines(contents.output)) {
    const size_t at = line.find(" ./");
    if (at == std::string::npos) continue;
    std::string path = line.substr(at + 3);
    if (const size_t arrow = path.find(" -> "); arrow != std::string::npos) path.resize(arrow);
    if (!path.empty() && path.back() == '/') path.pop_back();
    files.insert(path);
  }
  for (const char* path : kLayout) EXPECT_EQ(files.count(std::string("usr/") + path), 1u) << path;
  EXPECT_EQ(files.count(std::string("usr/") + kTestModule), 0u);

  const auto info = zelvo_test::Run("/usr/bin/dpkg-deb", {"--info", deb.string()}, temp.Path(), Clean());
  ASSERT_EQ(info.exitCode, 0) << info.output;
  std::smatch depends;
  ASSERT_TRUE(std::regex_search(info.output, depends, std::regex(R"(\n Depends: ([^\n]*))"))) << info.output;
  // Linked, and loaded at run time only (EGL and OpenGL through libepoxy, Mesa's driver).
  for (const char* package : {"libc6", "libstdc++6", "libsdl2-2.0-0", "zlib1g", "libegl1", "libegl-mesa0",
                              "libgl1-mesa-dri", "libopengl0 | libgl1"})
    EXPECT_NE(depends[1].str().find(package), std::string::npos) << package << " in " << depends[1];
  EXPECT_EQ(depends[1].str().find("zelvo"), std::string::npos) << depends[1];
}

}  // namespace
