#include "table_check_fixture.h"

#include <cstdio>

#include <gtest/gtest.h>

#include "core/pe/pe_headers.h"

TestModules::TestModules(const std::vector<TestModule>& modules) : modules_(modules) {
  for (const TestModule& module : modules_) {
    loaded_.push_back({module.name.c_str(), module.base, kTestModuleSize});
    ExportSpec spec;
    spec.base = module.ordinalBase;
    for (size_t i = 0; i < module.exports.size(); ++i) {
      const TestExport& e = module.exports[i];
      spec.functions.push_back({e.rva, e.forwarder});
      if (!e.name.empty()) spec.names.push_back({e.name, static_cast<uint16_t>(i)});
    }
    ExportLayout layout;
    std::vector<uint8_t> image = ExportImage(spec, &layout, TargetWidth());
    if (module.spoil) module.spoil(image, layout);
    PeHeaders headers;
    const ByteView file{image.data(), static_cast<uint32_t>(image.size())};
    EXPECT_EQ(ReadPeHeaders(file, &headers), PeStatus::Ok) << module.name;
    auto table = std::make_unique<ExportTable>();
    EXPECT_EQ(ReadExportTable(FileImageBytes(file, headers), headers.directories[kExportDirectory], table.get()),
              ExportStatus::Ok)
        << module.name;
    tables_.push_back(module.readable ? std::move(table) : nullptr);
  }
  gets.assign(modules_.size(), 0);
}

const ExportTable* TestModules::Get(uint32_t index) {
  EXPECT_LT(index, tables_.size());
  if (index >= tables_.size()) return nullptr;
  ++gets[index];
  return tables_[index].get();
}

uint64_t TestModules::Address(const std::string& module, const std::string& name) const {
  for (const TestModule& m : modules_) {
    if (m.name != module) continue;
    for (const TestExport& e : m.exports)
      if (e.name == name) return m.base + e.rva;
  }
  ADD_FAILURE() << "no export " << module << "!" << name;
  return 0;
}

DestinationPlace ScriptedNamer::Describe(uint64_t address, char* out, size_t capacity) {
  const auto found = destinations.find(address);
  std::snprintf(out, capacity, "%s", found != destinations.end() ? found->second.c_str() : "elsewhere");
  return found == destinations.end() ? DestinationPlace::Outside : DestinationPlace::InModule;
}
