// Export macro of the engine library. Every class and global that plug-ins and
// hosts use carries it; everything else stays private to Tessary.dll.
#pragma once

#define TESSARY_API __attribute__((visibility("default")))
