// A plug-in built from engine/include alone that uses every class, constructor,
// function and global the headers declare for plug-ins and hosts. It loads only
// when Tessary.dll exports each of them; ExerciseInterface then constructs,
// copies and calls them against a running engine.
//
// Each class with virtual operations is derived here without overriding them,
// so the derived class's virtual table refers to every operation of its base.
#include <cstring>
#include <string>

#include "ChannelInternal.h"
#include "ChannelModule.h"
#include "ChannelType.h"
#include "DebugMessage.h"
#include "EngineControl.h"
#include "EngineInterface.h"
#include "FilePathFind.h"
#include "NvkFileLoader.h"
#include "NvkFileSaver.h"
#include "Nvk_Channel.h"
#include "Nvk_ChannelGroup.h"
#include "Nvk_List.h"
#include "Nvk_String.h"
#include "Nvk_Tread.h"
#include "SmartChannel.h"

#define PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// {5A1E0002-0000-4000-8000-00000000E572}
constexpr GUID kType = {0x5A1E0002, 0x0000, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE5, 0x72}};

class Channel : public Nvk_Channel {
 public:
  bool RenderCount() { return CheckRenderCount(); }
};
class List : public Nvk_List {
 public:
  void Grow() { IncreaseRealListLength(-1); }
  int Capacity() const { return capacity; }
};
class Group : public Nvk_ChannelGroup {
 public:
  using Nvk_ChannelGroup::Nvk_ChannelGroup;
};
class Sink : public DebugOutPut {
 public:
  void ShowDebugMessage(DebugMessage* message) override {
    ++count;
    DebugOutPut::ShowDebugMessage(message);
  }
  int count = 0;
};
class Message : public DebugMessage {};
class Debug : public ShowDebugMessage {
 public:
  void Joined() { ShowJoined("a", "b"); }
};
class Error : public ShowErrorMessage {};
class Info : public ShowInfoMessage {};
class Box : public ShowMessageBox {};
class Control : public EngineControl {};
class Interface : public EngineInterface {};
class InterfaceExt : public EngineInterfaceExt {};
class Paths : public FilePathFind {};
class Saver : public NvkFileSaver {
 public:
  using NvkFileSaver::NvkFileSaver;
};
class Job : public Nvk_RunTread {};
class Tread : public Nvk_Tread {
 public:
  using Nvk_Tread::Nvk_Tread;
};
class Smart : public SmartChannel {
 public:
  using SmartChannel::SmartChannel;
};
class Internal : public ChannelInternal {};
class Dll : public DllInterface {};

// Collects what did not behave; empty when everything did.
class Checks {
 public:
  void operator()(bool ok, const char* what) {
    if (!ok) failures += std::string(what) + "; ";
  }
  std::string failures;
};

void ValueClasses(Checks& check) {
  ChannelType type;
  ChannelType typeCopy = type;
  check(typeCopy.interfaceVersion == ZELVO_INTERFACE_VERSION, "ChannelType copy");

  PublicCallInfo info;
  PublicCallInfo infoCopy = info;
  check(std::strcmp(infoCopy.channelName, "No Name") == 0 && std::strcmp(infoCopy.poolName, "No Pool") == 0,
        "PublicCallInfo()");
  ParameterInfo parameter;
  ChildInfo childInfo;
  ChildCreation creation;
  PendingLink pending{1, 2};
  ParameterInterfaceInfo groupParameter{};
  ChannelRequestInfo request{};
  check(parameter.parameterIndex == 0 && childInfo.child == nullptr && pending.position == 2 &&
            creation.acceptedType.typeGuid == NVK_ANY_TYPE_GUID && groupParameter.type == NVK_NULL_GUID &&
            request.requester == nullptr,
        "plain records");

  List list;
  int items[3] = {};
  for (int i = 0; i < 40; ++i) list.AddItem(&items[i % 3]);
  check(list.GetItemCount() == 40 && list.Capacity() == 72, "Nvk_List::AddItem");
  Nvk_List copy(list);
  Nvk_List assigned;
  assigned = copy;
  check(assigned.GetItemCount() == 40 && assigned.GetItem(1) == &items[1], "Nvk_List copy");
  copy.SetItem(nullptr, 2);
  check(copy.AddItemOrNULL(&items[0]) == 2, "Nvk_List::AddItemOrNULL");
  copy.RemoveItem(0);
  check(copy.InsertItem(&items[2], 0) && copy.GetItem(0) == &items[2], "Nvk_List::InsertItem");
  check(copy.Allocate(3) && copy.GetItemCount() == 3, "Nvk_List::Allocate");
  copy.ReleaseItems();
  list.Grow();
  check(copy.GetItemCount() == 0 && list.Capacity() == 122, "Nvk_List::ReleaseItems, growth");

  Nvk_String text;
  text.SetString("Chan");
  text.AddString("nel");
  Nvk_String textCopy(text);
  Nvk_String textAssigned;
  textAssigned = textCopy;
  textAssigned.StrUpr();
  check(std::strcmp(textAssigned.GetString(), "CHANNEL") == 0, "Nvk_String copy, StrUpr");
  textAssigned.SetMaxCars(4);
  textAssigned.StrLwr();
  char path[] = "C:\\a\\b.dll";
  check(std::strcmp(textAssigned.GetString(), "chan") == 0 && std::strcmp(text.MakeFULLName(path), "b.dll") == 0,
        "Nvk_String::SetMaxCars, StrLwr, MakeFULLName");

  Message message;
  message.SetDebugMessage("text");
  message.SetMessageType(NVK_MESSAGE_INFO);
  check(std::strcmp(message.GetDebugMessage(), "text") == 0 && message.GetMessageType() == NVK_MESSAGE_INFO,
        "DebugMessage");

  ChannelDependency dependency;
  check(dependency.moduleNames.GetItemCount() == 0, "ChannelDependency");
}

void Messages(EngineInterface* engine, Checks& check) {
  Sink sink;
  DebugOutPut* previous = debugOutPut;
  debugOutPut = &sink;
  sink.SetUseDebug(true);
  Debug debug;
  Error error;
  Info info;
  Box box;
  GUID id = kType;
  debug("text");
  debug("a", "b");
  debug("text", 1);
  debug("text", 1.5f);
  debug(1.5f);
  debug(2);
  debug(3ul);
  debug(4.5);
  debug(id);
  debug.Joined();
  error("error");
  info("info");
  box("box");
  engine->error("engine error");
  debugOutPut = previous;
  check(sink.count == 14, "message objects");

  ShowDebug showDebug;
  showDebug.SetEngineInterface(engine);
  showDebug("text", 0);
  showDebug(1.5f, 1);
  showDebug(2, 2);
  showDebug(3u, 3);
  showDebug(4.5, 4);
  showDebug("n=", 5, 5);
  showDebug("f=", 1.5f, 6);
  showDebug("a", "b", 7);
  check(std::strcmp(engine->ext->GetDebug(0), "text") == 0 && std::strcmp(engine->ext->GetDebug(7), "ab") == 0,
        "ShowDebug");
}

void EngineClasses(EngineInterface* engine, Checks& check) {
  Dll dll;
  check(dll.engine == globalEngine && dll.dllInstance == globalDllInstance, "DllInterface()");

  EngineControl* control = GetEngineControlInstance();
  check(control != nullptr && control->GetEngineInterface() == nullptr, "GetEngineControlInstance");
  delete control;
  Control ownControl;
  check(ownControl.LoadProject() == 1, "EngineControl()");

  check(engine->ext->GetIfTrackChannelCalling() == false, "EngineInterfaceExt::GetIfTrackChannelCalling");
  check(engine->ext->GetDLLType("no such module.dll").typeGuid == NVK_NULL_GUID, "EngineInterfaceExt::GetDLLType(file)");
  check(engine->ext->GetDLLType(globalDllInstance).typeGuid == kType, "EngineInterfaceExt::GetDLLType(module)");
  {
    Interface second;  // a second engine, never started
    check(second.ext != nullptr && second.GetChannelGroupCount() == 0, "EngineInterface()");
    second.ext->Release();
    InterfaceExt ext;
    ext.SetEngineInterface(&second);
    check(ext.GetInterfaceID() == 100005, "EngineInterfaceExt()");
  }

  Paths paths;
  paths.SetSourcePath("C:\\a\\b.cgr");
  const char* relative = paths.GetValidRelativeDir("C:\\a\\c\\d.cgr");
  check(relative != nullptr && std::strcmp(relative, ".\\c\\d.cgr") == 0, "FilePathFind");

  // No file-loader or file-saver module is installed: every call answers nothing.
  NvkFileLoader loader(engine);
  NvkFileLoader globalLoader;
  char byte = 0;
  loader.SetBlockSize(1);
  loader.ResetPosition();
  loader.SetBuffer(&byte, 1, false);
  loader.AddBufferPos(1);
  loader.CopyTagDataToPointer(&byte);
  loader.SetURL("u");
  loader.SaveURLToCache("u");
  loader.SetBufferChar(0, 'a');
  loader.StopLoading();
  check(!loader.LoadFile("x") && !loader.GetTagData() && !loader.GetBuffer() && !loader.CheckHeader("NRKF", false) &&
            !loader.GotoTag("ZFDB", 0) && !loader.GetInfoIfTag("ZFDB") && loader.GetSizeDataBlock(false) == 0 &&
            loader.GetBufferSize() == 0 && !loader.CheckULRCache("u") && !loader.GetChacheFileNameFromURL("u") &&
            !loader.GetIfEndOfFile() && !loader.SkipCurrentTag() && loader.GetCRC() == 0 &&
            !globalLoader.GetIfEndOfFile(),
        "NvkFileLoader without a channel");
  Saver saver(engine);
  NvkFileSaver globalSaver;
  saver.OpenMemory();
  saver.CloseMemory();
  saver.CloseSaveFile();
  check(!saver.OpenSaveFile("x", false) && saver.SaveTag("ZFDB") == 0 && saver.SaveBlockSize(1) == 0 &&
            saver.SaveDataToFile(&byte, 1) == 0 && !saver.GetSaveingFileName() && !saver.GetBuffer() &&
            saver.GetBufferSize() == 0 && globalSaver.GetBufferSize() == 0,
        "NvkFileSaver without a channel");

  Tread tread(engine);
  Tread globalTread;
  Job job;
  check(!tread.GetIfTreadRunning() && !globalTread.GetIfTreadRunning() && !job.GetIfExitThread() &&
            !job.GetIfContinueTreadCalls(),
        "Nvk_Tread, Nvk_RunTread");
}

void Channels(EngineInterface* engine, Checks& check) {
  Group group(engine);
  Group globalGroup;
  auto* channel = new Channel;
  auto* child = new Channel;
  group.AddChannel(channel);
  group.AddChannel(child);
  group.IncreaseTreeCount();
  check(group.GetChannelCount() == 2 && group.GetTreeCalculateCount() == engine->GetTreeCalculateCount() &&
            globalGroup.GetChannelCount() == 0,
        "Nvk_ChannelGroup");

  channel->SetChannelName("Parent");
  check(std::strcmp(channel->GetChannelName(), "Parent") == 0, "Nvk_Channel name");
  channel->SetChildCreationCount(1);
  ChildCreation creation;
  std::strcpy(creation.linkName, "Link");
  channel->SetChildCreateType(creation, 0);
  check(channel->SetChild(child, -1, 0) >= 0 && channel->GetChild(0) == child &&
            channel->GetChildFromLinkPosition(0, 0) == child && channel->GetChildLinkPositionCount(0) == 1 &&
            channel->GetChildFromLinkGuid(kType, 0) == child && channel->GetChildTypeCount(kType) == 1 &&
            channel->GetChildCount() >= 1,
        "Nvk_Channel links");
  check(channelInternal.GetChildInfo(channel, 0) != nullptr && channelInternal.GetChildCreateType(channel, 0) &&
            channelInternal.GetInternalChild(channel, 0) == child &&
            channelInternal.GetPublicChannelForPublicCall(channel) == nullptr,
        "ChannelInternal");
  Internal internal;
  check(internal.GetChildCreationCount(channel) == 1, "ChannelInternal()");
  channel->RemoveChild(0);
  channel->RemoveChildren();
  check(channel->GetChild(0) == nullptr && channel->GetChannelIDIndexNr() == 0 && channel->GetChannelGroup() == &group &&
            channel->GetChannelInterfaceType() == VRC_NORMAL,
        "Nvk_Channel slots");
  check(channel->RenderCount(), "Nvk_Channel::CheckRenderCount");

  Nvk_List dependencies;
  channel->AddChannelGuidDepend(kType, &dependencies);
  channel->AddDLLDepend("extra.dll", &dependencies);
  check(dependencies.GetItemCount() == 1, "Nvk_Channel dependencies");
  for (int i = 0; i < dependencies.GetItemCount(); ++i) delete static_cast<ChannelDependency*>(dependencies.GetItem(i));

  Smart smart(engine);
  Smart globalSmart;
  check(!smart.SetChannel(nullptr) && !smart.HoldsChannel() && globalSmart.GetChannel() == nullptr, "SmartChannel");
}

}  // namespace

// GetType and InitDLL, as every plug-in writes them.
ZELVO_CHANNEL_MODULE(Channel, "Interface test channel", kType, kType)

// Empty when every check held, else what did not. The globals are set as the
// engine sets them around InitDLL, so the objects made here belong to this module.
PLUGIN_EXPORT const char* ExerciseInterface(EngineInterface* engine, HINSTANCE self) {
  static std::string failures;
  EngineInterface* previousEngine = globalEngine;
  HINSTANCE previousInstance = globalDllInstance;
  globalEngine = engine;
  globalDllInstance = self;
  Checks check;
  ValueClasses(check);
  Messages(engine, check);
  EngineClasses(engine, check);
  Channels(engine, check);
  globalEngine = previousEngine;
  globalDllInstance = previousInstance;
  failures = check.failures;
  return failures.c_str();
}
