// zlvproject: writes a project file (.zlv) from a small text description.
#include <cstdio>
#include <cstring>
#include <string>

#include "ProjectDescription.h"
#include "ZelvoCommandLine.h"
#include "ProjectWriter.h"
#include "win32_text.h"

namespace {

const char kUsage[] =
    "usage: zlvproject [--wrap] DESCRIPTION OUTPUT.zlv\n"
    "\n"
    "Writes the project file OUTPUT.zlv from DESCRIPTION, a text file with one\n"
    "item per line ('#' starts a comment, \"...\" quotes a token with blanks;\n"
    "file paths are relative to the description's folder):\n"
    "\n"
    "  header N                      value of the \"ZSPT\" header (default 0)\n"
    "  start-group NAME              start group file, relative to the project file\n"
    "  engine N | engine none        lowest engine version needed (default 100005)\n"
    "  type GUID V1 V2 V3 SUM [carry NAME FILE]\n"
    "                                a channel type: id, version numbers, checksum of\n"
    "                                its module (a number or @FILE); carry puts FILE\n"
    "                                inside, written as channels\\NAME when needed\n"
    "  type-module FILE [carry [NAME]]\n"
    "                                a channel type as module FILE states it, with\n"
    "                                FILE's checksum; carried as NAME (default: FILE's name)\n"
    "  type-empty                    a type entry without data\n"
    "  module [name NAME] [crc SUM] [carry NAME FILE]\n"
    "                                an extra module of the \"3rd\" folder; carry puts\n"
    "                                FILE inside, written as 3rd\\NAME when needed\n"
    "  module-empty                  a module entry without data\n"
    "  no-type-list, no-module-list  leave a list out altogether\n"
    "\n"
    "Checksums are zlib's crc32 of the whole module file.\n"
    "--wrap packs the file with zlib inside an \"NRKF\" wrapper.\n";

}  // namespace

int main(int argc, char** argv) {
  bool wrap = false;
  std::string description, output;
  if (int code = zelvo_cli::StandardOptions(argc, argv, "zlvproject", kUsage, {"--wrap"}); code >= 0) return code;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--wrap") {
      wrap = true;
    } else if (description.empty()) {
      description = arg;
    } else if (output.empty()) {
      output = arg;
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  if (description.empty() || output.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  try {
    std::vector<uint8_t> bytes = zlvproject::WriteProject(zlvproject::ReadDescription(description));
    if (wrap) bytes = zlvproject::WrapZlib(bytes);
    zlvproject::WriteWholeFile(output, bytes);
  } catch (const std::exception& error) {
    // The description's own bytes may be anything: escaped before they reach a terminal.
    std::fprintf(stderr, "zlvproject: %s: %s\n", win32::PrintableText(description).c_str(),
                 win32::PrintableText(error.what()).c_str());
    return 1;
  }
  return 0;
}
