// Chunks read in place: the engine's own readers (the group file, the base
// channel record) parse the bytes that the file-loader channel holds instead
// of calling the channel across the module boundary for every chunk. The
// reading rule is NvkBasicChunkReader's, over ByteLoader, which reads bytes
// in memory as the file-loader channel reads its data. Plug-in code still
// reads through the loader: LoaderInPlace hands the position back before it
// runs and takes it up again afterwards.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <sys/single_threaded.h>
#include <type_traits>

#include "NvkChunkReader.h"
#include "NvkFileLoader.h"

// The file loader's reading operations over bytes in memory. No read goes
// past the data: an operation that would leaves the position where it was.
class ByteLoader {
 public:
  ByteLoader() = default;
  ByteLoader(const char* data, uint32_t size, uint32_t position)
      : data(data), size(data ? size : 0), position(position <= this->size ? position : this->size) {}

  bool GetInfoIfTag(const char* tag) {
    if (!tag || !Fits(4)) return false;
    // A shorter tag is padded with NULs, as the saver writes it. Compared as
    // one word (this runs for every chunk, and for every chunk a reader looks
    // for; the tags are literals, so their words are made at compile time).
    if (ReadU32(position) != TagWord(tag)) return false;
    position += 4;
    return true;
  }
  // The chunk tagged tag at the position, as ByteChunkReader::View answers:
  // Missing (nothing consumed); CutOff when its size or data runs past the end
  // (the position goes to the end); Skipped when it holds more than capacity
  // bytes (passed over); else Copied with at and count set.
  // The tag is given as its word (TagWord); tag, size and data are each
  // checked against the bytes left in one step.
  NvkChunkRead TakeChunk(uint32_t tag, uint32_t capacity, const char*& at, uint32_t& count) {
    const uint32_t left = size - position;  // the position never passes the size
    if (left < 4 || ReadU32(position) != tag) return NvkChunkRead::Missing;
    const uint32_t stored = left < 8 ? 0 : ReadU32(position + 4);
    if (left < 8 || stored > left - 8) {
      position = size;
      return NvkChunkRead::CutOff;
    }
    const char* chunk = data + position + 8;
    position += 8 + stored;
    if (stored > capacity) return NvkChunkRead::Skipped;
    at = chunk;
    count = stored;
    return NvkChunkRead::Copied;
  }
  // The chunk tagged tag at the position when it holds exactly count bytes
  // and all are there: they are copied to out and TakeChunk's Copied answer
  // given (true). Tag and size are compared as one word; anything else
  // returns false with nothing consumed, and TakeChunk answers it.
  bool TakeExact(uint32_t tag, void* out, uint32_t count) {
    if (size - position < uint64_t{8} + count) return false;
    if (ReadU64(position) != (uint64_t{count} << 32 | tag)) return false;
    std::memcpy(out, data + position + 8, count);
    position += 8 + count;
    return true;
  }
  // How many of the chunks tagged tags[0], tags[1], tags[2] come here in
  // that order, each of exactly four bytes and all there: those are consumed
  // and their values go to out. (A channel record's link slots are such runs.)
  int TakeWords(const uint32_t (&tags)[3], int32_t (&out)[3]) {
    int taken = 0;
    while (taken < 3 && size - position >= 12 && ReadU64(position) == (uint64_t{4} << 32 | tags[taken])) {
      out[taken++] = static_cast<int32_t>(ReadU32(position + 8));
      position += 12;
    }
    return taken;
  }
  // The four bytes a tag is stored as, read as ReadU32 reads them. A shorter
  // tag is padded with NULs, as the saver writes it.
  static constexpr uint32_t TagWord(const char* tag) {
    uint32_t word = 0;
    for (int i = 0; i < 4 && tag[i]; ++i) word |= uint32_t{static_cast<uint8_t>(tag[i])} << (8 * i);
    return word;
  }
  unsigned long GetSizeDataBlock(bool consume) {
    if (!Fits(4)) return 0;
    const uint32_t count = ReadU32(position);
    if (consume) position += 4;
    return count;
  }
  void CopyTagDataToPointer(void* destination) {
    if (!destination || !Fits(4)) return;
    const uint32_t count = ReadU32(position);
    if (!Fits(uint64_t{4} + count)) return;
    if (count > 0) std::memcpy(destination, data + position + 4, count);
    position += 4 + count;
  }
  const char* GetBuffer() const { return data ? data + position : nullptr; }
  void ResetPosition() { position = 0; }
  void AddBufferPos(int count) {
    const int64_t target = int64_t{position} + count;
    position = target < 0 ? 0 : target > size ? size : static_cast<uint32_t>(target);
  }
  int GetBufferSize() const { return static_cast<int>(size); }

  const char* Data() const { return data; }
  uint32_t Size() const { return size; }
  uint32_t Position() const { return position; }

 private:
  bool Fits(uint64_t count) const { return uint64_t{position} + count <= size; }
  uint32_t ReadU32(uint32_t at) const { return ReadLittle<uint32_t>(at); }
  uint64_t ReadU64(uint32_t at) const { return ReadLittle<uint64_t>(at); }
  // A little-endian word, read as one load where the processor's order is the file's.
  template <typename Word>
  Word ReadLittle(uint32_t at) const {
    if constexpr (std::endian::native == std::endian::little) {
      Word word;
      std::memcpy(&word, data + at, sizeof word);
      return word;
    } else {
      const auto* b = reinterpret_cast<const uint8_t*>(data + at);
      Word word = 0;
      for (size_t i = sizeof(Word); i-- > 0;) word = static_cast<Word>(word << 8 | b[i]);
      return word;
    }
  }

  const char* data = nullptr;
  uint32_t size = 0;
  uint32_t position = 0;
};

class ByteChunkReader : public NvkBasicChunkReader<ByteLoader> {
 public:
  explicit ByteChunkReader(ByteLoader& bytes) : NvkBasicChunkReader<ByteLoader>(bytes), bytes(bytes) {}

  // Value with the same answers, straight over the bytes (the general
  // reader asks the loader for its position at every step).
  template <typename T>
  NvkChunkRead Value(const char (&tag)[5], T& value) {
    static_assert(std::is_trivially_copyable_v<T>, "chunk data is copied bytewise");
    // Most chunks hold just the value.
    if (bytes.TakeExact(ByteLoader::TagWord(tag), &value, sizeof value)) return NvkChunkRead::Copied;
    const char* at = nullptr;
    uint32_t size = 0;
    const NvkChunkRead read = View(tag, at, size, sizeof value);
    if (read != NvkChunkRead::Copied) return read;
    if (size == sizeof value) {
      std::memcpy(&value, at, sizeof value);
    } else {
      // A shorter chunk fills the first bytes (size < sizeof value).
      auto* out = reinterpret_cast<unsigned char*>(&value);
      for (uint32_t i = 0; i < size && i < sizeof value; ++i) out[i] = static_cast<unsigned char>(at[i]);
    }
    return read;
  }

  // A chunk of at most capacity bytes seen where it lies, without a copy;
  // answers as Block does. at and size are set only when Copied.
  NvkChunkRead View(const char (&tag)[5], const char*& at, uint32_t& size, uint32_t capacity = UINT32_MAX) {
    return bytes.TakeChunk(ByteLoader::TagWord(tag), capacity, at, size);
  }

  // The first of these int32 chunks that come in this order with exactly
  // four bytes each, read as Value would read them; how many were read.
  int LeadingWords(const char (&first)[5], const char (&second)[5], const char (&third)[5], int32_t (&out)[3]) {
    const uint32_t tags[3] = {ByteLoader::TagWord(first), ByteLoader::TagWord(second), ByteLoader::TagWord(third)};
    return bytes.TakeWords(tags, out);
  }

  // Skip with the same answers, straight over the bytes.
  NvkChunkRead Skip(const char (&tag)[5]) {
    const char* at = nullptr;
    uint32_t size = 0;
    const NvkChunkRead read = View(tag, at, size);
    return read == NvkChunkRead::Copied ? NvkChunkRead::Skipped : read;
  }

 private:
  ByteLoader& bytes;
};

// Counts every call of a file loader that may replace or drop its data
// (loading, setting a buffer, the URL calls, deletion).
uint64_t LoaderDataChanges();
// Calls the loader once, so that the step a LoaderInPlace left for it is
// made (every call of NvkFileLoader makes it first).
void SettleLoader(NvkFileLoader& loader);

// The loader's data and position taken up in a ByteLoader; the position goes
// back to the loader before plug-in code reads from it, and at the end.
//
// Where the loader was handed back last (on this thread) is remembered: the
// next reader that takes it up (the channel record after the group reader,
// the group reader after the record) finds its data and position there when
// the loader is still at that place and its data was not replaced since,
// instead of asking the loader for them again.
//
// The loader itself moves to the handed-back position only when it is next
// called (NvkFileLoader's every call takes the step left for it first, and
// its destructor drops it): a group file's reader and the record readers of
// its channels hand it back and forth twice per channel, and a call into
// the loader's module costs more than the readers' own bookkeeping. A step
// left means that nothing called the loader since: the next reader takes it
// up without asking the loader where it stands.
class LoaderInPlace {
 public:
  explicit LoaderInPlace(NvkFileLoader& loader) : loader(loader), last(LastHandBack()) { TakeUp(); }
  ~LoaderInPlace() { HandBack(); }
  LoaderInPlace(const LoaderInPlace&) = delete;
  LoaderInPlace& operator=(const LoaderInPlace&) = delete;

  // The loader's data and position as they are now (plug-in code may have
  // read on, or even replaced the data).
  void TakeUp() {
    handedBack = false;
    const Mark& mark = last;
    if (mark.loader == &loader && mark.data && mark.dataChanges == LoaderDataChanges() &&
        (mark.step != 0 || loader.GetBuffer() == mark.data + mark.position)) {
      bytes = ByteLoader(mark.data, mark.size, mark.position);
      loaderAt = static_cast<uint32_t>(int64_t{mark.position} - mark.step);
      takenAt = mark.position;
      stepLeft = mark.step != 0;
      return;
    }
    stepLeft = false;
    const char* at = loader.GetBuffer();
    loader.ResetPosition();
    const char* start = loader.GetBuffer();
    const int size = loader.GetBufferSize();
    const uint32_t held = start && size > 0 ? static_cast<uint32_t>(size) : 0;
    const uint64_t position = at && start && at >= start ? static_cast<uint64_t>(at - start) : 0;
    bytes = ByteLoader(start, held, position < held ? static_cast<uint32_t>(position) : held);
    loaderAt = 0;
  }
  // The loader is to move to the position read up to here (from where it is
  // known to be), when it is next called.
  void HandBack() {
    if (handedBack) return;
    handedBack = true;
    // A call of the loader since TakeUp made the step left then: it stands
    // where that step led.
    if (stepLeft && (last.loader != &loader || last.step == 0)) loaderAt = takenAt;
    // Another loader's step is made before its mark is replaced.
    if (last.loader && last.loader != &loader && last.step != 0) SettleLoader(*last.loader);
    const int64_t step = int64_t{bytes.Position()} - int64_t{loaderAt};
    last = Mark{&loader, bytes.Data(), bytes.Size(), bytes.Position(), LoaderDataChanges(), static_cast<int32_t>(step)};
  }

  // The step left for the loader (0 when none), taken: the loader's calls
  // make it before anything else. Once the process has more threads, the
  // step may also be in the mark of the time before.
  static int32_t TakeStep(const NvkFileLoader* loader) {
    int32_t step = TakeStep(processHandBack, loader);
    if (!__libc_single_threaded) step += TakeStep(threadHandBack, loader);
    return step;
  }
  // The loader goes: nothing is left for it (a new loader may get its address).
  static void Forget(const NvkFileLoader* loader) {
    if (processHandBack.loader == loader) processHandBack = Mark{};
    if (!__libc_single_threaded && threadHandBack.loader == loader) threadHandBack = Mark{};
  }

  ByteLoader bytes;

 private:
  struct Mark {
    NvkFileLoader* loader;
    const char* data;
    uint32_t size;
    uint32_t position;
    uint64_t dataChanges;
    int32_t step;  // from where the loader stands to position, not made yet
  };
  static int32_t TakeStep(Mark& mark, const NvkFileLoader* loader) {
    if (mark.loader != loader || mark.step == 0) return 0;
    const int32_t step = mark.step;
    mark.step = 0;
    return step;
  }
  // While the process has one thread a plain variable serves (no
  // thread-local lookup per channel record). A reader takes its place once;
  // a thread started meanwhile (from plug-in code) makes later readers use
  // their thread's own, which at worst asks the loader once more.
  static inline Mark processHandBack{};
  static inline thread_local Mark threadHandBack{};
  static Mark& LastHandBack() { return __libc_single_threaded ? processHandBack : threadHandBack; }

  NvkFileLoader& loader;
  Mark& last;  // LastHandBack(), looked up once
  uint32_t loaderAt = 0;  // where the loader stands while the bytes are read here
  uint32_t takenAt = 0;   // the position taken up from the mark
  bool stepLeft = false;  // TakeUp found a step left in the mark (the loader stood at loaderAt)
  bool handedBack = false;
};
