#include "ChannelRecords.h"

#include <cstring>
#include <new>

#include "ChannelHeap.h"

static_assert(ChannelHeap::Serves(sizeof(ChannelRecordBlock)) && alignof(ChannelRecordBlock) <= ChannelHeap::kLine);

// The block comes from the records' slab heap: a load makes one per channel,
// and the C heap's allocator spends more on blocks of this size, made and
// freed by the thousand, than the load spends on the channel's record.
ChannelRecordBlock* ChannelRecords::Block(Nvk_Channel* channel) {
  if (!channel->recordBlock) {
    void* memory = ChannelHeap::Pooled() ? ChannelHeap::ForRecords().Allocate(sizeof(ChannelRecordBlock))
                                         : ::operator new(sizeof(ChannelRecordBlock), std::nothrow);
    if (!memory) return nullptr;
    channel->recordBlock = new (memory) ChannelRecordBlock;
    LendLinkLists(channel);
  }
  return channel->recordBlock;
}

ChildInfo* ChannelRecords::NewInfo(Nvk_Channel* channel) {
  if (ChannelRecordBlock* block = Block(channel)) {
    if (ChildInfo* record = block->infos.Take()) return record;
    if (ChildInfo* record = block->moreInfos.Take()) return record;
  }
  return new (std::nothrow) ChildInfo;
}

ChildCreation* ChannelRecords::NewCreation(Nvk_Channel* channel) {
  if (ChannelRecordBlock* block = Block(channel))
    if (ChildCreation* record = block->creations.Take()) return record;
  return new (std::nothrow) ChildCreation;
}

ChildCreation* ChannelRecords::NewCreation(Nvk_Channel* channel, const ChildCreation& from) {
  if (ChannelRecordBlock* block = Block(channel))
    if (ChildCreation* record = block->creations.Take(from)) return record;
  return new (std::nothrow) ChildCreation(from);
}

PendingLink* ChannelRecords::NewPending(Nvk_Channel* channel, PendingLink value) {
  PendingLink* record = nullptr;
  if (ChannelRecordBlock* block = Block(channel)) {
    record = block->pending.Take();
    if (!record) record = block->morePending.Take();
  }
  if (!record) record = new (std::nothrow) PendingLink;
  if (record) *record = value;
  return record;
}

void ChannelRecords::Free(Nvk_Channel* channel, ChildInfo* record) {
  if (!record) return;
  if (ChannelRecordBlock* block = channel->recordBlock)
    if (block->infos.Give(record) || block->moreInfos.Give(record)) return;
  delete record;
}

void ChannelRecords::Free(Nvk_Channel* channel, ChildCreation* record) {
  if (!record) return;
  if (channel->recordBlock && channel->recordBlock->creations.Give(record)) return;
  delete record;
}

void ChannelRecords::Free(Nvk_Channel* channel, PendingLink* record) {
  if (!record) return;
  if (ChannelRecordBlock* block = channel->recordBlock)
    if (block->pending.Give(record) || block->morePending.Give(record)) return;
  delete record;
}

char* ChannelRecords::NameRoom(Nvk_Channel* channel, size_t length) {
  // A channel without links gets no block for its name alone.
  ChannelRecordBlock* block = channel->recordBlock;
  if (block && length < ChannelRecordBlock::kShortName && (!block->nameTaken || channel->name == block->name)) {
    block->nameTaken = true;
    return block->name;
  }
  return new (std::nothrow) char[length + 1];
}

void ChannelRecords::SetName(Nvk_Channel* channel, const char* text, size_t length) {
  char* copy = NameRoom(channel, length);
  if (!copy) return;
  std::memmove(copy, text, length);  // the new name may be (part of) the old one, in the same room
  copy[length] = '\0';
  if (copy != channel->name) FreeName(channel, channel->name);
  channel->name = copy;
}

void ChannelRecords::FreeName(Nvk_Channel* channel, char* name) {
  if (!name) return;
  ChannelRecordBlock* block = channel->recordBlock;
  if (block && name == block->name) {
    block->nameTaken = false;
    return;
  }
  delete[] name;
}

void ChannelRecords::LendLinkLists(Nvk_Channel* channel) {
  if (ChannelRecordBlock* block = Block(channel)) {
    ListArrays::Lend(channel->children, block->childrenArray);
    ListArrays::Lend(channel->childCreations, block->creationsArray);
    ListArrays::Lend(channel->pendingLinks, block->pendingArray);
  }
}

void ChannelRecords::FreeBlock(Nvk_Channel* channel) {
  if (ChannelRecordBlock* block = channel->recordBlock) {
    if (ListArrays::Holds(channel->children, block->childrenArray)) channel->children.ReleaseItems();
    if (ListArrays::Holds(channel->childCreations, block->creationsArray)) channel->childCreations.ReleaseItems();
    if (ListArrays::Holds(channel->pendingLinks, block->pendingArray)) channel->pendingLinks.ReleaseItems();
  }
  if (ChannelRecordBlock* block = channel->recordBlock) {
    block->~ChannelRecordBlock();
    if (ChannelHeap::Pooled())
      ChannelHeap::ForRecords().Free(block, sizeof(ChannelRecordBlock));
    else
      ::operator delete(block);
  }
  channel->recordBlock = nullptr;
}
