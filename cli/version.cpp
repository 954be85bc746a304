// The version text: the registry's module path per component, loaded with dlopen to show that
// it loads, its version from the versioned file name and its ELF "tarpan_version" record.
#include "cli/version.h"

#include <dlfcn.h>
#include <elf.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>

#include "automation/component.h"
#include "automation/registry.h"
#include "cli/components.h"

namespace tarpan::cli {

namespace {

namespace fs = std::filesystem;

// "4.0.0" of ".../libplover.so.4.0.0" (the file the path leads to); "" for an unversioned name.
std::string FileNameVersion(const fs::path& module) {
  std::error_code ec;
  std::string name = fs::canonical(module, ec).filename().string();
  size_t so = name.rfind(".so.");
  return ec || so == std::string::npos ? std::string() : name.substr(so + 4);
}

// The contents of the ELF section `name` of `file`; "" when there is none or the file is no
// 64-bit ELF image.
std::string ElfSection(const fs::path& file, std::string_view name) {
  std::ifstream in(file, std::ios::binary);
  std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Elf64_Ehdr header;
  if (image.size() < sizeof header || image.compare(0, SELFMAG, ELFMAG) != 0) return {};
  std::memcpy(&header, image.data(), sizeof header);
  auto section = [&](size_t i, Elf64_Shdr* s) {
    size_t at = header.e_shoff + i * sizeof *s;
    if (at > image.size() || image.size() - at < sizeof *s) return false;
    std::memcpy(s, image.data() + at, sizeof *s);
    return s->sh_offset <= image.size() && image.size() - s->sh_offset >= s->sh_size;
  };
  Elf64_Shdr names, s;
  if (!section(header.e_shstrndx, &names)) return {};
  for (size_t i = 0; i < header.e_shnum; ++i) {
    if (!section(i, &s) || s.sh_name >= names.sh_size) continue;
    std::string_view sectionName(image.data() + names.sh_offset + s.sh_name);
    if (sectionName == name) return image.substr(s.sh_offset, s.sh_size);
  }
  return {};
}

std::string FileVersionRecord(const fs::path& module) {
  std::string record = ElfSection(module, "tarpan_version");
  constexpr std::string_view kKey = "FileVersion=";
  size_t at = record.find(kKey);
  if (at == std::string::npos) return {};
  size_t end = record.find('\n', at);
  return record.substr(at + kKey.size(), end == std::string::npos ? end : end - at - kKey.size());
}

std::string ModuleLine(const char* name, const fs::path& module) {
  std::string line = name;
  if (std::string version = FileNameVersion(module); !version.empty()) line += " " + version;
  if (std::string record = FileVersionRecord(module); !record.empty())
    line += " (file version " + record + ")";
  return line + " " + module.string() + "\n";
}

std::string ComponentLine(const Component& c) {
  std::string path = RegisteredModule(c.progId);
  if (path.empty()) return std::string(c.name) + " not registered\n";
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return std::string(c.name) + " does not load: " + ::dlerror() + "\n";
  std::string line = ModuleLine(c.name, path);
  ::dlclose(handle);
  return line;
}

}  // namespace

const char* BuildVersion() { return TARPAN_VERSION; }

std::string VersionText() {
  std::string text = std::string("tarpan ") + BuildVersion() + "\n";
  text += ModuleLine("automation",
                     automation::ModulePathOf(reinterpret_cast<const void*>(&automation::RegistryFile)));
  for (const Component& c : Components()) text += ComponentLine(c);
  return text;
}

}  // namespace tarpan::cli
