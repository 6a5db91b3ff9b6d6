// The 3D object channel ("DX8 3D Object"): places a set of surfaces in the
// world. Its world matrix is the offset matrix (link 1) applied in the
// object's own space, then the object matrix (link 0). A render channel draws
// it through DrawSurfaces (opaque pass) and DrawTransparentSurfaces
// (transparent pass); CallChannel does nothing. With whole-object culling on,
// a box gathered from the surfaces' mesh data is tested against the view
// frustum first. The picking channel reads its matrix and surfaces. Callers
// reach the operations by position, so their order is part of the module
// interface.
//
// Its record: the channel record, then "OBUC" (1 byte: culling on), "OBMI"
// and "OBMA" (3 floats each: the object box), each optional when read.
#pragma once

#include <cstdint>

#include "Nvk_Channel.h"
#include "Vrc_DX8_DirectGraphicsChannel.h"
#include "d3dx8math.h"

class Vrc_MatrixChannel;
class Vrc_DX8_SurfaceChannel;

// {AF4DC61E-45FE-6C7C-0ED3-E91AAE154C0B}
inline constexpr GUID kObjectChannelType = {0xAF4DC61E, 0x45FE, 0x6C7C,
                                            {0x0E, 0xD3, 0xE9, 0x1A, 0xAE, 0x15, 0x4C, 0x0B}};

#define VRC_OBJECT_API __attribute__((visibility("default")))

class VRC_OBJECT_API Vrc_DX8_ObjectChannel : public Nvk_Channel {
 public:
  Vrc_DX8_ObjectChannel();
  ~Vrc_DX8_ObjectChannel() override;

  void OneTimeInitialize() override;
  bool SaveChannel(NvkFileSaver& saver) override;
  bool LoadChannel(NvkFileLoader& loader, Nvk_ChannelGroup* group) override;
  // The device channel type.
  void DoDependencyInit(Nvk_List* list) override;

  // Opaque pass: world transform, whole-object test, then each surface's
  // depth states, world matrix and DrawSurface in slot order.
  virtual void DrawSurfaces();
  // Transparent pass: the same with DrawTransparentSurface.
  virtual void DrawTransparentSurfaces();
  // The world matrix, updated once per render count.
  virtual D3DXMATRIX GetObjectMatrix();
  virtual Vrc_MatrixChannel* GetOrientation();
  virtual Vrc_MatrixChannel* GetOffset();
  // Child slot i + 2; NULL when empty.
  virtual Vrc_DX8_SurfaceChannel* Getsurface(int i);
  // Entries of the surface list, whatever their type.
  virtual int GetSurfaceCount();
  // The movement of the last update.
  virtual D3DXVECTOR3 GetDeltaMovement();
  virtual void SetDeltaMovement(D3DXVECTOR3 delta);
  // The position before the last update's movement.
  virtual D3DXVECTOR3 GetPosition();
  // On: the box is gathered now.
  virtual void SetUseFullObjectCulling(bool on);
  virtual bool GetUseFullObjectCulling();
  // The object box from the surfaces' meshes that have a box.
  virtual void CalculateCulling();
  // The world box against the view frustum.
  virtual bool GetIfObjectIsVisible();
  // The world box: the object box carried by the matrix.
  virtual void DoTransFormMinMax(D3DXMATRIX matrix);
  // The world box into each non-NULL pointer.
  virtual void GetBoundingBoxMinMax(D3DXVECTOR3* min, D3DXVECTOR3* max);

 protected:
  Vrc_DX8_DirectGraphicsChannel* directGraphics_;  // NULL when there is none
  bool positionKnown_;
  D3DXVECTOR3 lastPosition_;
  D3DXVECTOR3 deltaMovement_;
  D3DXMATRIX objectMatrix_;
  bool useFullObjectCulling_;
  D3DXVECTOR3 objectMin_;
  D3DXVECTOR3 objectMax_;
  D3DXVECTOR3 worldMin_;
  D3DXVECTOR3 worldMax_;
  bool boxGathered_;

 private:
  // The surface of a child slot, NULL for an empty slot or another type.
  Vrc_DX8_SurfaceChannel* SurfaceAt(int slot);
  // The enclosing box of the meshes that have one; false when none has.
  bool GatherBox(D3DXVECTOR3& min, D3DXVECTOR3& max);
  void DrawPass(bool transparent);

  // A box was loaded from the record (and not gathered since).
  bool boxLoaded_;
};
