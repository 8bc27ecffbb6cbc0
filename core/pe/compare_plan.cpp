#include "core/pe/compare_plan.h"

#include <algorithm>

#include "core/base/code_width.h"

const char* PlanStatusText(PlanStatus status) {
  switch (status) {
  case PlanStatus::Ok: return "ok";
  case PlanStatus::IatTooLarge: return "IAT larger than the first section";
  case PlanStatus::ImageOutsideAddressSpace:
    return TargetWidth() == CodeWidth::Bits64 ? "image outside the 64-bit address space"
                                              : "image outside the 32-bit address space";
  }
  return "unknown plan status";
}

PlanStatus PlanStretch(const PeHeaders& headers, uint64_t base, uint32_t fileSize, ScanPlan* out) {
  return PlanSectionStretch(headers, headers.firstSection, base, fileSize, out);
}

PlanStatus PlanSectionStretch(const PeHeaders& headers, const SectionHeader& section, uint64_t base, uint32_t fileSize,
                              ScanPlan* out) {
  // The loader maps a section that declares no virtual size as large as its raw data.
  const uint32_t sectionSize = section.virtualSize != 0 ? section.virtualSize : section.rawSize;
  const bool iatLeftOut = section.virtualAddress == headers.iatRva;
  // Bytes of the section's start left out: the IAT, which the loader rewrites.
  const uint32_t skipped = iatLeftOut ? headers.iatSize : 0;
  if (skipped > sectionSize) return PlanStatus::IatTooLarge;

  // 64-bit from here, so no sum can wrap.
  const uint64_t startRva = static_cast<uint64_t>(section.virtualAddress) + skipped;
  uint64_t length = sectionSize - skipped;
  // Never beyond the image as the loader maps it.
  const uint64_t imageLeft = startRva < headers.sizeOfImage ? headers.sizeOfImage - startRva : 0;
  length = std::min(length, imageLeft);

  // Told apart from the top down, so a base near 2^64 cannot wrap the sum back below it.
  const uint64_t top = AddressSpaceTop();
  if (base >= top || startRva >= top - base || length > top - base - startRva) {
    return PlanStatus::ImageOutsideAddressSpace;
  }
  const uint64_t memoryStart = base + startRva;

  // Only bytes backed by the section's raw data and lying in the file can be compared.
  const uint64_t fileOffset = static_cast<uint64_t>(section.rawPointer) + skipped;
  const uint64_t rawLeft = section.rawSize > skipped ? section.rawSize - skipped : 0;
  const uint64_t fileLeft = fileOffset < fileSize ? fileSize - fileOffset : 0;

  ScanPlan plan;
  plan.memoryStart = memoryStart;
  // An offset past 32 bits lies outside any file; it is kept at the largest value, never read.
  plan.fileOffset = static_cast<uint32_t>(std::min<uint64_t>(fileOffset, UINT32_MAX));
  plan.length = static_cast<uint32_t>(length);
  plan.fileLength = static_cast<uint32_t>(std::min({length, rawLeft, fileLeft}));
  plan.iatLeftOut = iatLeftOut;
  *out = plan;
  return PlanStatus::Ok;
}

bool SkipAsPacked(const PeHeaders& headers, bool pathHasNtdll) {
  if (pathHasNtdll) return false;
  return headers.iatRva == 0 || headers.iatSize == 0;
}
