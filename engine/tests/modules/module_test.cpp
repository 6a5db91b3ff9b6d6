// Channel creation from real modules: loading, type records and their
// verification, the engine lock around InitDLL, nested creation, default
// children, unique channels, the dynamic loader and the order of shutdown.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include <sys/single_threaded.h>

#include "ChannelInternal.h"
#include "Engine.h"
#include "ModuleTestSupport.h"
#include "SmartChannel.h"

std::vector<JournalEntry> journal;
bool checkLockInInitDLL = false;

namespace {

std::vector<std::thread> lockProbes;

// Whether another thread is kept out of the engine lock right now: a probe
// thread asks for it and this one waits until the probe either got in (the
// lock was free) or waits for it (held). A probe kept out gets in later and
// is joined by JoinLockProbes.
bool EngineLockHeld() {
  auto entered = std::make_shared<std::atomic<bool>>(false);
  lockProbes.emplace_back([entered] {
    TheEngineLock().Enter();
    entered->store(true);
    TheEngineLock().Leave();
  });
  while (!entered->load() && !TheEngineLock().Contended()) std::this_thread::yield();
  return !entered->load();
}

}  // namespace

void JoinLockProbes() {
  for (std::thread& probe : lockProbes) probe.join();
  lockProbes.clear();
}

extern "C" __attribute__((visibility("default"))) void ZelvoTestJournal(const char* module, const char* event,
                                                                        void* object) {
  JournalEntry entry{module, event, object, globalEngine, globalDllInstance, false};
  if (checkLockInInitDLL && entry.event == "InitDLL") entry.lockHeld = EngineLockHeld();
  journal.push_back(entry);
}

namespace {

class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    journal.clear();
    InstallModules(install);
    win32::SetRegistryFolder(registry.Posix());
    ext.SetInstallDir(install.Windows().c_str());
    ASSERT_TRUE(ext.InitEngine(nullptr, "ModuleTest"));
    // This install has no file channels: start-up reports their modules missing.
    sink.messages.clear();
  }
  void TearDown() override {
    ext.Release();
    JoinLockProbes();
    checkLockInInitDLL = false;
  }
  ChannelListItem* Add(uint32_t type) { return Register(engine, install, ModuleGuid(type), ModuleFile(type)); }
  int Count(const std::string& module, const std::string& event) {
    return static_cast<int>(std::count_if(journal.begin(), journal.end(), [&](const JournalEntry& e) {
      return e.module == module && e.event == event;
    }));
  }
  std::vector<std::string> Texts() {
    std::vector<std::string> texts;
    for (auto& m : sink.messages) texts.push_back(m.second);
    return texts;
  }

  TempFolder registry, install;
  RecordingSink sink;
  SinkScope scope{&sink};
  EngineInterface engine;
  EngineInterfaceExt& ext = *engine.ext;
  Engine& core = *engine.engineObject;
};

TEST_F(ModuleTest, ModuleOfAnOlderInterfaceIsRefused) {
  ChannelListItem* item = Add(kOld);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(engine.InitChannelFromType(ModuleGuid(kOld), nullptr, false), nullptr);
  ASSERT_EQ(Texts().size(), 1u);
  EXPECT_EQ(Texts()[0], "Channel not compatible with current version:  Test module old");
  EXPECT_FALSE(item->onDisk);
  EXPECT_TRUE(std::filesystem::exists(install.Posix() + "/channels/" + ModuleFile(kOld)));
  sink.messages.clear();
  EXPECT_EQ(engine.InitChannelFromType(ModuleGuid(kOld), nullptr, false), nullptr);
  EXPECT_TRUE(sink.messages.empty());
  EXPECT_EQ(Count("old", "constructed"), 0);
}

TEST_F(ModuleTest, ModuleOfAnotherTypeUnderTheFileNameCreatesNothing) {
  ChannelListItem* item = Register(engine, install, ModuleGuid(0x7E5701AA), ModuleFile(kPlain));
  EXPECT_EQ(engine.InitChannelFromType(ModuleGuid(0x7E5701AA), nullptr, false), nullptr);
  EXPECT_FALSE(item->onDisk);
  EXPECT_EQ(Count("plain", "constructed"), 0);
  EXPECT_EQ(core.GetLibraryCount(), 0);
}

TEST_F(ModuleTest, TwoCreationsLoadTheModuleOnce) {
  ChannelListItem* item = Add(kPlain);
  item->type.version = 7;  // the registry's record is older than the module
  Nvk_Channel* first = engine.InitChannelFromType(ModuleGuid(kPlain), nullptr, false);
  Nvk_Channel* second = engine.InitChannelFromType(ModuleGuid(kPlain), nullptr, false);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(core.GetLibraryCount(), 1);
  EXPECT_TRUE(item->typeVerified);
  EXPECT_EQ(item->loadedModule, first->dllInstance);
  EXPECT_EQ(second->dllInstance, first->dllInstance);
  EXPECT_EQ(first->engine, &engine);
  EXPECT_EQ(item->type.version, 1);  // refreshed from the module
  EXPECT_STREQ(item->type.name, "Test module plain");
  EXPECT_STREQ(first->GetChannelType().name, "Test module plain");
  EXPECT_EQ(Count("plain", "initialised"), 2);
  EXPECT_FALSE(channelInternal.GetIfUniqueChannel(first));
  delete first;
  delete second;
}

TEST_F(ModuleTest, InitDLLRunsUnderTheLockWithBothGlobalsSet) {
  Add(kPlain);
  checkLockInInitDLL = true;
  Nvk_Channel* channel = engine.InitChannelFromType(ModuleGuid(kPlain), nullptr, false);
  ASSERT_NE(channel, nullptr);
  JoinLockProbes();
  auto initDll = std::find_if(journal.begin(), journal.end(), [](const JournalEntry& e) { return e.event == "InitDLL"; });
  ASSERT_NE(initDll, journal.end());
  EXPECT_TRUE(initDll->lockHeld);
  EXPECT_EQ(initDll->engine, &engine);
  EXPECT_EQ(initDll->dllInstance, channel->dllInstance);
  EXPECT_NE(channel->dllInstance, nullptr);
  EXPECT_FALSE(EngineLockHeld());  // released again
  JoinLockProbes();
  delete channel;
}

// The lock taken while the process has one thread (no locked instruction
// then) still keeps out a thread started while it is held, nested entries
// included. Run in a fresh process, where no thread has been started yet.
TEST(EngineLockDeathTest, AThreadStartedWhileItIsHeldWaitsForIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (!__libc_single_threaded) std::_Exit(2);
        EngineLock& lock = TheEngineLock();
        lock.Enter();
        lock.Enter();
        lock.Leave();  // still held once
        std::atomic<bool> entered{false};
        std::thread probe([&] {
          lock.Enter();
          entered = true;
          lock.Leave();
        });
        // Until the probe either waits for the lock or got in.
        while (!lock.Contended() && !entered) std::this_thread::yield();
        const bool keptOut = !entered;
        lock.Leave();
        probe.join();
        std::_Exit(keptOut && entered ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(ModuleTest, ConstructorMayCreateAnotherChannel) {
  Add(kPlain);
  Add(kNested);
  Nvk_Channel* outer = engine.InitChannelFromType(ModuleGuid(kNested), nullptr, false);
  ASSERT_NE(outer, nullptr);
  EXPECT_EQ(Count("nested", "nested created"), 1);
  EXPECT_EQ(Count("plain", "constructed"), 1);
  EXPECT_EQ(core.GetLibraryCount(), 2);
  EXPECT_STREQ(outer->GetChannelType().name, "Test module nested");
  delete outer;
  EXPECT_EQ(Count("plain", "destroyed"), 1);
}

TEST_F(ModuleTest, DefaultChildren) {
  Add(kPlain);
  Add(kParent);
  Nvk_ChannelGroup* group = engine.CreateNewGroup("Children", false, -1);
  Nvk_Channel* parent = engine.InitChannelFromType(ModuleGuid(kParent), group, true);
  ASSERT_NE(parent, nullptr);
  EXPECT_EQ(Texts(), std::vector<std::string>{"Couldn't initialize child"});
  EXPECT_EQ(group->GetChannelCount(), 3);
  Nvk_Channel* single = parent->GetChildFromLinkPosition(0, 0);
  Nvk_Channel* listed = parent->GetChildFromLinkPosition(2, 0);
  ASSERT_TRUE(single && listed);
  EXPECT_STREQ(single->GetChannelName(), "Single");
  EXPECT_STREQ(listed->GetChannelName(), "Listed");
  EXPECT_EQ(single->GetChannelGroup(), group);
  EXPECT_EQ(parent->GetChildLinkPositionCount(1), 0);
  // The parent is initialised last, after its children.
  auto last = std::find_if(journal.rbegin(), journal.rend(), [](const JournalEntry& e) { return e.event == "initialised"; });
  EXPECT_EQ(last->module, "parent");
  EXPECT_EQ(Count("plain", "initialised"), 2);

  // Without children asked for, none are made.
  Nvk_Channel* bare = engine.InitChannelFromType(ModuleGuid(kParent), group, false);
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare->GetChildFromLinkPosition(0, 0), nullptr);
  EXPECT_EQ(group->GetChannelCount(), 4);
}

TEST_F(ModuleTest, UniqueChannelsByTypeAndName) {
  Add(kPlain);
  Add(kDerived);
  Nvk_Channel* first = engine.GetUniqueChannel(ModuleGuid(kPlain), nullptr);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(channelInternal.GetIfUniqueChannel(first));
  EXPECT_EQ(first->GetChannelName(), nullptr);
  const std::string seventy = std::string(11, 'p') + std::string(59, 'n');

  struct Case {
    const char* name;
    const char* sameAs;  // the channel a request gives: an earlier request's name, or nullptr for new
  };
  std::map<std::string, Nvk_Channel*> byName{{"<none>", first}};
  const Case cases[] = {
      {nullptr, "<none>"},          {"", "<none>"},       {"Camera", nullptr},
      {"CAMERA", "Camera"},         {"Switch", nullptr},  {seventy.c_str(), nullptr},
      {seventy.c_str() + 11, "70"},  // the last 59 characters are the same name
  };
  for (const Case& c : cases) {
    Nvk_Channel* got = engine.GetUniqueChannel(ModuleGuid(kPlain), c.name);
    ASSERT_NE(got, nullptr);
    const std::string key = !c.name || !*c.name ? "<none>" : std::string(c.name).size() == 70 ? "70" : c.name;
    if (c.sameAs) {
      EXPECT_EQ(got, byName[c.sameAs]) << key;
    } else {
      for (auto& earlier : byName) EXPECT_NE(got, earlier.second) << key;
      byName[key] = got;
    }
  }
  EXPECT_EQ(std::string(byName["70"]->GetChannelName()), std::string(59, 'n'));
  EXPECT_EQ(ext.GetUniqueChannelCount(), 4);
  // A request without a name gives the first channel of the type, named or not.
  Nvk_Channel* derived = engine.GetUniqueChannel(ModuleGuid(kDerived), "Named");
  EXPECT_EQ(engine.GetUniqueChannel(ModuleGuid(kDerived), nullptr), derived);
  // The ChannelType form takes the record's type.
  ChannelType type;
  type.typeGuid = ModuleGuid(kPlain);
  EXPECT_EQ(engine.GetUniqueChannel(type, "camera"), byName["Camera"]);
  EXPECT_EQ(engine.GetUniqueChannel(ModuleGuid(kMissing), nullptr), nullptr);
  EXPECT_EQ(ext.GetUniqueChannelCount(), 5);
}

TEST_F(ModuleTest, DependenciesFollowTheBaseType) {
  Add(kPlain);
  Add(kDerived);
  Nvk_Channel* derived = engine.InitChannelFromType(ModuleGuid(kDerived), nullptr, false);
  ASSERT_NE(derived, nullptr);
  Nvk_List list;
  channelInternal.GetChannelDepenency(derived, &list);
  ASSERT_EQ(list.GetItemCount(), 2);
  EXPECT_TRUE(static_cast<ChannelDependency*>(list.GetItem(0))->type == ModuleGuid(kDerived));
  EXPECT_TRUE(static_cast<ChannelDependency*>(list.GetItem(1))->type == ModuleGuid(kPlain));
  // A type asked for by id is collected through a temporary channel of it.
  Nvk_List other;
  derived->AddChannelGuidDepend(ModuleGuid(kPlain), &other);
  EXPECT_EQ(other.GetItemCount(), 1);
  EXPECT_EQ(Count("plain", "destroyed"), 2);  // both temporaries are gone again
  for (Nvk_List* l : {&list, &other})
    for (int i = 0; i < l->GetItemCount(); ++i) delete static_cast<ChannelDependency*>(l->GetItem(i));
  delete derived;
}

TEST_F(ModuleTest, RegistryItems) {
  ChannelListItem* plain = Add(kPlain);
  ChannelListItem* old = Add(kOld);
  ASSERT_TRUE(plain && old);
  ChannelList* registry = ext.GetChannelList();
  EXPECT_EQ(plain->index, 0);
  EXPECT_EQ(old->index, 1);
  EXPECT_EQ(Add(kPlain), nullptr);  // a registered type is refused
  EXPECT_EQ(registry->GetItemCount(), 2);
  EXPECT_EQ(registry->GetItem(1), old);
  EXPECT_EQ(registry->GetItem(2), nullptr);
  EXPECT_EQ(registry->GetItem(-1), nullptr);
  EXPECT_EQ(registry->GetItem(ModuleGuid(kOld)), old);
  EXPECT_TRUE(registry->GetOnDisk(ModuleGuid(kPlain)));
  EXPECT_FALSE(registry->GetOnDisk(ModuleGuid(kMissing)));
  const ChannelType none = registry->GetChannelType(ModuleGuid(kMissing));
  EXPECT_TRUE(none.typeGuid == NVK_NULL_GUID);
  EXPECT_EQ(none.interfaceVersion, 25);
  int versions[3] = {3, 25, 9};
  registry->SetVersionInfo(ModuleGuid(kPlain), versions);
  EXPECT_EQ(registry->GetChannelType(ModuleGuid(kPlain)).subVersion, 9);
  const struct {
    char digit;
    int power;
    unsigned long value;
  } hex[] = {{'0', 0, 0}, {'9', 1, 144}, {'A', 0, 10}, {'F', 2, 3840}, {'f', 0, 0}, {'G', 3, 0}};
  for (const auto& h : hex) EXPECT_EQ(registry->Char2Hex(h.digit, h.power), h.value) << h.digit;
}

TEST_F(ModuleTest, ModulesAreFreedLastFirstAfterEveryChannel) {
  Add(kPlain);
  Add(kNested);
  Add(kParent);
  Nvk_ChannelGroup* group = engine.CreateNewGroup("Shutdown", false, -1);
  ASSERT_NE(engine.InitChannelFromType(ModuleGuid(kParent), group, true), nullptr);
  ASSERT_NE(engine.InitChannelFromType(ModuleGuid(kNested), group, false), nullptr);
  ASSERT_NE(engine.GetUniqueChannel(ModuleGuid(kPlain), "unique"), nullptr);

  // Modules mapped now, in the order they were loaded for good.
  std::vector<std::string> mapped;
  for (const JournalEntry& e : journal) {
    if (e.event == "loaded") mapped.push_back(e.module);
    if (e.event == "unloaded") mapped.erase(std::find(mapped.begin(), mapped.end(), e.module));
  }
  EXPECT_EQ(mapped, (std::vector<std::string>{"parent", "plain", "nested"}));
  const size_t mark = journal.size();
  sink.messages.clear();
  ext.Release();
  EXPECT_EQ(Texts().front(), "Libraries loaded :  3");

  std::vector<std::string> unloaded;
  bool destroyedAfterUnload = false;
  int destroyed = 0;
  for (size_t i = mark; i < journal.size(); ++i) {
    if (journal[i].event == "unloaded") unloaded.push_back(journal[i].module);
    if (journal[i].event == "destroyed") {
      ++destroyed;
      if (!unloaded.empty()) destroyedAfterUnload = true;
    }
  }
  EXPECT_EQ(destroyed, 6);  // parent, two children, nested with its own, the unique one
  EXPECT_FALSE(destroyedAfterUnload);
  EXPECT_EQ(unloaded, (std::vector<std::string>{"nested", "plain", "parent"}));
}

TEST_F(ModuleTest, DynamicLoaderLoadsAMissingGroupOnDemand) {
  ASSERT_NE(Register(engine, install, kDynamicLoaderType, kLoaderFile), nullptr);
  Add(kPlain);
  Nvk_ChannelGroup* caller = engine.CreateNewGroup("Main", false, -1);
  caller->SetChannelGroupFileName("Z:\\project\\main.cgr");
  Nvk_Channel* call = engine.InitChannelFromType(ModuleGuid(kPlain), caller, false);
  ASSERT_NE(call, nullptr);
  call->SetChannelInterfaceType(VRC_PUBLICCALL);
  PublicCallInfo info;
  std::strcpy(info.channelName, "Target");
  std::strcpy(info.poolName, "Far");
  std::strcpy(info.fileName, ".\\far\\far.cgr");
  channelInternal.SetPublicCallInfo(call, info);
  channelInternal.SetDynamicAutoLoadGroup(call, true);
  // What a parent linking the placeholder would reach.
  SmartChannel reference(&engine);
  reference.SetChannel(call);

  EXPECT_EQ(reference.GetChannel(), nullptr);
  EXPECT_EQ(Count("loader", "load Z:\\project\\far\\far.cgr into Far"), 1);
  EXPECT_EQ(reference.GetChannel(), nullptr);  // the request waits; no second load
  EXPECT_EQ(Count("loader", "constructed"), 1);

  // The loader's group arrives.
  Nvk_ChannelGroup* far = engine.CreateNewGroup("Far", false, -1);
  Nvk_Channel* target = engine.InitChannelFromType(ModuleGuid(kPlain), far, false);
  target->SetChannelName("target");
  target->SetChannelInterfaceType(VRC_PUBLIC);
  far->CheckPublicChannels();
  EXPECT_EQ(reference.GetChannel(), target);

  ext.ReleaseGroups();
  EXPECT_EQ(Count("loader", "release groups"), 1);
  EXPECT_EQ(engine.GetChannelGroupCount(), 0);
}

}  // namespace
