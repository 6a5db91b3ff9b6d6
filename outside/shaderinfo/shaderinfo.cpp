// The shader-info module, "FBD91A25-4CBD-6263-EBF2-68BDAC69B85D.dll".
#include <cstring>
#include <new>

#include "ChannelModule.h"
#include "ObjectDataType.h"
#include "ParticleObjectType.h"
#include "Vrc_DX8_PixelShaderInfo.h"
#include "Vrc_FloatChannel.h"
#include "Vrc_Links.h"
#include "Vrc_VectorChannel.h"

Vrc_DX8_PixelShaderInfo::Vrc_DX8_PixelShaderInfo() {
  SetChannelName("DX8 ShaderInfo");
  // The count of four is set before the four slots are filled, with indexes 0 to 3 as in the enum.
  SetChildCreationCount(4);
  // No list creates a default child; each accepts only its own type, matched by type or base type.
  SetChildCreateType(vrc_links::Numbered(-1, "Values", "Value", kValueChannelType, false), kShaderInfoValues);
  SetChildCreateType(vrc_links::Numbered(-1, "Vectors", "Value Vector", kVectorChannelType, false), kShaderInfoVectors);
  SetChildCreateType(vrc_links::Numbered(-1, "Particles", "DX8 Particle System", kParticleObjectType, false),
                     kShaderInfoParticles);
  SetChildCreateType(vrc_links::Numbered(-1, "Meshes", "Object Data Channel", kObjectDataType, false), kShaderInfoMeshes);
}

// The class has no Save or Load override, so its record is the channel record alone.
Vrc_DX8_PixelShaderInfo::~Vrc_DX8_PixelShaderInfo() = default;

// The shader-info type serves as both the type and the base type.
ZELVO_CHANNEL_MODULE(Vrc_DX8_PixelShaderInfo, "DX8 ShaderInfo", kPixelShaderInfoType, kPixelShaderInfoType)
