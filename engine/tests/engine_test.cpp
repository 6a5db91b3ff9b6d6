/*
 * Tests the engine through its interface and its core object. Each EngineTest starts an engine
 * against a temporary registry and install folder, records the messages it sends through a sink,
 * and calls Release on teardown. Channels built by NewChannel register for numbered events.
 * IncreaseTreeCount raises event 0 and ProcessWindowMessage raises event 1, and the tests check
 * which channels are reached as registrations are added, removed or deleted, also during a walk.
 * Other tests cover the group table and pools, registry values under the key, the PATH prefix,
 * module-load failures and the messages each failure sends.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Engine.h"
#include "EngineInterface.h"
#include "Nvk_Channel.h"
#include "Nvk_ChannelGroup.h"
#include "TestSupport.h"
#include "win32_ext.h"

namespace {

// Key handed to the engine in SetUp. RegistryValuesRoundTrip also opens it directly under
// HKEY_CURRENT_USER to see how values are stored.
constexpr const char* kKey = "SOFTWARE\\Norvik\\Zelvo3D Viewers\\1.20.000";

// One delivery seen by EventChannel. The message field is filled only for event 1 and stays zeroed
// for every other event.
struct EventCall {
  int event;
  uintptr_t param;
  WindowMessageRecord message;
};

class EventChannel : public Nvk_Channel {
 public:
  // For event 1 the param holds the address of a WindowMessageRecord. The record is copied here so
  // a test can read it after the call returns.
  void DoEvent(int event, uintptr_t param) override {
    EventCall call{event, param, {}};
    if (event == 1) call.message = *reinterpret_cast<const WindowMessageRecord*>(param);
    calls.push_back(call);
    // Runs only after the call is recorded. A callback may unregister or even delete this channel,
    // because no member is touched after it returns.
    if (onEvent) onEvent();
  }
  // Every event this channel received, in arrival order.
  std::vector<EventCall> calls;
  // Optional hook run inside the engine's walk, so a test can change registrations while an event
  // is being raised.
  std::function<void()> onEvent;
};

// An engine started in a temporary install folder with a temporary registry.
class EngineTest : public ::testing::Test {
 protected:
  // The registry folder, install folder and key are all set before InitEngine, so start-up sees
  // only the temporary locations.
  void SetUp() override {
    win32::SetRegistryFolder(registry.Posix());
    ext.SetInstallDir(install.Windows().c_str());
    ext.SetZelvo3DRegKey(kKey);
    ASSERT_TRUE(ext.InitEngine(nullptr, "EngineTest"));
    // This install has no file channels: start-up reports their modules missing.
    sink.messages.clear();
  }
  // Also runs after tests that already called Release themselves.
  void TearDown() override { ext.Release(); }

  // Channels made here act as if a module had created them for this engine.
  EventChannel* NewChannel() {
    // The channel is built while globalEngine points at this engine, which is what makes it act as
    // made for this engine. The global is cleared straight after so no step leaves it set.
    globalEngine = &engine;
    auto* channel = new EventChannel;
    globalEngine = nullptr;
    return channel;
  }

  // registry and install are declared before engine, so they are built first and outlive it.
  TempFolder registry, install;
  RecordingSink sink;
  SinkScope scope{&sink};
  // ext and core are references bound from this object's parts, so they must be declared after it.
  EngineInterface engine;
  EngineInterfaceExt& ext = *engine.ext;
  Engine& core = *engine.engineObject;
};

// Engine state right after InitEngine, before any channel, group or frame exists.
TEST_F(EngineTest, StartsWithDefaults) {
  EXPECT_EQ(ext.GetInterfaceID(), 100005);
  EXPECT_EQ(ext.GetCurrentEvent(), -1);
  EXPECT_EQ(ext.GetStartGroup(), 0);
  EXPECT_EQ(engine.GetChannelGroupCount(), 0);
  EXPECT_EQ(engine.GetWindowHandle(), nullptr);
  EXPECT_STREQ(engine.GetEngineClassName(), "EngineTest");
  EXPECT_EQ(ext.GetUniqueChannelCount(), 0);
  EXPECT_NE(ext.GetChannelList(), nullptr);
  EXPECT_TRUE(ext.GetGraphRunning());
  EXPECT_FALSE(ext.GetIfTrackChannelCalling());
}

// Texts are cut to 299 characters, so the 450-character folder keeps its first 299.
TEST_F(EngineTest, TextsKeepAtMost299Characters) {
  const std::string long450(450, 'd');
  ext.SetInstallDir(long450.c_str());
  EXPECT_EQ(std::string(engine.GetInstallDir()), std::string(299, 'd'));
  // A null folder still leaves a 299-character text.
  ext.SetInstallDir(nullptr);
  EXPECT_EQ(std::strlen(engine.GetInstallDir()), 299u);
  ext.SetWindowHandle(nullptr);
  EXPECT_EQ(engine.GetWindowHandle(), nullptr);
}

// IncreaseTreeCount adds one and wraps past 30000: 0 becomes 1, 29999 becomes 30000, and 30000
// becomes 0.
TEST_F(EngineTest, TreeCountWrapsAfter30000) {
  struct Case {
    int before;
    int after;
  } cases[] = {{0, 1}, {29999, 30000}, {30000, 0}};
  for (const Case& c : cases) {
    engine.SetTreeCalculateCount(c.before);
    ext.IncreaseTreeCount();
    EXPECT_EQ(engine.GetTreeCalculateCount(), c.after) << "from " << c.before;
  }
}

// Registrations for event -1 or with a null channel add nothing, so frame is called once by a
// frame, not twice. A window message goes only to event-1 channels, and the current event reads
// the last event raised.
TEST_F(EngineTest, FrameRaisesEventZeroToRegisteredChannelsOnly) {
  EventChannel* frame = NewChannel();
  EventChannel* window = NewChannel();
  engine.AddChannelToEvent(frame, 0);
  engine.AddChannelToEvent(window, 1);
  engine.AddChannelToEvent(frame, -1);
  engine.AddChannelToEvent(nullptr, 0);
  ext.IncreaseTreeCount();
  ASSERT_EQ(frame->calls.size(), 1u);
  EXPECT_EQ(frame->calls[0].event, 0);
  EXPECT_EQ(frame->calls[0].param, 0u);
  EXPECT_TRUE(window->calls.empty());
  EXPECT_EQ(ext.GetCurrentEvent(), 0);

  // These values only check that message, wParam and lParam arrive unchanged; -7 checks that a
  // negative lParam keeps its sign.
  ext.ProcessWindowMessage(0x0100, 0x41, -7);
  ASSERT_EQ(window->calls.size(), 1u);
  EXPECT_EQ(window->calls[0].message.message, 0x0100u);
  EXPECT_EQ(window->calls[0].message.wParam, 0x41u);
  EXPECT_EQ(window->calls[0].message.lParam, -7);
  EXPECT_EQ(frame->calls.size(), 1u);
  EXPECT_EQ(ext.GetCurrentEvent(), 1);
  delete frame;
  delete window;
}

// b is registered for both events. Deleting it must stop the frame and the window message from
// reaching it, and a has no records left to be reached by.
TEST_F(EngineTest, RemovedAndDeletedChannelsGetNoEvents) {
  EventChannel* a = NewChannel();
  EventChannel* b = NewChannel();
  engine.AddChannelToEvent(a, 0);
  engine.AddChannelToEvent(a, 0);
  engine.AddChannelToEvent(b, 0);
  engine.AddChannelToEvent(b, 1);
  engine.RemoveChannelFromEvent(a, 0);  // every record of a for event 0
  engine.RemoveChannelFromEvent(nullptr, 0);
  delete b;  // its destructor drops its records
  ext.IncreaseTreeCount();
  ext.ProcessWindowMessage(1, 2, 3);
  EXPECT_TRUE(a->calls.empty());
  delete a;
}

// a removes itself from inside its own call, so the second frame skips it. b, registered after a,
// must still be reached on both frames.
TEST_F(EngineTest, ChannelMayDropItsRegistrationDuringTheEvent) {
  EventChannel* a = NewChannel();
  EventChannel* b = NewChannel();
  engine.AddChannelToEvent(a, 0);
  engine.AddChannelToEvent(b, 0);
  a->onEvent = [&] { engine.RemoveChannelFromEvent(a, 0); };
  ext.IncreaseTreeCount();
  ext.IncreaseTreeCount();
  EXPECT_EQ(a->calls.size(), 1u);
  EXPECT_EQ(b->calls.size(), 2u);  // not skipped when a leaves before it
  delete a;
  delete b;
}

// During the first frame, a deletes b, which has not been reached yet, and then deletes itself. b
// is skipped, c is still reached, and the next frame reaches only c.
TEST_F(EngineTest, ChannelDeletedDuringTheEventIsNotReached) {
  EventChannel* a = NewChannel();
  EventChannel* b = NewChannel();
  EventChannel* c = NewChannel();
  for (EventChannel* channel : {a, b, c}) engine.AddChannelToEvent(channel, 0);
  a->onEvent = [&] {
    // self is read before anything is deleted, because delete self also destroys the std::function
    // that is running this lambda.
    EventChannel* self = a;
    a = nullptr;
    delete b;
    b = nullptr;
    delete self;  // and itself; nothing of the closure is touched after this
  };
  ext.IncreaseTreeCount();
  EXPECT_EQ(c->calls.size(), 1u);
  ext.IncreaseTreeCount();
  EXPECT_EQ(c->calls.size(), 2u);
  delete c;
}

// Many registrations dropped at once (by deletion, by RemoveChannelFromEvent,
// during a walk and outside one): the channels left get each raise once, in
// the order they registered, also after the dropped records are cleared away
// and when new registrations follow.
TEST_F(EngineTest, EventOrderHoldsWhileManyRegistrationsGo) {
  // 120 channels, so many records are dropped at once.
  constexpr int kCount = 120;
  std::vector<int> order;
  std::vector<EventChannel*> channels(kCount);
  for (int i = 0; i < kCount; ++i) {
    channels[i] = NewChannel();
    channels[i]->onEvent = [&order, i] { order.push_back(i); };
    engine.AddChannelToEvent(channels[i], 0);
    if (i % 4 == 0) engine.AddChannelToEvent(channels[i], 1);  // another event: never raised here
  }
  // Raises one frame and compares the channel indices reached, in order.
  auto expectOrder = [&](const std::vector<int>& expected) {
    order.clear();
    ext.IncreaseTreeCount();
    EXPECT_EQ(order, expected);
  };
  // Indices whose channel has not been deleted.
  auto alive = [&] {
    std::vector<int> left;
    for (int i = 0; i < kCount; ++i)
      if (channels[i]) left.push_back(i);
    return left;
  };
  // Nulls the slot so alive() and later loops skip the deleted channel.
  auto drop = [&](int i) {
    delete channels[i];
    channels[i] = nullptr;
  };
  expectOrder(alive());

  // Outside a walk: every second channel deleted, every third unregistered.
  for (int i = 1; i < kCount; i += 2) drop(i);
  // Multiples of 6 are even, so these channels are still alive and only lose their event-0 record.
  // For example, 0, 6 and 12 leave the order while 2, 4, 8 and 10 stay.
  for (int i = 0; i < kCount; i += 6) engine.RemoveChannelFromEvent(channels[i], 0);
  std::vector<int> left;
  for (int i : alive())
    if (i % 6 != 0) left.push_back(i);
  expectOrder(left);

  // During a walk: a channel in the middle deletes most of the others, some
  // already reached, some not yet (so many registrations go that the dropped
  // records would be cleared away if a walk allowed it). The ones not yet
  // reached are not reached; the ones kept still are, and are on the next raise.
  const int deleter = left[left.size() / 2];
  // kept is {2, 62, 116, 118}.
  const std::vector<int> kept = {left.front(), deleter, left[left.size() - 2], left.back()};
  // The deleter drops every left channel not in kept. That covers channels already called this
  // frame, like 4, and channels not yet reached, like 64.
  channels[deleter]->onEvent = [&, deleter] {
    order.push_back(deleter);
    for (int i : left)
      if (channels[i] && std::find(kept.begin(), kept.end(), i) == kept.end()) drop(i);
  };
  // This frame reaches every left index up to 62, since those run before the deletions, then only
  // 116 and 118.
  std::vector<int> duringTheWalk;
  for (int i : left)
    if (i <= deleter) duringTheWalk.push_back(i);
  duringTheWalk.push_back(kept[2]);
  duringTheWalk.push_back(kept[3]);
  expectOrder(duringTheWalk);
  // A plain recorder again, so the next frame deletes nothing and reaches only 2, 62, 116 and 118.
  channels[deleter]->onEvent = [&order, deleter] { order.push_back(deleter); };
  expectOrder(kept);

  // New registrations come after the old ones; a channel registered again
  // is called once per record.
  engine.AddChannelToEvent(channels[0], 0);
  // Channel 0 is alive but was unregistered, so it comes back at the end. 62 now holds two
  // records.
  engine.AddChannelToEvent(channels[deleter], 0);
  // Expected order: 2, 62, 116, 118, 0, 62.
  std::vector<int> withNew = kept;
  withNew.push_back(0);
  withNew.push_back(deleter);
  expectOrder(withNew);

  // std::exchange nulls each slot as it is deleted, and deleting a slot that is already null does
  // nothing.
  for (EventChannel*& channel : channels) delete std::exchange(channel, nullptr);
  expectOrder({});
}

// After Release, neither a direct DoEvent on the core nor a frame reaches the channel that is
// still registered.
TEST_F(EngineTest, EventsAreIgnoredAfterRelease) {
  EventChannel* a = NewChannel();
  engine.AddChannelToEvent(a, 0);
  ext.Release();
  EXPECT_EQ(ext.GetCurrentEvent(), -3);
  core.DoEvent(0, 0);
  ext.IncreaseTreeCount();
  EXPECT_TRUE(a->calls.empty());
  delete a;
}

// A, B and C take slots 0 to 2. Deleting slot 1 empties it without shrinking the count, and D then
// reuses slot 1.
TEST_F(EngineTest, GroupTableReusesEmptySlots) {
  Nvk_ChannelGroup* a = engine.CreateNewGroup("A", false, -1);
  Nvk_ChannelGroup* b = engine.CreateNewGroup("B", false, -1);
  Nvk_ChannelGroup* c = engine.CreateNewGroup("C", false, -1);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(b->GetGroupIndex(), 1);
  EXPECT_EQ(engine.GetChannelGroup(5), nullptr);
  EXPECT_EQ(engine.GetChannelGroup(-1), nullptr);
  // The second delete of the already-empty slot changes nothing the test can see.
  engine.DeleteChannelGroup(1);
  engine.DeleteChannelGroup(1);
  EXPECT_EQ(engine.GetChannelGroup(1), nullptr);
  EXPECT_EQ(engine.GetChannelGroupCount(), 3);
  Nvk_ChannelGroup* d = engine.CreateNewGroup("D", false, -1);
  EXPECT_EQ(d->GetGroupIndex(), 1);
  // Pool names match regardless of case, but the pool number must match as well.
  EXPECT_EQ(engine.GetPoolGroup("d", 0), d);
  EXPECT_EQ(engine.GetPoolGroup(nullptr, 0), nullptr);
  EXPECT_EQ(engine.GetPoolGroup("D", 1), nullptr);
  // Lookup by file name also ignores case.
  d->SetChannelGroupFileName("Z:\\x\\Group.zgr");
  EXPECT_EQ(engine.GetChannelGroup("z:\\X\\group.ZGR", 0), d);
  EXPECT_EQ(engine.GetChannelGroup("z:\\X\\group.ZGR", 1), nullptr);
}

// A second non-array group with a taken name is refused. An array group of that name gets the next
// pool number.
TEST_F(EngineTest, CreateNewGroupNumbersInstancesOfAPool) {
  EXPECT_EQ(engine.CreateNewGroup(nullptr, false, -1), nullptr);
  EXPECT_EQ(engine.CreateNewGroup("", false, -1), nullptr);
  Nvk_ChannelGroup* first = engine.CreateNewGroup("Pool", false, -1);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetPoolNr(), 0);
  EXPECT_FALSE(first->GetIfArrayGroup());

  // Refused with one message of type 1.
  EXPECT_EQ(engine.CreateNewGroup("Pool", false, -1), nullptr);
  ASSERT_EQ(sink.messages.size(), 1u);
  EXPECT_EQ(sink.messages[0], std::make_pair(1, std::string("Engine::CreateNewGroup non array group created with same name")));

  Nvk_ChannelGroup* second = engine.CreateNewGroup("Pool", true, -1);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->GetPoolNr(), 1);
  EXPECT_TRUE(second->GetIfArrayGroup());
  // GetHighInstance gives the highest pool number. It returns -1 when nothing matches and 0 for a
  // null name.
  EXPECT_EQ(engine.GetHighInstance("Pool"), 1);
  EXPECT_EQ(engine.GetHighInstance("POOL"), 1);
  EXPECT_EQ(engine.GetHighInstance("pool"), -1);  // the first character must match exactly
  EXPECT_EQ(engine.GetHighInstance("ool"), -1);
  EXPECT_EQ(engine.GetHighInstance(nullptr), 0);

  // A given number replaces the group of that number.
  Nvk_ChannelGroup* replaced = engine.CreateNewGroup("Pool", true, 1);
  ASSERT_NE(replaced, nullptr);
  EXPECT_EQ(replaced->GetPoolNr(), 1);
  EXPECT_EQ(replaced->GetGroupIndex(), 1);  // the freed slot
  // The replacement reuses slot 1, so the table stays at two.
  EXPECT_EQ(engine.GetChannelGroupCount(), 2);
}

// Every refusal here returns null. What differs is the messages sent before refusing.
TEST_F(EngineTest, LoadChannelGroupRefusals) {
  // Group files are not readable yet: a load fails and leaves no group.
  EXPECT_EQ(engine.LoadChannelGroup("Z:\\none.zgr", nullptr), nullptr);
  EXPECT_EQ(engine.GetChannelGroup(0), nullptr);
  ASSERT_FALSE(sink.messages.empty());
  EXPECT_EQ(sink.messages.back().second, "Engine::LoadChannelGroup: Error loading channel group");

  sink.messages.clear();
  // A non-array group named Pool makes loading into that pool a refusal.
  engine.CreateNewGroup("Pool", false, -1);
  EXPECT_EQ(engine.LoadChannelGroup("Z:\\g.zgr", "Pool"), nullptr);
  ASSERT_EQ(sink.messages.size(), 1u);
  EXPECT_EQ(sink.messages[0].second, "Engine::LoadChannelGroup wanted to load a channel group in a non array pool");

  sink.messages.clear();
  // An existing array pool gives two messages instead of one.
  engine.CreateNewGroup("Array", true, -1);
  EXPECT_EQ(engine.LoadChannelGroup("Z:\\g.zgr", "Array"), nullptr);
  ASSERT_EQ(sink.messages.size(), 2u);
  EXPECT_EQ(sink.messages[0].second, "Engine::LoadChannelGroup Pool name already exists");
  EXPECT_EQ(sink.messages[1].second, "Arrays can only be made trough CreateGroup (Array_LoadGroup)");

  // After Release, loading is refused before any message is sent.
  ext.Release();
  sink.messages.clear();
  EXPECT_EQ(engine.LoadChannelGroup("Z:\\g.zgr", nullptr), nullptr);
  EXPECT_TRUE(sink.messages.empty());  // not running: refused without a message
}

// ReleaseGroups empties the table, including a group that holds a channel, so the next group takes
// slot 0.
TEST_F(EngineTest, ReleaseGroupsEmptiesTheTable) {
  Nvk_ChannelGroup* group = engine.CreateNewGroup("A", false, -1);
  // Set only around the new, as in NewChannel.
  globalEngine = &engine;
  group->AddChannel(new EventChannel);
  globalEngine = nullptr;
  engine.CreateNewGroup("B", false, -1);
  // Both groups and the channel added to A are handed over to ReleaseGroups here.
  ext.ReleaseGroups();
  EXPECT_EQ(engine.GetChannelGroupCount(), 0);
  Nvk_ChannelGroup* next = engine.CreateNewGroup("C", false, -1);
  EXPECT_EQ(next->GetGroupIndex(), 0);
}

// A parameter channel is set on the group, so a frame updates the group's count. UpdateChannelTree
// calls the start group, slot 0.
TEST_F(EngineTest, FrameClearsParameterCallersAndCallsTheStartGroup) {
  class Counter : public Nvk_Channel {
   public:
    void CallChannel() override { ++calls; }
    int calls = 0;
  };
  Nvk_ChannelGroup* group = engine.CreateNewGroup("Start", false, -1);
  globalEngine = &engine;
  auto* start = new Counter;
  globalEngine = nullptr;
  group->AddChannel(start);
  group->SetParameterChannel(start);
  EXPECT_EQ(group->GetTreeCalculateCount(), -1);  // the group's own count while called
  // After one frame the group's count matches the engine's.
  ext.IncreaseTreeCount();
  EXPECT_EQ(group->GetTreeCalculateCount(), engine.GetTreeCalculateCount());
  ext.UpdateChannelTree();
  EXPECT_EQ(start->calls, 1);
  // Slot 3 holds no group, so UpdateChannelTree calls nothing.
  ext.SetStartGroup(3);
  ext.UpdateChannelTree();
  EXPECT_EQ(start->calls, 1);
}

// GetRegData needs room for the text and its ending. A failed read leaves the buffer untouched.
TEST_F(EngineTest, RegistryValuesRoundTrip) {
  EXPECT_TRUE(ext.SetRegData("Value", "text"));
  char buffer[16] = "untouched";
  EXPECT_TRUE(ext.GetRegData("Value", buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "text");
  EXPECT_TRUE(ext.GetRegData("Value", buffer, 5));  // four characters and the ending
  std::strcpy(buffer, "untouched");
  // Four bytes cannot hold "text" and its ending, so the read fails.
  EXPECT_FALSE(ext.GetRegData("Value", buffer, 4));
  EXPECT_STREQ(buffer, "untouched");
  EXPECT_FALSE(ext.GetRegData("Missing", buffer, sizeof buffer));
  EXPECT_FALSE(ext.GetRegData("Value", nullptr, 10));
  EXPECT_FALSE(ext.SetRegData("Value", nullptr));
  EXPECT_TRUE(ext.SetRegData("Empty", ""));
  EXPECT_TRUE(ext.GetRegData("Empty", buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "");

  // Stored as the engine writes it: REG_SZ without the ending.
  HKEY key = nullptr;
  // The key is opened directly to look at the stored bytes, bypassing the engine.
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  DWORD type = 0, size = sizeof buffer;
  ASSERT_EQ(RegQueryValueExA(key, "Value", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  // Four bytes: the four characters without the ending.
  EXPECT_EQ(size, 4u);
  // A REG_DWORD under the key is refused by GetRegData even though the buffer is large enough.
  const DWORD number = 5;
  ASSERT_EQ(RegSetValueExA(key, "Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_FALSE(ext.GetRegData("Number", buffer, sizeof buffer));
}

// An empty key makes both calls fail, and the buffer keeps its old text.
TEST_F(EngineTest, WithoutAKeyTheRegistryIsNotTouched) {
  ext.SetZelvo3DRegKey("");
  EXPECT_FALSE(ext.SetRegData("Value", "text"));
  char buffer[8] = "same";
  EXPECT_FALSE(ext.GetRegData("Value", buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "same");
  HKEY key = nullptr;
  // Opening the empty path may itself fail. The assert only needs that no Value is found there,
  // whichever step fails.
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "", 0, KEY_READ, &key) == ERROR_SUCCESS && key != nullptr &&
                RegQueryValueExA(key, "Value", nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS,
            false);
  if (key) RegCloseKey(key);
}

// Start-up has already put the install folder's channels and 3rd subfolders at the front of PATH.
TEST_F(EngineTest, SearchPathGainsTheTwoFoldersOnce) {
  const std::string folder = install.Windows();
  char path[4096] = {};
  // A 4096-byte buffer is assumed to hold the whole PATH.
  GetEnvironmentVariableA("PATH", path, sizeof path);
  const std::string expectedStart = folder + "\\channels;" + folder + "\\3rd;";
  EXPECT_EQ(std::string(path).rfind(expectedStart, 0), 0u) << path;
  // A second SetSearchPath must leave PATH byte for byte as it was.
  core.SetSearchPath();
  char again[4096] = {};
  GetEnvironmentVariableA("PATH", again, sizeof again);
  EXPECT_STREQ(again, path);
}

// SetSearchPath puts the two folders first and drops entries equal to either one. Every other
// entry keeps its place, even if it names the install folder or starts with the same text.
TEST_F(EngineTest, SearchPathAlwaysStartsWithTheTwoFolders) {
  // The cases overwrite the process PATH, so it is saved here and set back at the end.
  char saved[8192] = {};
  GetEnvironmentVariableA("PATH", saved, sizeof saved);
  const std::string folder = install.Windows();
  const std::string front = folder + "\\channels;" + folder + "\\3rd";
  // A single entry of over 2000 characters must be kept whole.
  const std::string longPath = "Z:\\" + std::string(2000, 'p');
  struct Case {
    std::string before;
    std::string after;
  } cases[] = {
      {"Z:\\usr\\bin", front + ";Z:\\usr\\bin"},
      // Naming the install folder (or a longer name that starts with it) is not enough.
      {folder + ";Z:\\bin", front + ";" + folder + ";Z:\\bin"},
      {folder + "\\channels2;" + folder + "\\3rd", front + ";" + folder + "\\channels2"},
      {front + ";Z:\\bin", front + ";Z:\\bin"},
      {"Z:\\bin;" + front, front + ";Z:\\bin"},
      {longPath, front + ";" + longPath},
  };
  for (const Case& c : cases) {
    SetEnvironmentVariableA("PATH", c.before.c_str());
    core.SetSearchPath();
    // 4096 bytes hold the longest expected PATH: the two folders plus the long entry.
    std::vector<char> path(4096);
    GetEnvironmentVariableA("PATH", path.data(), static_cast<DWORD>(path.size()));
    EXPECT_EQ(std::string(path.data()), c.after) << c.before.substr(0, 80);
  }
  SetEnvironmentVariableA("PATH", saved);
}

// A module that does not load gives a type with the null GUID. Two messages are sent: a fixed
// text, then the path.
TEST_F(EngineTest, ModuleThatDoesNotLoadGivesANullType) {
  ChannelType type = ext.GetDLLType("Z:\\nowhere\\00000000-0000-0000-0000-000000000001.dll");
  EXPECT_TRUE(type.typeGuid == NVK_NULL_GUID);
  EXPECT_EQ(type.interfaceVersion, 25);
  ASSERT_EQ(sink.messages.size(), 2u);
  EXPECT_EQ(sink.messages[0].second, "Couldn't find DLL");
  EXPECT_EQ(sink.messages[1].second, "Z:\\nowhere\\00000000-0000-0000-0000-000000000001.dll");

  sink.messages.clear();
  EXPECT_EQ(ext.GetDLLInstance("x"), nullptr);  // too short: no message
  EXPECT_TRUE(sink.messages.empty());
  // A name that is long enough but fails to load gives two messages: an error-number line, then a
  // line naming the file.
  EXPECT_EQ(ext.GetDLLInstance("missing.dll"), nullptr);
  ASSERT_EQ(sink.messages.size(), 2u);
  EXPECT_EQ(sink.messages[0].second, "GetLastError: 126");
  EXPECT_EQ(sink.messages[1].second, "Engine::GetDLLInstance: Error loading DLL file: missing.dll");
}

// A GUID no module provides creates nothing from either call, and neither call sends a message.
TEST_F(EngineTest, UnknownTypesCreateNothing) {
  const GUID type = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  EXPECT_EQ(engine.InitChannelFromType(type, nullptr, false), nullptr);
  EXPECT_EQ(engine.GetUniqueChannel(type, "name"), nullptr);
  EXPECT_TRUE(sink.messages.empty());
  // The null GUID with a null name is the only case here that sends a message.
  EXPECT_EQ(engine.GetUniqueChannel(NVK_NULL_GUID, nullptr), nullptr);
  ASSERT_EQ(sink.messages.size(), 1u);
  EXPECT_EQ(sink.messages[0].second, "GUID of channel not found!\nCould not add unique channel!");
}

// Release sends one type-1 message with the library count, then drops the channel list and the
// unique-channel count.
TEST_F(EngineTest, ReleaseReportsTheLoadedLibraries) {
  ext.Release();
  ASSERT_EQ(sink.messages.size(), 1u);
  EXPECT_EQ(sink.messages[0], std::make_pair(1, std::string("Libraries loaded :  0")));
  EXPECT_EQ(ext.GetChannelList(), nullptr);
  EXPECT_EQ(ext.GetUniqueChannelCount(), 0);
}

// InitEngine clears the debug texts, so slot 4 is empty after start-up. A null class name is
// accepted.
TEST(EngineInterface, DebugTextsAreClearedByTheStart) {
  EngineInterface engine;
  engine.ext->DebugOut("before", 4);
  EXPECT_STREQ(engine.ext->GetDebug(4), "before");
  engine.ext->InitEngine(nullptr, nullptr);
  EXPECT_STREQ(engine.ext->GetDebug(4), "");
  engine.ext->Release();
}

// Deleting the interface that globalEngine points at resets the global to null.
TEST(EngineInterface, DeletingItLeavesNoGlobalBehind) {
  auto* engine = new EngineInterface;
  globalEngine = engine;
  delete engine;
  EXPECT_EQ(globalEngine, nullptr);
}

}  // namespace
