// The value channel ("Value"): holds one float and the value it had before
// the last change. The module's own channels store it: their record is the
// channel record, then "VALV" (the float), optional when read. Channels of
// other modules derived from this class store only the channel record here.
#pragma once

#include "Nvk_Channel.h"
#include "Vrc_Export.h"

// {2E1EE8AF-9956-7C7B-8237-00FF8F3B265B}
inline constexpr GUID kValueChannelType = {0x2E1EE8AF, 0x9956, 0x7C7B,
                                           {0x82, 0x37, 0x00, 0xFF, 0x8F, 0x3B, 0x26, 0x5B}};

class VRC_API Vrc_FloatChannel : public Nvk_Channel {
 public:
  Vrc_FloatChannel();
  ~Vrc_FloatChannel() override;

  virtual float GetFloat();
  virtual float GetOldFloat();
  virtual void SetFloat(float value);

 protected:
  float value = 0.0f;
  float oldValue = 0.0f;
};
