// The user input channel ("DX8 UserInput"): a value channel whose value is one
// reading of the input-device channel, taken at most once per tree count when
// a parent asks for it: a key or button gives the true value while down (a
// click for one frame), a movement, the wheel or a joystick axis a scaled
// number. The virtual operations' order is part of the module interface. Its
// record: the channel record, then "DIIT" (info type), "DIIV" (info value),
// "DITV" (true value) and "DIFV" (false value), all required.
#pragma once

#include <cstdint>

#include "Vrc_DX8_DirectInputChannel.h"
#include "Vrc_FloatChannel.h"

class Vrc_DX8_DirectGraphicsChannel;

// {B5526D38-9EB1-D865-FC3E-F35D686853A5}
inline constexpr GUID kUserInputChannelType = {0xB5526D38, 0x9EB1, 0xD865,
                                               {0xFC, 0x3E, 0xF3, 0x5D, 0x68, 0x68, 0x53, 0xA5}};

class VRC_API Vrc_DX8_UserInput : public Vrc_FloatChannel {
 public:
  enum InfoType { kKeyboard = 0, kMouse, kExtraKeys, kJoystick0, kJoystick1, kAnyKey };

  Vrc_DX8_UserInput();
  ~Vrc_DX8_UserInput() override;

  bool SaveChannel(NvkFileSaver& saver) override;
  bool LoadChannel(NvkFileLoader& loader, Nvk_ChannelGroup* group) override;
  void DoDependencyInit(Nvk_List* list) override;

  // The reading of the info type, once per tree count.
  float GetFloat() override;
  virtual float GetUserKeyBoardInputInformation();
  virtual float GetMouseInformation();
  virtual float GetTrueValue();
  virtual void SetTrueValue(float value);
  virtual float GetFalseValue();
  virtual void SetFalseValue(float value);
  virtual int GetInfoType();
  virtual void SetInfoType(int type);
  virtual int GetInfoValue();
  virtual void SetInfoValue(int item);
  // The mouse movement turned into the ground plane of the view (x and z),
  // without a refresh; 0 without a device channel.
  virtual float GetCameraRelativeDeltaX();
  virtual float GetCameraRelativeDeltaY();
  virtual float GetExtraKeyInformation();
  virtual float GetJoystickInformation(int joystick);
  virtual float GetAnyKeyInformation();

 private:
  DirectInput* Refreshed();
  float Pressed(bool down);
  float Click(bool down);
  void CameraRelativeDelta(float& x, float& z);

  int32_t infoType;
  int32_t infoValue;
  float trueValue;
  float falseValue;
  Vrc_DX8_DirectInputChannel* input;
  Vrc_DX8_DirectGraphicsChannel* device;
  bool clickArmed;
};
