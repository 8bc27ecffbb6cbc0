// Test equipment for the import and export address table checks: loaded modules with real export
// tables (built by the export builder and read by ReadExportTable from a file image), and a
// DestinationNamer that names destinations from a script.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/base/destination_namer.h"
#include "core/tables/export_resolution.h"
#include "tests/support/export_builder.h"

struct TestExport {
  std::string name;           // empty: by ordinal only
  uint32_t rva = 0;           // of its code, unless forwarder is set
  std::string forwarder = ""; // e.g. "kernelbase.CreateFileW"
};

struct TestModule {
  std::string name;
  uint64_t base = 0;
  std::vector<TestExport> exports; // ordinals ordinalBase, ordinalBase + 1, ... in this order
  uint32_t ordinalBase = 1;
  bool readable = true; // false: the plug-in has no export table for it
  // Changes the module's file image before its table is read (the layout says where things lie).
  std::function<void(std::vector<uint8_t>&, const ExportLayout&)> spoil = nullptr;
  bool notImage = false; // with readable false: its file is not the image it loaded
};

// Every module is 0x3000 bytes long (the export builder's image), its file of the debuggee's layout.
constexpr uint32_t kTestModuleSize = 0x3000;

class TestModules : public ExportTables {
public:
  explicit TestModules(const std::vector<TestModule>& modules);
  ModuleSet Set() { return {loaded_.data(), static_cast<uint32_t>(loaded_.size()), this}; }
  const ExportTable* Get(uint32_t index) override;
  bool NotTheImage(uint32_t index) override { return index < modules_.size() && modules_[index].notImage; }

  // base + RVA of the named export of the named module, as the test declared it.
  uint64_t Address(const std::string& module, const std::string& name) const;

  std::vector<uint32_t> gets; // Get calls per module

private:
  std::vector<TestModule> modules_;
  std::vector<LoadedModule> loaded_;
  std::vector<std::unique_ptr<ExportTable>> tables_;
};

class ScriptedNamer : public DestinationNamer {
public:
  std::map<uint64_t, std::string> destinations; // texts by address, in a module; others "elsewhere", outside
  DestinationPlace Describe(uint64_t address, char* out, size_t capacity) override;
};
