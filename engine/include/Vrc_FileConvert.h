// The translator base ("CDF6AEE1-4F9A-B5EE-3540-94A344DA811D.dll"). Data
// wrapped in an "NRKF" chunk names its translator's type; the engine makes
// that channel and has it unwrap the data. Translators derive from this class
// and give its id as their base type id.
#pragma once

#include "Nvk_Channel.h"
#include "Vrc_Export.h"

class NvkFileLoader;

// {CDF6AEE1-4F9A-B5EE-3540-94A344DA811D}
inline constexpr GUID kFileConvertChannelType = {0xCDF6AEE1, 0x4F9A, 0xB5EE,
                                                 {0x35, 0x40, 0x94, 0xA3, 0x44, 0xDA, 0x81, 0x1D}};

class VRC_API Vrc_FileConvert : public Nvk_Channel {
 public:
  Vrc_FileConvert();
  ~Vrc_FileConvert() override;

  // Drops what the translator keeps between calls.
  virtual void Release();
  // Called with the loader just past the "NRKF" chunk. On success the loader
  // holds the unwrapped data, position at its start; on failure the loader's
  // data and position stay as they were and the reason is reported.
  virtual bool ConvertToOriginal(NvkFileLoader* loader);
};
