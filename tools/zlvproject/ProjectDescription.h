// Reads the small text description that the zlvproject command turns into a
// project file. One item per line; '#' starts a comment; a token with blanks
// is written in double quotes. File paths are taken relative to the folder of
// the description.
//
//   header N                      value of "ZSPT" (default 0)
//   start-group NAME              the start group file, relative to the project file
//   engine N | engine none        lowest engine version the project needs (default 100005)
//   type GUID V1 V2 V3 SUM [carry NAME FILE]
//                                 a channel type, its three version numbers and the
//                                 checksum of its module; SUM is a number or @FILE
//                                 (the checksum of FILE); carry puts FILE inside the
//                                 project, to be written as channels\NAME
//   type-module FILE [carry [NAME]]
//                                 a channel type as its module FILE states it (its
//                                 GetType record) with FILE's checksum; carried as
//                                 NAME, by default FILE's own name
//   type-empty                    an entry without data
//   module [name NAME] [crc SUM] [carry NAME FILE]
//                                 an extra module of the "3rd" folder; carry puts FILE
//                                 inside the project, to be written as 3rd\NAME
//   module-empty                  an entry without data
//   no-type-list | no-module-list leave the list out altogether
#pragma once

#include <string>

#include "ProjectWriter.h"

namespace zlvproject {

// Bad descriptions throw WriteError naming the line.
Project ParseDescription(const std::string& text, const std::string& baseFolder);
Project ReadDescription(const std::string& path);

}  // namespace zlvproject
