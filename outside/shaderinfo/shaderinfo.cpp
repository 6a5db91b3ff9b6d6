// The shader-info module, "FBD91A25-4CBD-6263-EBF2-68BDAC69B85D.dll".
#include <cstring>
#include <new>

#include "Vrc_DX8_PixelShaderInfo.h"
#include "Vrc_Links.h"

namespace {

ChannelType channelType;

// The types of the four lists (value, vector, particle system, mesh data).
constexpr GUID kValueType = {0x2E1EE8AF, 0x9956, 0x7C7B, {0x82, 0x37, 0x00, 0xFF, 0x8F, 0x3B, 0x26, 0x5B}};
constexpr GUID kVectorType = {0xBE80BD61, 0x69F0, 0x09A0, {0x8D, 0xF7, 0xC8, 0x13, 0xED, 0xAC, 0xCC, 0xB1}};
constexpr GUID kParticleType = {0x25153ED8, 0x932C, 0xC7F3, {0x58, 0x89, 0x42, 0xDC, 0x5F, 0x11, 0x64, 0x22}};
constexpr GUID kMeshType = {0xA7D23C7E, 0x4914, 0x89FD, {0xCC, 0xD3, 0x4F, 0x7D, 0xBD, 0x78, 0x57, 0x0A}};

}  // namespace

Vrc_DX8_PixelShaderInfo::Vrc_DX8_PixelShaderInfo() {
  SetChannelName("DX8 ShaderInfo");
  SetChildCreationCount(4);
  SetChildCreateType(vrc_links::Numbered(-1, "Values", "Value", kValueType, false), kShaderInfoValues);
  SetChildCreateType(vrc_links::Numbered(-1, "Vectors", "Value Vector", kVectorType, false), kShaderInfoVectors);
  SetChildCreateType(vrc_links::Numbered(-1, "Particles", "DX8 Particle System", kParticleType, false),
                     kShaderInfoParticles);
  SetChildCreateType(vrc_links::Numbered(-1, "Meshes", "Object Data Channel", kMeshType, false), kShaderInfoMeshes);
}

Vrc_DX8_PixelShaderInfo::~Vrc_DX8_PixelShaderInfo() = default;

extern "C" VRC_API ChannelType* GetType() {
  std::strcpy(channelType.name, "DX8 ShaderInfo");
  channelType.typeGuid = kPixelShaderInfoType;
  channelType.baseTypeGuid = kPixelShaderInfoType;
  return &channelType;
}

extern "C" VRC_API DllInterface* InitDLL() { return new (std::nothrow) Vrc_DX8_PixelShaderInfo; }
