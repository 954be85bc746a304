// The class registry: a hierarchical key/value store in the shape of the classes root, where
// component modules record their class ids, ProgIDs, module paths and type libraries.
//
// Invariants:
//  - Key paths are names joined by '\\' ("CLSID\\{...}\\InprocServer32"); names are compared
//    without regard to ASCII case and keep the case they were created with. A name is never
//    empty and holds no control character.
//  - Each key has an optional default value (name "") and named values; values are UTF-8
//    strings and may hold any character.
//  - The store is one text file (RegistryFile()). A missing file is an empty registry; a file
//    that cannot be parsed gives REGDB_E_READREGDB (with the line in the error information)
//    and is never overwritten. Writes replace the file atomically (temporary file + rename)
//    while holding an exclusive flock on "<file>.lock", so concurrent writers never lose each
//    other's changes.
//  - A process may keep the registry as one of its transactions committed it
//    (CommitAsProcessView): its reads outside transactions then no longer see other
//    processes' writes to that file.
//  - Reads look in the per-user file first, then in the system registry (SystemRegistryFile(),
//    the registrations of an installed system): a key or value of the per-user file hides the
//    system's. The system file is only read; writes go to the per-user file.
//  - Every free function runs inside the calling thread's open RegistryTransaction when there
//    is one (reads see its pending changes); otherwise each write is a transaction of its own.
//
// Example:
//   RegistryTransaction tx;                     // one read, one write for the whole batch
//   RegSetValue("Tarpan.Thing\\CLSID", "", "{...}");
//   RegSetValue("CLSID\\{...}\\InprocServer32", "ThreadingModel", "Apartment");
//   HRESULT hr = tx.Commit();
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "automation/export.h"
#include "automation/hresult.h"

namespace automation {

/// $TARPAN_REGISTRY when set, else $XDG_CONFIG_HOME/tarpan/registry, else
/// ~/.config/tarpan/registry.
AUTOMATION_API std::filesystem::path RegistryFile();

/// The system registry: $TARPAN_SYSTEM_REGISTRY when set, else <prefix>/share/tarpan/registry
/// of the installation holding this library (<prefix>/lib/<triplet>/libautomation.so); empty
/// when the library does not lie in an installed layout (a build folder). In the file's values
/// a leading "$ORIGIN" (alone or before '/') stands for the folder of the installed library.
AUTOMATION_API std::filesystem::path SystemRegistryFile();

/// Sets a value, creating the key and its parents. E_INVALIDARG for a malformed key path.
AUTOMATION_API HRESULT RegSetValue(std::string_view key, std::string_view name, std::string_view value);
/// Reads a value; REGDB_E_KEYMISSING when the key or the value is absent.
AUTOMATION_API HRESULT RegGetValue(std::string_view key, std::string_view name, std::string* value);
/// Creates a key (and its parents) without values.
AUTOMATION_API HRESULT RegCreateKey(std::string_view key);
/// Removes a key with all its subkeys; S_OK also when it did not exist.
AUTOMATION_API HRESULT RegDeleteTree(std::string_view key);
/// Removes one named value; S_OK also when it did not exist.
AUTOMATION_API HRESULT RegDeleteValue(std::string_view key, std::string_view name);
AUTOMATION_API bool RegKeyExists(std::string_view key);
/// The names of the direct subkeys, in the registry's order (ignoring case).
AUTOMATION_API std::vector<std::string> RegSubkeys(std::string_view key);

/// A batch of registry reads and writes under one lock, written once by Commit(). Opened on a
/// thread, it serves every registry call of that thread until it ends; a transaction opened
/// while another is open on the thread joins it (only the outermost one writes). A transaction
/// destroyed without Commit() discards its changes.
class AUTOMATION_API RegistryTransaction {
 public:
  RegistryTransaction();
  ~RegistryTransaction();
  RegistryTransaction(const RegistryTransaction&) = delete;
  RegistryTransaction& operator=(const RegistryTransaction&) = delete;

  /// S_OK when the registry was read (and locked); the failure otherwise, which every call
  /// made inside the transaction then returns.
  HRESULT Status() const;
  /// Writes the changes (the outermost transaction only); REGDB_E_WRITEREGDB when the file
  /// cannot be written.
  HRESULT Commit();
  /// Commit(), and from then on this process reads the registry as this transaction left it,
  /// whatever other processes write to the file (its own later commits update that view). For
  /// a command that registered or checked its components under the lock and must create
  /// objects from exactly those modules while another build registers its own. The outermost
  /// transaction only (E_UNEXPECTED otherwise).
  HRESULT CommitAsProcessView();

  struct State;

 private:
  bool outermost_ = false;
  bool committed_ = false;
};

}  // namespace automation
