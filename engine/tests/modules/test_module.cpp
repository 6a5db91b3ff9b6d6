// A channel module for the module tests, built in several variants whose type
// record and behaviour come from compile-time definitions:
//   MODULE_NAME            text of the variant, reported with every event
//   MODULE_TYPE            Data1 of the type GUID (the rest is fixed)
//   MODULE_BASE            Data1 of the base type GUID (default: MODULE_TYPE)
//   MODULE_INTERFACE       interface version of the record (default 25)
//   MODULE_NESTED          Data1 of a type the constructor creates
//   MODULE_DEFAULT_CHILD   Data1 of a type a list link asks to have as default child
//   MODULE_MISSING_CHILD   Data1 of a type a second list link asks for (not registered)
//   MODULE_LOADER          the channel has the dynamic loader's own operations
// Every event goes to ZelvoTestJournal, which the test program defines.
#include <cstdio>
#include <cstring>
#include <new>

#include "Nvk_Channel.h"

#ifndef MODULE_BASE
#define MODULE_BASE MODULE_TYPE
#endif
#ifndef MODULE_INTERFACE
#define MODULE_INTERFACE 25
#endif

extern "C" void ZelvoTestJournal(const char* module, const char* event, void* object);

namespace {

constexpr GUID TypeGuid(uint32_t data1) {
#ifdef MODULE_LOADER
  if (data1 == MODULE_TYPE) return GUID{0x0DE141BF, 0x025D, 0x4313, {0x94, 0xAF, 0xBE, 0x13, 0x15, 0x0C, 0x64, 0x58}};
#endif
  return GUID{data1, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x01}};
}

void Note(const char* event, void* object = nullptr) { ZelvoTestJournal(MODULE_NAME, event, object); }

// Load and unload of the module itself.
struct ModuleLife {
  ModuleLife() { Note("loaded"); }
  ~ModuleLife() { Note("unloaded"); }
} moduleLife;

ChannelType channelType;

class TestModuleChannel : public Nvk_Channel {
 public:
  TestModuleChannel() {
    Note("constructed", this);
#ifdef MODULE_NESTED
    nested = engine ? engine->InitChannelFromType(TypeGuid(MODULE_NESTED), nullptr, false) : nullptr;
    Note(nested ? "nested created" : "nested missing", nested);
#endif
#if defined(MODULE_DEFAULT_CHILD) || defined(MODULE_MISSING_CHILD)
    SetChildCreationCount(3);
    ChildCreation single;
    single.acceptedType.typeGuid = TypeGuid(MODULE_DEFAULT_CHILD);
    single.requestLink = 0;  // a numbered link's id is its number
    single.createDefaultChild = true;
    std::strcpy(single.linkName, "Single");
    SetChildCreateType(single, 0);
    ChildCreation missing;  // a list of a type no module offers
    missing.acceptedType.typeGuid = TypeGuid(MODULE_MISSING_CHILD);
    missing.createDefaultChild = true;
    SetChildCreateType(missing, 1);
    ChildCreation list;
    list.createDefaultChild = true;
    list.defaultChildType = TypeGuid(MODULE_DEFAULT_CHILD);
    std::strcpy(list.linkName, "Listed");
    SetChildCreateType(list, 2);
#endif
  }
  ~TestModuleChannel() override {
    delete nested;
    Note("destroyed", this);
  }
  void OneTimeInitialize() override { Note("initialised", this); }
  void CallChannel() override {
    Note("called", this);
    if (CheckRenderCount()) Note("rendered", this);
  }
  void DoEvent(int event, uintptr_t) override { Note(event == 0 ? "frame event" : "event", this); }

#ifdef MODULE_LOADER
  // The dynamic loader's own operations: load a group, (unused), release.
  virtual void LoadGroup(const char* path, const char* pool) {
    char text[600];
    std::snprintf(text, sizeof text, "load %s into %s", path, pool);
    Note(text, this);
  }
  virtual void Unused() {}
  virtual void ReleaseGroups() { Note("release groups", this); }
#endif

 private:
  Nvk_Channel* nested = nullptr;
};

}  // namespace

extern "C" TESSARY_API ChannelType* GetType() {
  std::snprintf(channelType.name, sizeof channelType.name, "Test module %s", MODULE_NAME);
  channelType.typeGuid = TypeGuid(MODULE_TYPE);
  channelType.baseTypeGuid = TypeGuid(MODULE_BASE);
  channelType.interfaceVersion = MODULE_INTERFACE;
  return &channelType;
}

extern "C" TESSARY_API DllInterface* InitDLL() {
  Note("InitDLL");
  return new (std::nothrow) TestModuleChannel;
}
