// Malformed files through the whole byte-level path (headers, plan, hook search, XOR sweep). Each
// file lies in a heap block of exactly its size, so any read beyond it stops the test under
// AddressSanitizer.
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "core/pe/compare_plan.h"
#include "core/pe/pe_headers.h"
#include "core/walks/hook_walk.h"
#include "core/walks/xor_walk.h"
#include "tests/native/scripted/scripted_host.h"
#include "tests/support/pe_builder.h"
#include "tests/support/recording_sink.h"

namespace {

// Runs everything a module's comparison runs on these file bytes; memory holds the same bytes,
// so the hook search compares the file with itself, shifted by the plan.
void RunAll(const uint8_t* bytes, uint32_t size) {
  std::unique_ptr<uint8_t[]> exact(new uint8_t[size > 0 ? size : 1]);
  if (size > 0) std::memcpy(exact.get(), bytes, size);
  const ByteView file{exact.get(), size};

  PeHeaders pe;
  if (ReadPeHeaders(file, &pe) != PeStatus::Ok) return;
  for (uint32_t k = 0; k < pe.sectionCount; ++k) {
    SectionHeader section;
    EXPECT_TRUE(ReadSectionHeader(file, pe, k, &section));
  }
  ScanPlan plan;
  if (PlanStretch(pe, 0x10000000, size, &plan) != PlanStatus::Ok) return;
  EXPECT_LE(plan.fileLength, plan.length);
  EXPECT_LE(static_cast<uint64_t>(plan.memoryStart) + plan.length, 0x100000000ull);
  if (plan.fileLength > 0) EXPECT_LE(static_cast<uint64_t>(plan.fileOffset) + plan.fileLength, size);

  // The memory copy is as long as the plan says, capped so the test stays quick.
  const uint32_t copyLength = plan.length < 0x10000 ? plan.length : 0x10000;
  std::unique_ptr<uint8_t[]> memory(new uint8_t[copyLength > 0 ? copyLength : 1]);
  for (uint32_t i = 0; i < copyLength; ++i) memory[i] = static_cast<uint8_t>(i * 7 + 1);
  plan.length = copyLength;
  ScriptedHost host;
  RecordingSink sink;
  RunHookWalk(plan, file, ByteView{memory.get(), copyLength}, host, sink);
  RunXorWalk(plan, ByteView{memory.get(), copyLength}, host, sink);
}

TEST(Robustness, EveryTruncationOfAnImage) {
  const std::vector<uint8_t> image = PeBuilder().AddSection({0x2000, 0x80, 0x600, 0x80}).Iat(0x1000, 0x10).Build();
  for (uint32_t size = 0; size <= image.size(); ++size) RunAll(image.data(), size);
}

TEST(Robustness, RandomlyCorruptedHeaders) {
  const std::vector<uint8_t> image = PeBuilder().AddSection({0x2000, 0x80, 0x600, 0x80}).Build();
  std::mt19937 random(20090119); // fixed seed: the same files every run
  std::uniform_int_distribution<uint32_t> headerByte(0, 0x80 + 24 + 224 + 80 - 1);
  std::uniform_int_distribution<uint32_t> anyValue(0, 255);
  for (int round = 0; round < 5000; ++round) {
    std::vector<uint8_t> corrupt = image;
    for (int n = 0; n < 4; ++n) corrupt[headerByte(random)] = static_cast<uint8_t>(anyValue(random));
    RunAll(corrupt.data(), static_cast<uint32_t>(corrupt.size()));
  }
}

TEST(Robustness, ExtremeHeaderValues) {
  const uint32_t extremes[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFF0, 0xFFFFFFFF};
  const uint32_t h = 0x80;
  const uint32_t fields[] = {h + 24 + 56,  h + 24 + 60,          h + 24 + 92,  // image size, headers, directories
                             h + 248 + 8,  h + 248 + 12,         h + 248 + 16, // section sizes and place
                             h + 248 + 20, h + 24 + 96 + 8 * 12, h + 24 + 100 + 8 * 12}; // raw pointer, IAT
  const std::vector<uint8_t> image = PeBuilder().Iat(0x1000, 0x10).Build();
  for (uint32_t field : fields) {
    for (uint32_t value : extremes) {
      std::vector<uint8_t> odd = image;
      Put32(odd, field, value);
      RunAll(odd.data(), static_cast<uint32_t>(odd.size()));
    }
  }
}

} // namespace
