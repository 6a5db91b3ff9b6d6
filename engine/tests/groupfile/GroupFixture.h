// A group file written by hand from the format tables (notation: see Hex in
// GroupTestSupport.h). Integers are 32-bit little-endian; a chunk is its tag,
// its size and its data.
#pragma once

#include "windows.h"

// {01234567-89AB-CDEF-0123-456789ABCDEF}
inline const GUID kFixtureGroupGuid = {0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};

// Four slots: "Main" linking forward to the placeholder "Call" (numbered link
// 0) and to the parameter placeholder "Value" (entry 0 of list link 1), an
// empty slot, the placeholders; one declared parameter; the pool "Tools".
inline constexpr const char* kFixtureGroup = R"(
'NVKG'
'CHCO' 04000000 04000000
# slot 0
'CHIX' 04000000 00000000
'CHID' 10000000 110F1E5A 0000 0040 8000000000000001
'CHIC' 01000000 01
'CHNA' 05000000 'Main' 00
'CHIT' 04000000 00000000
'CHLC' 04000000 03000000
'CHLI' 04000000 02000000  'CHUL' 04000000 00000000  'CHRP' 04000000 00000000
'CHLI' 04000000 03000000  'CHUL' 04000000 01000000  'CHRP' 04000000 00000000
'CHLI' 04000000 FFFFFFFF  'CHUL' 04000000 01000000
# slot 1: empty
'CHIX' 04000000 FFFFFFFF
# slot 2: a public call
'CHIX' 04000000 02000000
'CHID' 10000000 110F1E5A 0000 0040 8000000000000001
'CHIC' 01000000 00
'CHNA' 05000000 'Call' 00
'CHIT' 04000000 02000000
'CHES' B0010000 'Lamp' Z76 'Lights' Z74 '.\lights.cgr' Z248
                00000000   # pool number
                00 000000  # auto load, padding
                00000000   # dynamic auto load
'CHLC' 04000000 00000000
# slot 3: a parameter placeholder
'CHIX' 04000000 03000000
'CHID' 10000000 110F1E5A 0000 0040 8000000000000001
'CHIC' 01000000 00
'CHNA' 06000000 'Value' 00
'CHIT' 04000000 03000000
'CEXI' 04000000 00000000
'CHLC' 04000000 00000000
# trailer
'CHSC' 04000000 00000000
'CGIC' 04000000 01000000
'CGII' 38000000 'Value' Z35 110F1E5A 0000 0040 8000000000000001
'CINA' 06000000 'Tools' 00
'CGGG' 10000000 67452301 AB89 EFCD 0123456789ABCDEF
)";
