// What `cmake --install` lays out, shared by the tests of the installed tree
// and of the package.
#pragma once

#include "zelvo_test/child_process.h"

namespace install_layout {

// What the install lays out, relative to the prefix; the package holds the
// same under /usr.
const char* const kLayout[] = {
    "bin/zelvoviewer",
    "bin/zelvoreg",
    "bin/zlvbundle",
    "bin/zlvproject",
    "lib/zelvo3d/ZelvoViewer",
    "lib/zelvo3d/Zelvo3DExe",
    "lib/zelvo3d/Tessary.dll",
    "lib/zelvo3d/zelvoreg",
    "lib/zelvo3d/zlvbundle",
    "lib/zelvo3d/zlvproject",
    "lib/zelvo3d/ZelvoUpdate.exe",
    "lib/zelvo3d/ZLVUnInst.exe",
    "lib/zelvo3d/3rd",
    "lib/zelvo3d/channels/4638CF81-2EBC-0A7E-85F6-F4859228288E.dll",
    "lib/zelvo3d/channels/fileloader.dll",
    "lib/zelvo3d/system/libzelvo_win32.so",
    "lib/zelvo3d/system/libzelvo_win32_sdl.so",
    "lib/zelvo3d/system/libzelvo_win32_gtk.so",
    "lib/zelvo3d/system/d3d8.dll",
    "lib/zelvo3d/demo/Demo.zlv",
    "lib/zelvo3d/demo/Demo.cgr",
    "share/applications/zelvo3d-viewer.desktop",
    "share/icons/hicolor/scalable/apps/zelvo3d.svg",
    "share/mime/packages/zelvo3d.xml",
};

// Modules that only the tests load stay in the build tree.
const char* const kTestModule = "lib/zelvo3d/channels/5A1E0001-0000-4000-8000-00000000E571.dll";

// Environment of every program run here: none of the test run's library paths.
inline zelvo_test::EnvChanges Clean(zelvo_test::EnvChanges more = {}) {
  more.emplace("LD_LIBRARY_PATH", std::nullopt);
  more.emplace("ZELVO_HEADLESS", "1");
  return more;
}

}  // namespace install_layout
