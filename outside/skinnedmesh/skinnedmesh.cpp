// A skinned-mesh source module: "59A93B79-C960-4E83-A1AE-6D3811315C09.dll"
// when built with SKINNED_SOURCE_A=1, "DC57F1BF-5155-4753-A126-04390D9951D8.dll"
// otherwise.
#include <algorithm>
#include <cstring>
#include <new>

#include "ChannelModule.h"
#include "Vrc_Chunks.h"
#include "Vrc_DX8_ObjectDataChannel.h"
#include "Vrc_Links.h"
#include "Vrc_SkinnedMesh.h"
#include "windows.h"

// startTicks is taken at construction; GetBoneMatrix measures a bone's rotation from it.
Vrc_SkinnedMesh::Vrc_SkinnedMesh() : startTicks(GetTickCount()) {
  SetChannelName(SKINNED_SOURCE_A ? "Skinned Mesh" : "Skinned Mesh B");
  SetChildCreationCount(1);
  // Link 0 accepts the mesh data type, and a source's base type is also that type, so another
  // source can be linked here; GetPolygonType walks through such chains.
  SetChildCreateType(vrc_links::Numbered(0, "ObjectData", "Object Data Channel", kObjectDataType, false), 0);
}

Vrc_SkinnedMesh::~Vrc_SkinnedMesh() = default;

bool Vrc_SkinnedMesh::SaveChannel(NvkFileSaver& saver) {
  if (!Nvk_Channel::SaveChannel(saver)) return false;
  // Each count is written as 4 raw bytes.
  vrc_chunks::Write(saver, "SKBN", &boneCount, sizeof boneCount);
  vrc_chunks::Write(saver, "SKWV", &weightsPerVertex, sizeof weightsPerVertex);
  return true;
}

bool Vrc_SkinnedMesh::LoadChannel(NvkFileLoader& loader, Nvk_ChannelGroup* group) {
  if (!Nvk_Channel::LoadChannel(loader, group)) return false;
  // The loaded values go through the setters, so out-of-range file values are clamped. Example:
  // "SKBN" 300 becomes 255, and "SKWV" 0 becomes 1.
  if (int32_t count = 0; vrc_chunks::Read(loader, "SKBN", &count, sizeof count)) SetBoneCount(count);
  if (int32_t count = 0; vrc_chunks::Read(loader, "SKWV", &count, sizeof count)) SetWeightsPerVertex(count);
  return true;
}

VertexBlend Vrc_SkinnedMesh::GetVertexBlend(int vertex) {
  if (auto it = blends.find(vertex); it != blends.end()) return it->second;
  VertexBlend blend{};
  // The count is at least 1, so the modulo never divides by zero when boneCount is 0.
  const int count = std::max(boneCount, 1);
  // Example: 4 weights per vertex give 0.25 in each of the three stored weights, leaving 0.25 for
  // the fourth.
  const float share = 1.0f / float(weightsPerVertex);
  for (int j = 0; j < weightsPerVertex; ++j) {
    if (j < 3) blend.weight[j] = share;
    // Each bone index fills byte j. Example: vertex 5, 4 bones, 3 weights gives bones 1, 2, 3,
    // packed as 0x00030201. A negative vertex counts as vertex 0.
    blend.bones |= uint32_t((std::max(vertex, 0) + j) % count) << (8 * j);
  }
  return blend;
}

int Vrc_SkinnedMesh::GetWeightsPerVertex() { return weightsPerVertex; }
int Vrc_SkinnedMesh::GetBoneCount() { return boneCount; }

D3DXMATRIX Vrc_SkinnedMesh::GetBoneMatrix(int bone) {
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  // With boneCount 0, every bone gets the identity.
  if (bone < 0 || bone >= boneCount) return m;
  // The unsigned subtraction stays correct across a wrap of the tick count. Example: bone 2 after
  // one second turns 2 x pi/2 = pi.
  const float seconds = float(GetTickCount() - startTicks) / 1000.0f;
  D3DXMatrixRotationZ(&m, float(bone) * kBoneRadiansPerSecond * seconds);
  return m;
}

// The mesh data channel comes from a module loaded at run time.
// A source may stand on another source; a few steps reach the mesh (and a
// loop of sources ends).
int Vrc_SkinnedMesh::GetPolygonType() {
  Nvk_Channel* child = GetChild(0);
  const auto isSource = [](Nvk_Channel* channel) {
    return vrc_links::IsOfType(channel, kSkinnedMeshAType) || vrc_links::IsOfType(channel, kSkinnedMeshBType);
  };
  // The walk takes at most four steps, so a loop of sources ends, still on a source.
  for (int step = 0; step < 4 && isSource(child); ++step) child = child->GetChild(0);
  // A child that is not mesh data, or is still a source after the walk, yields 0.
  if (!vrc_links::IsOfType(child, kObjectDataType) || isSource(child)) return 0;
  return static_cast<Vrc_DX8_ObjectDataChannel*>(child)->GetPolygonType();
}

void Vrc_SkinnedMesh::SetBoneCount(int count) { boneCount = std::clamp(count, 0, kMaxBones); }
void Vrc_SkinnedMesh::SetWeightsPerVertex(int count) { weightsPerVertex = std::clamp(count, 1, 4); }
// An existing blend is overwritten; neither the vertex nor the weights are checked.
void Vrc_SkinnedMesh::SetVertexBlend(int vertex, VertexBlend blend) { blends[vertex] = blend; }

// Linked where mesh data is taken; the shader effects tell it by its type.
ZELVO_CHANNEL_MODULE(Vrc_SkinnedMesh, SKINNED_SOURCE_A ? "Skinned Mesh" : "Skinned Mesh B",
                     SKINNED_SOURCE_A ? kSkinnedMeshAType : kSkinnedMeshBType, kObjectDataType)
