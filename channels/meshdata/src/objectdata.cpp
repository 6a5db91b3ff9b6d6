// The mesh data module, "A7D23C7E-4914-89FD-CCD3-4F7DBD78570A.dll": the
// channel's life, its element operations and its stored form.
#include <algorithm>
#include <cstring>
#include <new>

#include "ChannelModule.h"
#include "MeshChunks.h"
#include "NvkChunkReader.h"
#include "NvkFileSaver.h"
#include "Vrc_DX8_ObjectDataChannel.h"
#include "Vrc_FloatChannel.h"
#include "Vrc_Links.h"
#include "Vrc_MatrixChannel.h"

using zelvo::meshdata::LoadMeshChunks;
using zelvo::meshdata::SaveMeshChunks;

namespace {

Vrc_FloatChannel* Counter(EngineInterface* engine, const char* name) {
  Nvk_Channel* channel = engine != nullptr ? engine->GetUniqueChannel(kValueChannelType, name) : nullptr;
  if (channel == nullptr || !vrc_links::IsOfType(channel, kValueChannelType)) return nullptr;
  return static_cast<Vrc_FloatChannel*>(channel);
}

D3DXVECTOR3 Dx(float x, float y, float z) { return D3DXVECTOR3(x, y, z); }

}  // namespace

Vrc_DX8_ObjectDataChannel::Vrc_DX8_ObjectDataChannel() {
  SetChannelName("DX8 3D ObjectData");
  D3DXMatrixIdentity(&worldMatrix_);
  SetChildCreationCount(2);
  const char* names[2] = {"Texture Matrix Set 0", "Texture Matrix Set 1"};
  for (int link = 0; link < 2; ++link) {
    ChildCreation matrix;
    std::strcpy(matrix.acceptedType.name, "Matrix");
    matrix.acceptedType.typeGuid = kMatrixChannelType;
    matrix.requestLink = link;
    std::strcpy(matrix.linkName, names[link]);
    SetChildCreateType(matrix, link);
  }
  vertexCounter_ = Counter(engine, "Vrc_ObjectData_VertexCount");
  polygonCounter_ = Counter(engine, "Vrc_ObjectData_PolyCount");
  if (directGraphics_ != nullptr) maxPrimitiveCount_ = directGraphics_->GetDeviceCaps().MaxPrimitiveCount;
}

Vrc_DX8_ObjectDataChannel::~Vrc_DX8_ObjectDataChannel() {
  // Not virtual here: a derived class is already gone.
  Vrc_DX8_ObjectDataChannel::InvalidateDeviceObjects();
}

void Vrc_DX8_ObjectDataChannel::DoDependencyInit(Nvk_List* list) {
  AddChannelGuidDepend(kValueChannelType, list);
  AddChannelGuidDepend(kD3DDeviceUseType, list);
}

bool Vrc_DX8_ObjectDataChannel::SaveChannel(NvkFileSaver& saver) {
  if (!Nvk_Channel::SaveChannel(saver)) return false;
  if (!SaveMeshChunks(mesh_, saver)) {
    if (engine != nullptr) engine->error("Mesh too large to be stored:", GetChannelName());
    return false;
  }
  return true;
}

bool Vrc_DX8_ObjectDataChannel::LoadChannel(NvkFileLoader& loader, Nvk_ChannelGroup* group) {
  if (!Nvk_Channel::LoadChannel(loader, group)) return false;
  NvkChunkReader reader(loader);
  const zelvo::meshdata::MeshLoadResult result = LoadMeshChunks(mesh_, reader);
  // Whatever was read replaces the mesh the buffers were built from.
  InvalidateDeviceObjects();
  InvalidateVertexDataInfo();
  MeshChanged();
  if (result.message != nullptr && engine != nullptr) engine->error(result.message);
  if (!result.ok) return false;
  if (result.hasVertices) CreateVertexBuffer();
  return true;
}

void Vrc_DX8_ObjectDataChannel::Release() {
  mesh_.Release();
  InvalidateDeviceObjects();
  InvalidateVertexDataInfo();
  MeshChanged();
}

void Vrc_DX8_ObjectDataChannel::MeshChanged() { invalidIndexReported_ = false; }

void Vrc_DX8_ObjectDataChannel::SetVertexCount(int count) {
  mesh_.SetVertexCount(count);
  MeshChanged();
}
uint32_t Vrc_DX8_ObjectDataChannel::GetVertexCount() { return mesh_.GetVertexCount(); }

void Vrc_DX8_ObjectDataChannel::SetIndexCount(int count) {
  mesh_.SetIndexCount(count);
  MeshChanged();
}
uint32_t Vrc_DX8_ObjectDataChannel::GetIndexCount() { return mesh_.GetIndexCount(); }

bool Vrc_DX8_ObjectDataChannel::SetIndexes(unsigned short* indexes) {
  MeshChanged();
  return mesh_.SetIndexes(indexes);
}

bool Vrc_DX8_ObjectDataChannel::SetIndex(unsigned short value, int position) {
  if (!mesh_.SetIndex(value, position)) {
    if (engine != nullptr) engine->error("SetIndex index our of range!! : ", position);
    return false;
  }
  MeshChanged();
  return true;
}

unsigned short Vrc_DX8_ObjectDataChannel::GetIndexes(unsigned long position) { return mesh_.GetIndexes(position); }

bool Vrc_DX8_ObjectDataChannel::SetVertexPosition(D3DXVECTOR3 p, int index) {
  return mesh_.SetVertexPosition(VertPos{p.x, p.y, p.z}, index);
}
bool Vrc_DX8_ObjectDataChannel::SetVertexPosition(D3DXVECTOR3* positions) {
  static_assert(sizeof(D3DXVECTOR3) == sizeof(VertPos));
  return mesh_.SetVertexPositions(reinterpret_cast<const VertPos*>(positions));
}
bool Vrc_DX8_ObjectDataChannel::SetVertexPosition(VertPos p, int index) { return mesh_.SetVertexPosition(p, index); }
bool Vrc_DX8_ObjectDataChannel::SetVertexPosition(VertPos* positions) { return mesh_.SetVertexPositions(positions); }
void Vrc_DX8_ObjectDataChannel::SetVertexPositionUse(bool use) { mesh_.SetVertexPositionUse(use); }
VertPos Vrc_DX8_ObjectDataChannel::GetVertexPosition(unsigned long index) { return mesh_.GetVertexPosition(index); }
D3DXVECTOR3 Vrc_DX8_ObjectDataChannel::GetVertexPositionDx(unsigned long index) {
  const VertPos p = mesh_.GetVertexPosition(index);
  return Dx(p.x, p.y, p.z);
}

bool Vrc_DX8_ObjectDataChannel::SetVertexNormals(D3DXVECTOR3* normals) {
  static_assert(sizeof(D3DXVECTOR3) == sizeof(VertNormal));
  return mesh_.SetVertexNormals(reinterpret_cast<const VertNormal*>(normals));
}
bool Vrc_DX8_ObjectDataChannel::SetVertexNormals(VertNormal* normals) { return mesh_.SetVertexNormals(normals); }
bool Vrc_DX8_ObjectDataChannel::SetVertexNormal(D3DXVECTOR3 n, int index) {
  return mesh_.SetVertexNormal(VertNormal{n.x, n.y, n.z}, index);
}
bool Vrc_DX8_ObjectDataChannel::SetVertexNormal(VertNormal n, int index) { return mesh_.SetVertexNormal(n, index); }
void Vrc_DX8_ObjectDataChannel::SetVertexNormalUse(bool use) { mesh_.SetVertexNormalUse(use); }
VertNormal Vrc_DX8_ObjectDataChannel::GetVertexNormals(unsigned long index) { return mesh_.GetVertexNormal(index); }
D3DXVECTOR3 Vrc_DX8_ObjectDataChannel::GetVertexNormalsDx(unsigned long index) {
  const VertNormal n = mesh_.GetVertexNormal(index);
  return Dx(n.x, n.y, n.z);
}

bool Vrc_DX8_ObjectDataChannel::SetVertexTUCoords(VertTUV* coords) { return mesh_.SetVertexTUCoords(coords); }
bool Vrc_DX8_ObjectDataChannel::SetVertexTUCoord(VertTUV coord, int index) {
  return mesh_.SetVertexTUCoord(coord, index);
}
void Vrc_DX8_ObjectDataChannel::SetVertexTUUse(bool use) { mesh_.SetVertexTUUse(use); }
VertTUV Vrc_DX8_ObjectDataChannel::GetVertexTUV(unsigned long index) { return mesh_.GetVertexTUV(index); }
bool Vrc_DX8_ObjectDataChannel::SetVertexTU2Coords(VertTUV* coords) { return mesh_.SetVertexTU2Coords(coords); }
bool Vrc_DX8_ObjectDataChannel::SetVertexTU2Coord(VertTUV coord, int index) {
  return mesh_.SetVertexTU2Coord(coord, index);
}
void Vrc_DX8_ObjectDataChannel::SetVertexTU2Use(bool use) { mesh_.SetVertexTU2Use(use); }
VertTUV Vrc_DX8_ObjectDataChannel::GetVertexTUV2(unsigned long index) { return mesh_.GetVertexTUV2(index); }

bool Vrc_DX8_ObjectDataChannel::SetVertexColor(VertColor color, int index) {
  return mesh_.SetVertexColor(color, index);
}
bool Vrc_DX8_ObjectDataChannel::SetVertexColor(VertColor* colors) { return mesh_.SetVertexColors(colors); }
void Vrc_DX8_ObjectDataChannel::SetVertexColorUse(bool use) { mesh_.SetVertexColorUse(use); }
VertColor Vrc_DX8_ObjectDataChannel::GetVertexColor(unsigned long index) { return mesh_.GetVertexColor(index); }

void Vrc_DX8_ObjectDataChannel::SetPolygonType(int type) { mesh_.SetPolygonType(type); }
int Vrc_DX8_ObjectDataChannel::GetPolygonType() { return mesh_.GetPolygonType(); }

void Vrc_DX8_ObjectDataChannel::SetUseSoftwareSphereMap(int set, bool use) { mesh_.SetUseSoftwareSphereMap(set, use); }
bool Vrc_DX8_ObjectDataChannel::GetUseSoftwareSphereMap(int set) { return mesh_.GetUseSoftwareSphereMap(set); }

bool Vrc_DX8_ObjectDataChannel::GetVertexPositionUse() { return mesh_.GetVertexPositionUse(); }
bool Vrc_DX8_ObjectDataChannel::GetVertexNormalUse() { return mesh_.GetVertexNormalUse(); }
bool Vrc_DX8_ObjectDataChannel::GetVertexTUUse() { return mesh_.GetVertexTUUse(); }
bool Vrc_DX8_ObjectDataChannel::GetVertexTU2Use() { return mesh_.GetVertexTU2Use(); }
bool Vrc_DX8_ObjectDataChannel::GetVertexColorUse() { return mesh_.GetVertexColorUse(); }
uint32_t Vrc_DX8_ObjectDataChannel::GetFVFlags() { return mesh_.GetFVFlags(); }
uint32_t Vrc_DX8_ObjectDataChannel::GetVertexSize() { return mesh_.GetVertexSize(); }

void Vrc_DX8_ObjectDataChannel::CopyVertexBufferInBuffer(unsigned char* destination) {
  if (Device() == nullptr || mesh_.GetVertexCount() == 0 || mesh_.TextureSetsUnusable() || destination == nullptr)
    return;
  mesh_.ComputeVertexFormat();
  mesh_.Interleave(destination);
}

void Vrc_DX8_ObjectDataChannel::CopyIndexBufferInBuffer(unsigned char* destination) {
  const std::vector<uint16_t>& indexes = mesh_.Indexes();
  if (destination == nullptr || indexes.empty()) return;
  // Entries past the allocated array are written as 0.
  const size_t count = mesh_.GetIndexCount(), held = std::min(count, indexes.size());
  std::memcpy(destination, indexes.data(), held * 2);
  std::memset(destination + held * 2, 0, (count - held) * 2);
}

void Vrc_DX8_ObjectDataChannel::DoCustomPreRenderStates() {}

void Vrc_DX8_ObjectDataChannel::SetWorldMatrix(D3DXMATRIX matrix) { worldMatrix_ = matrix; }
D3DXMATRIX Vrc_DX8_ObjectDataChannel::GetWorldMatrix() { return worldMatrix_; }

ZELVO_CHANNEL_MODULE(Vrc_DX8_ObjectDataChannel, "DX8 3D ObjectData", kObjectDataType, kObjectDataType)
