// The device channel over the Direct3D layer's call log: creation and the
// DirectX probe, the state caches, resets and restores, the default states,
// the device-use registrations and the destructor.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ChannelInternal.h"
#include "DeviceTestEngine.h"
#include "FindDeviceChannel.h"
#include "NvkFileLoader.h"
#include "Nvk_ChannelGroup.h"
#include "Vrc_DX8_D3DDeviceUse.h"

using device_test::Calls;
using device_test::TestEngine;

namespace {

uint32_t gProbeCode = 0x801;

// A device-use channel that holds a vertex buffer of the default pool, which
// keeps a reset from succeeding until it is released.
class BufferUser : public Vrc_DX8_D3DDeviceUse {
 public:
  explicit BufferUser(bool releases) : releases(releases) {}
  ~BufferUser() override { Drop(); }
  void Build() {
    if (IDirect3DDevice8* device = directGraphics_ ? directGraphics_->GetDirect3dDevice() : nullptr)
      device->CreateVertexBuffer(64, 0, 0, D3DPOOL_DEFAULT, &buffer);
  }
  void InvalidateDeviceObjects() override {
    ++invalidations;
    if (releases) Drop();
  }
  void Drop() {
    if (buffer) buffer->Release();
    buffer = nullptr;
  }
  Vrc_DX8_DirectGraphicsChannel* Device() { return directGraphics_; }
  int Slot() { return deviceSlot_; }

  bool releases;
  int invalidations = 0;
  IDirect3DVertexBuffer8* buffer = nullptr;
};

class DeviceTest : public ::testing::Test {
 protected:
  TestEngine engine;
  Vrc_DX8_DirectGraphicsChannel* Device() { return engine.Device(); }
  IDirect3DDevice8* D3D() { return Device()->GetDirect3dDevice(); }
  BufferUser* NewUser(bool releases) {
    return engine.CreateAs(device_test::kDeviceUseModule, [&] { return new BufferUser(releases); });
  }
};

DWORD RenderState(IDirect3DDevice8* device, D3DRENDERSTATETYPE state) {
  DWORD value = 0xDEADBEEF;
  device->GetRenderState(state, &value);
  return value;
}

DWORD StageState(IDirect3DDevice8* device, DWORD stage, D3DTEXTURESTAGESTATETYPE type) {
  DWORD value = 0xDEADBEEF;
  device->GetTextureStageState(stage, type, &value);
  return value;
}

}  // namespace

TEST_F(DeviceTest, ProbeCodesGiveTheirMessageAndDecideWhetherADeviceIsMade) {
  const std::string please = "\n please install DirectX 8.1 for this application to work correctly";
  struct Case {
    uint32_t code;
    int type;
    std::string text;
    bool device;
  };
  const Case cases[] = {
      {0, NVK_MESSAGE_ERROR, "No DirectX installed or error getting direct x version", false},
      {0x100, NVK_MESSAGE_ERROR, "DirectX 1 installed" + please, false},
      {0x200, NVK_MESSAGE_ERROR, "DirectX 2 installed" + please, false},
      {0x300, NVK_MESSAGE_ERROR, "DirectX 3 installed" + please, false},
      {0x500, NVK_MESSAGE_ERROR, "DirectX 5 installed" + please, false},
      {0x600, NVK_MESSAGE_ERROR, "DirectX 6 installed" + please, false},
      {0x601, NVK_MESSAGE_ERROR, "DirectX 6.1 installed" + please, false},
      {0x700, NVK_MESSAGE_ERROR, "DirectX 7 installed" + please, false},
      {0x800, NVK_MESSAGE_ERROR, "DirectX 8 installed" + please, true},
      {0x801, NVK_MESSAGE_INFO, "DirectX 8.1 or better installed", true},
      {0x400, NVK_MESSAGE_INFO, "Unknown version of DirectX installed.", true},
      {0x900, NVK_MESSAGE_INFO, "Unknown version of DirectX installed.", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    TestEngine local;
    gProbeCode = c.code;
    Vrc_DX8_DirectGraphicsChannel::SetVersionProbe([] { return gProbeCode; });
    Vrc_DX8_DirectGraphicsChannel* device = local.Device();
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(local.sink.messages.size(), 1u);
    EXPECT_EQ(local.sink.messages[0].type, c.type);
    EXPECT_EQ(local.sink.messages[0].text, c.text);
    // The clock stands still, so no restore is tried here.
    EXPECT_EQ(device->GetDirect3dDevice() != nullptr, c.device);
    EXPECT_EQ(device->GetDirect3d() != nullptr, c.device);
  }
}

TEST_F(DeviceTest, AFailedCreationReportsTheResultAndTheSize) {
  ZelvoD3D8FailNextCreateDevice(D3DERR_OUTOFVIDEOMEMORY);
  ASSERT_EQ(D3D(), nullptr);
  const std::vector<std::string> errors = engine.Texts(NVK_MESSAGE_ERROR);
  const std::vector<std::string> expected = {"No video memory",
                                             "NVK_INIT_ERROR_DDRAWINITERROR",
                                             "hr : " + std::to_string(static_cast<double>(D3DERR_OUTOFVIDEOMEMORY)),
                                             "Tried to create a 3d device and failed",
                                             "Resolution width that was tried :  0",
                                             "Resolution height that was tried :  0"};
  ASSERT_EQ(errors.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i)
    if (i != 2) {
      EXPECT_EQ(errors[i], expected[i]);
    }
  EXPECT_EQ(errors[2].rfind("hr : ", 0), 0u);
  EXPECT_NE(Device()->GetDirect3d(), nullptr);  // the Direct3D object stays
}

TEST_F(DeviceTest, TheCachesCallTheDeviceOnlyOnAChangeAndIgnoreStatesOutOfRange) {
  IDirect3DDevice8* device = D3D();
  ASSERT_NE(device, nullptr);
  ZelvoD3D8ClearLog(device);
  Vrc_DX8_DirectGraphicsChannel* channel = Device();
  channel->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  channel->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  channel->SetRenderState(D3DRS_ZENABLE, TRUE);  // already so after the defaults
  channel->SetRenderState(6, 1);
  channel->SetRenderState(174, 1);
  channel->SetRenderState(0xFFFFFFFFu, 1);
  EXPECT_EQ(Calls(device, "SetRenderState"), std::vector<std::string>{"14,0"});

  channel->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
  channel->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
  channel->SetTextureStageState(8, D3DTSS_COLOROP, D3DTOP_ADD);
  channel->SetTextureStageState(0, static_cast<D3DTEXTURESTAGESTATETYPE>(29), 1);
  EXPECT_EQ(Calls(device, "SetTextureStageState"), std::vector<std::string>{"1,1,7"});
}

TEST_F(DeviceTest, SetDeviceStatesLeavesItsDefaultsOnTheDevice) {
  IDirect3DDevice8* device = D3D();
  ASSERT_NE(device, nullptr);
  struct State {
    D3DRENDERSTATETYPE state;
    DWORD value;
  };
  const State states[] = {
      {D3DRS_DITHERENABLE, 1},          {D3DRS_DIFFUSEMATERIALSOURCE, 0}, {D3DRS_SPECULARMATERIALSOURCE, 0},
      {D3DRS_AMBIENTMATERIALSOURCE, 0}, {D3DRS_EMISSIVEMATERIALSOURCE, 0}, {D3DRS_NORMALIZENORMALS, 1},
      {D3DRS_COLORVERTEX, 0},           {D3DRS_LOCALVIEWER, 1},            {D3DRS_CULLMODE, 3},
      {D3DRS_ALPHABLENDENABLE, 0},      {D3DRS_SRCBLEND, 2},               {D3DRS_DESTBLEND, 2},
      {D3DRS_SPECULARENABLE, 0},        {D3DRS_ZENABLE, 1},                {D3DRS_ALPHAREF, 8},
      {D3DRS_ALPHAFUNC, 7},
  };
  for (const State& s : states) EXPECT_EQ(RenderState(device, s.state), s.value) << "render state " << s.state;

  for (DWORD stage = 0; stage < 8; ++stage)
    for (D3DTEXTURESTAGESTATETYPE type : {D3DTSS_MINFILTER, D3DTSS_MAGFILTER, D3DTSS_MIPFILTER})
      EXPECT_EQ(StageState(device, stage, type), 2u) << "stage " << stage << " type " << type;
  struct Stage {
    D3DTEXTURESTAGESTATETYPE type;
    DWORD stage0;
    DWORD later;  // stages 1 and 2
  };
  const Stage stages[] = {
      {D3DTSS_TEXCOORDINDEX, 0, 0},          {D3DTSS_COLORARG1, D3DTA_DIFFUSE, D3DTA_CURRENT},
      {D3DTSS_COLOROP, D3DTOP_MODULATE, D3DTOP_MODULATE}, {D3DTSS_COLORARG2, D3DTA_TEXTURE, D3DTA_TEXTURE},
      {D3DTSS_ALPHAOP, D3DTOP_SELECTARG1, D3DTOP_SELECTARG1}, {D3DTSS_ALPHAARG1, D3DTA_TEXTURE, D3DTA_TEXTURE},
      {D3DTSS_TEXTURETRANSFORMFLAGS, 2, 2},  {D3DTSS_BUMPENVMAT00, 0x3F800000, 0x3F800000},
      {D3DTSS_BUMPENVMAT01, 0, 0},           {D3DTSS_BUMPENVMAT10, 0, 0},
      {D3DTSS_BUMPENVMAT11, 0x3F800000, 0x3F800000}, {D3DTSS_BUMPENVLSCALE, 0x3F000000, 0x3F000000},
      {D3DTSS_BUMPENVLOFFSET, 0, 0},
  };
  for (const Stage& s : stages)
    for (DWORD stage = 0; stage < 3; ++stage)
      EXPECT_EQ(StageState(device, stage, s.type), stage == 0 ? s.stage0 : s.later)
          << "stage " << stage << " type " << s.type;

  // The caches hold what the device holds: setting a default again is no call.
  ZelvoD3D8ClearLog(device);
  Device()->SetRenderState(D3DRS_CULLMODE, 3);
  Device()->SetTextureStageState(2, D3DTSS_COLORARG1, D3DTA_CURRENT);
  Device()->SetTextureStageState(5, D3DTSS_COLOROP, D3DTOP_DISABLE);  // Direct3D's own default
  EXPECT_TRUE(ZelvoD3D8GetLog(device).empty());

  const D3DCAPS8 caps = Device()->GetDeviceCaps();
  D3DCAPS8 expected{};
  device->GetDeviceCaps(&expected);
  EXPECT_EQ(caps.MaxTextureWidth, expected.MaxTextureWidth);
  EXPECT_EQ(caps.DevCaps, expected.DevCaps);
  // The layer offers D24S8, and the first device reports its stencil.
  EXPECT_TRUE(Device()->GetUseStencilBuffer());
}

TEST_F(DeviceTest, SetBackBufferSizeResetsOnlyWhenItGrows) {
  IDirect3DDevice8* device = D3D();
  ASSERT_NE(device, nullptr);
  ZelvoD3D8ClearLog(device);
  struct Step {
    int width, height;
    bool reset;
    int storedWidth, storedHeight;
  };
  const Step steps[] = {
      {0, 0, false, 0, 0},       {320, 200, true, 320, 200}, {320, 200, false, 320, 200},
      {100, 100, false, 320, 200}, {300, 240, true, 320, 240}, {400, 10, true, 400, 240},
  };
  size_t resets = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height));
    Device()->SetBackBufferSize(s.width, s.height);
    resets += s.reset;
    const std::vector<std::string> calls = Calls(device, "Reset");
    ASSERT_EQ(calls.size(), resets);
    if (s.reset) {
      EXPECT_EQ(calls.back(), std::to_string(s.storedWidth) + "," + std::to_string(s.storedHeight));
    }
    EXPECT_EQ(Device()->GetBackBufferWidth(), s.storedWidth);
    EXPECT_EQ(Device()->GetBackBufferHeight(), s.storedHeight);
  }
  EXPECT_EQ(D3D(), device);  // reset, not recreated
}

TEST_F(DeviceTest, AMissingDeviceIsRebuiltAtMostOncePerSecondWhileTheEngineWindowIsActive) {
  const char* failed = "Tried to create a 3d device and failed";
  auto tries = [&] {
    int n = 0;
    for (const std::string& text : engine.Texts(NVK_MESSAGE_ERROR)) n += text == failed;
    return n;
  };
  engine.SetTime(10000);
  ZelvoD3D8FailNextCreateDevice(D3DERR_NOTAVAILABLE);
  Vrc_DX8_DirectGraphicsChannel* channel = Device();
  ASSERT_EQ(tries(), 1);

  struct Step {
    DWORD time;
    bool active;
    bool fails;    // the creation that is tried fails
    int failures;  // failed creations reported after the step
    bool device;
  };
  const Step steps[] = {
      {10000, true, true, 2, false},    // the first try: more than 1000 ms after 0
      {10500, true, false, 2, false},   // too early
      {11000, true, false, 2, false},   // exactly 1000 ms: still too early
      {11001, true, true, 3, false},
      {11002, true, false, 3, false},
      {13000, false, false, 3, false},  // another window is active
      {13000, true, false, 3, true},    // active again: rebuilt
  };
  device_test::Window other;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.time);
    engine.SetTime(s.time);
    (s.active ? engine.window : other).Activate();
    if (s.fails) ZelvoD3D8FailNextCreateDevice(D3DERR_NOTAVAILABLE);
    channel->GetDirect3dDevice();
    EXPECT_EQ(channel->GetDirect3dDevice() != nullptr, s.device);  // a second call in the same millisecond
    EXPECT_EQ(tries(), s.failures);
  }
}

TEST_F(DeviceTest, AFailedResetRecreatesTheDevice) {
  IDirect3DDevice8* first = D3D();
  ASSERT_NE(first, nullptr);
  first->AddRef();
  ZelvoD3D8FailNextReset(D3DERR_DEVICELOST);
  EXPECT_TRUE(Device()->ResetDevice());
  IDirect3DDevice8* second = D3D();
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_EQ(Calls(second, "Reset").size(), 1u);  // the new device is reset with the parameters as they stand
  EXPECT_FALSE(engine.Has(NVK_MESSAGE_ERROR, "Failed to reset device"));
  EXPECT_EQ(first->Release(), 0u);  // the channel let go of the first device
}

TEST_F(DeviceTest, AResetThatFailsTwiceLeavesNoDevice) {
  // A device-use channel that keeps its default-pool buffer fails the first
  // reset; the new device's reset fails too.
  BufferUser* stubborn = NewUser(false);
  stubborn->Build();
  ASSERT_NE(stubborn->buffer, nullptr);
  ZelvoD3D8FailNextReset(D3DERR_DEVICELOST);
  EXPECT_FALSE(Device()->ResetDevice());
  EXPECT_TRUE(engine.Has(NVK_MESSAGE_ERROR, "Failed to reset device"));
  EXPECT_EQ(Device()->GetDirect3d(), nullptr);
  EXPECT_EQ(stubborn->invalidations, 1);
  delete stubborn;
}

TEST_F(DeviceTest, ResetInvalidatesTheDeviceUseChannelsFirst) {
  IDirect3DDevice8* device = D3D();
  BufferUser* user = NewUser(true);
  ASSERT_EQ(user->Device(), Device());
  user->Build();
  ASSERT_NE(user->buffer, nullptr);
  // The layer refuses a reset while the buffer lives.
  D3DPRESENT_PARAMETERS pp{};
  pp.Windowed = TRUE;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  EXPECT_EQ(device->Reset(&pp), D3DERR_INVALIDCALL);
  ZelvoD3D8ClearLog(device);

  EXPECT_TRUE(Device()->ResetDevice());
  EXPECT_EQ(user->invalidations, 1);
  EXPECT_EQ(user->buffer, nullptr);
  EXPECT_EQ(D3D(), device);
  EXPECT_EQ(Calls(device, "Reset").size(), 1u);
  delete user;
}

TEST_F(DeviceTest, ADeviceUseChannelRegistersAndUnregisters) {
  BufferUser* a = NewUser(true);
  BufferUser* b = NewUser(true);
  ASSERT_GE(a->Slot(), 0);
  ASSERT_GE(b->Slot(), 0);
  EXPECT_EQ(Device()->GetChild(a->Slot()), a);
  EXPECT_EQ(Device()->GetChild(b->Slot()), b);
  const int slotA = a->Slot();
  delete a;  // unlinked: the reset and the destructor do not reach it
  EXPECT_EQ(Device()->GetChild(slotA), nullptr);
  Device()->ResetDevice();
  EXPECT_EQ(b->invalidations, 1);
  // The device goes first: b forgets it and does not unlink from it later.
  engine.DeleteDevice();
  EXPECT_EQ(b->invalidations, 2);
  EXPECT_EQ(b->Device(), nullptr);
  delete b;
}

// A group file can make a device-use channel a public call or a parameter
// placeholder, which GetChild resolves to another channel (or none): the
// device still tells the channel itself, and the channel still leaves.
TEST_F(DeviceTest, ADeviceUseChannelMadeAPlaceholderIsToldAndLeavesAsLinked) {
  using namespace device_test;
  Nvk_ChannelGroup group(&engine);
  auto makePlaceholder = [&](BufferUser* user, int type) {
    const Bytes record = Join({Chunk("CHNA", Text("User")), Chunk("CHIT", U32(uint32_t(type))), Chunk("CHLC", U32(0))});
    std::vector<char> bytes(record.begin(), record.end());
    NvkFileLoader loader(&engine);
    loader.SetBuffer(bytes.data(), static_cast<int>(bytes.size()), false);
    ASSERT_TRUE(user->LoadChannel(loader, &group));
    ASSERT_EQ(user->GetChannelInterfaceType(), type);
  };
  for (const int type : {VRC_PUBLICCALL, VRC_PARAMETER}) {
    SCOPED_TRACE(type);
    // The channel goes first: no entry is left for a reset to call.
    BufferUser* gone = NewUser(true);
    BufferUser* stays = NewUser(true);
    makePlaceholder(gone, type);
    makePlaceholder(stays, type);
    delete gone;
    for (int slot = 0; slot < Device()->GetChildCount(); ++slot)
      EXPECT_NE(channelInternal.GetInternalChild(Device(), slot), gone);
    EXPECT_TRUE(Device()->ResetDevice());
    EXPECT_EQ(stays->invalidations, 1);
    // The device goes first: the channel is told and forgets it.
    engine.DeleteDevice();
    EXPECT_EQ(stays->invalidations, 2);
    EXPECT_EQ(stays->Device(), nullptr);
    delete stays;
  }
}

TEST_F(DeviceTest, WithoutADeviceChannelADeviceUseChannelReports) {
  struct NoDevice : TestEngine {
    Nvk_Channel* GetUniqueChannel(GUID, const char*) override { return nullptr; }
  } local;
  BufferUser* user = local.CreateAs(device_test::kDeviceUseModule, [] { return new BufferUser(true); });
  EXPECT_EQ(user->Device(), nullptr);
  EXPECT_EQ(user->Slot(), -1);
  EXPECT_TRUE(local.Has(NVK_MESSAGE_ERROR, "Couldn't initialize Direct Graphics !"));
  delete user;
}

// The device channel is found by the one type rule: its type or its base type.
TEST_F(DeviceTest, TheDeviceChannelIsFoundByItsTypeOrBaseType) {
  const GUID other = {0x5A1E0F00, 0x0000, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}};
  class Typed : public Nvk_Channel {
   public:
    Typed(const GUID& type, const GUID& base) {
      record.typeGuid = type;
      record.baseTypeGuid = base;
    }
    ChannelType GetChannelType() override { return record; }
    ChannelType record;
  };
  struct OneUnique : TestEngine {
    Nvk_Channel* GetUniqueChannel(GUID, const char*) override { return unique; }
    Nvk_Channel* unique = nullptr;
  } local;
  const struct {
    GUID type;
    GUID base;
    bool found;
  } cases[] = {
      {kDirectGraphicsType, kDirectGraphicsType, true},
      {other, kDirectGraphicsType, true},
      {kDirectGraphicsType, other, true},
      {other, other, false},
  };
  for (const auto& c : cases) {
    std::unique_ptr<Typed> channel(local.CreateAs(device_test::kDeviceUseModule, [&] { return new Typed(c.type, c.base); }));
    local.unique = channel.get();
    Vrc_DX8_DirectGraphicsChannel* found = FindDeviceChannel(&local);
    EXPECT_EQ(found, c.found ? static_cast<Vrc_DX8_DirectGraphicsChannel*>(static_cast<Nvk_Channel*>(channel.get())) : nullptr)
        << "type " << c.type.Data1 << " base " << c.base.Data1;
  }
  local.unique = nullptr;
  EXPECT_EQ(FindDeviceChannel(&local), nullptr);
  EXPECT_EQ(FindDeviceChannel(nullptr), nullptr);
  EXPECT_EQ(FindDeviceChannel(&engine), Device());
}

TEST_F(DeviceTest, AStoredRecordLinksNothingIntoTextures) {
  // A device channel stored in a group whose "Textures" names channel 0 of
  // that group, and a forward link to channel 5.
  using namespace device_test;
  const Bytes none = U32(0xFFFFFFFFu);
  const Bytes record = Join({
      Chunk("CHIC", {0}), Chunk("CHNA", Text("Device")), Chunk("CHIT", U32(0)), Chunk("CHLC", U32(3)),
      Chunk("CHLI", U32(0)), Chunk("CHUL", U32(0)), Chunk("CHRP", U32(0)),
      Chunk("CHLI", U32(5)), Chunk("CHUL", U32(0)), Chunk("CHRP", U32(1)),
      Chunk("CHLI", none), Chunk("CHUL", U32(0)),
  });
  Nvk_ChannelGroup group(&engine);
  auto* camera = new Nvk_Channel;  // any channel of the group
  group.AddChannel(camera);
  Vrc_DX8_DirectGraphicsChannel* device = Device();
  NvkFileLoader loader(&engine);
  std::vector<char> bytes(record.begin(), record.end());
  loader.SetBuffer(bytes.data(), static_cast<int>(bytes.size()), false);
  ASSERT_TRUE(device->LoadChannel(loader, &group));
  EXPECT_STREQ(device->GetChannelName(), "Device");
  for (int slot = 0; slot < device->GetChildCount(); ++slot) EXPECT_EQ(device->GetChild(slot), nullptr);
  group.CheckRequestListForIndex(5);
  device->ResetDevice();  // would call a device-use operation on the camera
  for (int slot = 0; slot < device->GetChildCount(); ++slot) EXPECT_EQ(device->GetChild(slot), nullptr);
}

TEST_F(DeviceTest, TheDestructorReportsReferencesLeftOnTheDevice) {
  IDirect3DDevice8* device = D3D();
  ASSERT_NE(device, nullptr);
  device->AddRef();
  engine.DeleteDevice();
  EXPECT_TRUE(engine.Has(NVK_MESSAGE_ERROR, "Error d3ddevice still has references!!! :  1"));
  // The device holds the Direct3D object, so it has a reference left too.
  EXPECT_TRUE(engine.Has(NVK_MESSAGE_ERROR, "Error D3D_ still has references!!! :  1"));
  EXPECT_EQ(device->Release(), 0u);
}

TEST_F(DeviceTest, WindowModeAndHandleReset) {
  IDirect3DDevice8* device = D3D();
  ASSERT_NE(device, nullptr);
  ZelvoD3D8ClearLog(device);
  Device()->SetWindowMode(true);
  EXPECT_TRUE(Device()->GetWindowMode());
  Device()->SetWindowHandle(engine.window.handle());
  EXPECT_EQ(Calls(device, "Reset").size(), 2u);
}

TEST_F(DeviceTest, FullScreenModeMakesANewDeviceAndFallsBackTo640By400) {
  ASSERT_NE(D3D(), nullptr);
  BufferUser* user = NewUser(true);
  const D3DDISPLAYMODE mode{800, 600, 60, D3DFMT_X8R8G8B8};
  Device()->SetFullScreenDeviceMode(mode, 0, true, true);
  EXPECT_FALSE(Device()->GetWindowMode());
  EXPECT_EQ(user->invalidations, 1);
  ASSERT_NE(D3D(), nullptr);
  EXPECT_EQ(Device()->GetBackBufferWidth(), 800);
  EXPECT_EQ(Device()->GetBackBufferHeight(), 600);

  ZelvoD3D8FailNextCreateDevice(D3DERR_OUTOFVIDEOMEMORY);
  engine.ClearMessages();
  Device()->SetFullScreenDeviceMode(mode, 0, false, false);
  EXPECT_EQ(engine.Texts(NVK_MESSAGE_BOX),
            (std::vector<std::string>{
                "Vrc_DX8_DirectGraphicsChannel::SetFullScreenDeviceMode: Failed to create new device",
                "Vrc_DX8_DirectGraphicsChannel::SetFullScreenDeviceMode: Out of video memory"}));
  EXPECT_TRUE(Device()->GetWindowMode());
  EXPECT_EQ(Device()->GetBackBufferWidth(), 640);
  EXPECT_EQ(Device()->GetBackBufferHeight(), 400);
  EXPECT_NE(D3D(), nullptr);
  delete user;
}
