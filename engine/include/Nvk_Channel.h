// Base class of every channel. A plug-in module derives its channel class from
// it and creates one object in InitDLL. The eleven virtual operations after
// the destructor keep this order; a plug-in's own operations follow them.
//
// Link model: links are numbered 0 .. n-1 in the order the constructor
// declares them (SetChildCreationCount, then SetChildCreateType for each). A
// numbered link holds one child in its head record. A list link (request link
// -1) keeps its entries in the slots right before its head; the head is the
// list's empty tail and holds the entry count as its position.
#pragma once

#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <new>

#include "ChannelType.h"
#include "EngineInterface.h"
#include "Nvk_List.h"
#include "TessaryExport.h"
#include "windows.h"

class ChannelHeap;
class Nvk_ChannelGroup;
struct ChannelRecordBlock;
class NvkFileLoader;
class NvkFileSaver;
struct PublicCallInfo;
struct ParameterInfo;

// Interface types of a channel. Other values are kept and act as VRC_NORMAL.
enum : int32_t {
  VRC_NORMAL = 0,
  VRC_PUBLIC = 1,                   // other groups may call it by name
  VRC_PUBLICCALL = 2,               // stands for a public channel of another group
  VRC_PARAMETER = 3,                // stands for a child of the channel calling the group
  VRC_CUSTOMCHANNELGET = 4,         // a parent receives GetChannelFromChannel's answer
  VRC_CUSTOMCHANNELGET_PUBLIC = 5,  // both of the above
};

// The engine-owned record of one child slot.
struct ChildInfo {
  Nvk_Channel* child = nullptr;  // NULL for an empty slot
  int32_t creationIndex = -1;    // link the slot belongs to
  bool head = false;             // head record of its link
  bool isList = false;           // head of a list link
  int32_t position = 0;          // position in the link; a list head: entry count
  int32_t slotIndex = 0;         // the record's own slot
  int32_t reserved = 0;
};

// Description of one link, passed by value from plug-in constructors.
struct ChildCreation {
  ChannelType acceptedType;  // type GUID NVK_ANY_TYPE_GUID accepts any channel
  int32_t requestLink = -1;  // -1: a list link
  bool reserved = false;
  bool createDefaultChild = false;  // the engine makes a child when asked for children
  char linkName[102] = {};          // also given to a default child
  GUID defaultChildType = NVK_NULL_GUID;  // null: the accepted type
  ChildInfo* linkInfo = nullptr;          // head record, set by the engine

  ChildCreation() {
    acceptedType.typeGuid = NVK_ANY_TYPE_GUID;
    acceptedType.baseTypeGuid = NVK_ANY_TYPE_GUID;
  }
};

// A link read from a record whose child was not loaded yet.
struct PendingLink {
  int32_t channelIndex;  // index number of the awaited child
  int32_t position;      // position it is to take
};

// One entry of a dependency list: a type and the module files it declared.
struct TESSARY_API ChannelDependency {
  ChannelDependency();
  ~ChannelDependency();  // deletes the strings
  ChannelDependency(const ChannelDependency&) = delete;
  ChannelDependency& operator=(const ChannelDependency&) = delete;

  GUID type;
  Nvk_List moduleNames;  // Nvk_String*, owned
};

class TESSARY_API Nvk_Channel : public DllInterface {
 public:
  Nvk_Channel();
  // Frees the link records; the children belong to their group. Drops the
  // channel's event registrations, so no event reaches it afterwards.
  ~Nvk_Channel() override;

  // The work of one frame.
  virtual void CallChannel();
  // Called once after creation and default children, before LoadChannel.
  virtual void OneTimeInitialize();
  // An event the channel registered for; param holds a whole pointer (event 1:
  // the address of the window-message record, valid during the call).
  virtual void DoEvent(int event, uintptr_t param);
  // The module's type record, fetched on the first call and kept.
  virtual ChannelType GetChannelType();
  virtual bool SaveChannel(NvkFileSaver& saver);
  virtual bool LoadChannel(NvkFileLoader& loader, Nvk_ChannelGroup* group);
  // Placeholder types never change; VRC_CUSTOMCHANNELGET only becomes public.
  virtual void SetChannelInterfaceType(int type);
  // What a parent reaching a VRC_CUSTOMCHANNELGET channel receives.
  virtual Nvk_Channel* GetChannelFromChannel(Nvk_Channel* caller, ChildInfo* info);
  virtual DWORD GetTimeStamp();
  // Marks a change: time stamp += GetTickCount() + 1.
  virtual void SetTimeStamp();
  // Overrides report their types (AddChannelGuidDepend) and modules (AddDLLDepend).
  virtual void DoDependencyInit(Nvk_List* list);

  // The child of a slot, placeholders resolved; NULL when empty or out of range.
  Nvk_Channel* GetChild(int slot);
  // Entry pos of a link (0 for a numbered link); NULL past the entries.
  Nvk_Channel* GetChildFromLinkPosition(int link, int pos);
  // Entry count of a list link, 0 for a numbered link.
  int GetChildLinkPositionCount(int link);
  // The n-th child (from 0) whose type or base type is the GUID.
  Nvk_Channel* GetChildFromLinkGuid(GUID type, int n);
  int GetChildTypeCount(GUID type);
  // Number of child slots, empty ones included.
  int GetChildCount();
  // Links child to entry targetChannel of link targetChildTypeNr (-1: append;
  // link -1: the first link that takes it); the slot used, -1 on failure.
  int SetChild(Nvk_Channel* child, int targetChannel, int targetChildTypeNr);
  // Empties a slot; the record stays.
  void RemoveChild(int slot);
  // Empties every slot and drops every list entry.
  void RemoveChildren();
  // Drops every link and record; the argument is not used.
  void SetChildCreationCount(int count);
  // Declares link index.
  void SetChildCreateType(ChildCreation creation, int index);
  int GetChannelIDIndexNr();
  // NULL before the channel is added to a group.
  Nvk_ChannelGroup* GetChannelGroup();
  // Keeps at most 500 characters; NULL keeps the old name.
  void SetChannelName(const char* name);
  const char* GetChannelName();
  int GetChannelInterfaceType();
  // A temporary channel of the type reports its dependencies into the list.
  void AddChannelGuidDepend(GUID type, Nvk_List* list);
  // Adds a module file name to this channel's own type entry of the list.
  void AddDLLDepend(const char* name, Nvk_List* list);

  // GetChild, inline for the frame: a plain child straight from the slot
  // array; placeholders, call tracking and the rest go the long way.
  Nvk_Channel* GetChildFast(int slot) { return SlotChild(slot, frameFastMask.load(std::memory_order_relaxed)); }
  // GetChildCount, inline for the frame.
  int GetChildCountFast() { return (frameFlags & kFrameSlotsLost) ? children.GetItemCount() : childSlotCount; }

  // Channel objects made with new come from the engine's channel heap;
  // objects on the stack, inside others or in arrays work the same.
  static void* operator new(size_t size);
  static void* operator new(size_t size, const std::nothrow_t&) noexcept;
  static void* operator new(size_t size, std::align_val_t align);
  static void* operator new(size_t size, std::align_val_t align, const std::nothrow_t&) noexcept;
  static void* operator new(size_t, void* place) noexcept { return place; }
  static void operator delete(void* block, size_t size) noexcept;
  static void operator delete(void* block, const std::nothrow_t&) noexcept;
  static void operator delete(void* block, size_t size, std::align_val_t align) noexcept;
  static void operator delete(void* block, std::align_val_t align, const std::nothrow_t&) noexcept;
  static void operator delete(void*, void*) noexcept {}
  // Bytes of the channel heap's slabs in use (holding channels, or open for
  // the next), for memory reports; empty slabs kept for reuse are left out,
  // as malloc's free blocks are.
  static size_t HeapBytes();

 protected:
  // True once per tree count (always with the ignore flag set).
  bool CheckRenderCount();
  // CheckRenderCount, inline for the frame: one read of the count in force
  // (a channel that ignores the count, or has no group, reads kCountUnknown).
  bool CheckRenderCountFast() {
    const int64_t current = *countInForce;
    // First the common answer, which needs nothing else (renderCount, an
    // int, is never kCountUnknown).
    if (current == renderCount) return false;
    if (current == kCountUnknown) return CheckRenderCountLongWay();
    renderCount = static_cast<int32_t>(current);
    return true;
  }

 private:
  friend class ChannelInternal;
  friend class SmartChannel;
  friend struct ChannelLinks;  // the engine's loading of links (engine/src)
  friend struct ChannelRecords;  // where the link records live (engine/src)
  friend class EngineInterfaceExt;  // counts the engines that track calls
  friend class ChannelHeap;  // places the objects by the frame fields

  ChannelType type;
  int32_t lastRenderCount;
  int32_t indexNr;
  int32_t interfaceType;
  PublicCallInfo* publicCallInfo;
  ParameterInfo* parameterInfo;
  Nvk_List children;        // ChildInfo*, owned
  Nvk_List childCreations;  // the engine's link records, owned, by link number
  Nvk_List pendingLinks;    // PendingLink*, owned
  Nvk_List publicRequests;  // by pool number: a request is waiting (a flag)
  Nvk_List publicCache;     // by pool number: the resolved public channel
  char* name;
  Nvk_ChannelGroup* group;
  bool temporaryLinkInUse;
  int32_t callingTime;
  bool ignoreTreeCount;
  DWORD timeStamp;
  bool unique;
  bool typeCached;
  ChildCreation temporaryLink;
  bool dynamicLoadRequested;
  // Distinct for every channel object of the process: a new object at a freed
  // object's address is told apart by it.
  uint32_t generation;

  // The engine's block, to the end of the class. Modules read the frame
  // fields below through the inline operations above, so the class's size and
  // these offsets hold for every later engine; what an engine adds goes
  // outside the object. Everything that changes the child records, the
  // interface type, the ignore flag or the group keeps these in step.
 public:
  // A count cell that says: ask the group (or the engine) the long way.
  // Outside every tree count (an int), so no count can be taken for it.
  static constexpr int64_t kCountUnknown = INT64_MIN;

 private:
  enum : uint8_t {
    kFrameResolvesToItself = 1,  // interface type: a parent's GetChild gives this channel
    kFrameSlotsLost = 2,         // no memory for the slot array: the records answer
  };
  static constexpr int kInlineSlots = 5;
  // Engines of the process whose call tracking is on; while any is, the fast
  // getter takes the long way (which asks the channel's own engine).
  static std::atomic<int32_t> trackingEngines;
  // kFrameResolvesToItself while trackingEngines is 0, else 0: what the fast
  // getter tests a child's flags with.
  static std::atomic<uint8_t> frameFastMask;
  // Counts an engine whose call tracking goes on (+1) or off (-1).
  static void CountTrackingEngine(int change);

  // A slot's child from the slot array while its flags pass `fast`: one test
  // of them answers both questions, does it resolve to itself, and does no
  // engine track calls (the mask is 0 while any does). Else the long way.
  [[gnu::always_inline]] Nvk_Channel* SlotChild(int slot, uint8_t fast) {
    Nvk_Channel* child;
    if (static_cast<uint32_t>(slot) < static_cast<uint32_t>(inlineSlotCount)) {
      if (static_cast<uint32_t>(slot) >= kInlineSlots) __builtin_unreachable();  // inlineSlotCount <= kInlineSlots
      child = inlineSlots[slot];
    } else if (static_cast<uint32_t>(slot) < static_cast<uint32_t>(childSlotCount) && childSlotCount > kInlineSlots) {
      child = childSlots[slot];
    } else {
      return ResolveChild(slot);
    }
    if (child ? (child->frameFlags & fast) != 0 : fast != 0) return child;
    return ResolveChild(slot);
  }
  bool TrackingCalls() { return engine && engine->ext && engine->ext->GetIfTrackChannelCalling(); }
  // GetChild past the slot array: placeholders, call tracking, lost slots.
  Nvk_Channel* ResolveChild(int slot);
  // CheckRenderCount without a count cell to answer from.
  bool CheckRenderCountLongWay();
  // The frame flags and the count cell, after a change of the interface
  // type, the ignore flag or the group.
  void SyncFrameFlags();
  // Sets the group and the count cell that goes with it.
  void PlaceInGroup(Nvk_ChannelGroup* group);
  // The slot array from `from` on, after records were inserted or removed.
  void SyncChildSlots(int from);
  // One slot whose record's child changed.
  void SyncChildSlot(int slot);
  Nvk_Channel** SlotArray() { return childSlotCount <= kInlineSlots ? inlineSlots : childSlots; }

  int32_t childSlotCapacity;  // of childSlots
  // A visit reads these 16 bytes, one aligned block (never across two cache
  // lines); the parent's fast getter reads the child's flags in it.
  alignas(16) const int64_t* countInForce;  // the group's tree count in force, or kCountUnknown
  int32_t renderCount;                      // the tree count of the last work
  uint8_t frameFlags;
  // A channel that works reads its slots: each slot's child as linked (NULL:
  // empty or no record), here for up to kInlineSlots slots, else in childSlots.
  alignas(16) int32_t childSlotCount;
  // childSlotCount while the slots are the inline ones, else 0: the frame's
  // getter answers a slot with one test. In what was padding, so the offsets
  // above and below hold.
  int32_t inlineSlotCount;
  Nvk_Channel* inlineSlots[kInlineSlots];
  Nvk_Channel** childSlots;  // an owned array while childSlotCount > kInlineSlots

  // The first link records and a short name in one block, owned; NULL until
  // the first link record is made.
  ChannelRecordBlock* recordBlock = nullptr;
};

// GetChild, GetChildCount and CheckRenderCount are exported by the engine. A
// module built against this header answers them in place, as the fast forms
// do, and calls into the engine only for what those leave to the long way: a
// call across the module boundary for every visit of a frame costs more than
// the visit itself. The exported definitions answer alike and serve modules
// built against earlier headers and calls through the operations' addresses.
// The engine's unit that defines them sees only the declarations.
#ifndef TESSARY_OUT_OF_LINE_OPERATIONS
#ifdef __clang__
// What GCC does with the attribute in C++ (no copy of its own is emitted), not a mistake.
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wgnu-inline-cpp-without-extern"
#endif
[[gnu::gnu_inline, gnu::always_inline]] inline Nvk_Channel* Nvk_Channel::GetChild(int slot) {
  return GetChildFast(slot);
}
[[gnu::gnu_inline, gnu::always_inline]] inline int Nvk_Channel::GetChildCount() { return GetChildCountFast(); }
[[gnu::gnu_inline, gnu::always_inline]] inline bool Nvk_Channel::CheckRenderCount() { return CheckRenderCountFast(); }
#ifdef __clang__
#pragma clang diagnostic pop
#endif
#endif
