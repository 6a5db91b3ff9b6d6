/*
 * Implements the scene engine. Channels a test makes through Make go into the one group, which
 * deletes them. The unique channels (named value channels, the light manager and the input
 * channel) are created on first request and deleted by the engine itself. Load and Saved pass a
 * channel through the file loader and the file saver in memory. Cuts and EmptyLinksRecord build
 * records for loading tests, and Near compares matrices and vectors within a tolerance.
 */
#include "SceneTestEngine.h"

#include "NvkFileLoader.h"
#include "NvkFileSaver.h"

#include <cmath>
#include <sstream>

namespace scene_test {

SceneEngine::SceneEngine() : group(std::make_unique<Nvk_ChannelGroup>(this)) {}

SceneEngine::~SceneEngine() {
  // The group and the channels it owns go first, while the unique channels they asked for still
  // exist. Value channels are then deleted in reverse creation order.
  group.reset();
  delete lightManager;
  delete input;
  for (auto it = values.rbegin(); it != values.rend(); ++it) delete it->second;
}

Nvk_Channel* SceneEngine::GetUniqueChannel(GUID type, const char* name) {
  if (IsEqualGUID(type, kValueChannelType)) {
    // With values switched off, nothing is created and every request gets null.
    if (!withValues) return nullptr;
    const std::string key = name ? name : "";
    // A null name maps to "", so it shares its entry with an empty name. The vector keeps creation
    // order for the destructor.
    for (auto& [n, channel] : values)
      if (n == key) return channel;
    Nvk_Channel* channel = Create(kValueModule);
    values.emplace_back(key, channel);
    return channel;
  }
  if (IsEqualGUID(type, kLightManagerTypeId)) {
    // Switching withLightManager off after creation hides the channel but keeps it. The destructor
    // still deletes it.
    if (withLightManager && lightManager == nullptr) lightManager = Create(kLightManagerModule);
    return withLightManager ? lightManager : nullptr;
  }
  if (IsEqualGUID(type, kInputTypeId)) {
    if (withInput && input == nullptr) input = Create(kInputModule);
    return withInput ? input : nullptr;
  }
  return device_test::TestEngine::GetUniqueChannel(type, name);
}

Nvk_Channel* SceneEngine::Make(const char* module) {
  Nvk_Channel* channel = Create(module);
  // A failed Create returns null and adds nothing to the group.
  if (channel) group->AddChannel(channel);
  return channel;
}

Vrc_FloatChannel* SceneEngine::Value(float value) {
  auto* channel = MakeAs<Vrc_FloatChannel>(kValueModule);
  channel->SetFloat(value);
  return channel;
}

Vrc_VectorChannel* SceneEngine::Vector(float x, float y, float z) {
  auto* channel = MakeAs<Vrc_VectorChannel>(kVectorModule);
  channel->SetVector(D3DXVECTOR3(x, y, z));
  return channel;
}

Vrc_MatrixChannel* SceneEngine::Matrix(const D3DXMATRIX& matrix) {
  auto* channel = MakeAs<Vrc_MatrixChannel>(kMatrixModule);
  channel->SetMatrix(matrix);
  return channel;
}

// The count lives in the base engine; adding one makes channels that compute once per count
// compute again.
void SceneEngine::NextFrame() { SetTreeCalculateCount(GetTreeCalculateCount() + 1); }

bool SceneEngine::Load(Nvk_Channel* channel, const device_test::Bytes& record) {
  // The copy is exactly the record's size, so any read past the end runs off the heap block.
  std::vector<char> bytes(record.begin(), record.end());
  NvkFileLoader loader(this);
  loader.SetBuffer(bytes.data(), static_cast<int>(bytes.size()), false);
  return channel->LoadChannel(loader, group.get());
}

device_test::Bytes SceneEngine::Saved(Nvk_Channel* channel) {
  NvkFileSaver saver(this);
  saver.OpenMemory();
  device_test::Bytes written;
  // A failed save returns an empty record. The bytes are copied out before CloseMemory.
  if (channel->SaveChannel(saver)) written.assign(saver.GetBuffer(), saver.GetBuffer() + saver.GetBufferSize());
  saver.CloseMemory();
  return written;
}

std::vector<device_test::Bytes> Cuts(const device_test::Bytes& whole, std::initializer_list<device_test::Bytes> extra) {
  std::vector<device_test::Bytes> records;
  // A whole record of 3 bytes gives cuts of 0, 1 and 2 bytes, never the whole one. An empty record
  // gives only the extra ones.
  for (size_t n = 0; n < whole.size(); ++n) records.emplace_back(whole.begin(), whole.begin() + static_cast<long>(n));
  records.insert(records.end(), extra.begin(), extra.end());
  return records;
}

Vrc_FloatChannel* SceneEngine::Named(const std::string& name) {
  for (auto& [n, channel] : values)
    if (n == name) return static_cast<Vrc_FloatChannel*>(channel);
  return nullptr;
}

::testing::AssertionResult Near(const D3DXMATRIX& expected, const D3DXMATRIX& actual, float tolerance) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if (!(std::fabs(expected.m[r][c] - actual.m[r][c]) <= tolerance)) {
        std::ostringstream out;
        // Elements are named with 1-based row and column, so _12 is row 1, column 2.
        out << "element _" << r + 1 << c + 1 << ": expected " << expected.m[r][c] << ", got " << actual.m[r][c];
        return ::testing::AssertionFailure() << out.str();
      }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult Near(const D3DXVECTOR3& expected, const D3DXVECTOR3& actual, float tolerance) {
  const float e[3] = {expected.x, expected.y, expected.z}, a[3] = {actual.x, actual.y, actual.z};
  for (int i = 0; i < 3; ++i)
    if (!(std::fabs(e[i] - a[i]) <= tolerance))
      return ::testing::AssertionFailure() << "component " << i << ": expected " << e[i] << ", got " << a[i]
                                           << " (" << a[0] << ", " << a[1] << ", " << a[2] << ")";
  return ::testing::AssertionSuccess();
}

device_test::Bytes EmptyLinksRecord(const char* name, int links) {
  using namespace device_test;
  // For name "a" and one link, the record is 9 + 10 + 12 + 12 bytes of header and then one 24-byte
  // slot, 67 bytes in all. Slot i carries 0xFFFFFFFF in CHLI and i in CHUL.
  Bytes record = Join({Chunk("CHIC", {0}), Chunk("CHNA", Text(name)), Chunk("CHIT", U32(0)),
                       Chunk("CHLC", U32(static_cast<uint32_t>(links)))});
  for (int i = 0; i < links; ++i) {
    const Bytes slot = Join({Chunk("CHLI", U32(0xFFFFFFFFu)), Chunk("CHUL", U32(static_cast<uint32_t>(i)))});
    record.insert(record.end(), slot.begin(), slot.end());
  }
  return record;
}

}  // namespace scene_test
