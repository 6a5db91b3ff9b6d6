// The user input channel over the input-device stand-in's scripted source:
// keys, mouse items and the click latch, extra keys, joysticks, any key, the
// camera-relative deltas, once per tree count, and its record, whose chunks
// are searched for within the record only.
#include <gtest/gtest.h>

#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "NvkFileLoader.h"
#include "SceneTestEngine.h"
#include "Vrc_DX8_DirectInputChannel.h"
#include "Vrc_DX8_UserInput.h"

using namespace scene_test;
using device_test::Bytes;
using device_test::Chunk;
using device_test::Floats;
using device_test::Join;
using device_test::U32;
using Input = Vrc_DX8_UserInput;

namespace {

constexpr int kSpace = 0x39;  // DirectInput key code of the space bar

class UserInputTest : public ::testing::Test {
 protected:
  SceneEngine engine;
  // The input snapshot that Read feeds to the device; tests change its fields between reads.
  DirectInput state{};

  Input* NewInput(int type, int item) {
    // Created from its module by its type GUID; the info type and item are set before the first
    // reading.
    auto* input = engine.MakeAs<Input>("B5526D38-9EB1-D865-FC3E-F35D686853A5.dll");
    input->SetInfoType(type);
    input->SetInfoValue(item);
    return input;
  }
  Vrc_DX8_DirectInputChannel* Device() {
    // The input-device channel, looked up by its type.
    return static_cast<Vrc_DX8_DirectInputChannel*>(engine.GetUniqueChannel(kInputTypeId, nullptr));
  }
  // The reading of the next tree count with the state fed.
  float Read(Input* input) {
    // The state is fed, then NextFrame raises the tree count, so GetFloat takes a new reading
    // instead of returning the last one.
    Device()->SetScriptedInput(&state);
    engine.NextFrame();
    return input->GetFloat();
  }
};

}  // namespace

TEST_F(UserInputTest, AKeyGivesTheTrueValueWhileBitSevenIsSet) {
  struct Case {
    const char* name;
    int item;
    uint8_t byte;
    float trueValue, falseValue, expected;
  };
  // A key reads as down only with bit 7 (0x80) set, whatever the other bits, so 0x7F reads as up.
  const Case cases[] = {
      {"down", kSpace, 0x80, 1, 0, 1},       {"down, other bits", kSpace, 0xFF, 1, 0, 1},
      {"bits without 7", kSpace, 0x7F, 1, 0, 0}, {"up", kSpace, 0, 1, 0, 0},
      {"own values, down", kSpace, 0x80, 5, -5, 5}, {"own values, up", kSpace, 0, 5, -5, -5},
      {"item 256", 256, 0x80, 1, 0, 0},     {"item -1", -1, 0x80, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Input* input = NewInput(Input::kKeyboard, c.item);
    input->SetTrueValue(c.trueValue);
    input->SetFalseValue(c.falseValue);
    state = {};
    state.keys[kSpace] = c.byte;
    // Keys 0 and 255 are down, so items 256 and −1 reading false shows that out-of-range items are
    // not clamped or wrapped onto them.
    state.keys[255] = 0x80;
    state.keys[0] = 0x80;
    EXPECT_EQ(Read(input), c.expected);
  }
}

TEST_F(UserInputTest, MouseItemsReadButtonsMovementAndWheel) {
  state.mouseButtons[0] = 1;
  state.mouseButtons[2] = 2;
  state.mouseX = 3;
  state.mouseY = -4;
  state.wheel = 120;
  const struct {
    int item;
    float expected;
  } cases[] = {{0, 1}, {1, 0}, {2, 3}, {3, -4}, {6, 120}, {7, 1}, {8, 0}, {9, 0}, {-1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    EXPECT_EQ(Read(NewInput(Input::kMouse, c.item)), c.expected);
  }
}

TEST_F(UserInputTest, AClickGivesTheTrueValueForOneFrame) {
  Input* click = NewInput(Input::kMouse, 4);
  Input* other = NewInput(Input::kMouse, 4);
  const struct {
    uint8_t button;
    float expected;
  } frames[] = {{1, 1}, {1, 0}, {1, 0}, {0, 0}, {1, 1}, {1, 0}};
  for (const auto& f : frames) {
    state.mouseButtons[0] = f.button;
    EXPECT_EQ(Read(click), f.expected);
  }
  // Another channel has its own latch: the held button counts once for it.
  EXPECT_EQ(other->GetFloat(), 1);

  // One channel's two click items share the latch.
  Input* both = NewInput(Input::kMouse, 4);
  // Item 4 reads button 0, which is held, so it fires and takes the channel's single latch.
  state.mouseButtons[0] = 1;
  state.mouseButtons[1] = 1;
  EXPECT_EQ(Read(both), 1);
  both->SetInfoValue(5);
  // Item 5 reads button 1, which is held too, but the latch is already taken, so 0. With button 1
  // up the latch rearms, and pressing it again gives 1.
  EXPECT_EQ(Read(both), 0);
  state.mouseButtons[1] = 0;
  EXPECT_EQ(Read(both), 0);
  state.mouseButtons[1] = 1;
  EXPECT_EQ(Read(both), 1);
}

TEST_F(UserInputTest, ExtraKeyItemsMapToTheirBytes) {
  const struct {
    int item;
    uint8_t bytes[3];
    float expected;
  } cases[] = {{0, {0, 1, 0}, 1}, {0, {1, 0, 1}, 0}, {1, {1, 0, 0}, 1}, {1, {0, 1, 1}, 0},
               {2, {0, 0, 9}, 1}, {3, {1, 1, 1}, 0}, {-1, {1, 1, 1}, 0}};
  // Item 0 reads byte 1, item 1 byte 0 and item 2 byte 2; any nonzero byte counts as down, and
  // items from 3 read 0.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    std::memcpy(state.extraKeys, c.bytes, 3);
    EXPECT_EQ(Read(NewInput(Input::kExtraKeys, c.item)), c.expected);
  }
}

TEST_F(UserInputTest, JoystickItemsAreScaledAxesButtonsAndPovAngles) {
  DIJOYSTATE stick{};
  stick.lX = 500;
  stick.lY = -1000;
  stick.lZ = 3;
  stick.lRx = 250;
  stick.lRy = 2000;
  stick.lRz = -10;
  stick.rglSlider[0] = 100;
  stick.rglSlider[1] = -100;
  stick.rgdwPOV[0] = 9000;
  stick.rgdwPOV[1] = 0xFFFFFFFFu;
  stick.rgdwPOV[2] = 0x0001FFFFu;  // the low word decides
  stick.rgdwPOV[3] = 18000;
  stick.rgbButtons[0] = 0x80;
  stick.rgbButtons[17] = 0x80;
  stick.rgbButtons[18] = 0x80;  // past the items
  stick.rgbButtons[1] = 0x7F;
  Device()->SetScriptedJoystick(0, &stick);
  const float pi = std::numbers::pi_v<float>;
  const struct {
    int item;
    float expected;
  } cases[] = {{0, 0.5f},  {1, -1.0f}, {2, 0.003f}, {3, 1},      {4, 0},     {20, 1},      {21, 0.25f},
               {22, 2.0f}, {23, -0.01f}, {24, 0.1f}, {25, -0.1f}, {26, pi / 2}, {27, -1},  {28, -1},
               {29, pi},   {30, 0},    {-1, 0}};
  // Axes are divided by 1000 (500 gives 0.5). Items 3 to 20 are buttons 0 to 17 read by bit 7, so
  // 0x7F reads 0 and button 18 has no item. Items 21 to 25 are the rotations and sliders. Items 26
  // to 29 are the POV hats, turned from hundredths of a degree into radians (9000 gives π/2), or
  // −1 when the low word is FFFF, as with 0x0001FFFF.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    EXPECT_FLOAT_EQ(Read(NewInput(Input::kJoystick0, c.item)), c.expected);
  }
  // Joystick 1 is not attached: 0 whatever the false value.
  Input* second = NewInput(Input::kJoystick1, 0);
  // A joystick that is not attached reads 0, not the false value.
  second->SetFalseValue(-5);
  EXPECT_EQ(Read(second), 0);
  Device()->SetScriptedJoystick(1, &stick);
  EXPECT_FLOAT_EQ(Read(second), 0.5f);
}

TEST_F(UserInputTest, AnyKeyAndUnknownSources) {
  Input* any = NewInput(Input::kAnyKey, 0);
  EXPECT_EQ(Read(any), 0);
  // Bit 7 is not needed for any key: any nonzero byte counts.
  state.keys[200] = 1;  // any nonzero byte
  EXPECT_EQ(Read(any), 1);

  Input* input = NewInput(Input::kMouse, 2);
  state.mouseX = 7;
  EXPECT_EQ(Read(input), 7);
  // An unknown info type takes no new reading, so the last value, 7, stays.
  input->SetInfoType(7);  // an unknown source keeps the value
  state.mouseX = 9;
  EXPECT_EQ(Read(input), 7);
}

TEST_F(UserInputTest, TheReadingIsTakenOncePerTreeCount) {
  Input* input = NewInput(Input::kMouse, 2);
  state.mouseX = 4;
  EXPECT_EQ(Read(input), 4);
  state.mouseX = 8;
  Device()->SetScriptedInput(&state);
  // At the same tree count the first reading is kept, though the state has changed.
  EXPECT_EQ(input->GetFloat(), 4);
  input->SetInfoValue(3);  // takes effect at the next count
  // The item changed but the count did not, so the reading is still 4.
  EXPECT_EQ(input->GetFloat(), 4);
  engine.NextFrame();
  // The new count reads item 3, the y movement of 0, and the previous reading becomes the old
  // value.
  EXPECT_EQ(input->GetFloat(), 0);
  EXPECT_EQ(input->GetOldFloat(), 4);
}

TEST_F(UserInputTest, HeadlessTheReadingIsAtRestUntilAScriptIsFed) {
  Input* any = NewInput(Input::kAnyKey, 0);
  any->SetFalseValue(-1);
  engine.NextFrame();
  // Before any script the device holds a zeroed reading and no joystick, so any key is up and
  // gives the false value.
  EXPECT_EQ(any->GetFloat(), -1);
  ASSERT_NE(Device()->GetUserInput(), nullptr);
  EXPECT_EQ(Device()->GetUserInput()->mouseX, 0);
  EXPECT_EQ(Device()->GetJoyStickState(0), nullptr);
  state.keys[kSpace] = 0x80;
  EXPECT_EQ(Read(any), 1);
}

TEST_F(UserInputTest, WithoutAReadingEverythingIsAtRest) {
  Input* key = NewInput(Input::kKeyboard, kSpace);
  key->SetFalseValue(-2);
  // A null script leaves no reading, so a key gives the false value.
  Device()->SetScriptedInput(nullptr);
  engine.NextFrame();
  EXPECT_EQ(key->GetFloat(), -2);

  // With no input-device channel, creating the channel posts the error. Every type but the
  // joystick then reads the false value; the joystick reads 0, as do both camera deltas.
  engine.withInput = false;
  engine.ClearMessages();
  Input* none = NewInput(Input::kKeyboard, kSpace);
  EXPECT_EQ(engine.Texts(NVK_MESSAGE_ERROR), (std::vector<std::string>{"ERROR USER INPUT NO DX8 INPUT"}));
  none->SetFalseValue(-3);
  EXPECT_EQ(none->GetFloat(), -3);
  for (int type : {Input::kMouse, Input::kExtraKeys, Input::kAnyKey}) {
    none->SetInfoType(type);
    engine.NextFrame();
    EXPECT_EQ(none->GetFloat(), -3) << type;
  }
  none->SetInfoType(Input::kJoystick0);
  engine.NextFrame();
  EXPECT_EQ(none->GetFloat(), 0);
  EXPECT_EQ(none->GetCameraRelativeDeltaX(), 0);
  EXPECT_EQ(none->GetCameraRelativeDeltaY(), 0);
}

TEST_F(UserInputTest, CameraRelativeDeltasTurnTheMovementIntoTheView) {
  Input* input = NewInput(Input::kMouse, 0);
  state.mouseX = 10;
  state.mouseY = 20;
  Device()->SetScriptedInput(&state);
  // The deltas take no reading of their own, so the device channel is run directly to hold this
  // movement.
  Device()->CallChannel();
  IDirect3DDevice8* d3d = engine.Device()->GetDirect3dDevice();
  D3DXMATRIX view;
  D3DXMatrixIdentity(&view);
  d3d->SetTransform(D3DTS_VIEW, &view);
  // With the identity view, x is the x movement over 20 and the ground-plane z is the negated y
  // movement over 20: 10 gives 0.5 and 20 gives −1.
  EXPECT_FLOAT_EQ(input->GetCameraRelativeDeltaX(), 0.5f);
  EXPECT_FLOAT_EQ(input->GetCameraRelativeDeltaY(), -1.0f);

  // A view turned a quarter about y (and moved, which changes nothing).
  D3DXMATRIX turn, move;
  D3DXMatrixRotationY(&turn, std::numbers::pi_v<float> / 2);
  D3DXMatrixTranslation(&move, 5, 5, 5);
  view = turn * move;
  d3d->SetTransform(D3DTS_VIEW, &view);
  // (0.5, −1) turned by the inverse of a quarter turn about y gives (1, 0.5); the translation
  // drops out.
  EXPECT_NEAR(input->GetCameraRelativeDeltaX(), 1.0f, 1e-6f);
  EXPECT_NEAR(input->GetCameraRelativeDeltaY(), 0.5f, 1e-6f);

  // A view without an inverse turns nothing.
  D3DXMatrixScaling(&view, 0, 0, 0);
  // A view without an inverse is not applied, so the deltas stay as for the identity view.
  d3d->SetTransform(D3DTS_VIEW, &view);
  EXPECT_FLOAT_EQ(input->GetCameraRelativeDeltaX(), 0.5f);
}

namespace {

// A base record for a channel "U" with no links, followed by the given chunks.
Bytes InputRecord(const Bytes& own) { return Join({EmptyLinksRecord("U", 0), own}); }

// The keyboard type, the space key, a true value of 5 and a false value of −5.
const Bytes kOwn = Join({Chunk("DIIT", U32(0)), Chunk("DIIV", U32(kSpace)), Chunk("DITV", Floats({5})),
                         Chunk("DIFV", Floats({-5}))});

}  // namespace

TEST_F(UserInputTest, TheRecordIsReadFromBytesWrittenByHandAndWrittenBackTheSame) {
  struct Case {
    const char* name;
    Bytes data;
    bool loads;
    int type, item;
    float trueValue, falseValue;
    size_t leftAfter;  // bytes the loader has left
  };
  // A following record with its own DIFV, which a load that searched past its own record would
  // take.
  const Bytes nextChannel = Join({Chunk("CHIX", U32(1)), Chunk("DIFV", Floats({9}))});
  // The closing CHSC stops the search after DIIT, leaving its 12-byte chunk and the 12-byte DIIV,
  // 24 bytes in all. The wrapping size leaves its 8-byte header and the DIIV, 20 bytes. A true
  // value of 8 bytes is refused and the default of 1 kept, and a failed load keeps the values read
  // before the failure.
  const Case cases[] = {
      {"the four chunks", InputRecord(kOwn), true, 0, kSpace, 5, -5, 0},
      {"the four chunks, then the next channel", Join({InputRecord(kOwn), nextChannel}), true, 0, kSpace, 5, -5,
       nextChannel.size()},
      {"other chunks between",
       InputRecord(Join({Chunk("XTRA", U32(1)), Chunk("DIIT", U32(0)), Chunk("DIIV", U32(kSpace)),
                         Chunk("MORE", Bytes(7, 1)), Chunk("DITV", Floats({5})), Chunk("DIFV", Floats({-5}))})),
       true, 0, kSpace, 5, -5, 0},
      {"a true value too large keeps its value",
       InputRecord(Join({Chunk("DIIT", U32(0)), Chunk("DIIV", U32(kSpace)), Chunk("DITV", Floats({5, 6})),
                         Chunk("DIFV", Floats({-5}))})),
       true, 0, kSpace, 1, -5, 0},
      {"the false value is missing: the next channel's is not taken",
       Join({InputRecord(Join({Chunk("DIIT", U32(0)), Chunk("DIIV", U32(kSpace)), Chunk("DITV", Floats({5}))})),
             nextChannel}),
       false, 0, kSpace, 5, 0, nextChannel.size()},
      {"the group's closing chunks end the record",
       Join({InputRecord(Chunk("DIIT", U32(0))), Chunk("CHSC", U32(0)), Chunk("DIIV", U32(3))}), false, 0, 0, 1, 0,
       24},
      {"a size that would wrap stops the search",
       InputRecord(Join({Chunk("DIIT", U32(0)), Bytes{'X', 'X', 'X', 'X', 0xF8, 0xFF, 0xFF, 0xFF},
                         Chunk("DIIV", U32(kSpace))})),
       false, 0, 0, 1, 0, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Input* input = NewInput(Input::kMouse, 0);
    engine.ClearMessages();
    std::vector<char> bytes(c.data.begin(), c.data.end());
    NvkFileLoader loader(&engine);
    loader.SetBuffer(bytes.data(), static_cast<int>(bytes.size()), false);
    EXPECT_EQ(input->LoadChannel(loader, engine.group.get()), c.loads);
    // The error is posted exactly when the load fails.
    EXPECT_EQ(engine.Has(NVK_MESSAGE_ERROR, "Vrc_DX8_UserInput::Couldn't find float header"), !c.loads);
    EXPECT_EQ(input->GetInfoType(), c.type);
    EXPECT_EQ(input->GetInfoValue(), c.item);
    EXPECT_EQ(input->GetTrueValue(), c.trueValue);
    EXPECT_EQ(input->GetFalseValue(), c.falseValue);
    EXPECT_EQ(static_cast<size_t>(loader.GetBufferSize() - (loader.GetBuffer() - bytes.data())), c.leftAfter);
    if (!c.loads) continue;
    // Loaded records are written back with only the four chunks, in their order, whatever else
    // stood between them.
    EXPECT_EQ(engine.Saved(input), InputRecord(Join({Chunk("DIIT", U32(0)), Chunk("DIIV", U32(kSpace)),
                                         Chunk("DITV", Floats({c.trueValue})), Chunk("DIFV", Floats({-5}))})));
  }
}

TEST_F(UserInputTest, HostileRecordsNeverReadPastTheData) {
  // Each record is loaded and read for a frame, and the results are not checked: only reading
  // within the data is at stake. The two added records are a DIIT of 70000 bytes and a DIIT whose
  // length claims far more than the one byte it holds.
  const Bytes whole = InputRecord(kOwn);
  for (const Bytes& record : Cuts(whole, {InputRecord(Join({Chunk("DIIT", Bytes(70000, 1)), kOwn})),
                                          InputRecord(Bytes{'D', 'I', 'I', 'T', 0xFF, 0xFF, 0xFF, 0x7F, 1})})) {
    Input* input = NewInput(Input::kMouse, 0);
    engine.Load(input, record);
    engine.NextFrame();
    input->GetFloat();
  }
}
