// The effect table: effect index -> a new effect object. One line per index.
#include <new>

#include "ShaderEffect.h"
#include "ShaderEffects.h"
#include "Vrc_DX8_PixelShaderSurface.h"

ShaderEffect* CreateShaderEffect(int index) {
  switch (index) {
    case 0: return nullptr;
    case 1: return nullptr;
    case 2: return new (std::nothrow) FurEffect();
    case 3: return nullptr;
    case 4: return new (std::nothrow) ToonShadeEffect();
    case 5: return nullptr;
    case 6: return nullptr;
    case 7: return new (std::nothrow) FilterBlitEffect(FilterBlitEffect::kBlur);
    case 8: return new (std::nothrow) FilterBlitEffect(FilterBlitEffect::kEdgeDetect);
    case 9: return new (std::nothrow) FilterBlitEffect(FilterBlitEffect::kSharpen);
    case 10: return nullptr;
    case 11: return nullptr;
    case 12: return new (std::nothrow) RadialBlurEffect();
    case 13: return nullptr;
    default: return nullptr;
  }
}
