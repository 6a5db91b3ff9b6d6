// Reading and writing chunks through NvkFileLoader and NvkFileSaver over the
// file loader and file saver modules.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "FileTestSupport.h"
#include "zelvo_test/child_process.h"
#include "zelvo_test/read_bytes.h"
#include "NvkFileLoader.h"
#include "NvkFileSaver.h"
#include "TestSupport.h"

namespace {

// A bare tag, a 16-byte chunk, untagged values of 12 and 4 bytes, a text chunk
// and a chunk further on, as a project file's type entry is laid out.
const Bytes kEntry = Hex(
    "5A 46 44 42"                                      // "ZFDB" bare tag
    "5A 4E 44 42 10 00 00 00"                          // "ZNDB", 16
    "00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF"  //
    "0C 00 00 00 01 00 00 00 19 00 00 00 02 00 00 00"  // untagged 12: 1, 25, 2
    "04 00 00 00 78 56 34 12"                          // untagged 4: 0x12345678
    "5A 43 41 4E 06 00 00 00 61 2E 64 6C 6C 00"        // "ZCAN", "a.dll"
    "5A 43 41 53 04 00 00 00 05 00 00 00");            // "ZCAS", 5

class Chunks : public ::testing::Test {
 protected:
  RecordingSink sink;
  SinkScope scope{&sink};
  ModuleEngine engine;
};

TEST_F(Chunks, ReadsInWrittenOrderAndAMissConsumesNothing) {
  NvkFileLoader loader(&engine);
  loader.SetBuffer(Owned(kEntry), static_cast<int>(kEntry.size()), true);

  EXPECT_FALSE(loader.GetInfoIfTag("ZNDB"));  // the bare "ZFDB" stands first
  EXPECT_TRUE(loader.GetInfoIfTag("ZFDB"));
  EXPECT_FALSE(loader.GetInfoIfTag("ZFDB"));
  EXPECT_TRUE(loader.GetInfoIfTag("ZNDB"));
  uint8_t id[16] = {};
  loader.CopyTagDataToPointer(id);
  EXPECT_EQ(Bytes(id, id + 16), Bytes(kEntry.begin() + 12, kEntry.begin() + 28));
  int32_t triple[3] = {};
  loader.CopyTagDataToPointer(triple);
  EXPECT_EQ(triple[0], 1);
  EXPECT_EQ(triple[1], 25);
  EXPECT_EQ(triple[2], 2);
  uint32_t crc = 0;
  loader.CopyTagDataToPointer(&crc);
  EXPECT_EQ(crc, 0x12345678u);
  // Readers never search: "ZCAS" further on is not found from here.
  EXPECT_FALSE(loader.GetInfoIfTag("ZCAS"));
  EXPECT_TRUE(loader.GetInfoIfTag("ZCAN"));
  ASSERT_EQ(loader.GetSizeDataBlock(false), 6u);
  char name[6] = {};
  loader.CopyTagDataToPointer(name);
  EXPECT_STREQ(name, "a.dll");
  EXPECT_TRUE(loader.GetInfoIfTag("ZCAS"));
  loader.CopyTagDataToPointer(&crc);
  EXPECT_EQ(crc, 5u);
  EXPECT_TRUE(loader.GetIfEndOfFile());

  // GotoTag walks the chunks; from the "ZCAN" chunk on it finds "ZCAS".
  loader.ResetPosition();
  loader.AddBufferPos(4 + 24 + 16 + 8);
  EXPECT_TRUE(loader.GotoTag("ZCAS", 0));
  EXPECT_EQ(loader.GetSizeDataBlock(false), 4u);
  EXPECT_FALSE(loader.GotoTag("ZZZZ", 0));
  EXPECT_EQ(loader.GetSizeDataBlock(false), 4u);
}

// The rule of every reader: a chunk larger than its destination is skipped.
bool ReadText(NvkFileLoader& loader, const char* tag, char* field, unsigned long capacity) {
  if (!loader.GetInfoIfTag(tag)) return false;
  const unsigned long size = loader.GetSizeDataBlock(false);
  if (size > capacity) {
    loader.GetSizeDataBlock(true);
    loader.AddBufferPos(static_cast<int>(size));
    return false;
  }
  loader.CopyTagDataToPointer(field);
  return true;
}

TEST_F(Chunks, TextsAreBoundedByTheirField) {
  struct Case {
    size_t stored;  // bytes with the NUL
    bool fits;
  };
  for (const Case c : {Case{1, true}, Case{399, true}, Case{400, true}, Case{401, false}, Case{5000, false}}) {
    Bytes text(c.stored, 'x');
    text.back() = 0;
    Bytes data = Chunk("ZSGR", text);
    Append(data, Chunk("ZTSV", U32(7)));
    NvkFileLoader loader(&engine);
    loader.SetBuffer(Owned(data), static_cast<int>(data.size()), true);

    char field[400];
    std::strcpy(field, "default");
    EXPECT_EQ(ReadText(loader, "ZSGR", field, sizeof field), c.fits) << c.stored;
    EXPECT_EQ(std::strlen(field), c.fits ? c.stored - 1 : 7) << c.stored;
    // The next chunk is read from its place either way.
    ASSERT_TRUE(loader.GetInfoIfTag("ZTSV")) << c.stored;
    uint32_t value = 0;
    loader.CopyTagDataToPointer(&value);
    EXPECT_EQ(value, 7u);
  }
}

TEST_F(Chunks, NoReadPassesTheDataHeld) {
  // Sizes that point past the end: nothing copied, nothing moved.
  const Bytes cases[] = {
      Hex("5A 53 47 52 FF FF FF FF 61 62"),
      Hex("5A 53 47 52 05 00 00 00 61 62 63 64"),
      Hex("5A 53 47 52 00 00 00 80"),
  };
  for (const Bytes& data : cases) {
    NvkFileLoader loader(&engine);
    loader.SetBuffer(Owned(data), static_cast<int>(data.size()), true);
    ASSERT_TRUE(loader.GetInfoIfTag("ZSGR"));
    const char* before = loader.GetBuffer();
    char field[8] = "keep";
    loader.CopyTagDataToPointer(field);
    EXPECT_STREQ(field, "keep");
    EXPECT_EQ(loader.GetBuffer(), before);
    EXPECT_EQ(loader.GetTagData(), nullptr);
    loader.ResetPosition();
    EXPECT_FALSE(loader.SkipCurrentTag());
    EXPECT_FALSE(loader.GotoTag("ZZZZ", 0));
  }

  // A tag text shorter than 4 characters is read no further than its end.
  {
    const Bytes data = Hex("41 42 00 00 00 00 00 00");
    NvkFileLoader loader(&engine);
    loader.SetBuffer(Owned(data), static_cast<int>(data.size()), true);
    EXPECT_TRUE(loader.CheckHeader("AB", false));
    EXPECT_TRUE(loader.GotoTag("AB", 0));
  }

  // Every prefix of a well-formed entry, read the way a reader does.
  for (size_t cut = 0; cut <= kEntry.size(); ++cut) {
    Bytes data(kEntry.begin(), kEntry.begin() + cut);
    NvkFileLoader loader(&engine);
    loader.SetBuffer(Owned(data), static_cast<int>(data.size()), true);
    uint8_t sink16[16] = {};
    int32_t triple[3] = {};
    char name[6] = {};
    loader.GetInfoIfTag("ZFDB");
    if (loader.GetInfoIfTag("ZNDB") && loader.GetSizeDataBlock(false) <= 16) loader.CopyTagDataToPointer(sink16);
    if (loader.GetSizeDataBlock(false) <= 12) loader.CopyTagDataToPointer(triple);
    if (loader.GetInfoIfTag("ZCAN") && loader.GetSizeDataBlock(false) <= 6) loader.CopyTagDataToPointer(name);
    loader.GotoTag("ZCAS", 0);
    loader.SkipCurrentTag();
    loader.AddBufferPos(1000);
    EXPECT_TRUE(loader.GetIfEndOfFile());
    EXPECT_EQ(loader.GetSizeDataBlock(true), 0u);
    loader.AddBufferPos(-100000);  // back to the start, no further
    EXPECT_EQ(loader.CheckHeader("ZFDB", false), cut >= 4);
    loader.SetBufferChar(static_cast<int>(cut), 'x');  // one past the end: ignored
    loader.SetBufferChar(-1, 'x');
  }
}

TEST_F(Chunks, HandedBackOwnDataIsCopiedNotFreedTwice) {
  NvkFileLoader loader(&engine);
  loader.SetBuffer(Owned(kEntry), static_cast<int>(kEntry.size()), true);
  loader.AddBufferPos(4);
  loader.SetBuffer(const_cast<char*>(loader.GetBuffer()), loader.GetBufferSize() - 4, true);
  ASSERT_EQ(loader.GetBufferSize(), static_cast<int>(kEntry.size()) - 4);
  EXPECT_TRUE(loader.CheckHeader("ZNDB", false));

  // Borrowed data stays the caller's.
  Bytes borrowed = kEntry;
  loader.SetBuffer(reinterpret_cast<char*>(borrowed.data()), static_cast<int>(borrowed.size()), false);
  EXPECT_TRUE(loader.CheckHeader("ZFDB", false));
}

// Data moves on to another owner without a copy: handed back whole from its
// start without take-over, it is the caller's again (the sanitizer would see
// a double free or a use after free otherwise).
TEST_F(Chunks, OwnDataHandedBackWholePassesToTheCallerAndPartsStayInBounds) {
  const int size = static_cast<int>(kEntry.size());
  NvkFileLoader loader(&engine);
  char* data = Owned(kEntry);
  loader.SetBuffer(data, size, true);
  loader.AddBufferPos(4);
  loader.SetBuffer(data, size, false);
  EXPECT_EQ(loader.GetBuffer(), data);  // still read in place, from its start
  EXPECT_EQ(loader.GetBufferSize(), size);
  loader.SetBuffer(nullptr, 0, false);
  EXPECT_EQ(Held(data, size), kEntry);
  delete[] data;

  // A part handed back with a size past the end takes only what is there.
  loader.SetBuffer(Owned(kEntry), size, true);
  loader.AddBufferPos(4);
  loader.SetBuffer(const_cast<char*>(loader.GetBuffer()), size, true);
  EXPECT_EQ(loader.GetBufferSize(), size - 4);
  EXPECT_TRUE(loader.CheckHeader("ZNDB", false));
}

TEST_F(Chunks, LoadsFilesAndChecksumsThem) {
  TempFolder folder;
  const std::string posix = folder.Posix() + "/Check.bin";
  std::ofstream(posix, std::ios::binary) << "123456789";
  NvkFileLoader loader(&engine);
  ASSERT_TRUE(loader.LoadFile((folder.Windows() + "\\check.BIN").c_str()));
  EXPECT_EQ(loader.GetBufferSize(), 9);
  EXPECT_EQ(static_cast<uint32_t>(loader.GetCRC()), 0xCBF43926u);  // the CRC-32 check value

  // A file that does not load leaves no data behind, so no stale checksum.
  EXPECT_FALSE(loader.LoadFile((folder.Windows() + "\\missing.bin").c_str()));
  EXPECT_EQ(loader.GetBufferSize(), 0);
  EXPECT_EQ(loader.GetBuffer(), nullptr);

  // An empty file loads as no data.
  std::ofstream(folder.Posix() + "/empty.bin", std::ios::binary).close();
  EXPECT_TRUE(loader.LoadFile((folder.Windows() + "\\empty.bin").c_str()));
  EXPECT_EQ(loader.GetBufferSize(), 0);
  EXPECT_FALSE(loader.CheckHeader("NRKF", false));
}

TEST_F(Chunks, RefusesFilesOverOneGibibyte) {
  TempFolder folder;
  const std::string posix = folder.Posix() + "/huge.bin";
  { std::ofstream(posix, std::ios::binary).put('x'); }
  ASSERT_EQ(truncate(posix.c_str(), (off_t{1} << 30) + 1), 0);  // sparse
  NvkFileLoader loader(&engine);
  EXPECT_FALSE(loader.LoadFile((folder.Windows() + "\\huge.bin").c_str()));
  ASSERT_FALSE(sink.messages.empty());
  EXPECT_EQ(sink.messages.back().first, NVK_MESSAGE_ERROR);
  EXPECT_NE(sink.messages.back().second.find("larger than 1 GiB"), std::string::npos);
}

TEST_F(Chunks, SaverWritesTheChunkLayout) {
  TempFolder folder;
  const std::string target = folder.Windows() + "\\out.lst";
  NvkFileSaver saver(&engine);
  ASSERT_TRUE(saver.OpenSaveFile(target.c_str(), false));
  EXPECT_STREQ(saver.GetSaveingFileName(), target.c_str());
  const uint32_t count = 2;
  saver.SaveTag("CLCC");
  saver.SaveBlockSize(4);
  saver.SaveDataToFile(&count, 4);
  saver.SaveTag("ZFDB");  // bare
  saver.SaveBlockSize(6);
  saver.SaveDataToFile("a.dll", 6);  // untagged text with its NUL
  // Nothing is in place before the file is completed.
  EXPECT_FALSE(std::filesystem::exists(folder.Posix() + "/out.lst"));
  saver.CloseSaveFile();

  EXPECT_EQ(zelvo_test::ReadBytes(folder.Posix() + "/out.lst"),
            Hex("43 4C 43 43 04 00 00 00 02 00 00 00 5A 46 44 42 06 00 00 00 61 2E 64 6C 6C 00"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Posix()), {}), 1);
}

TEST_F(Chunks, AFailedSaveKeepsTheEarlierFile) {
  TempFolder folder;
  std::ofstream(folder.Posix() + "/out.lst", std::ios::binary) << "old";
  const std::string target = folder.Windows() + "\\out.lst";
  {
    NvkFileSaver saver(&engine);
    ASSERT_TRUE(saver.OpenSaveFile(target.c_str(), false));
    saver.SaveTag("CLCC");
    EXPECT_EQ(saver.SaveBlockSize(0x100000000ul), 0);  // does not fit 32 bits
    saver.CloseSaveFile();
  }
  EXPECT_EQ(zelvo_test::ReadBytes(folder.Posix() + "/out.lst"), Bytes({'o', 'l', 'd'}));
  ASSERT_FALSE(sink.messages.empty());
  EXPECT_NE(sink.messages.back().second.find("could not be written"), std::string::npos);

  // A save never closed is dropped as well.
  {
    NvkFileSaver saver(&engine);
    ASSERT_TRUE(saver.OpenSaveFile(target.c_str(), false));
    saver.SaveTag("CLCC");
  }
  EXPECT_EQ(zelvo_test::ReadBytes(folder.Posix() + "/out.lst"), Bytes({'o', 'l', 'd'}));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Posix()), {}), 1);

  NvkFileSaver saver(&engine);
  EXPECT_FALSE(saver.OpenSaveFile((folder.Windows() + "\\no\\such\\folder.lst").c_str(), false));
}

// Two saves of one file at once, as when two viewers on one install folder
// shut down together: the first save is held open while the second runs
// whole (in this process or in another). Each writes a temporary file of its
// own, so the file in place is always one of the two whole.
TEST_F(Chunks, SavesRacingOnOneFileLeaveAWholeFile) {
  const std::string first(3000, 'a');
  const std::string second(5000, 'b');  // longer: its tail would show behind the first
  for (bool otherProcess : {false, true}) {
    SCOPED_TRACE(otherProcess ? "two processes" : "one process");
    TempFolder folder;
    const std::string target = folder.Windows() + "\\channel.lst";
    sink.messages.clear();
    NvkFileSaver held(&engine);
    ASSERT_TRUE(held.OpenSaveFile(target.c_str(), false));
    held.SaveDataToFile(first.data(), 1000);

    auto saveSecond = [&] {
      NvkFileSaver saver(&engine);
      if (!saver.OpenSaveFile(target.c_str(), false)) return false;
      saver.SaveDataToFile(second.data(), second.size());
      saver.CloseSaveFile();
      return true;
    };
    if (otherProcess) {
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) _exit(saveSecond() ? 0 : 1);
      int status = 0;
      waitpid(child, &status, 0);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    } else {
      ASSERT_TRUE(saveSecond());
    }
    EXPECT_EQ(folder.Read("channel.lst"), second);

    held.SaveDataToFile(first.data() + 1000, first.size() - 1000);
    held.CloseSaveFile();
    EXPECT_EQ(folder.Read("channel.lst"), first);
    EXPECT_TRUE(sink.messages.empty()) << sink.messages.front().second;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Posix()), {}), 1);
  }
}

// A save killed before it was complete leaves its temporary file; the next
// save into that folder removes it, but not the file of a save still running.
TEST_F(Chunks, NextSaveRemovesTemporaryFilesOfEndedWriters) {
  TempFolder folder;
  const std::string module = "0D762706-382C-4BDD-A1C7-E9554B9F8BA7.dll";
  const std::string ended = module + "." + std::to_string(zelvo_test::EndedProcessId()) + ".0.zlvtmp";
  const std::string others[] = {module + "." + std::to_string(getppid()) + ".2.zlvtmp", module + ".zlvtmp",
                                "other.dll"};
  folder.Write(ended, "half");
  for (const std::string& name : others) folder.Write(name, "kept");
  NvkFileSaver saver(&engine);
  ASSERT_TRUE(saver.OpenSaveFile((folder.Windows() + "\\channel.lst").c_str(), false));
  saver.SaveTag("CLCC");
  saver.CloseSaveFile();
  EXPECT_FALSE(std::filesystem::exists(folder / ended));
  for (const std::string& name : others) EXPECT_EQ(folder.Read(name), "kept") << name;
}

TEST_F(Chunks, SaverWritesIntoMemory) {
  NvkFileSaver saver(&engine);
  saver.OpenMemory();
  saver.SaveTag("ZSPT");
  saver.SaveBlockSize(300);
  Bytes big(300, 7);
  saver.SaveDataToFile(big.data(), big.size());
  saver.CloseMemory();
  ASSERT_EQ(saver.GetBufferSize(), 308u);
  EXPECT_EQ(Bytes(saver.GetBuffer(), saver.GetBuffer() + 8), Hex("5A 53 50 54 2C 01 00 00"));
}

// No channel: every call does nothing and reports false, 0 or NULL.
TEST(FacadesWithoutChannels, DoNothing) {
  RecordingSink sink;
  SinkScope scope(&sink);
  ModuleEngine engine({"fileloader.dll", "FileSaver.dll"});
  NvkFileLoader loader(&engine);
  NvkFileSaver saver(&engine);
  ASSERT_EQ(sink.messages.size(), 2u);
  EXPECT_EQ(sink.messages[0], std::make_pair(int{NVK_MESSAGE_ERROR},
                                             std::string("NvkFileLoader::NvkFileLoader: File loader class not found")));
  EXPECT_EQ(sink.messages[1].first, NVK_MESSAGE_ERROR);

  loader.SetBuffer(Owned(kEntry), 10, true);  // handed over: freed, not leaked
  EXPECT_FALSE(loader.LoadFile("Z:\\tmp\\x"));
  EXPECT_FALSE(loader.CheckHeader("ZFDB", false));
  EXPECT_FALSE(loader.GetInfoIfTag("ZFDB"));
  EXPECT_FALSE(loader.GotoTag("ZFDB", 0));
  EXPECT_EQ(loader.GetSizeDataBlock(true), 0u);
  EXPECT_EQ(loader.GetBuffer(), nullptr);
  EXPECT_EQ(loader.GetBufferSize(), 0);
  EXPECT_EQ(loader.GetCRC(), 0);
  char field[4] = "abc";
  loader.CopyTagDataToPointer(field);
  EXPECT_STREQ(field, "abc");
  EXPECT_FALSE(saver.OpenSaveFile("Z:\\tmp\\x", false));
  EXPECT_EQ(saver.SaveTag("ZFDB"), 0);
  EXPECT_EQ(saver.GetSaveingFileName(), nullptr);
  EXPECT_EQ(saver.GetBuffer(), nullptr);

  // Without an engine at all there is nobody to tell.
  NvkFileLoader orphan(nullptr);
  EXPECT_FALSE(orphan.CheckHeader("ZFDB", false));
  EXPECT_EQ(sink.messages.size(), 2u);
}

}  // namespace
