// The layout plug-ins are compiled against. A module built with an older
// header keeps working with a newer engine only while every size and offset
// below holds: its objects are made with the old size, its inline code reads
// the old offsets. What the engine adds goes into the engine's block at the
// end of Nvk_Channel (bytes 616..703) or outside the object, never by growing
// a class. This file is compiled without access checks, so that the private
// fields that inline code of engine/include reads can be named.
#include <climits>
#include <cstddef>

#include "ChannelInternal.h"
#include "EngineInterface.h"
#include "Nvk_Channel.h"
#include "Nvk_List.h"

#pragma GCC diagnostic ignored "-Winvalid-offsetof"

namespace {

// ---- DllInterface: the base of every object a module makes ------------------
static_assert(sizeof(DllInterface) == 24 && alignof(DllInterface) == 8);
static_assert(offsetof(DllInterface, dllInstance) == 8 && offsetof(DllInterface, engine) == 16);

// ---- Nvk_List: GetItem and GetItemCount are inline --------------------------
static_assert(sizeof(Nvk_List) == 24);
static_assert(offsetof(Nvk_List, items) == 8 && offsetof(Nvk_List, count) == 16 &&
              offsetof(Nvk_List, capacity) == 20);

// ---- Nvk_Channel: size, and the fields in their published order --------------
static_assert(sizeof(Nvk_Channel) == 704 && alignof(Nvk_Channel) == 16,
              "a plug-in's fields start where its header says the channel ends");
static_assert(offsetof(Nvk_Channel, type) == 24);
static_assert(offsetof(Nvk_Channel, lastRenderCount) == 152);
static_assert(offsetof(Nvk_Channel, indexNr) == 156);
static_assert(offsetof(Nvk_Channel, interfaceType) == 160);
static_assert(offsetof(Nvk_Channel, publicCallInfo) == 168);
static_assert(offsetof(Nvk_Channel, parameterInfo) == 176);
static_assert(offsetof(Nvk_Channel, children) == 184);
static_assert(offsetof(Nvk_Channel, childCreations) == 208);
static_assert(offsetof(Nvk_Channel, pendingLinks) == 232);
static_assert(offsetof(Nvk_Channel, publicRequests) == 256);
static_assert(offsetof(Nvk_Channel, publicCache) == 280);
static_assert(offsetof(Nvk_Channel, name) == 304);
static_assert(offsetof(Nvk_Channel, group) == 312);
static_assert(offsetof(Nvk_Channel, temporaryLinkInUse) == 320);
static_assert(offsetof(Nvk_Channel, callingTime) == 324);
static_assert(offsetof(Nvk_Channel, ignoreTreeCount) == 328);
static_assert(offsetof(Nvk_Channel, timeStamp) == 332);
static_assert(offsetof(Nvk_Channel, unique) == 336);
static_assert(offsetof(Nvk_Channel, typeCached) == 337);
static_assert(offsetof(Nvk_Channel, temporaryLink) == 344);
static_assert(offsetof(Nvk_Channel, dynamicLoadRequested) == 608);
static_assert(offsetof(Nvk_Channel, generation) == 612);
static_assert(offsetof(Nvk_Channel, childSlotCapacity) == 616);
static_assert(offsetof(Nvk_Channel, recordBlock) == 696);

// ---- what the inline operations of Nvk_Channel.h read, in every module built
// with it: GetChildFast, GetChildCountFast, CheckRenderCountFast -------------
static_assert(offsetof(Nvk_Channel, countInForce) == 624);
static_assert(offsetof(Nvk_Channel, renderCount) == 632);
static_assert(offsetof(Nvk_Channel, frameFlags) == 636);
static_assert(offsetof(Nvk_Channel, childSlotCount) == 640);
static_assert(offsetof(Nvk_Channel, inlineSlotCount) == 644);
static_assert(offsetof(Nvk_Channel, inlineSlots) == 648);
static_assert(offsetof(Nvk_Channel, childSlots) == 688);
static_assert(Nvk_Channel::kInlineSlots == 5 && sizeof(Nvk_Channel::inlineSlots) == 40);
static_assert(Nvk_Channel::kFrameResolvesToItself == 1 && Nvk_Channel::kFrameSlotsLost == 2);
static_assert(Nvk_Channel::kCountUnknown == INT64_MIN);

// ---- records handed to and from plug-ins --------------------------------------
static_assert(sizeof(ChildInfo) == 32);
static_assert(offsetof(ChildInfo, creationIndex) == 8 && offsetof(ChildInfo, head) == 12 &&
              offsetof(ChildInfo, isList) == 13 && offsetof(ChildInfo, position) == 16 &&
              offsetof(ChildInfo, slotIndex) == 20 && offsetof(ChildInfo, reserved) == 24);
static_assert(sizeof(ChildCreation) == 264);
static_assert(offsetof(ChildCreation, requestLink) == 128 && offsetof(ChildCreation, reserved) == 132 &&
              offsetof(ChildCreation, createDefaultChild) == 133 && offsetof(ChildCreation, linkName) == 134 &&
              offsetof(ChildCreation, defaultChildType) == 236 && offsetof(ChildCreation, linkInfo) == 256);

// ---- the engine interface: the publisher reads `ext`; GetIfTrackChannelCalling is inline
static_assert(sizeof(EngineInterface) == 64);
static_assert(offsetof(EngineInterface, debug) == 8 && offsetof(EngineInterface, ext) == 48 &&
              offsetof(EngineInterface, engineObject) == 56);
static_assert(offsetof(EngineInterfaceExt, trackChannelCalling) == 8);

}  // namespace
