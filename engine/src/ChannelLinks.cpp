#include "ChannelLinks.h"

#include "ChannelInternal.h"
#include "OwnedList.h"

int32_t ChannelLinks::NewestPendingSlot(Nvk_Channel* requester) {
  return requester ? requester->pendingLinks.GetItemCount() - 1 : -1;
}

bool ChannelLinks::Complete(const ChannelRequestInfo& request, int32_t pendingSlot, Nvk_Channel* child) {
  Nvk_Channel* requester = request.requester;
  if (!requester) return false;
  Nvk_List& pending = requester->pendingLinks;
  auto* link = ItemOf<PendingLink>(pending, pendingSlot);
  // Records of one index and position are alike: any of them may be taken.
  if (!link || link->channelIndex != request.channelIndex || link->position != request.childPosition)
    return channelInternal.CheckChannelRequest(requester, request.channelIndex, request.childPosition, child,
                                               request.requestLink);
  // Emptied in place, so that the records behind keep the slots that other
  // waiting links remember; empty slots at the end go.
  DeleteItemAt<PendingLink>(pending, pendingSlot);
  while (pending.GetItemCount() > 0 && !pending.GetItem(pending.GetItemCount() - 1))
    pending.RemoveItem(pending.GetItemCount() - 1);
  LinkWaiting(requester, child, request.childPosition, request.requestLink);
  return true;
}

void ChannelLinks::LinkWaiting(Nvk_Channel* requester, Nvk_Channel* child, int position, int requestLink) {
  if (requestLink == -1)
    requester->SetChild(child, -1, -1);
  else
    requester->SetChild(child, position, requestLink);
}

void ChannelLinks::RenumberFrom(Nvk_Channel* channel, int slot) {
  if (!channel) return;
  Nvk_List& children = channel->children;
  if (slot < 0) slot = 0;
  // The counter as the record before slot left it.
  int counter = 0;
  for (int before = slot - 1; before >= 0; --before) {
    const ChildInfo* record = ItemOf<ChildInfo>(children, before);
    if (!record) continue;
    counter = record->head ? 0 : record->position + 1;
    break;
  }
  for (int at = slot; at < children.GetItemCount(); ++at) {
    ChildInfo* record = ItemOf<ChildInfo>(children, at);
    if (!record) continue;
    record->slotIndex = at;
    if (record->head && !record->isList) {
      record->position = 0;
      counter = 0;
    } else {
      record->position = counter;
      counter = record->head ? 0 : counter + 1;
    }
  }
}
