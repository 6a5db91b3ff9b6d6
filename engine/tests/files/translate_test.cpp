// Unwrapping of "NRKF" data by EngineInterfaceExt::TranslateFile and the zlib
// translator.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "FileTestSupport.h"
#include "NvkFileLoader.h"
#include "TestSupport.h"

namespace {

// "ZSPT" 4: 1, the start of a project file.
const Bytes kPayload = Hex("5A 53 50 54 04 00 00 00 01 00 00 00");

// kPayload wrapped once by the zlib translator, written out from the layout.
const Bytes kWrapped = Hex(
    "4E 52 4B 46 10 00 00 00"                          // "NRKF", 16
    "A1 8E CF 1A EE 8E 78 C7 77 45 D2 C5 A1 96 BB 7A"  // translator id, Windows order
    "5A 49 4F 53 04 00 00 00 0C 00 00 00"              // "ZIOS" 4: 12 unpacked
    "5A 49 4E 53 04 00 00 00 12 00 00 00"              // "ZINS" 4: 18 packed
    "5A 49 43 42 12 00 00 00"                          // "ZICB" 18
    "78 9C 8B 0A 0E 08 61 61 60 60 60 04 62 00 0E 0D 01 57");

constexpr size_t kNrkfChunk = 8 + 16;

class Translate : public ::testing::Test {
 protected:
  // The loader gets its own copy of data.
  void Give(NvkFileLoader& loader, const Bytes& data) {
    loader.SetBuffer(Owned(data), static_cast<int>(data.size()), true);
  }
  static Bytes Whole(NvkFileLoader& loader) {
    loader.ResetPosition();
    return Held(loader.GetBuffer(), loader.GetBufferSize());
  }
  bool Reported(const char* part) const {
    for (const auto& m : sink.messages)
      if (m.first == NVK_MESSAGE_ERROR && m.second.find(part) != std::string::npos) return true;
    return false;
  }

  RecordingSink sink;
  SinkScope scope{&sink};
};

TEST_F(Translate, UnwrapsOnceOrTwiceAndLeavesOtherDataAlone) {
  Bytes twice = Wrap(kWrapped);
  struct Case {
    const char* name;
    Bytes data;
    Bytes expected;
  };
  const Case cases[] = {
      {"fixture", kWrapped, kPayload},
      {"our wrapping", Wrap(kPayload), kPayload},
      {"twice", twice, kPayload},
      {"three times", Wrap(twice), kPayload},
      {"not wrapped", kPayload, kPayload},
      {"empty", {}, {}},
      {"empty payload", Wrap({}), {}},
  };
  for (const Case& c : cases) {
    ModuleEngine engine;
    NvkFileLoader loader(&engine);
    Give(loader, c.data);
    engine.ext->TranslateFile(&loader);
    EXPECT_EQ(Held(loader.GetBuffer(), loader.GetBufferSize()), c.expected) << c.name;  // position at the start
  }
  EXPECT_TRUE(sink.messages.empty());
}

TEST_F(Translate, WithoutTheTranslatorStopsPastTheWrapper) {
  ModuleEngine engine({kZipModule});
  NvkFileLoader loader(&engine);
  Give(loader, kWrapped);
  loader.ResetPosition();
  const char* start = loader.GetBuffer();
  engine.ext->TranslateFile(&loader);
  EXPECT_EQ(loader.GetBuffer(), start + kNrkfChunk);
  EXPECT_TRUE(loader.CheckHeader("ZIOS", false));
  EXPECT_EQ(Whole(loader), kWrapped);
  EXPECT_TRUE(sink.messages.empty());
  // A reader then finds no header of its own and reports that itself.
  loader.AddBufferPos(static_cast<int>(kNrkfChunk));
  EXPECT_FALSE(loader.CheckHeader("ZSPT", false));
}

TEST_F(Translate, DamagedWrappersAreReportedAndKeepTheData) {
  Bytes payload(5000, 'z');
  const Bytes good = Wrap(payload);
  Bytes badStream = good;
  badStream.back() ^= 0xFF;  // the stream's Adler-32
  Bytes tooManyWraps = kPayload;
  for (int i = 0; i < 9; ++i) tooManyWraps = Wrap(tooManyWraps);
  const Bytes loaderId = Hex("0627760D 2C38 DD4B A1C7E9554B9F8BA7");
  const Bytes baseId = Hex("E1AEF6CD 9A4F EEB5 354094A344DA811D");

  struct Case {
    const char* name;
    Bytes data;
    const char* message;
  };
  const Case cases[] = {
      // Refused by the engine before the translator sees it.
      {"huge ZIOS", Wrap(payload, {.unpacked = 0xFFFFFFFF}), "more than kMaxUnwrappedSize"},
      {"ZIOS beyond any ratio", Wrap(payload, {.unpacked = 3 * 1024 * 1024}), "not believable"},
      {"ZIOS one more", Wrap(payload, {.unpacked = 5001}), "does not unpack to its unpacked size"},
      {"ZIOS one less", Wrap(payload, {.unpacked = 4999}), "does not unpack to its unpacked size"},
      {"ZINS past the end", Wrap(payload, {.packed = 100000}), "no packed data"},
      {"damaged stream", badStream, "damaged zlib stream"},
      {"too many wrappers", tooManyWraps, "wrapped too many times"},
      {"names the file loader", Wrap(payload, {.id = loaderId}), "no translator"},
      {"names the translator base", Wrap(payload, {.id = baseId}), "knows no packed format"},
      {"NRKF of 15 bytes", Hex("4E 52 4B 46 0F 00 00 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F"),
       "damaged NRKF"},
  };
  for (const Case& c : cases) {
    sink.messages.clear();
    ModuleEngine engine;
    NvkFileLoader loader(&engine);
    Give(loader, c.data);
    engine.ext->TranslateFile(&loader);
    EXPECT_TRUE(Reported(c.message)) << c.name;
    if (std::string(c.name) != "too many wrappers") {
      EXPECT_EQ(Whole(loader), c.data) << c.name;
    }
  }
}

TEST_F(Translate, TruncatedWrappersNeverReadPastTheData) {
  const Bytes twice = Wrap(kWrapped);
  ModuleEngine engine;
  for (const Bytes* full : {&kWrapped, &twice}) {
    for (size_t cut = 0; cut < full->size(); ++cut) {
      Bytes data(full->begin(), full->begin() + cut);
      NvkFileLoader loader(&engine);
      Give(loader, data);
      engine.ext->TranslateFile(&loader);
      EXPECT_EQ(Whole(loader), data) << cut;
    }
  }
}

constexpr uint32_t kMiB = 1u << 20;
constexpr uint32_t kCapMiB = EngineInterfaceExt::kMaxUnwrappedSize / kMiB;

// Each pass, and all passes of one data together, produce at most the cap; a
// pass past it is refused before it unpacks.
TEST_F(Translate, UnwrappingIsCappedInEachPassAndInAll) {
  const Bytes atCap = WrapStream(ZeroStream(kCapMiB), uint64_t{kCapMiB} * kMiB);
  const Bytes overCap = WrapStream(ZeroStream(kCapMiB + 1), uint64_t{kCapMiB + 1} * kMiB);
  // Each pass below the cap, the two together above it: the outer payload is
  // the inner wrapper followed by zeros that its reader ignores.
  const uint32_t half = kCapMiB / 2 + 1;
  Bytes outerPayload = WrapStream(ZeroStream(half), uint64_t{half} * kMiB);
  outerPayload.resize(outerPayload.size() + uint64_t{half} * kMiB);
  const Bytes twoPassesOverCap = Wrap(outerPayload);

  struct Case {
    const char* name;
    const Bytes* data;
    bool unwrapped;
  };
  const Case cases[] = {
      {"one pass at the cap", &atCap, true},
      {"one pass over the cap", &overCap, false},
      {"two passes over the cap together", &twoPassesOverCap, false},
  };
  for (const Case& c : cases) {
    sink.messages.clear();
    ModuleEngine engine;
    NvkFileLoader loader(&engine);
    Give(loader, *c.data);
    engine.ext->TranslateFile(&loader);
    EXPECT_EQ(Reported("kMaxUnwrappedSize (64 MiB); refused before unpacking"), !c.unwrapped) << c.name;
    EXPECT_EQ(loader.CheckHeader("NRKF", false), false) << c.name;
    if (c.unwrapped) {
      EXPECT_EQ(loader.GetBufferSize(), static_cast<int>(kCapMiB * kMiB)) << c.name;
    } else {
      EXPECT_LT(loader.GetBufferSize(), static_cast<int>(kCapMiB * kMiB)) << c.name;
    }
  }

  // The translator holds to the cap by itself, for callers other than the engine.
  sink.messages.clear();
  ModuleEngine engine;
  auto* translator = static_cast<Vrc_FileConvert*>(engine.Create(kZipModule));
  ASSERT_NE(translator, nullptr);
  NvkFileLoader loader(&engine);
  Give(loader, overCap);
  loader.AddBufferPos(static_cast<int>(kNrkfChunk));
  EXPECT_FALSE(translator->ConvertToOriginal(&loader));
  EXPECT_TRUE(Reported("ZIOS) exceeds kMaxUnwrappedSize (64 MiB); refused before unpacking"));
  EXPECT_EQ(Whole(loader), overCap);
  delete translator;
}

// A project file of a few KiB: a wrapper whose content is a second wrapper
// announcing 1 GiB of zeros, with enough packed bytes for deflate's ratio.
// Unwrapping it in a child process must not raise the child's peak memory
// anywhere near that.
TEST_F(Translate, NestedWrapperBombIsRefusedWithBoundedMemory) {
  const Bytes bomb = Wrap(WrapStream(ZeroStream(1024), uint64_t{1024} * kMiB));
  ASSERT_LT(bomb.size(), 4096u);

  struct Outcome {
    long growthKiB;
    int heldSize;
    bool reported;
  };
  for (const bool throughChannel : {false, true}) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      rusage before{}, after{};
      getrusage(RUSAGE_SELF, &before);
      Outcome outcome{};
      {
        ModuleEngine engine;
        if (throughChannel) {
          auto* channel =
              static_cast<Vrc_FileLoaderChannel*>(engine.InitChannelFromType(kFileLoaderChannelType, nullptr, false));
          if (channel) {
            channel->SetBuffer(Owned(bomb), static_cast<int>(bomb.size()), true);
            engine.ext->TranslateFile(channel);
            outcome.heldSize = channel->GetBufferSize();
            delete channel;
          }
        } else {
          NvkFileLoader loader(&engine);
          Give(loader, bomb);
          engine.ext->TranslateFile(&loader);
          outcome.heldSize = loader.GetBufferSize();
        }
      }
      getrusage(RUSAGE_SELF, &after);
      outcome.growthKiB = after.ru_maxrss - before.ru_maxrss;
      outcome.reported = Reported("kMaxUnwrappedSize");
      const bool written = write(fds[1], &outcome, sizeof(outcome)) == static_cast<ssize_t>(sizeof(outcome));
      _exit(written ? 0 : 1);
    }
    close(fds[1]);
    Outcome outcome{-1, -1, false};
    const bool read = ::read(fds[0], &outcome, sizeof(outcome)) == static_cast<ssize_t>(sizeof(outcome));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(read && WIFEXITED(status) && WEXITSTATUS(status) == 0) << throughChannel;
    EXPECT_TRUE(outcome.reported) << throughChannel;
    EXPECT_LT(outcome.heldSize, static_cast<int>(kCapMiB * kMiB)) << throughChannel;
    EXPECT_LT(outcome.growthKiB, 256L * 1024) << "peak memory grew by " << outcome.growthKiB / 1024 << " MiB";
  }
}

// The publisher's way: its own loader channel, handed over bytes.
TEST_F(Translate, ChannelGetsTheUnwrappedDataOrKeepsItsOwn) {
  const Bytes twice = Wrap(kWrapped);
  struct Case {
    const char* name;
    std::set<std::string> missing;
    Bytes data;
    Bytes expected;
  };
  const Case cases[] = {
      {"twice", {}, twice, kPayload},
      {"not wrapped", {}, kPayload, kPayload},
      {"no translator", {kZipModule}, twice, twice},
      // The outer wrapper names a translator that exists, the inner one not.
      {"inner translator missing", {}, Wrap(Wrap(kPayload, {.id = Bytes(16, 0x42)})), {}},
  };
  for (const Case& c : cases) {
    ModuleEngine engine(c.missing);
    auto* channel = static_cast<Vrc_FileLoaderChannel*>(engine.InitChannelFromType(kFileLoaderChannelType, nullptr, false));
    ASSERT_NE(channel, nullptr);
    channel->SetBuffer(Owned(c.data), static_cast<int>(c.data.size()), true);
    engine.ext->TranslateFile(channel);
    const Bytes expected = c.expected.empty() ? c.data : c.expected;
    EXPECT_EQ(Held(channel->GetBuffer(), channel->GetBufferSize()), expected) << c.name;
    delete channel;
  }
  ModuleEngine engine;
  engine.ext->TranslateFile(static_cast<Vrc_FileLoaderChannel*>(nullptr));
  engine.ext->TranslateFile(static_cast<NvkFileLoader*>(nullptr));
}

}  // namespace
