// The standard surface ("DX8 Standard Surface"): a drawable surface that
// draws its mesh data (link 0) with its material (link 1) and up to seven
// textures (the list "Textures", one per stage) through Direct3D's
// fixed-function stages, set from the surface's per-stage settings. After
// the draw the stages are put back into a neutral state: no textures, stage 0
// modulating the diffuse colour, the other stages off.
#pragma once

#include "Vrc_DX8_SurfaceChannel.h"
#include "Vrc_Export.h"

// {3B1C5E27-9A4D-4F61-8E2B-7D15C0A9F342}
inline constexpr GUID kStandardSurfaceType = {0x3B1C5E27, 0x9A4D, 0x4F61,
                                              {0x8E, 0x2B, 0x7D, 0x15, 0xC0, 0xA9, 0xF3, 0x42}};

// Links after the surface base's mesh data link.
enum : int { kStandardSurfaceMaterialLink = 1, kStandardSurfaceTexturesLink = 2 };

class VRC_API Vrc_DX8_StandardSurface : public Vrc_DX8_SurfaceChannel {
 public:
  static constexpr int kMaxTextures = 7;

  Vrc_DX8_StandardSurface();
  ~Vrc_DX8_StandardSurface() override;

  // Stages, material, the mesh's draw, then the stages made neutral.
  void DoDrawSurface() override;
};
