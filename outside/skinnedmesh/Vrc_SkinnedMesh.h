// The two skinned-mesh sources ({59A93B79-C960-4E83-A1AE-6D3811315C09} and
// {DC57F1BF-5155-4753-A126-04390D9951D8}): mesh data on link 0 with per-vertex
// bone weights and a set of animated bone matrices. Both modules carry this
// one class; only their type records differ. Their base type is the mesh
// data type, so that they link where mesh data is taken.
//
// Bone b turns about the z axis by b x kBoneRadiansPerSecond per second since
// the channel was made (GetTickCount). A vertex's blend is the stored one when
// SetVertexBlend gave it; otherwise vertex v takes the bones (v + j) mod the
// bone count for j < weights per vertex, with equal weights.
//
// Its record: the channel record, then "SKBN" (int32 bone count) and "SKWV"
// (int32 weights per vertex), each optional when read.
#pragma once

#include <cstdint>
#include <map>

#include "Nvk_Channel.h"
#include "SkinnedMeshType.h"
#include "Vrc_Export.h"
#include "d3dx8math.h"

// The blend of one vertex: three weights (the fourth is what is left of 1)
// and four 8-bit bone indices, the lowest byte the first.
struct VertexBlend {
  float weight[3];
  uint32_t bones;
};
static_assert(sizeof(VertexBlend) == 16, "VertexBlend is three floats and a packed index");

class VRC_API Vrc_SkinnedMesh : public Nvk_Channel {
 public:
  static constexpr float kBoneRadiansPerSecond = 1.5707964f;  // a quarter turn
  static constexpr int kMaxBones = 255;

  Vrc_SkinnedMesh();
  ~Vrc_SkinnedMesh() override;

  bool SaveChannel(NvkFileSaver& saver) override;
  bool LoadChannel(NvkFileLoader& loader, Nvk_ChannelGroup* group) override;

  virtual VertexBlend GetVertexBlend(int vertex);
  // 1 to 4.
  virtual int GetWeightsPerVertex();
  virtual int GetBoneCount();
  // The identity for a bone outside 0..count - 1.
  virtual D3DXMATRIX GetBoneMatrix(int bone);
  // The mesh data's primitive type; 0 without mesh data.
  virtual int GetPolygonType();

  // Clamped to 0..kMaxBones.
  virtual void SetBoneCount(int count);
  // Clamped to 1..4.
  virtual void SetWeightsPerVertex(int count);
  virtual void SetVertexBlend(int vertex, VertexBlend blend);

 protected:
  int32_t boneCount = 1;
  int32_t weightsPerVertex = 1;
  uint32_t startTicks;
  std::map<int, VertexBlend> blends;
};
