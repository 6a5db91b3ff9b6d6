// The effect table: effect index -> a new effect object. One line per index.
#include <new>

#include "ShaderEffect.h"
#include "ShaderEffects.h"
#include "Vrc_DX8_PixelShaderSurface.h"

ShaderEffect* CreateShaderEffect(int index) {
  switch (index) {
    case 0: return nullptr;
    case 1: return nullptr;
    case 2: return nullptr;
    case 3: return nullptr;
    case 4: return nullptr;
    case 5: return nullptr;
    case 6: return nullptr;
    case 7: return nullptr;
    case 8: return nullptr;
    case 9: return nullptr;
    case 10: return nullptr;
    case 11: return nullptr;
    case 12: return nullptr;
    case 13: return nullptr;
    default: return nullptr;
  }
}
