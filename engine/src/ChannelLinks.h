// The engine's side of a channel's links while groups load: completing a link
// that waited for its child, and renumbering the records from an insertion on.
#pragma once

#include <cstdint>

#include "Nvk_Channel.h"
#include "Nvk_ChannelGroup.h"

struct ChannelLinks {
  // Where the requester's newest pending-link record is; -1 without one.
  static int32_t NewestPendingSlot(Nvk_Channel* requester);
  // ChannelInternal::CheckChannelRequest, trying the pending-link record at
  // pendingSlot before a search of the requester's records from the start.
  static bool Complete(const ChannelRequestInfo& request, int32_t pendingSlot, Nvk_Channel* child);
  // Links a child that the requester waited for.
  static void LinkWaiting(Nvk_Channel* requester, Nvk_Channel* child, int position, int requestLink);
  // The renumbering rule applied from slot on; the records before slot keep
  // their numbers (nothing before an insertion moves).
  static void RenumberFrom(Nvk_Channel* channel, int slot);
};
