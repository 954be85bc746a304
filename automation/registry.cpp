// The class registry file: an in-memory key tree, its text form, transactions that read it
// under an exclusive lock and write it back atomically, and a cache of the last tree read
// outside a transaction, valid while the file keeps its inode, time and size.
//
// File form (UTF-8, one key per section, parents before children):
//   ; comment
//   [CLSID\{...}\InprocServer32]
//   @="/opt/tarpan/lib/libcorvid.so"
//   "ThreadingModel"="Apartment"
// Inside quotes \\ \" \n \r \t and \xHH stand for themselves; everything else is literal.
#include "automation/registry.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <utility>

#include "automation/error.h"

namespace automation {

namespace {

// Names compare without regard to ASCII case.
struct NameLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
      unsigned char x = Lower(a[i]), y = Lower(b[i]);
      if (x != y) return x < y;
    }
    return a.size() < b.size();
  }
  static unsigned char Lower(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u + 32) : u;
  }
};

struct Key {
  std::map<std::string, std::string, NameLess> values;
  std::map<std::string, std::unique_ptr<Key>, NameLess> subkeys;
};

const String kSource = u"Registry";

HRESULT Fail(HRESULT hr, const std::string& text) { return ReportError(hr, kSource, String::FromUtf8(text)); }

bool IsControl(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return u < 0x20 || u == 0x7F;
}

// Splits "A\\B\\C" into its names; false for an empty name or a control character.
bool SplitPath(std::string_view path, std::vector<std::string_view>* names) {
  names->clear();
  if (path.empty()) return true;
  size_t start = 0;
  while (true) {
    size_t end = path.find('\\', start);
    std::string_view name = path.substr(start, end == std::string_view::npos ? end : end - start);
    if (name.empty()) return false;
    for (char c : name)
      if (IsControl(c)) return false;
    names->push_back(name);
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

HRESULT BadPath(std::string_view path) {
  return Fail(E_INVALIDARG, "Invalid registry key '" + std::string(path) + "'.");
}

// The key at `path` below `root` (const or not); nullptr when absent or malformed.
template <class K>
K* FindKey(K& root, std::string_view path) {
  std::vector<std::string_view> names;
  if (!SplitPath(path, &names)) return nullptr;
  K* key = &root;
  for (std::string_view name : names) {
    auto it = key->subkeys.find(name);
    if (it == key->subkeys.end()) return nullptr;
    key = it->second.get();
  }
  return key;
}

Key* CreateKey(Key& root, const std::vector<std::string_view>& names) {
  Key* key = &root;
  for (std::string_view name : names) {
    auto it = key->subkeys.find(name);
    if (it == key->subkeys.end()) it = key->subkeys.emplace(std::string(name), std::make_unique<Key>()).first;
    key = it->second.get();
  }
  return key;
}

template <class Map>
void Erase(Map& map, std::string_view name) {
  if (auto it = map.find(name); it != map.end()) map.erase(it);
}

// ---- text form ----

std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (IsControl(c)) {
          static const char kHex[] = "0123456789ABCDEF";
          unsigned char u = static_cast<unsigned char>(c);
          out += "\\x";
          out += kHex[u >> 4];
          out += kHex[u & 15];
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

void WriteKey(std::ostream& out, const std::string& path, const Key& key) {
  out << '[' << path << "]\n";
  for (const auto& [name, value] : key.values)
    out << (name.empty() ? std::string("@") : Quote(name)) << '=' << Quote(value) << '\n';
  for (const auto& [name, sub] : key.subkeys) WriteKey(out, path + "\\" + name, *sub);
}

std::string Serialize(const Key& root) {
  std::ostringstream out;
  out << "; Tarpan component registry. Keys in [brackets], @ is a key's default value.\n";
  for (const auto& [name, sub] : root.subkeys) WriteKey(out, name, *sub);
  return out.str();
}

// Reads a quoted text at `pos` (which must be '"'); advances `pos` past the closing quote.
bool Unquote(std::string_view line, size_t& pos, std::string* out) {
  if (pos >= line.size() || line[pos] != '"') return false;
  out->clear();
  for (++pos; pos < line.size(); ++pos) {
    char c = line[pos];
    if (c == '"') return ++pos, true;
    if (c != '\\') {
      *out += c;
      continue;
    }
    if (++pos >= line.size()) return false;
    switch (line[pos]) {
      case '\\':
        *out += '\\';
        break;
      case '"':
        *out += '"';
        break;
      case 'n':
        *out += '\n';
        break;
      case 'r':
        *out += '\r';
        break;
      case 't':
        *out += '\t';
        break;
      case 'x': {
        if (pos + 2 >= line.size()) return false;
        uint64_t v = 0;
        if (!guid_detail::ReadHex(line, pos + 1, 2, v)) return false;
        *out += static_cast<char>(v);
        pos += 2;
        break;
      }
      default:
        return false;
    }
  }
  return false;
}

// Parses one value line ("name"="value" or @="value") into `key`.
bool ParseValue(std::string_view line, Key& key) {
  size_t pos = 0;
  std::string name, value;
  if (line[0] == '@') {
    pos = 1;
  } else if (!Unquote(line, pos, &name) || name.empty()) {
    return false;
  }
  if (pos >= line.size() || line[pos] != '=') return false;
  ++pos;
  if (!Unquote(line, pos, &value) || pos != line.size()) return false;
  key.values[name] = std::move(value);
  return true;
}

HRESULT Parse(const std::string& text, const std::filesystem::path& file, Key* root) {
  Key* current = nullptr;
  size_t lineNumber = 0;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';') continue;
    bool ok = false;
    if (line[0] == '[' && line.size() > 2 && line.back() == ']') {
      std::vector<std::string_view> names;
      ok = SplitPath(std::string_view(line).substr(1, line.size() - 2), &names);
      if (ok) current = CreateKey(*root, names);
    } else if (current) {
      ok = ParseValue(line, *current);
    }
    if (!ok)
      return Fail(REGDB_E_READREGDB,
                  "The component registry '" + file.string() + "' is damaged: it is corrupt at line " +
                      std::to_string(lineNumber) +
                      ". Move it away and run again; the components are then registered anew.");
  }
  return S_OK;
}

HRESULT Load(const std::filesystem::path& file, Key* root) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    if (errno == ENOENT) return S_OK;  // no file yet: an empty registry
    return Fail(REGDB_E_READREGDB,
                "Cannot read the registry file '" + file.string() + "': " + std::strerror(errno) + ".");
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return Fail(REGDB_E_READREGDB, "Cannot read the registry file '" + file.string() + "'.");
  return Parse(text.str(), file, root);
}

HRESULT WriteFailure(const std::filesystem::path& file, const char* what) {
  return Fail(REGDB_E_WRITEREGDB, "Cannot write the registry file '" + file.string() + "' (" + what +
                                      "): " + std::strerror(errno) + ".");
}

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Replaces `file` by `text` through a temporary file in the same folder and a rename.
HRESULT Store(const std::filesystem::path& file, const std::string& text) {
  std::string temp = file.string() + ".XXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return WriteFailure(file, "temporary file");
  bool written = WriteAll(fd, text) && ::fsync(fd) == 0;
  int savedErrno = errno;
  written = ::close(fd) == 0 && written;
  if (!written || ::rename(temp.c_str(), file.c_str()) != 0) {
    if (written) savedErrno = errno;
    ::unlink(temp.c_str());
    errno = savedErrno;
    return WriteFailure(file, "replace");
  }
  return S_OK;
}

}  // namespace

struct RegistryTransaction::State {
  std::filesystem::path file;
  Key root;
  HRESULT status = S_OK;
  bool dirty = false;
  int lockFd = -1;
};

namespace {

thread_local RegistryTransaction::State* t_transaction = nullptr;

// Opens and locks "<file>.lock" (creating the folder); -1 with error information on failure.
int LockRegistry(const std::filesystem::path& file) {
  std::error_code ec;
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
  std::string lockName = file.string() + ".lock";
  int fd = ::open(lockName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    WriteFailure(file, "lock file");
    return -1;
  }
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    WriteFailure(file, "lock");
    ::close(fd);
    return -1;
  }
  return fd;
}

// What identifies one version of the registry file: every write replaces the file (rename),
// which changes its inode, time or size.
struct FileStamp {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  int64_t seconds = 0, nanoseconds = 0;
  off_t size = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

FileStamp StampOf(const std::filesystem::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return {};
  return {true, st.st_dev, st.st_ino, st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_size};
}

// The last registry read outside a transaction, reused while the file is unchanged: object
// creation reads the registry every time. A kept view (CommitAsProcessView) is reused whatever
// becomes of the file, until this process commits to that file again.
struct ReadCache {
  std::mutex mutex;
  std::filesystem::path file;
  FileStamp stamp;
  std::shared_ptr<const Key> root;
  bool kept = false;
};

std::unique_ptr<Key> CopyOf(const Key& key) {
  auto copy = std::make_unique<Key>();
  copy->values = key.values;
  for (const auto& [name, sub] : key.subkeys) copy->subkeys.emplace(name, CopyOf(*sub));
  return copy;
}

ReadCache& LastRead() {
  static ReadCache* cache = new ReadCache;
  return *cache;
}

ReadCache& LastSystemRead() {
  static ReadCache* cache = new ReadCache;
  return *cache;
}

// The folder of this library, for "$ORIGIN" in the system registry.
std::filesystem::path LibraryFolder() {
  Dl_info info{};
  if (!::dladdr(reinterpret_cast<const void*>(&LibraryFolder), &info) || !info.dli_fname) return {};
  std::error_code ec;
  return std::filesystem::weakly_canonical(info.dli_fname, ec).parent_path();
}

// Replaces "$ORIGIN" by `folder` in every value below `key` that is "$ORIGIN" or starts with
// "$ORIGIN/".
void ExpandOrigin(Key& key, const std::string& folder) {
  static constexpr std::string_view kOrigin = "$ORIGIN";
  for (auto& [name, value] : key.values)
    if (value.starts_with(kOrigin) && (value.size() == kOrigin.size() || value[kOrigin.size()] == '/'))
      value.replace(0, kOrigin.size(), folder);
  for (auto& entry : key.subkeys) ExpandOrigin(*entry.second, folder);
}

// The tree of `file` (an empty tree for no file), from `cache` while the file is unchanged;
// `system` expands "$ORIGIN" in the values.
HRESULT CurrentTree(const std::filesystem::path& file, ReadCache& cache, bool system,
                    std::shared_ptr<const Key>* out) {
  FileStamp stamp = StampOf(file);
  {
    std::lock_guard lock(cache.mutex);
    if (cache.root && cache.file == file && (cache.kept || cache.stamp == stamp))
      return *out = cache.root, S_OK;
  }
  auto root = std::make_shared<Key>();
  HRESULT hr = file.empty() ? S_OK : Load(file, root.get());
  if (Failed(hr)) return hr;
  if (system) ExpandOrigin(*root, LibraryFolder().string());
  std::lock_guard lock(cache.mutex);
  if (cache.kept && cache.file == file) return *out = cache.root, S_OK;  // kept meanwhile
  cache.file = file;
  cache.stamp = stamp;
  cache.root = root;
  cache.kept = false;
  *out = std::move(root);
  return S_OK;
}

// Makes `root` the view of `file` this process reads from now on (see CommitAsProcessView).
void KeepView(const std::filesystem::path& file, const Key& root) {
  std::shared_ptr<const Key> view = CopyOf(root);
  ReadCache& cache = LastRead();
  std::lock_guard lock(cache.mutex);
  cache.file = file;
  cache.stamp = StampOf(file);
  cache.root = std::move(view);
  cache.kept = true;
}

// After a commit of this process: a kept view of the file follows the committed tree.
void UpdateKeptView(const std::filesystem::path& file, const Key& root) {
  {
    ReadCache& cache = LastRead();
    std::lock_guard lock(cache.mutex);
    if (!cache.kept || cache.file != file) return;
  }
  KeepView(file, root);
}

// Runs `read` on the per-user registry (the thread's transaction, or the file as it is now) and,
// when that finds nothing (REGDB_E_KEYMISSING or S_FALSE), on the system registry.
template <class F>
HRESULT Read(F&& read) {
  HRESULT hr;
  std::shared_ptr<const Key> root;
  if (RegistryTransaction::State* tx = t_transaction) {
    hr = Failed(tx->status) ? tx->status : read(std::as_const(tx->root));
  } else {
    hr = CurrentTree(RegistryFile(), LastRead(), false, &root);
    if (Succeeded(hr)) hr = read(std::as_const(*root));
  }
  if (hr != REGDB_E_KEYMISSING && hr != S_FALSE) return hr;
  HRESULT system = CurrentTree(SystemRegistryFile(), LastSystemRead(), true, &root);
  return Failed(system) ? system : read(std::as_const(*root));
}

// Runs `change` on the registry inside the thread's transaction (or a new one) and writes it.
template <class F>
HRESULT Write(F&& change) {
  RegistryTransaction tx;
  RegistryTransaction::State* state = t_transaction;
  if (Failed(state->status)) return state->status;
  HRESULT hr = change(state->root);
  if (Failed(hr)) return hr;
  state->dirty = true;
  return tx.Commit();
}

}  // namespace

RegistryTransaction::RegistryTransaction() {
  if (t_transaction) return;  // joins the open transaction
  auto state = std::make_unique<State>();
  state->file = RegistryFile();
  state->lockFd = LockRegistry(state->file);
  state->status = state->lockFd < 0 ? REGDB_E_WRITEREGDB : Load(state->file, &state->root);
  t_transaction = state.release();
  outermost_ = true;
}

RegistryTransaction::~RegistryTransaction() {
  if (!outermost_) return;
  State* state = std::exchange(t_transaction, nullptr);
  if (state->lockFd >= 0) ::close(state->lockFd);  // releases the lock
  delete state;
}

HRESULT RegistryTransaction::Status() const { return t_transaction->status; }

HRESULT RegistryTransaction::Commit() {
  State* state = t_transaction;
  if (Failed(state->status) || !outermost_ || committed_) return state->status;
  committed_ = true;
  if (!state->dirty) return S_OK;
  state->dirty = false;
  HRESULT hr = Store(state->file, Serialize(state->root));
  if (Succeeded(hr)) UpdateKeptView(state->file, state->root);
  return hr;
}

HRESULT RegistryTransaction::CommitAsProcessView() {
  State* state = t_transaction;
  if (!outermost_) return E_UNEXPECTED;
  HRESULT hr = Commit();
  if (Succeeded(hr)) KeepView(state->file, state->root);
  return hr;
}

std::filesystem::path RegistryFile() {
  if (const char* file = std::getenv("TARPAN_REGISTRY"); file && *file) return file;
  std::filesystem::path config;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
    config = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    config = std::filesystem::path(home) / ".config";
  } else {
    config = ".config";
  }
  return config / "tarpan" / "registry";
}

std::filesystem::path SystemRegistryFile() {
  if (const char* file = std::getenv("TARPAN_SYSTEM_REGISTRY")) return file;
  std::filesystem::path folder = LibraryFolder();
  const std::filesystem::path libdir = TARPAN_INSTALL_LIBDIR;
  for (auto part = libdir.end(); part != libdir.begin();) {
    if (folder.filename() != *--part) return {};
    folder = folder.parent_path();
  }
  return folder / TARPAN_INSTALL_DATADIR / "tarpan" / "registry";
}

HRESULT RegSetValue(std::string_view key, std::string_view name, std::string_view value) {
  std::vector<std::string_view> names;
  if (!SplitPath(key, &names) || names.empty()) return BadPath(key);
  return Write([&](Key& root) {
    CreateKey(root, names)->values[std::string(name)] = std::string(value);
    return S_OK;
  });
}

HRESULT RegGetValue(std::string_view key, std::string_view name, std::string* value) {
  if (!value) return E_POINTER;
  return Read([&](const Key& root) {
    const Key* k = FindKey(root, key);
    if (!k) return REGDB_E_KEYMISSING;
    auto it = k->values.find(name);
    if (it == k->values.end()) return REGDB_E_KEYMISSING;
    *value = it->second;
    return S_OK;
  });
}

HRESULT RegCreateKey(std::string_view key) {
  std::vector<std::string_view> names;
  if (!SplitPath(key, &names) || names.empty()) return BadPath(key);
  return Write([&](Key& root) { return CreateKey(root, names), S_OK; });
}

HRESULT RegDeleteTree(std::string_view key) {
  std::vector<std::string_view> names;
  if (!SplitPath(key, &names) || names.empty()) return BadPath(key);
  std::string_view parentPath = key.substr(0, key.size() - names.back().size());
  if (!parentPath.empty()) parentPath.remove_suffix(1);
  return Write([&](Key& root) {
    if (Key* parent = FindKey(root, parentPath)) Erase(parent->subkeys, names.back());
    return S_OK;
  });
}

HRESULT RegDeleteValue(std::string_view key, std::string_view name) {
  std::vector<std::string_view> names;
  if (!SplitPath(key, &names) || names.empty()) return BadPath(key);
  return Write([&](Key& root) {
    if (Key* k = FindKey(root, key)) Erase(k->values, name);
    return S_OK;
  });
}

bool RegKeyExists(std::string_view key) {
  return Read([&](const Key& root) { return FindKey(root, key) ? S_OK : S_FALSE; }) == S_OK;
}

std::vector<std::string> RegSubkeys(std::string_view key) {
  std::set<std::string, NameLess> names;  // a name in both keeps the per-user spelling
  Read([&](const Key& root) {
    if (const Key* k = FindKey(root, key))
      for (const auto& entry : k->subkeys) names.insert(entry.first);
    return S_FALSE;  // the system registry's subkeys too
  });
  return {names.begin(), names.end()};
}

}  // namespace automation
