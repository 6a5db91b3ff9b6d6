// The 3D object module, "AF4DC61E-45FE-6C7C-0ED3-E91AAE154C0B.dll".
#include <algorithm>
#include <cstring>
#include <new>

#include "ChannelModule.h"
#include "FindDeviceChannel.h"
#include "NvkChunkReader.h"
#include "NvkFileLoader.h"
#include "NvkFileSaver.h"
#include "Vrc_DX8_ObjectChannel.h"
#include "Vrc_DX8_ObjectDataChannel.h"
#include "Vrc_DX8_SurfaceChannel.h"
#include "Vrc_Links.h"
#include "Vrc_MatrixChannel.h"

namespace {

// Child slots 0 and 1 hold the object matrix and the offset matrix, so the surface list begins at
// slot 2 and Getsurface(i) reads slot i + 2.
constexpr int kFirstSurfaceSlot = 2;

D3DXMATRIX Identity() {
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  return m;
}

// The comparison is exact, so a matrix that is only nearly the identity takes the eight-corner
// path in DoTransFormMinMax, which gives the same box up to rounding.
bool IsIdentity(const D3DXMATRIX& m) {
  for (int row = 0; row < 4; ++row)
    for (int column = 0; column < 4; ++column)
      if (m.m[row][column] != (row == column ? 1.0f : 0.0f)) return false;
  return true;
}

using vrc_links::IsOfType;

// The size written before the data always equals the number of bytes written after it, so the
// loader can step over a chunk it does not know.
void WriteChunk(NvkFileSaver& saver, const char* tag, const void* data, uint32_t size) {
  saver.SaveTag(tag);
  saver.SaveBlockSize(size);
  saver.SaveDataToFile(data, size);
}

}  // namespace

Vrc_DX8_ObjectChannel::Vrc_DX8_ObjectChannel()
    : directGraphics_(nullptr),
      positionKnown_(false),
      lastPosition_(0, 0, 0),
      deltaMovement_(0, 0, 0),
      objectMatrix_(Identity()),
      useFullObjectCulling_(false),
      objectMin_(0, 0, 0),
      objectMax_(0, 0, 0),
      worldMin_(0, 0, 0),
      worldMax_(0, 0, 0),
      boxGathered_(false),
      boxLoaded_(false) {
  // The same name is the type name given to the module at the end of this file.
  SetChannelName("DX8 3D Object");
  // Without a device channel the object still builds; every draw later returns early and
  // GetIfObjectIsVisible answers true.
  directGraphics_ = FindDeviceChannel(engine);
  if (directGraphics_ == nullptr && engine)
    engine->error("Couldn't initialize Direct Graphics !");

  SetChildCreationCount(4);
  // Links 0 and 1 take matrix channels only; the list numbered -1 takes surfaces, and a surface
  // set at -1 lands in child slot 2 or later.
  SetChildCreateType(vrc_links::Numbered(0, "Object Matrix", "Matrix", kMatrixChannelType, false), 0);
  SetChildCreateType(vrc_links::Numbered(1, "OffSetMatrix", "Matrix", kMatrixChannelType, false), 1);
  SetChildCreateType(vrc_links::Numbered(-1, "Surfaces", "DX8 Surface", kSurfaceType, false), 2);
}

Vrc_DX8_ObjectChannel::~Vrc_DX8_ObjectChannel() = default;

void Vrc_DX8_ObjectChannel::OneTimeInitialize() {}

// The base record comes first and the three chunks always follow in the order OBUC, OBMI, OBMA,
// even when no box was ever gathered, in which case the box is saved as zeros.
bool Vrc_DX8_ObjectChannel::SaveChannel(NvkFileSaver& saver) {
  if (!Nvk_Channel::SaveChannel(saver)) return false;
  const uint8_t culling = useFullObjectCulling_ ? 1 : 0;
  WriteChunk(saver, "OBUC", &culling, 1);
  WriteChunk(saver, "OBMI", &objectMin_, 12);
  WriteChunk(saver, "OBMA", &objectMax_, 12);
  return true;
}

bool Vrc_DX8_ObjectChannel::LoadChannel(NvkFileLoader& loader, Nvk_ChannelGroup* group) {
  if (!Nvk_Channel::LoadChannel(loader, group)) return false;
  NvkChunkReader reader(loader);
  // The value starts as the current flag, so only a chunk that is copied whole can change it; a
  // missing, longer or cut-off chunk leaves the flag as it was.
  if (uint8_t culling = useFullObjectCulling_; reader.Value("OBUC", culling) == NvkChunkRead::Copied)
    useFullObjectCulling_ = culling != 0;
  // The array is filled from the current box first, so a missing chunk keeps all three components
  // and a shorter chunk keeps the ones it does not hold.
  float box[2][3] = {{objectMin_.x, objectMin_.y, objectMin_.z}, {objectMax_.x, objectMax_.y, objectMax_.z}};
  bool loaded = reader.Value("OBMI", box[0]) == NvkChunkRead::Copied;
  // The read sits to the left of the || so OBMA is always read, even when OBMI was already found.
  loaded = reader.Value("OBMA", box[1]) == NvkChunkRead::Copied || loaded;
  objectMin_ = D3DXVECTOR3(box[0][0], box[0][1], box[0][2]);
  objectMax_ = D3DXVECTOR3(box[1][0], box[1][1], box[1][2]);
  // A stored box serves the whole-object test until a mesh box replaces it;
  // a box of zeros was never gathered when it was saved.
  const D3DXVECTOR3 zero(0, 0, 0);
  boxLoaded_ = loaded && !(objectMin_ == zero && objectMax_ == zero);
  return true;
}

// The object's record depends on the device channel type being known before it.
void Vrc_DX8_ObjectChannel::DoDependencyInit(Nvk_List* list) { AddChannelGuidDepend(kDirectGraphicsType, list); }

void Vrc_DX8_ObjectChannel::DrawSurfaces() { DrawPass(false); }

void Vrc_DX8_ObjectChannel::DrawTransparentSurfaces() { DrawPass(true); }

// The surfaces and the device channel come from modules loaded at run time.
void Vrc_DX8_ObjectChannel::DrawPass(bool transparent) {
  // The matrix and the movement are updated before the device checks, so they advance each render
  // count even when nothing can be drawn.
  const D3DXMATRIX matrix = GetObjectMatrix();
  if (directGraphics_ == nullptr) return;
  IDirect3DDevice8* device = directGraphics_->GetDirect3dDevice();
  if (device == nullptr) return;
  // The device gets the world matrix once per pass; each surface is also handed the same matrix
  // below.
  device->SetTransform(D3DTS_WORLD, &matrix);
  // Without a box from a mesh or the record there is nothing to test yet: a
  // mesh that builds itself when first drawn must get that first draw.
  if (useFullObjectCulling_ && (boxGathered_ || boxLoaded_) &&
      !directGraphics_->CheckAABBVisible(worldMin_, worldMax_))
    return;
  if (GetChildCountFast() <= 0) return;
  // The count is read again on each turn, and only slots holding a real surface are drawn; other
  // entries are passed over.
  for (int slot = kFirstSurfaceSlot; slot < GetChildCountFast(); ++slot) {
    Vrc_DX8_SurfaceChannel* surface = SurfaceAt(slot);
    if (surface == nullptr) continue;
    // Both depth states come from the surface's own flags and are set before its world matrix and
    // its draw, so one surface's settings never carry over to the next.
    directGraphics_->SetRenderState(D3DRS_ZENABLE, surface->GetCheckDepthBuffer() ? 1 : 0);
    directGraphics_->SetRenderState(D3DRS_ZWRITEENABLE, surface->GetWriteDepthBuffer() ? 1 : 0);
    surface->SetWorldMatrix(matrix);
    if (transparent)
      surface->DrawTransparentSurface();
    else
      surface->DrawSurface();
    // The device channel is checked again after each draw, and the pass stops if it has become
    // NULL.
    if (directGraphics_ == nullptr) return;
  }
}

D3DXMATRIX Vrc_DX8_ObjectChannel::GetObjectMatrix() {
  // Within one render count the cached matrix is returned, so a second call neither reads the
  // matrix channels again nor changes the movement.
  if (!CheckRenderCountFast()) return objectMatrix_;
  D3DXMATRIX matrix = Identity();
  // The offset is used only when an object matrix is linked; an offset alone leaves the identity.
  if (Nvk_Channel* orientation = GetChildFast(0)) {
    matrix = static_cast<Vrc_MatrixChannel*>(orientation)->GetMatrix();
    if (Nvk_Channel* offset = GetChildFast(1)) {
      const D3DXMATRIX offsetMatrix = static_cast<Vrc_MatrixChannel*>(offset)->GetMatrix();
      // D3DXMatrixMultiply(out, a, b) gives a times b, so with row vectors the offset acts first,
      // in the object's own space; for an offset moving by (1,2,3) and an object matrix turning
      // about Y, a point is moved and then turned.
      D3DXMatrixMultiply(&matrix, &offsetMatrix, &matrix);
    }
  }
  objectMatrix_ = matrix;
  const D3DXVECTOR3 position(matrix._41, matrix._42, matrix._43);
  // On the first update there is no earlier place, so the movement comes out as zero.
  if (!positionKnown_) {
    lastPosition_ = position;
    positionKnown_ = true;
  }
  // For positions (1,0,0) then (4,1,0), the movement becomes (3,1,0) and the last position becomes
  // (4,1,0).
  deltaMovement_ = position - lastPosition_;
  lastPosition_ = position;
  // With culling on, both the object box and the world box are refreshed on every new render
  // count, so the test in DrawPass always uses the current mesh and matrix.
  if (useFullObjectCulling_) {
    // A mesh may get its box only after the object was set up, or change it.
    CalculateCulling();
    DoTransFormMinMax(matrix);
  }
  return objectMatrix_;
}

Vrc_MatrixChannel* Vrc_DX8_ObjectChannel::GetOrientation() { return static_cast<Vrc_MatrixChannel*>(GetChildFast(0)); }

Vrc_MatrixChannel* Vrc_DX8_ObjectChannel::GetOffset() { return static_cast<Vrc_MatrixChannel*>(GetChildFast(1)); }

Vrc_DX8_SurfaceChannel* Vrc_DX8_ObjectChannel::Getsurface(int i) {
  return static_cast<Vrc_DX8_SurfaceChannel*>(GetChildFast(i + kFirstSurfaceSlot));
}

// The count takes out the two matrix slots and the list's empty tail, so a fresh object gives 0;
// entries of another type are counted as well.
int Vrc_DX8_ObjectChannel::GetSurfaceCount() { return GetChildCountFast() - 3; }

D3DXVECTOR3 Vrc_DX8_ObjectChannel::GetDeltaMovement() {
  GetObjectMatrix();
  return deltaMovement_;
}

void Vrc_DX8_ObjectChannel::SetDeltaMovement(D3DXVECTOR3 delta) { deltaMovement_ = delta; }

D3DXVECTOR3 Vrc_DX8_ObjectChannel::GetPosition() {
  GetObjectMatrix();
  // The last position minus the last movement is the place before this update: (4,1,0) minus
  // (3,1,0) gives (1,0,0).
  return lastPosition_ - deltaMovement_;
}

void Vrc_DX8_ObjectChannel::SetUseFullObjectCulling(bool on) {
  useFullObjectCulling_ = on;
  // Turning culling off keeps the box and its flags as they are.
  if (on) CalculateCulling();
}

bool Vrc_DX8_ObjectChannel::GetUseFullObjectCulling() { return useFullObjectCulling_; }

// A child of the surface type is drawn when it is a surface: one whose class is
// another's (a module that only claims the type) stays on the list, counted
// but neither drawn nor boxed.
Vrc_DX8_SurfaceChannel* Vrc_DX8_ObjectChannel::SurfaceAt(int slot) {
  Nvk_Channel* child = GetChildFast(slot);
  return IsOfType(child, kSurfaceType) ? dynamic_cast<Vrc_DX8_SurfaceChannel*>(child) : nullptr;
}

// The meshes are reached through their module's virtual table.
bool Vrc_DX8_ObjectChannel::GatherBox(D3DXVECTOR3& min, D3DXVECTOR3& max) {
  bool found = false;
  const D3DXVECTOR3 zero(0, 0, 0);
  for (int slot = kFirstSurfaceSlot; slot < GetChildCountFast(); ++slot) {
    Vrc_DX8_SurfaceChannel* surface = SurfaceAt(slot);
    if (surface == nullptr) continue;
    // A surface's mesh is taken from its child slot 0; a surface with no mesh there, or with a
    // child of another type, adds nothing.
    Nvk_Channel* child = surface->GetChildFast(0);
    if (!IsOfType(child, kObjectDataType)) continue;
    auto* mesh = static_cast<Vrc_DX8_ObjectDataChannel*>(child);
    // A mesh without vertices (a shape before its first frame) or without
    // buffers has no box yet: it answers zeros, which are no box.
    if (mesh->GetVertexCount() == 0) continue;
    const D3DXVECTOR3 meshMin = mesh->GetBoundingBoxMin();
    const D3DXVECTOR3 meshMax = mesh->GetBoundingBoxMax();
    if (meshMin == zero && meshMax == zero) continue;
    // The first mesh box found is the starting box, and each later one widens it: (-1,0,2)-(0,1,3)
    // with (0,-2,1)-(0.5,0,2) gives (-1,-2,1)-(0.5,1,3).
    if (!found) {
      min = meshMin;
      max = meshMax;
      found = true;
      continue;
    }
    min = D3DXVECTOR3(std::min(min.x, meshMin.x), std::min(min.y, meshMin.y), std::min(min.z, meshMin.z));
    max = D3DXVECTOR3(std::max(max.x, meshMax.x), std::max(max.y, meshMax.y), std::max(max.z, meshMax.z));
  }
  return found;
}

void Vrc_DX8_ObjectChannel::CalculateCulling() {
  // When no mesh gives a box, the previous object box and its flag remain, so a box loaded from
  // the record or gathered earlier keeps serving the test.
  if (GetChildCountFast() <= 0) return;
  D3DXVECTOR3 min, max;
  if (!GatherBox(min, max)) return;
  objectMin_ = min;
  objectMax_ = max;
  boxGathered_ = true;
}

bool Vrc_DX8_ObjectChannel::GetIfObjectIsVisible() {
  const D3DXMATRIX matrix = GetObjectMatrix();
  // With culling on, GetObjectMatrix has already refreshed both boxes on a new render count.
  if (!useFullObjectCulling_) {
    // Culling off leaves the world box alone; the answer is still for now.
    CalculateCulling();
    DoTransFormMinMax(matrix);
  }
  // With no device, or with no box yet from a mesh or the record, the object counts as visible.
  if (directGraphics_ == nullptr || !(boxGathered_ || boxLoaded_)) return true;
  return directGraphics_->CheckAABBVisible(worldMin_, worldMax_);
}

void Vrc_DX8_ObjectChannel::DoTransFormMinMax(D3DXMATRIX matrix) {
  // The identity leaves the box as it is, so it is copied without transforming the corners.
  if (IsIdentity(matrix)) {
    worldMin_ = objectMin_;
    worldMax_ = objectMax_;
    return;
  }
  const D3DXVECTOR3& a = objectMin_;
  const D3DXVECTOR3& b = objectMax_;
  // All eight corners are carried because a turn can make any corner the extreme; the world box is
  // the enclosing box of the results, and a move by (10,0,0) shifts min and max by 10 in x.
  const D3DXVECTOR3 corners[8] = {{a.x, a.y, a.z}, {b.x, a.y, a.z}, {b.x, a.y, b.z}, {a.x, a.y, b.z},
                                  {a.x, b.y, a.z}, {b.x, b.y, a.z}, {b.x, b.y, b.z}, {a.x, b.y, b.z}};
  for (int i = 0; i < 8; ++i) {
    D3DXVECTOR3 p;
    D3DXVec3TransformCoord(&p, &corners[i], &matrix);
    if (i == 0) {
      worldMin_ = worldMax_ = p;
      continue;
    }
    worldMin_ = D3DXVECTOR3(std::min(worldMin_.x, p.x), std::min(worldMin_.y, p.y), std::min(worldMin_.z, p.z));
    worldMax_ = D3DXVECTOR3(std::max(worldMax_.x, p.x), std::max(worldMax_.y, p.y), std::max(worldMax_.z, p.z));
  }
}

void Vrc_DX8_ObjectChannel::GetBoundingBoxMinMax(D3DXVECTOR3* min, D3DXVECTOR3* max) {
  // The box is gathered here only when no gather has succeeded yet; later changes reach it through
  // GetObjectMatrix when culling is on.
  if (!boxGathered_) CalculateCulling();
  DoTransFormMinMax(GetObjectMatrix());
  if (min) *min = worldMin_;
  if (max) *max = worldMax_;
}

// The type and the base type are both the object type; the test below reads this record from the
// module.
ZELVO_CHANNEL_MODULE(Vrc_DX8_ObjectChannel, "DX8 3D Object", kObjectChannelType, kObjectChannelType)
