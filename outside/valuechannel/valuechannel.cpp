// The value channel module, "2E1EE8AF-9956-7C7B-8237-00FF8F3B265B.dll".
#include <cstring>
#include <new>

#include "ChannelModule.h"
#include "Vrc_Chunks.h"
#include "Vrc_FloatChannel.h"

namespace {

constexpr char kValueChunk[] = "VALV";

// The channels of type "Value" itself. They keep their value in their record;
// the channels derived from Vrc_FloatChannel in other modules compute theirs
// and keep the records their own types give.
class ValueChannel final : public Vrc_FloatChannel {
 public:
  bool SaveChannel(NvkFileSaver& saver) override {
    if (!Nvk_Channel::SaveChannel(saver)) return false;
    vrc_chunks::Write(saver, kValueChunk, &value, sizeof value);
    return true;
  }
  // A record without the chunk (as written before values were kept) keeps the value.
  bool LoadChannel(NvkFileLoader& loader, Nvk_ChannelGroup* group) override {
    if (!Nvk_Channel::LoadChannel(loader, group)) return false;
    if (float stored = 0; vrc_chunks::Read(loader, kValueChunk, &stored, sizeof stored)) value = oldValue = stored;
    return true;
  }
};

}  // namespace

Vrc_FloatChannel::Vrc_FloatChannel() = default;
Vrc_FloatChannel::~Vrc_FloatChannel() = default;

float Vrc_FloatChannel::GetFloat() { return value; }
float Vrc_FloatChannel::GetOldFloat() { return oldValue; }

void Vrc_FloatChannel::SetFloat(float newValue) {
  oldValue = value;
  value = newValue;
}

ZELVO_CHANNEL_MODULE(ValueChannel, "Value", kValueChannelType, kValueChannelType)
