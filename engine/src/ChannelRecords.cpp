#include "ChannelRecords.h"

#include <new>

ChannelRecordBlock* ChannelRecords::Block(Nvk_Channel* channel) {
  if (!channel->recordBlock) channel->recordBlock = new (std::nothrow) ChannelRecordBlock;
  return channel->recordBlock;
}

ChildInfo* ChannelRecords::NewInfo(Nvk_Channel* channel) {
  if (ChannelRecordBlock* block = Block(channel))
    if (ChildInfo* record = block->infos.Take()) return record;
  return new (std::nothrow) ChildInfo;
}

ChildCreation* ChannelRecords::NewCreation(Nvk_Channel* channel) {
  if (ChannelRecordBlock* block = Block(channel))
    if (ChildCreation* record = block->creations.Take()) return record;
  return new (std::nothrow) ChildCreation;
}

PendingLink* ChannelRecords::NewPending(Nvk_Channel* channel, PendingLink value) {
  PendingLink* record = nullptr;
  if (ChannelRecordBlock* block = Block(channel)) record = block->pending.Take();
  if (!record) record = new (std::nothrow) PendingLink;
  if (record) *record = value;
  return record;
}

void ChannelRecords::Free(Nvk_Channel* channel, ChildInfo* record) {
  if (!record) return;
  if (channel->recordBlock && channel->recordBlock->infos.Give(record)) return;
  delete record;
}

void ChannelRecords::Free(Nvk_Channel* channel, ChildCreation* record) {
  if (!record) return;
  if (channel->recordBlock && channel->recordBlock->creations.Give(record)) return;
  delete record;
}

void ChannelRecords::Free(Nvk_Channel* channel, PendingLink* record) {
  if (!record) return;
  if (channel->recordBlock && channel->recordBlock->pending.Give(record)) return;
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

void ChannelRecords::FreeName(Nvk_Channel* channel, char* name) {
  if (!name) return;
  ChannelRecordBlock* block = channel->recordBlock;
  if (block && name == block->name) {
    block->nameTaken = false;
    return;
  }
  delete[] name;
}

void ChannelRecords::FreeBlock(Nvk_Channel* channel) {
  delete channel->recordBlock;
  channel->recordBlock = nullptr;
}
