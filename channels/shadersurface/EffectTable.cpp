// The effect table: effect index -> a new effect object. One line per index.
#include <new>

#include "ShaderEffect.h"
#include "ShaderEffects.h"
#include "Vrc_DX8_PixelShaderSurface.h"

// Returns a new effect for indices 0 to 13, built with nothrow new so that an allocation failure
// gives nullptr instead of throwing; the caller owns the object.
ShaderEffect* CreateShaderEffect(int index) {
  switch (index) {
    case 0: return new (std::nothrow) ReflectiveBumpEffect;
    case 1: return new (std::nothrow) MembraneEffect;
    case 2: return new (std::nothrow) FurEffect();
    case 3: return new (std::nothrow) HaloEffect;
    case 4: return new (std::nothrow) ToonShadeEffect();
    case 5: return new (std::nothrow) WaterEffect;
    case 6: return new (std::nothrow) Dot3BumpEffect;
    // Indices 7, 8 and 9 share one class and differ only in the filter mode passed in.
    case 7: return new (std::nothrow) FilterBlitEffect(FilterBlitEffect::kBlur);
    case 8: return new (std::nothrow) FilterBlitEffect(FilterBlitEffect::kEdgeDetect);
    case 9: return new (std::nothrow) FilterBlitEffect(FilterBlitEffect::kSharpen);
    case 10: return new (std::nothrow) DynamicHairEffect;
    case 11: return new (std::nothrow) DisplacementEffect;
    case 12: return new (std::nothrow) RadialBlurEffect();
    case 13: return new (std::nothrow) OceanEffect();
    // Any other index, negative ones included, gives nullptr.
    default: return nullptr;
  }
}
