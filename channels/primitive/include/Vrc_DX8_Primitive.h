// The primitive shape channel ("DX8 Primitive"): mesh data whose geometry is
// made from a few settings instead of being stored: a box, a quad, a sphere,
// a cylinder, a cone, a torus, a regular polygon, or a line through a chain
// of vector channels. It keeps every operation of the mesh data class, so any
// channel that takes mesh data takes a primitive; its own operations continue
// the virtual table after the mesh data class's.
#pragma once

#include <cstdint>

#include "Vrc_DX8_ObjectDataChannel.h"
#include "d3dx8mesh.h"

// {702396D1-7753-BC9E-F70F-00CB3A003FF6}
inline constexpr GUID kPrimitiveType = {0x702396D1, 0x7753, 0xBC9E, {0xF7, 0x0F, 0x00, 0xCB, 0x3A, 0x00, 0x3F, 0xF6}};

enum PrimitiveShape : int32_t {
  kPrimitiveBox = 0,
  kPrimitiveQuad = 1,
  kPrimitiveSphere = 2,
  kPrimitiveCylinder = 3,
  kPrimitiveCone = 4,
  kPrimitiveTorus = 5,
  kPrimitivePolygon = 6,
  kPrimitiveLine = 7,
};

class VRC_API Vrc_DX8_Primitive : public Vrc_DX8_ObjectDataChannel {
 public:
  Vrc_DX8_Primitive();
  ~Vrc_DX8_Primitive() override;

  // Builds the shape when it does not match the settings, then draws it.
  void CallChannel() override;
  // The channel record and the settings; the mesh is not stored.
  bool SaveChannel(NvkFileSaver& saver) override;
  bool LoadChannel(NvkFileLoader& loader, Nvk_ChannelGroup* group) override;
  void UpdateData() override;

  // Rebuilds the mesh from the settings; without a device nothing happens.
  virtual void CreateShape();
  // True when not built, or when the complexity value asks for another shape.
  virtual bool CheckIfPrimitiveChange();
  virtual void SetPrimitiveType(int type);
  virtual int GetPrimitiveType();
  virtual bool GetPolygonFlip();
  virtual void SetPolygonFlip(bool flip);
  // One line from a to b in world space (the world transform becomes the identity).
  virtual void DrawLine(D3DXVECTOR3 a, D3DXVECTOR3 b);
  // The line through the vector children, with the world transform as it is.
  virtual void DrawLine();

  // The complexity a value channel stands for: truncated toward zero within
  // 0 .. kMaxComplexity (NaN gives 0).
  static int32_t ComplexityFromValue(float value);
  static constexpr int32_t kMaxComplexity = 65535;

 protected:
  // The value channel on the complexity link, or NULL.
  Nvk_Channel* ComplexityChild();
  void BuildQuad();
  // Copies a D3DX shape into the mesh; false when it could not be read.
  bool CopyShape(ID3DXMesh* shape);
  void DrawSegment(IDirect3DDevice8* device, const D3DXVECTOR3& a, const D3DXVECTOR3& b);

  bool built_ = false;
  int32_t primitiveType_ = kPrimitiveBox;
  int32_t complexity_ = 12;
  bool polygonFlip_ = false;
  bool useTextureSet0_ = true;
  bool useTextureSet1_ = true;
};
