// The file channels' classes in engine/include: the engine and the publisher
// call modules built apart from them, so every operation must stay in its
// virtual-table slot, in the order the modules were built with. The channel's
// destructor takes two slots and its eleven operations follow; a file
// channel's own operations start at slot 13.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "Vrc_DirectoryChannel.h"
#include "Vrc_FileConvert.h"
#include "Vrc_FileLoaderChannel.h"
#include "Vrc_FileSaverChannel.h"

namespace {

// Single inheritance: a channel pointer and a file channel pointer are one address.
static_assert(sizeof(Vrc_FileConvert) == sizeof(Nvk_Channel));

constexpr size_t kFirstOwnSlot = 2 + 11;

// The slot of a virtual operation: a pointer to a virtual member holds one
// more than the operation's byte offset in the table.
template <typename Member>
size_t SlotOf(Member member) {
  static_assert(sizeof(Member) == 2 * sizeof(ptrdiff_t));
  ptrdiff_t words[2];
  std::memcpy(words, &member, sizeof words);
  EXPECT_EQ(words[0] % static_cast<ptrdiff_t>(sizeof(void*)), 1) << "not a virtual operation";
  EXPECT_EQ(words[1], 0);
  return static_cast<size_t>(words[0] - 1) / sizeof(void*);
}

struct Slot {
  const char* name;
  size_t slot;
};

void ExpectInOrder(const std::vector<Slot>& slots) {
  for (size_t i = 0; i < slots.size(); ++i) {
    EXPECT_EQ(slots[i].slot, kFirstOwnSlot + i) << slots[i].name;
  }
}

#define SLOT(Class, name) Slot{#name, SlotOf(&Class::name)}

TEST(FileChannelSlots, TheLoadersOperationsKeepTheirSlots) {
  ExpectInOrder({SLOT(Vrc_FileLoaderChannel, LoadFile),
                 SLOT(Vrc_FileLoaderChannel, SetBlockSize),
                 SLOT(Vrc_FileLoaderChannel, SetBuffer),
                 SLOT(Vrc_FileLoaderChannel, GetTagData),
                 SLOT(Vrc_FileLoaderChannel, CopyTagDataToPointer),
                 SLOT(Vrc_FileLoaderChannel, CheckHeader),
                 SLOT(Vrc_FileLoaderChannel, GotoTag),
                 SLOT(Vrc_FileLoaderChannel, GetInfoIfTag),
                 SLOT(Vrc_FileLoaderChannel, GetSizeDataBlock),
                 SLOT(Vrc_FileLoaderChannel, ResetPosition),
                 SLOT(Vrc_FileLoaderChannel, GetBuffer),
                 SLOT(Vrc_FileLoaderChannel, GetBufferSize),
                 SLOT(Vrc_FileLoaderChannel, AddBufferPos),
                 SLOT(Vrc_FileLoaderChannel, GetIfEndOfFile),
                 SLOT(Vrc_FileLoaderChannel, SkipCurrentTag),
                 SLOT(Vrc_FileLoaderChannel, SetURL),
                 SLOT(Vrc_FileLoaderChannel, CheckULRCache),
                 SLOT(Vrc_FileLoaderChannel, GetChacheFileNameFromURL),
                 SLOT(Vrc_FileLoaderChannel, SaveURLToCache),
                 SLOT(Vrc_FileLoaderChannel, SetBufferChar),
                 SLOT(Vrc_FileLoaderChannel, StopLoading),
                 SLOT(Vrc_FileLoaderChannel, GetCRC)});
}

TEST(FileChannelSlots, TheSaversOperationsKeepTheirSlots) {
  ExpectInOrder({SLOT(Vrc_FileSaverChannel, OpenSaveFile), SLOT(Vrc_FileSaverChannel, SaveTag),
                 SLOT(Vrc_FileSaverChannel, SaveBlockSize), SLOT(Vrc_FileSaverChannel, SaveDataToFile),
                 SLOT(Vrc_FileSaverChannel, CloseSaveFile), SLOT(Vrc_FileSaverChannel, GetSaveFileName),
                 SLOT(Vrc_FileSaverChannel, OpenMemory), SLOT(Vrc_FileSaverChannel, CloseMemory),
                 SLOT(Vrc_FileSaverChannel, GetBuffer), SLOT(Vrc_FileSaverChannel, GetBufferSize)});
}

TEST(FileChannelSlots, TheListersOperationsKeepTheirSlots) {
  ExpectInOrder({SLOT(Vrc_DirectoryChannel, GetTotalFiles), SLOT(Vrc_DirectoryChannel, GetTotalDirs),
                 SLOT(Vrc_DirectoryChannel, ReadDir), SLOT(Vrc_DirectoryChannel, SetAcceptedExtention),
                 SLOT(Vrc_DirectoryChannel, CheckExtention), SLOT(Vrc_DirectoryChannel, GetFileName),
                 SLOT(Vrc_DirectoryChannel, GetDirName)});
}

TEST(FileChannelSlots, TheTranslatorsOperationsKeepTheirSlots) {
  ExpectInOrder({SLOT(Vrc_FileConvert, Release), SLOT(Vrc_FileConvert, ConvertToOriginal)});
}

#undef SLOT

}  // namespace
