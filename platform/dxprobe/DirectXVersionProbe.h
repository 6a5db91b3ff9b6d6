// Finds the installed DirectX version by trying what each version introduced.
#pragma once

#include <cstdint>

class DirectXVersionProbe {
 public:
  // 0 (none, or DirectDraw unusable), 0x100, 0x200, 0x300, 0x500, 0x600,
  // 0x601, 0x700, 0x800, or 0x801 for DirectX 8.1 or later. Every object the
  // probe makes is released and every library it loads is freed again.
  uint32_t ProbeDirectXVersion();
};
