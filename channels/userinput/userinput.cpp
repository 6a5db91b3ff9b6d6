// The user input module, "B5526D38-9EB1-D865-FC3E-F35D686853A5.dll".
#include <cstring>
#include <new>

#include "ChannelModule.h"
#include "FindDeviceChannel.h"
#include "NvkChunkReader.h"
#include "NvkFileSaver.h"
#include "Vrc_DX8_DirectGraphicsChannel.h"
#include "Vrc_DX8_UserInput.h"
#include "Vrc_Links.h"
#include "d3dx8math.h"

namespace {

constexpr float kAxisScale = 0.001f;
constexpr float kPovToRadians = 2.7777778e-05f * 6.2831855f;  // hundredths of a degree
constexpr float kDeltaScale = 0.05f;

bool Down(uint8_t key) { return (key & 0x80) != 0; }

template <typename T>
void Write(NvkFileSaver& saver, const char* tag, T value) {
  saver.SaveTag(tag);
  saver.SaveBlockSize(sizeof value);
  saver.SaveDataToFile(&value, sizeof value);
}

}  // namespace

Vrc_DX8_UserInput::Vrc_DX8_UserInput()
    : infoType(kMouse), infoValue(0), trueValue(1), falseValue(0), input(nullptr), device(nullptr),
      clickArmed(true) {
  SetChannelName("DX8 UserInput");
  Nvk_Channel* unique = engine ? engine->GetUniqueChannel(kDirectInputChannelType, nullptr) : nullptr;
  if (vrc_links::IsOfType(unique, kDirectInputChannelType))
    input = static_cast<Vrc_DX8_DirectInputChannel*>(unique);
  else if (engine)
    engine->error("ERROR USER INPUT NO DX8 INPUT");
  SetChildCreationCount(0);
}

Vrc_DX8_UserInput::~Vrc_DX8_UserInput() = default;

bool Vrc_DX8_UserInput::SaveChannel(NvkFileSaver& saver) {
  if (!Vrc_FloatChannel::SaveChannel(saver)) return false;
  Write(saver, "DIIT", infoType);
  Write(saver, "DIIV", infoValue);
  Write(saver, "DITV", trueValue);
  Write(saver, "DIFV", falseValue);
  return true;
}

// Each chunk is searched for, but only within this channel's own record: the
// group's next channel ("CHIX") or its closing chunks ("CHSC") end the search.
bool Vrc_DX8_UserInput::LoadChannel(NvkFileLoader& loader, Nvk_ChannelGroup* group) {
  if (!Vrc_FloatChannel::LoadChannel(loader, group)) return false;
  NvkChunkReader reader(loader);
  const struct {
    const char* tag;
    void* field;
  } fields[] = {{"DIIT", &infoType}, {"DIIV", &infoValue}, {"DITV", &trueValue}, {"DIFV", &falseValue}};
  for (const auto& f : fields) {
    if (!reader.SeekWithin(f.tag, {"CHIX", "CHSC"})) {
      if (engine) engine->error("Vrc_DX8_UserInput::Couldn't find float header");
      return false;
    }
    char bytes[4];
    if (reader.Untagged(bytes) == NvkChunkRead::Copied) std::memcpy(f.field, bytes, sizeof bytes);
  }
  return true;
}

void Vrc_DX8_UserInput::DoDependencyInit(Nvk_List* list) {
  AddChannelGuidDepend(kDirectInputChannelType, list);
  AddChannelGuidDepend(kValueChannelType, list);
}

float Vrc_DX8_UserInput::GetFloat() {
  if (!CheckRenderCountFast()) return value;
  float reading = 0;
  switch (infoType) {
    case kKeyboard: reading = GetUserKeyBoardInputInformation(); break;
    case kMouse: reading = GetMouseInformation(); break;
    case kExtraKeys: reading = GetExtraKeyInformation(); break;
    case kJoystick0: reading = GetJoystickInformation(0); break;
    case kJoystick1: reading = GetJoystickInformation(1); break;
    case kAnyKey: reading = GetAnyKeyInformation(); break;
    default: return value;  // an unknown source keeps the value
  }
  SetFloat(reading);
  return value;
}

float Vrc_DX8_UserInput::GetUserKeyBoardInputInformation() {
  const DirectInput* state = Refreshed();
  return Pressed(state && infoValue >= 0 && infoValue < 256 && Down(state->keys[infoValue]));
}

float Vrc_DX8_UserInput::GetMouseInformation() {
  const DirectInput* state = Refreshed();
  if (state == nullptr) return falseValue;
  switch (infoValue) {
    case 0: return Pressed(state->mouseButtons[0] != 0);
    case 1: return Pressed(state->mouseButtons[1] != 0);
    case 2: return static_cast<float>(state->mouseX);
    case 3: return static_cast<float>(state->mouseY);
    case 4: return Click(state->mouseButtons[0] != 0);
    case 5: return Click(state->mouseButtons[1] != 0);
    case 6: return static_cast<float>(state->wheel);
    case 7: return Pressed(state->mouseButtons[2] != 0);
    case 8: return Pressed(state->mouseButtons[3] != 0);
    default: return falseValue;
  }
}

float Vrc_DX8_UserInput::GetTrueValue() { return trueValue; }
void Vrc_DX8_UserInput::SetTrueValue(float v) { trueValue = v; }
float Vrc_DX8_UserInput::GetFalseValue() { return falseValue; }
void Vrc_DX8_UserInput::SetFalseValue(float v) { falseValue = v; }
int Vrc_DX8_UserInput::GetInfoType() { return infoType; }
void Vrc_DX8_UserInput::SetInfoType(int type) { infoType = type; }
int Vrc_DX8_UserInput::GetInfoValue() { return infoValue; }
void Vrc_DX8_UserInput::SetInfoValue(int item) { infoValue = item; }

float Vrc_DX8_UserInput::GetCameraRelativeDeltaX() {
  float x = 0, z = 0;
  CameraRelativeDelta(x, z);
  return x;
}

float Vrc_DX8_UserInput::GetCameraRelativeDeltaY() {
  float x = 0, z = 0;
  CameraRelativeDelta(x, z);
  return z;
}

float Vrc_DX8_UserInput::GetExtraKeyInformation() {
  static constexpr int kByteOfItem[3] = {1, 0, 2};
  const DirectInput* state = Refreshed();
  return Pressed(state && infoValue >= 0 && infoValue < 3 && state->extraKeys[kByteOfItem[infoValue]] != 0);
}

float Vrc_DX8_UserInput::GetJoystickInformation(int joystick) {
  if (input == nullptr) return 0;
  input->CallChannel();
  const DIJOYSTATE* state = input->GetJoyStickState(joystick);
  if (state == nullptr) return 0;
  const int item = infoValue;
  const int32_t axes[3] = {state->lX, state->lY, state->lZ};
  const int32_t turns[3] = {state->lRx, state->lRy, state->lRz};
  if (item >= 0 && item <= 2) return static_cast<float>(axes[item]) * kAxisScale;
  if (item >= 3 && item <= 20) return Pressed(Down(state->rgbButtons[item - 3]));
  if (item >= 21 && item <= 23) return static_cast<float>(turns[item - 21]) * kAxisScale;
  if (item == 24 || item == 25) return static_cast<float>(state->rglSlider[item - 24]) * kAxisScale;
  if (item >= 26 && item <= 29) {
    const uint32_t pov = state->rgdwPOV[item - 26];
    return (pov & 0xFFFF) == 0xFFFF ? -1.0f : static_cast<float>(pov) * kPovToRadians;
  }
  return falseValue;
}

float Vrc_DX8_UserInput::GetAnyKeyInformation() {
  const DirectInput* state = Refreshed();
  bool any = false;
  if (state)
    for (uint8_t key : state->keys) any = any || key != 0;
  return Pressed(any);
}

DirectInput* Vrc_DX8_UserInput::Refreshed() {
  if (input == nullptr) return nullptr;
  input->CallChannel();
  return input->GetUserInput();
}

float Vrc_DX8_UserInput::Pressed(bool down) { return down ? trueValue : falseValue; }

// True once when the button goes down; armed again when it is up. The two
// click items of one channel share the latch.
float Vrc_DX8_UserInput::Click(bool down) {
  if (!down) {
    clickArmed = true;
    return falseValue;
  }
  if (!clickArmed) return falseValue;
  clickArmed = false;
  return trueValue;
}

void Vrc_DX8_UserInput::CameraRelativeDelta(float& x, float& z) {
  if (device == nullptr) device = FindDeviceChannel(engine);
  const DirectInput* state = input ? input->GetUserInput() : nullptr;
  if (device == nullptr || state == nullptr) return;
  const D3DXMATRIX view = device->GetCameraMatrix();
  D3DXMATRIX turn;
  // A view without an inverse turns nothing.
  if (!D3DXMatrixInverse(&turn, nullptr, &view)) D3DXMatrixIdentity(&turn);
  turn._41 = turn._42 = turn._43 = 0;
  const D3DXVECTOR3 movement(static_cast<float>(state->mouseX) * kDeltaScale, 0,
                             -static_cast<float>(state->mouseY) * kDeltaScale);
  D3DXVECTOR3 delta;
  D3DXVec3TransformCoord(&delta, &movement, &turn);
  x = delta.x;
  z = delta.z;
}

ZELVO_CHANNEL_MODULE(Vrc_DX8_UserInput, "DX8 UserInput", kUserInputChannelType, kValueChannelType)
