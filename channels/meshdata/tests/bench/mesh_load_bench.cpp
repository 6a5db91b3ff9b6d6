// Loading a mesh of 100,000 vertices (positions, normals, texture set 0,
// colours, 300,000 indices) from its chunks, beside a plain copy of the same
// chunk data into arrays of the same sizes. Both check what they read.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "MeshChunks.h"
#include "span_chunk_reader.h"
#include "zelvo_test/bench_ratio.h"

using namespace zelvo::meshdata;

namespace {

constexpr int kVertices = 100000, kIndices = 300000;

const std::vector<unsigned char>& StoredMesh() {
  static const std::vector<unsigned char> bytes = [] {
    MeshData mesh;
    mesh.SetVertexCount(kVertices);
    mesh.SetVertexPositionUse(true);
    mesh.SetVertexNormalUse(true);
    mesh.SetVertexColorUse(true);
    mesh.SetVertexTUUse(true);
    for (int i = 0; i < kVertices; ++i) {
      mesh.SetVertexPosition({float(i), 1, 2}, i);
      mesh.SetVertexNormal({0, 0, -1}, i);
      mesh.SetVertexColor({uint32_t(i)}, i);
      mesh.SetVertexTUCoord({0.5f, float(i)}, i);
    }
    mesh.SetIndexCount(kIndices);
    for (int i = 0; i < kIndices; ++i) mesh.SetIndex(uint16_t(i), i);
    ByteSaver saver;
    SaveMeshChunks(mesh, saver);
    return saver.bytes;
  }();
  return bytes;
}

void LoadFromChunks(benchmark::State& state) {
  const std::vector<unsigned char>& bytes = StoredMesh();
  for (auto _ : state) {
    MeshData mesh;
    SpanChunkReader reader(bytes.data(), bytes.size());
    const MeshLoadResult r = LoadMeshChunks(mesh, reader);
    if (!r.ok || mesh.GetVertexPosition(kVertices - 1).x != float(kVertices - 1) ||
        mesh.GetIndexes(kIndices - 1) != uint16_t(kIndices - 1))
      state.SkipWithError("the mesh did not load");
    benchmark::DoNotOptimize(mesh);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

// The same arrays filled by copying each chunk's data at known offsets.
void PlainRead(benchmark::State& state) {
  const std::vector<unsigned char>& bytes = StoredMesh();
  for (auto _ : state) {
    const unsigned char* p = bytes.data() + 24;  // past VRCO and VRFL
    auto take = [&p](auto& array, size_t count) {
      array.resize(count);
      std::memcpy(array.data(), p + 8, count * sizeof array[0]);
      p += 8 + count * sizeof array[0];
    };
    std::vector<VertPos> positions;
    std::vector<VertNormal> normals;
    std::vector<VertTUV> coords;
    VertTUVOffset offset;
    std::vector<VertColor> colors;
    std::vector<uint16_t> indices;
    take(positions, kVertices);
    take(normals, kVertices);
    take(coords, kVertices);
    std::memcpy(&offset, p + 8, sizeof offset);
    p += 8 + sizeof offset;
    take(colors, kVertices);
    p += 12;  // POCO
    take(indices, kIndices);
    if (positions.back().x != float(kVertices - 1) || indices.back() != uint16_t(kIndices - 1))
      state.SkipWithError("the plain read went wrong");
    // Every array counts as used, so that no copy can be left out.
    benchmark::DoNotOptimize(positions.data());
    benchmark::DoNotOptimize(normals.data());
    benchmark::DoNotOptimize(coords.data());
    benchmark::DoNotOptimize(offset);
    benchmark::DoNotOptimize(colors.data());
    benchmark::DoNotOptimize(indices.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

BENCHMARK(LoadFromChunks)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainRead)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return zelvo_bench::MainWithRatios(argc, argv, {{"LoadFromChunks", "PlainRead"}});
}
