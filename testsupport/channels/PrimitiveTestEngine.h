// The mesh data test engine with the primitive channel and the channels on
// its links made from their modules.
#pragma once

#include "MeshTestEngine.h"
#include "Vrc_DX8_Primitive.h"
#include "Vrc_FloatChannel.h"
#include "Vrc_VectorChannel.h"

namespace primitive_test {

inline constexpr const char* kPrimitiveModule = "702396D1-7753-BC9E-F70F-00CB3A003FF6.dll";
using device_test::kVectorModule;

// The engine owns the channels it made for a test and deletes them with it.
class PrimitiveTestEngine : public mesh_test::MeshTestEngine {
 public:
  ~PrimitiveTestEngine() override {
    for (Nvk_Channel* channel : made) delete channel;
  }

  Vrc_DX8_Primitive* NewPrimitive(int type = kPrimitiveBox) {
    auto* primitive = static_cast<Vrc_DX8_Primitive*>(Keep(Create(kPrimitiveModule)));
    primitive->SetPrimitiveType(type);
    return primitive;
  }
  // A value channel on the complexity link.
  Vrc_FloatChannel* LinkComplexity(Vrc_DX8_Primitive* primitive, float value) {
    auto* channel = static_cast<Vrc_FloatChannel*>(Keep(Create(device_test::kValueModule)));
    channel->SetFloat(value);
    primitive->SetChild(channel, -1, 2);
    return channel;
  }
  // A vector channel appended to the list link.
  Vrc_VectorChannel* AddVector(Vrc_DX8_Primitive* primitive, D3DXVECTOR3 value) {
    auto* channel = static_cast<Vrc_VectorChannel*>(Keep(Create(kVectorModule)));
    channel->SetVector(value);
    primitive->SetChild(channel, -1, 3);
    return channel;
  }

 private:
  Nvk_Channel* Keep(Nvk_Channel* channel) {
    made.push_back(channel);
    return channel;
  }
  std::vector<Nvk_Channel*> made;
};

}  // namespace primitive_test
