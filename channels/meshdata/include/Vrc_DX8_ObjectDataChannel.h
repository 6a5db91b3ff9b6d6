// The mesh data channel ("DX8 3D ObjectData"): the geometry of one drawable
// mesh, its Direct3D vertex and index buffers, its texture coordinates and
// its boxes. The class is exported whole: the primitive and particle channels
// derive from it, and the object, picking and shader channels call it. All of
// them reach its operations by position in the virtual table, so the order of
// the virtual operations below is part of the module interface; derived
// classes continue the table after GetWorldMatrix.
#pragma once

#include <cstdint>

#include "MeshBounds.h"
#include "MeshData.h"
#include "ObjectDataRecords.h"
#include "ObjectDataType.h"
#include "Vrc_DX8_D3DDeviceUse.h"
#include "Vrc_Export.h"
#include "d3d8.h"
#include "d3dx8math.h"

class Vrc_FloatChannel;

class VRC_API Vrc_DX8_ObjectDataChannel : public Vrc_DX8_D3DDeviceUse {
 public:
  Vrc_DX8_ObjectDataChannel();
  ~Vrc_DX8_ObjectDataChannel() override;

  // Draws (StreamVertexData).
  void CallChannel() override;
  bool SaveChannel(NvkFileSaver& saver) override;
  bool LoadChannel(NvkFileLoader& loader, Nvk_ChannelGroup* group) override;
  // The value channel and device-use types.
  void DoDependencyInit(Nvk_List* list) override;
  // Releases both buffers; the next use rebuilds them.
  void InvalidateDeviceObjects() override;

  // Empties the mesh; offset records, mapping types and world matrix stay.
  virtual void Release();
  // Builds the buffers when they do not match the arrays.
  virtual void UpdateData();
  // Binds the buffers and draws them by polygon type.
  virtual void StreamVertexData();
  // Texture transforms of stages 0, 1 and 2 from the two matrix links.
  virtual void StreamTextureMatrices();
  // Both buffers from the arrays; false leaves them not valid.
  virtual bool CreateVertexBuffer();

  virtual void SetVertexCount(int count);
  virtual uint32_t GetVertexCount();
  // The count only; the index array keeps its length.
  virtual void SetIndexCount(int count);
  virtual uint32_t GetIndexCount();
  virtual bool SetIndexes(unsigned short* indexes);
  virtual bool SetIndex(unsigned short value, int position);
  virtual unsigned short GetIndexes(unsigned long position);

  virtual bool SetVertexPosition(D3DXVECTOR3 position, int index);
  virtual bool SetVertexPosition(D3DXVECTOR3* positions);
  virtual bool SetVertexPosition(VertPos position, int index);
  virtual bool SetVertexPosition(VertPos* positions);
  virtual void SetVertexPositionUse(bool use);
  virtual VertPos GetVertexPosition(unsigned long index);
  virtual D3DXVECTOR3 GetVertexPositionDx(unsigned long index);

  virtual bool SetVertexNormals(D3DXVECTOR3* normals);
  virtual bool SetVertexNormals(VertNormal* normals);
  virtual bool SetVertexNormal(D3DXVECTOR3 normal, int index);
  virtual bool SetVertexNormal(VertNormal normal, int index);
  virtual void SetVertexNormalUse(bool use);
  virtual VertNormal GetVertexNormals(unsigned long index);
  virtual D3DXVECTOR3 GetVertexNormalsDx(unsigned long index);

  virtual bool SetVertexTUCoords(VertTUV* coords);
  virtual bool SetVertexTUCoord(VertTUV coord, int index);
  virtual void SetVertexTUUse(bool use);
  virtual VertTUV GetVertexTUV(unsigned long index);
  virtual bool SetVertexTU2Coords(VertTUV* coords);
  virtual bool SetVertexTU2Coord(VertTUV coord, int index);
  virtual void SetVertexTU2Use(bool use);
  virtual VertTUV GetVertexTUV2(unsigned long index);

  virtual bool SetVertexColor(VertColor color, int index);
  virtual bool SetVertexColor(VertColor* colors);
  virtual void SetVertexColorUse(bool use);
  virtual VertColor GetVertexColor(unsigned long index);

  // 1 point list, 2 line list, 3 line strip, 4 triangle list; others are kept and not drawn.
  virtual void SetPolygonType(int type);
  virtual int GetPolygonType();

  // Texture-coordinate generators of set 0 or 1.
  virtual void MapTexture(int set, int type, bool reset);
  virtual int GetTextureMapping(int set);
  virtual void MakeSphereTexture(int set);
  virtual void MakeCylinderTexture(int set);
  virtual void CubicTexture(int set, bool byFirstFace);
  virtual void PlanarTexture(int set, int axis);
  virtual void MakeObjectSizeBoundrys(D3DXVECTOR3& min, D3DXVECTOR3& max);
  virtual void ScaleTexture(float scaleU, float scaleV, int set);
  virtual void ShiftTexture(float shiftU, float shiftV, int set);
  virtual void AddTextureOffset(float addU, float addV, int set);
  virtual void CalculateSphereMap(int set);
  virtual void SetUseSoftwareSphereMap(int set, bool use);
  virtual bool GetUseSoftwareSphereMap(int set);

  virtual bool GetVertexPositionUse();
  virtual bool GetVertexNormalUse();
  virtual bool GetVertexTUUse();
  virtual bool GetVertexTU2Use();
  virtual bool GetVertexColorUse();
  virtual uint32_t GetFVFlags();
  virtual uint32_t GetVertexSize();
  // vertex count x vertex size bytes of interleaved vertices.
  virtual void CopyVertexBufferInBuffer(unsigned char* destination);
  // index count x 2 bytes.
  virtual void CopyIndexBufferInBuffer(unsigned char* destination);

  virtual void NormalizeTexture(int set);
  virtual void RemapTexture();
  virtual void CalculateTextureCoords(int set);
  virtual VertTUVOffset GetTUVOffSet(int set);
  virtual void SetTUVOffSet(int set, VertTUVOffset offset);

  virtual D3DXVECTOR3 GetBoundingBoxMin();
  virtual D3DXVECTOR3 GetBoundingBoxMax();
  virtual void CalculateBoundingBox();
  // Against the camera's frustum; small or box-less meshes count as visible.
  virtual bool GetIfObjectIsVisible();
  virtual BoundingBox GetObjectTransformedMinMaxBox(D3DXMATRIX matrix);
  virtual BoundingBox GetObjectTransformedMinMaxBox();
  virtual void InvalidateVertexDataInfo();
  // Texture transforms and buffers bound to the stream; true when bound.
  virtual bool SetDataToStream(int stream);
  virtual void DoCustomPreRenderStates();
  virtual void SetWorldMatrix(D3DXMATRIX matrix);
  virtual D3DXMATRIX GetWorldMatrix();

 protected:
  IDirect3DDevice8* Device();
  // The mesh's indices or counts changed: invalid indices are reported again.
  void MeshChanged();
  // Vertex format, stream and (when there is one) index buffer on the device.
  void Bind(int stream);
  // Takes the mesh's buffers off the device's streams and indices.
  void Unbind();

  IDirect3DVertexBuffer8* vertexBuffer_ = nullptr;  // owned
  IDirect3DIndexBuffer8* indexBuffer_ = nullptr;    // owned; none for a mesh without indices
  zelvo::meshdata::MeshData mesh_;                  // arrays, counts, use flags, format, types, offsets
  bool buffersValid_ = false;
  zelvo::meshdata::MeshBounds bounds_;  // object box, cached transform matrix and transformed box
  Vrc_FloatChannel* vertexCounter_ = nullptr;   // "Vrc_ObjectData_VertexCount", engine-wide
  Vrc_FloatChannel* polygonCounter_ = nullptr;  // "Vrc_ObjectData_PolyCount", engine-wide
  uint32_t maxPrimitiveCount_ = 0;              // 0 without a device channel: no indexed draw
  D3DXMATRIX worldMatrix_;
  uint32_t vertexBufferUsage_ = D3DUSAGE_WRITEONLY;
  // Invalid index data was reported for the mesh as it is.
  bool invalidIndexReported_ = false;
};
