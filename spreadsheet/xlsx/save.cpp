// Saving a workbook: every part we model is written anew, sheets that were not modified and the
// parts we do not model are copied from the loaded file as they were stored.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "spreadsheet/xlsx/parts.h"
#include "spreadsheet/xlsx/text.h"
#include "spreadsheet/xlsx/xlsx.h"
#include "spreadsheet/xlsx/xml_reader.h"

namespace spreadsheet::xlsx {

using namespace detail;

namespace {

// Saves a workbook by rebuilding its zip package beside the target and renaming the result over
// it. Saver first plans part names, relationships and dropped parts, then lays the parts out in
// order, then writes them one by one into a ZipWriter; each stage reads what the one before left
// in the member fields, so the order is fixed. Generated XML is built in memory, sheets and shared
// strings are streamed, and carried parts come from the loaded ZipReader. Once the file is in
// place, ReadBack supplies its bytes, and these become the package that the next save starts from.
constexpr std::string_view kCtWorksheet =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";
constexpr std::string_view kCtStyles =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml";
constexpr std::string_view kCtStrings =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml";
constexpr std::string_view kCtRels = "application/vnd.openxmlformats-package.relationships+xml";

struct Format {
  std::string mainType;
  bool macros;
};

// Chooses the workbook's content type from the lower-cased text after the last dot, so "Book.XLSM"
// gets the macro-enabled type. An unknown or missing extension gives the plain workbook type; a
// dot in a folder does no harm, as "a.b/book" yields "b/book", which matches nothing.
Format formatFor(const std::string& path) {
  size_t dot = path.rfind('.');
  std::string ext = dot == std::string::npos ? "" : lowerAscii(path.substr(dot + 1));
  if (ext == "xlsm") return {"application/vnd.ms-excel.sheet.macroEnabled.main+xml", true};
  if (ext == "xltm") return {"application/vnd.ms-excel.template.macroEnabled.main+xml", true};
  if (ext == "xltx")
    return {"application/vnd.openxmlformats-officedocument.spreadsheetml.template.main+xml", false};
  return {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml", false};
}

// One entry of the package to be written; `kind` tells writePart which of the other fields counts.
// `entry` and `sheet` are borrowed from the loaded reader and the workbook, so both must outlive
// the writing.
struct OutPart {
  enum class Kind { Generated, Carried, Sheet, SharedStrings } kind;
  std::string name;
  std::string data;                 // Generated
  const ZipEntry* entry = nullptr;  // Carried
  Worksheet* sheet = nullptr;       // Sheet (re-written)
  std::string contentType;          // an override we set; empty: keep the original's
};

// Tells the workbook relationships that are planned afresh from the current sheets from those that
// are passed on. The types are compared as exact strings.
bool isSheetRelationship(std::string_view type) {
  return type == kRelWorksheet || type == kRelChartsheet || type == kRelDialogsheet || type == kRelMacrosheet;
}

// Returns the lowest free "rIdN" and records it in `used`, so repeated calls with the same set
// stay unique. With rId1 and rId3 taken, the first call gives rId2 and the next one rId4.
std::string newRelId(std::set<std::string>& used) {
  for (int n = 1;; ++n) {
    std::string id = "rId" + std::to_string(n);
    if (used.insert(id).second) return id;
  }
}

// The saved bytes, read back on a thread of their own (through a file descriptor of its own)
// while the file is flushed to disk, closed and renamed; they become the workbook's package
// source.
class ReadBack {
 public:
  ReadBack() = default;
  // The thread writes to this object's members, so it must have ended before they are destroyed,
  // also when run() leaves by an exception.
  ~ReadBack() { wait(); }
  ReadBack(const ReadBack&) = delete;
  ReadBack& operator=(const ReadBack&) = delete;

  // Does not throw when the descriptor cannot be duplicated or the read fails: the error is kept
  // for take(), so that trouble with reading back does not undo a save that is otherwise good.
  void start(int fd, const std::string& path) {
    // The duplicate stays open when the caller closes `fd`, and it refers to the open file rather
    // than to a name, so the rename does not disturb the reading either.
    int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) {
      error_ = std::make_exception_ptr(FileError(path, std::string("cannot read: ") + std::strerror(errno)));
      return;
    }
    auto read = [this, own, path] {
      try {
        bytes_ = readFileBytes(own, path, Limits{}.maxTotalBytes);
      } catch (...) {
        // An exception that left the thread's function would end the process, so it is stored and
        // rethrown on the caller's thread by take().
        error_ = std::current_exception();
      }
      ::close(own);
    };
    try {
      thread_ = std::thread(read);
    } catch (const std::system_error&) {
      // Without a thread to be had, the same read runs here and now; the result is the same, only
      // later.
      read();
    }
  }
  // The bytes, or the read's FileError.
  std::string take() {
    // Joining first is what makes reading error_ and bytes_ here correct without a lock. The bytes
    // are moved out, so take() is good for one call.
    wait();
    if (error_) std::rethrow_exception(error_);
    return std::move(bytes_);
  }

 private:
  void wait() {
    if (thread_.joinable()) thread_.join();
  }

  std::thread thread_;
  std::string bytes_;
  std::exception_ptr error_;
};

class Saver {
 public:
  // format_ is computed from the member path_, because the parameter has been moved from by then.
  // This relies on path_ being declared before format_.
  Saver(Workbook& wb, std::string path, const SaveOptions& options)
      : wb_(wb), pkg_(wb.package()), path_(std::move(path)), options_(options), format_(formatFor(path_)) {
    // src_ is null when the package has no source or one that is not a ZipReader. Nothing can then
    // be carried over, and every worksheet is written anew.
    src_ = dynamic_cast<ZipReader*>(pkg_.source.get());
  }

  // Plans, writes to a temporary file, flushes, renames and only then updates the workbook's
  // package. Until the rename the target keeps its old content, and a failure up to that point
  // removes the temporary file.
  void run() {
    plan();
    std::string dir = ".";
    // The folder is needed for the flush at the end: "out/book.xlsx" gives "out", "/book.xlsx"
    // gives "/", and a bare "book.xlsx" keeps ".".
    if (size_t slash = path_.rfind('/'); slash != std::string::npos)
      dir = slash == 0 ? "/" : path_.substr(0, slash);
    // The temporary file lies in the target's own folder because rename() cannot move a file to
    // another file system. mkstemp() replaces the six X's in place, so `tmpl` holds the real name
    // afterwards.
    std::string tmpl = path_ + ".tmp-XXXXXX";
    int fd = ::mkstemp(tmpl.data());
    if (fd < 0)
      throw FileError(path_, std::string("cannot create a file beside it: ") + std::strerror(errno));
    const std::string tmp = tmpl;
    ReadBack back;
    // mkstemp() makes a file that only its owner can read, so the mode is widened before anything
    // is written. Both handlers below close the descriptor if it is still open and delete the
    // temporary file.
    try {
      ::fchmod(fd, 0644);
      ZipWriter zip(fd, path_);
      write(zip);
      // The archive must be complete before this call, as the thread starts reading at once,
      // alongside the flush.
      back.start(fd, path_);
      if (::fsync(fd) != 0)
        throw FileError(path_, std::string("cannot flush to disk: ") + std::strerror(errno));
      if (::close(fd) != 0) {
        // The descriptor must not be closed a second time after a failed close(), since its number
        // may already belong to another file; -1 tells the handlers to leave it alone.
        fd = -1;
        throw FileError(path_, std::string("cannot close: ") + std::strerror(errno));
      }
      fd = -1;
      if (::rename(tmp.c_str(), path_.c_str()) != 0)
        throw FileError(path_, std::string("cannot replace the file: ") + std::strerror(errno));
    } catch (const FileError&) {
      if (fd >= 0) ::close(fd);
      ::unlink(tmp.c_str());
      throw;
    } catch (const std::exception& e) {
      if (fd >= 0) ::close(fd);
      ::unlink(tmp.c_str());
      // Callers see a FileError naming the target path, whichever standard exception stopped the
      // writing.
      throw FileError(path_, std::string("cannot write: ") + e.what());
    }
    // Flushing the folder makes the rename itself last through a crash. The new file is already in
    // place, so a failure here is ignored.
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
      ::fsync(dfd);
      ::close(dfd);
    }
    afterSave(back);
  }

 private:
  // ----- planning: which parts, under which names, with which relationships
  void plan() {
    // Parts keep the names they had in the loaded package, so relationships that stay still lead
    // to them; the usual names serve a workbook that was not loaded from a file.
    wbPart_ = pkg_.workbookPartName.empty() ? "xl/workbook.xml" : pkg_.workbookPartName;
    stylesPart_ = pkg_.stylesPartName.empty() ? "xl/styles.xml" : pkg_.stylesPartName;
    stringsPart_ = pkg_.sharedStringsPartName.empty() ? "xl/sharedStrings.xml" : pkg_.sharedStringsPartName;
    // The steps build on each other: the workbook relationships need both dropped_ and the names
    // in sheetPart_, and the sheet relationships need to know which sheets are rewritten.
    planDroppedParts();
    nameSheetParts();
    planSheetRelationships();
    planWorkbookRelationships();
    planRootRelationships();
  }

  // Parts that go: the calculation chain (rebuilt by the reader's application), macros when the
  // format has none, and the sheets that were deleted.
  void planDroppedParts() {
    // Part names are compared in lower case throughout; dropped_, placed_ and the lookup maps hold
    // lower-case names, while the names written to the file keep their spelling.
    std::set<std::string> current;
    for (size_t i = 0; i < wb_.sheetCount(); ++i)
      if (!wb_.sheet(i).origin().partName.empty()) current.insert(lowerAscii(wb_.sheet(i).origin().partName));
    for (const auto& r : pkg_.workbookRelationships) {
      std::string part = lowerAscii(resolvePartName(wbPart_, r.target));
      if (r.type == kRelCalcChain || (r.type == kRelVba && !format_.macros) ||
          (isSheetRelationship(r.type) && !current.count(part))) {
        dropped_.insert(part);
        // A part's .rels goes with it, or it would be carried over describing a part that is no
        // longer there.
        dropped_.insert(lowerAscii(relationshipsPartOf(part)));
      }
    }
    dropOrphans(current);
  }

  // The part name of every sheet: its own, or a new one for a sheet that has none yet.
  void nameSheetParts() {
    std::set<std::string> usedNames;
    // All names of the loaded package count as taken, those of deleted sheets included. With
    // sheet1.xml and sheet2.xml in the package, a new sheet becomes sheet3.xml even if sheet2 was
    // deleted.
    for (const auto& n : pkg_.partNames) usedNames.insert(lowerAscii(n));
    sheetPart_.resize(wb_.sheetCount());
    for (size_t i = 0; i < wb_.sheetCount(); ++i) {
      Worksheet& s = wb_.sheet(i);
      if (!s.origin().partName.empty()) {
        sheetPart_[i] = s.origin().partName;
        continue;
      }
      for (int n = 1;; ++n) {
        std::string name = "xl/worksheets/sheet" + std::to_string(n) + ".xml";
        if (usedNames.insert(lowerAscii(name)).second) {
          sheetPart_[i] = name;
          break;
        }
      }
    }
  }

  // The relationships of each sheet written anew: those it had, and one per external hyperlink.
  void planSheetRelationships() {
    sheetRels_.resize(wb_.sheetCount());
    hyperlinkIds_.resize(wb_.sheetCount());
    rewrite_.resize(wb_.sheetCount());
    for (size_t i = 0; i < wb_.sheetCount(); ++i) {
      Worksheet& s = wb_.sheet(i);
      const ZipEntry* original =
          src_ && !s.origin().partName.empty() ? src_->find(s.origin().partName) : nullptr;
      // Only worksheets can be written from the model, so chart, dialog and macro sheets are
      // copied even when modified. An unmodified worksheet is still written if the source has no
      // part for it, as with a new or copied sheet.
      rewrite_[i] = s.kind() == SheetKind::Worksheet && (s.modified() || !original);
      if (!rewrite_[i]) continue;
      std::set<std::string> used;
      // Other relationships keep their ids. Those of hyperlinks are left out and made anew from
      // the model, so links that were removed or changed leave nothing behind.
      for (const auto& r : s.origin().relationships)
        if (r.type != kRelHyperlink) {
          sheetRels_[i].push_back(r);
          used.insert(r.id);
        }
      for (const auto& h : s.hyperlinks()) {
        std::string id;
        if (!h.target.empty()) {
          id = newRelId(used);
          sheetRels_[i].push_back({id, std::string(kRelHyperlink), h.target, true});
        }
        // One entry is added per hyperlink, empty for an internal one, because writeSheet matches
        // ids to hyperlinks by position.
        hyperlinkIds_[i].push_back(id);
      }
    }
  }

  // Workbook relationships: the sheets first, then everything else that stays.
  void planWorkbookRelationships() {
    // Every id of the loaded workbook is reserved, even that of a relationship about to go, so a
    // new id never takes over an old one. With rId1 to rId3 loaded, a new sheet gets rId4.
    std::set<std::string> usedIds;
    std::unordered_map<std::string, std::string> sheetRelId;  // lower-case part -> id
    for (const auto& r : pkg_.workbookRelationships) {
      usedIds.insert(r.id);
      if (isSheetRelationship(r.type))
        sheetRelId.emplace(lowerAscii(resolvePartName(wbPart_, r.target)), r.id);
    }
    std::vector<Relationship> sheetRels, otherRels;
    for (size_t i = 0; i < wb_.sheetCount(); ++i) {
      const Worksheet& s = wb_.sheet(i);
      // A sheet that was already in the package keeps its relationship id; the others get a fresh
      // one.
      auto it = sheetRelId.find(lowerAscii(sheetPart_[i]));
      std::string id = it != sheetRelId.end() ? it->second : newRelId(usedIds);
      std::string type(kRelWorksheet);
      if (s.kind() == SheetKind::Chartsheet)
        type = kRelChartsheet;
      else if (s.kind() == SheetKind::Dialogsheet)
        type = kRelDialogsheet;
      else if (s.kind() == SheetKind::Macrosheet)
        type = kRelMacrosheet;
      // workbookXml() reads this list by sheet position for the r:id attributes, so one id is
      // added for each sheet, in order.
      sheetRelIds_.push_back(id);
      sheetRels.push_back({id, type, relativeTarget(wbPart_, sheetPart_[i]), false});
    }
    bool hasStyles = false, hasStrings = false;
    for (const auto& r : pkg_.workbookRelationships) {
      if (isSheetRelationship(r.type)) continue;  // written above for the sheets that remain
      // An external target is not a part name, so it is never looked up among the dropped parts.
      if (!r.external && dropped_.count(lowerAscii(resolvePartName(wbPart_, r.target)))) continue;
      hasStyles |= r.type == kRelStyles;
      hasStrings |= r.type == kRelSharedStrings;
      otherRels.push_back(r);
    }
    // Styles and shared strings are written with every save, so the workbook must refer to them
    // even if the loaded one did not.
    if (!hasStyles)
      otherRels.push_back(
          {newRelId(usedIds), std::string(kRelStyles), relativeTarget(wbPart_, stylesPart_), false});
    if (!hasStrings)
      otherRels.push_back(
          {newRelId(usedIds), std::string(kRelSharedStrings), relativeTarget(wbPart_, stringsPart_), false});
    wbRels_ = std::move(sheetRels);
    wbRels_.insert(wbRels_.end(), otherRels.begin(), otherRels.end());
  }

  // The package's relationships, pointing at the workbook part.
  void planRootRelationships() {
    rootRels_ = pkg_.rootRelationships;
    bool hasDoc = false;
    for (auto& r : rootRels_)
      if (r.type == kRelOfficeDocument) {
        hasDoc = true;
        // The target is set without a leading folder step, as root relationships are resolved from
        // the top of the package.
        r.target = wbPart_;
      }
    if (!hasDoc) {
      std::set<std::string> ids;
      for (const auto& r : rootRels_) ids.insert(r.id);
      rootRels_.insert(rootRels_.begin(), {newRelId(ids), std::string(kRelOfficeDocument), wbPart_, false});
    }
  }

  // The parts that only deleted sheets reached (their drawings, charts, comments, tables ...)
  // go with them, and so do held parts that nothing reaches (those of a copy deleted before
  // the save); a part that anything else still reaches stays.
  void dropOrphans(const std::set<std::string>& currentSheets) {
    std::vector<std::string> deleted, kept;
    for (const auto& r : pkg_.workbookRelationships) {
      if (r.external) continue;
      std::string part = resolvePartName(wbPart_, r.target);
      const bool gone = isSheetRelationship(r.type) && !currentSheets.count(lowerAscii(part));
      (gone ? deleted : kept).push_back(part);
    }
    // With no sheet deleted and no held parts nothing can have become an orphan, so the walk
    // through the package is skipped.
    if (deleted.empty() && pkg_.heldParts.empty()) return;
    for (const auto& r : pkg_.rootRelationships)  // the workbook's own, as read, name the deleted sheets
      if (!r.external && r.type != kRelOfficeDocument) kept.push_back(resolvePartName("", r.target));
    for (size_t i = 0; i < wb_.sheetCount(); ++i) {
      const SheetOrigin& o = wb_.sheet(i).origin();
      // Only the folder of this name matters: it is the base for the relative targets of a sheet
      // that has no part name yet.
      const std::string base = o.partName.empty() ? "xl/worksheets/sheet.xml" : o.partName;
      for (const auto& r : o.relationships)
        if (!r.external) kept.push_back(resolvePartName(base, r.target));
    }
    const std::set<std::string> live = reachableParts(pkg_, kept);
    auto drop = [&](const std::string& part) {
      dropped_.insert(part);
      dropped_.insert(lowerAscii(relationshipsPartOf(part)));
    };
    for (const auto& part : reachableParts(pkg_, deleted))
      if (!live.count(part)) drop(part);
    for (const auto& h : pkg_.heldParts)
      if (!h.name.ends_with(".rels") && !live.count(lowerAscii(h.name))) drop(lowerAscii(h.name));
  }

  // ----- the parts
  std::string workbookXml() {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<workbook";
    appendAttributes(out, rootAttributes(pkg_.workbookRootAttributes));
    out += '>';
    // One formula without a cached value is enough to ask for a recalculation, so the search ends
    // with the first sheet that has one.
    bool recalc = false;
    for (size_t i = 0; i < wb_.sheetCount() && !recalc; ++i)
      wb_.sheet(i).forEachFormula([&](int, int, Formula& f) {
        recalc |= f.cached.type == CachedValue::Type::None;
        return false;
      });
    const auto& raw = wb_.rawElements();
    // Raw elements carry the slot they belong to. Those with a negative order come before all
    // slots; the rest follow whatever is generated for their slot.
    for (const auto& el : raw)
      if (el.order < 0) out += el.xml;
    for (int slot = 0; slot < int(kWorkbookChildren.size()); ++slot) {
      std::string_view name = kWorkbookChildren[size_t(slot)];
      if (name == "bookViews") {
        out += "<bookViews>";
        if (wb_.views().empty()) out += "<workbookView/>";
        for (const auto& v : wb_.views()) {
          out += "<workbookView";
          appendAttributes(out, v.attributes);
          if (v.extXml.empty()) {
            out += "/>";
          } else {
            out += '>' + v.extXml + "</workbookView>";
          }
        }
        out += "</bookViews>";
      } else if (name == "sheets") {
        out += "<sheets>";
        // New ids start above the highest in use, and a zero or repeated id is replaced. Sheets
        // with ids 2, 5, 0 and 5 are written as 2, 5, 6 and 7.
        uint32_t nextId = 1;
        for (size_t i = 0; i < wb_.sheetCount(); ++i)
          nextId = std::max(nextId, wb_.sheet(i).origin().sheetId + 1);
        std::set<uint32_t> usedIds;
        for (size_t i = 0; i < wb_.sheetCount(); ++i) {
          Worksheet& s = wb_.sheet(i);
          uint32_t id = s.origin().sheetId;
          if (!id || !usedIds.insert(id).second) {
            id = nextId++;
            usedIds.insert(id);
          }
          sheetIds_.push_back(id);
          out += "<sheet";
          appendXstringAttr(out, "name", s.name());
          appendAttr(out, "sheetId", std::to_string(id));
          if (s.state() == SheetState::Hidden)
            out += " state=\"hidden\"";
          else if (s.state() == SheetState::VeryHidden)
            out += " state=\"veryHidden\"";
          appendAttr(out, "r:id", sheetRelIds_[i]);
          out += "/>";
        }
        out += "</sheets>";
      } else if (name == "definedNames") {
        std::string names;
        // `local` is the sheet's position in the workbook, counted from 0, and not its sheetId. It
        // is written from the current order, so it follows when sheets are moved.
        auto one = [&](const DefinedName& n, std::optional<size_t> local) {
          names += "<definedName";
          appendAttr(names, "name", n.name);
          if (local) appendAttr(names, "localSheetId", std::to_string(*local));
          appendAttributes(names, n.attributes);
          names += '>';
          appendXml(names, n.formula);
          names += "</definedName>";
        };
        for (const auto& n : wb_.names()) one(n, std::nullopt);
        for (size_t i = 0; i < wb_.sheetCount(); ++i)
          for (const auto& n : wb_.sheet(i).names()) one(n, i);
        if (!names.empty()) out += "<definedNames>" + names + "</definedNames>";
      } else if (name == "calcPr") {
        // The flag is set on a copy, so the workbook's own calculation settings stay as they were.
        // It makes the application compute all formulas on opening, which fills in the missing
        // values.
        AttributeList calc = wb_.calc().attributes;
        if (recalc) calc.set("fullCalcOnLoad", "1");
        if (wb_.calc().present || recalc) {
          out += "<calcPr";
          appendAttributes(out, calc);
          out += "/>";
        }
      }
      for (const auto& el : raw)
        if (el.order == slot) out += el.xml;
    }
    out += "</workbook>";
    return out;
  }

  // Needs the finished list of parts. A part takes its own type, else the override it had in the
  // loaded package; without either it gets no override and falls under the default for its
  // extension. The result is also kept in writtenTypes_ for afterSave().
  std::string contentTypesXml(const std::vector<OutPart>& parts) {
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">";
    auto defaults = pkg_.contentTypes.defaults;
    // `ext` must be given in lower case, since only the stored extension is converted.
    auto hasDefault = [&](std::string_view ext) {
      for (const auto& [e, t] : defaults)
        if (lowerAscii(e) == ext) return true;
      return false;
    };
    if (!hasDefault("rels")) defaults.emplace_back("rels", std::string(kCtRels));
    if (!hasDefault("xml")) defaults.emplace_back("xml", "application/xml");
    writtenTypes_.defaults = defaults;
    writtenTypes_.overrides.clear();
    for (const auto& [e, t] : defaults) {
      out += "<Default";
      appendAttr(out, "Extension", e);
      appendAttr(out, "ContentType", t);
      out += "/>";
    }
    std::unordered_map<std::string, std::string> original;
    // Override names start with a slash but part names do not: "/xl/styles.xml" is stored as
    // "xl/styles.xml" to match.
    for (const auto& [p, t] : pkg_.contentTypes.overrides)
      original.emplace(lowerAscii(p.starts_with('/') ? p.substr(1) : p), t);
    for (const auto& part : parts) {
      std::string type = part.contentType;
      if (type.empty()) {
        auto it = original.find(lowerAscii(part.name));
        if (it == original.end()) continue;
        type = it->second;
      }
      out += "<Override";
      appendAttr(out, "PartName", "/" + part.name);
      appendAttr(out, "ContentType", type);
      out += "/>";
      writtenTypes_.overrides.emplace_back("/" + part.name, type);
    }
    out += "</Types>";
    return out;
  }

  void write(ZipWriter& zip) {
    layOutParts();
    // The first entry was laid out empty to hold its place, and is filled now that all parts and
    // their types are known.
    parts_[0].data = contentTypesXml(parts_);
    for (const auto& p : parts_) writePart(zip, p);
    zip.finish();
  }

  // ----- the parts of the package in the order they are written
  void addGenerated(std::string name, std::string data, std::string type = {}) {
    placed_.insert(lowerAscii(name));
    parts_.push_back(
        {OutPart::Kind::Generated, std::move(name), std::move(data), nullptr, nullptr, std::move(type)});
  }

  // Keeps a pointer to the reader's entry; the bytes are fetched only when writePart() reaches it.
  void addCarried(const ZipEntry& e) {
    placed_.insert(lowerAscii(e.name));
    parts_.push_back({OutPart::Kind::Carried, e.name, {}, &e, nullptr, {}});
  }

  // Sheet i with its relationships: written anew, or copied from the loaded file.
  void addSheetParts(size_t i) {
    Worksheet& s = wb_.sheet(i);
    const std::string relsName = relationshipsPartOf(sheetPart_[i]);
    if (!rewrite_[i]) {
      // The sheet and its relationships are copied as a pair, so the ids inside the sheet's XML
      // still match.
      for (const std::string& n : {sheetPart_[i], relsName})
        if (const ZipEntry* e = src_ ? src_->find(n) : nullptr) addCarried(*e);
      return;
    }
    placed_.insert(lowerAscii(sheetPart_[i]));
    parts_.push_back({OutPart::Kind::Sheet, sheetPart_[i], {}, nullptr, &s, std::string(kCtWorksheet)});
    if (!sheetRels_[i].empty()) {
      std::string xml;
      writeRelationships(sheetRels_[i], xml);
      addGenerated(relsName, std::move(xml));
    }
    // Marked even when the sheet has no relationships, so that a held part of this name is not
    // added later.
    placed_.insert(lowerAscii(relsName));
  }

  // A part we write (the workbook, styles, shared strings, a sheet); false for any other.
  bool addOwnPart(const std::string& lname) {
    if (lname == lowerAscii(wbPart_)) {
      addGenerated(wbPart_, workbookXml(), format_.mainType);
      std::string xml;
      writeRelationships(wbRels_, xml);
      addGenerated(relationshipsPartOf(wbPart_), std::move(xml));
      return true;
    }
    if (lname == lowerAscii(stylesPart_)) {
      std::string xml;
      writeStyles(wb_.styles(), xml);
      addGenerated(stylesPart_, std::move(xml), std::string(kCtStyles));
      return true;
    }
    if (lname == lowerAscii(stringsPart_)) {  // written when its turn comes, in pieces
      placed_.insert(lname);
      parts_.push_back(
          {OutPart::Kind::SharedStrings, stringsPart_, {}, nullptr, nullptr, std::string(kCtStrings)});
      return true;
    }
    if (auto it = sheetByPart_.find(lname); it != sheetByPart_.end()) {
      addSheetParts(it->second);
      return true;
    }
    return false;
  }

  // In the original order first, then what is new. The content types come first and are filled
  // in last.
  void layOutParts() {
    for (size_t i = 0; i < wb_.sheetCount(); ++i) {
      sheetByPart_.emplace(lowerAscii(sheetPart_[i]), i);
      sheetByRels_.emplace(lowerAscii(relationshipsPartOf(sheetPart_[i])), i);
    }
    addGenerated("[Content_Types].xml", {});
    std::string rootXml;
    writeRelationships(rootRels_, rootXml);
    addGenerated("_rels/.rels", std::move(rootXml));
    for (const auto& name : pkg_.partNames) {
      std::string lname = lowerAscii(name);
      // A name may already be placed because an earlier part brought it along; adding it again
      // would put two entries of one name into the archive.
      if (placed_.count(lname) || dropped_.count(lname)) continue;
      if (lname == lowerAscii(relationshipsPartOf(wbPart_)) || lname == "[content_types].xml" ||
          lname == "_rels/.rels")
        continue;
      if (sheetByRels_.count(lname)) continue;  // written with its sheet
      if (addOwnPart(lname)) continue;
      // A held part comes before an entry of the same name in the loaded file.
      if (const HeldPart* h = pkg_.held(name)) {
        addGenerated(h->name, h->data, h->contentType);
        continue;
      }
      if (const ZipEntry* e = src_ ? src_->find(name) : nullptr) addCarried(*e);
    }
    // The package's list may lack these, as it does for a new workbook; the later passes add
    // whatever has not been placed, then new sheets, then held parts.
    for (const std::string& n : {wbPart_, stylesPart_, stringsPart_})
      if (!placed_.count(lowerAscii(n))) addOwnPart(lowerAscii(n));
    for (size_t i = 0; i < wb_.sheetCount(); ++i)
      if (!placed_.count(lowerAscii(sheetPart_[i]))) addSheetParts(i);
    for (const HeldPart& h : pkg_.heldParts)  // the parts of copied sheets
      if (!placed_.count(lowerAscii(h.name)) && !dropped_.count(lowerAscii(h.name)))
        addGenerated(h.name, h.data, h.contentType);
  }

  // A relationships part of a Strict package, with the transitional relationship types (the
  // workbook is saved as transitional); empty for any other part, which is copied as it is.
  std::string strictRelationshipsMadeTransitional(const ZipEntry& e) {
    if (!lowerAscii(e.name).ends_with(".rels")) return {};
    std::string xml = src_->read(e);
    if (xml.find("http://purl.oclc.org/ooxml/") == std::string::npos) return {};
    std::string out;
    try {
      writeRelationships(readRelationships(*src_, e.name, xml), out);
    } catch (const FileError&) {
      return {};  // not readable: copied as it was stored
    }
    return out;
  }

  void writePart(ZipWriter& zip, const OutPart& p) {
    // The names are recorded in writing order and become the package's list of parts, so the next
    // save keeps the same order.
    written_.push_back(p.name);
    switch (p.kind) {
      case OutPart::Kind::Generated:
        zip.add(p.name, p.data, options_.partCompression);
        return;
      case OutPart::Kind::Sheet: {
        size_t i = *wb_.indexOf(*p.sheet);
        zip.begin(p.name, options_.sheetCompression);
        writeSheet(*p.sheet, hyperlinkIds_[i], options_.allCellReferences,
                   [&](std::string_view text) { zip.write(text); });
        zip.end();
        return;
      }
      case OutPart::Kind::SharedStrings:
        zip.begin(p.name, options_.partCompression);
        writeSharedStrings(wb_.strings(), [&](std::string_view text) { zip.write(text); });
        zip.end();
        return;
      case OutPart::Kind::Carried: {
        const ZipEntry& e = *p.entry;
        if (std::string rels = strictRelationshipsMadeTransitional(e); !rels.empty())
          zip.add(p.name, rels, options_.partCompression);
        else if (e.method == 0 || e.method == 8)
          zip.addRaw(p.name, src_->readRaw(e), e.method, e.crc, e.size);
        else
          zip.add(p.name, src_->read(e), options_.partCompression);
        return;
      }
    }
  }

  // The saved file becomes the workbook's package: sheets count as unmodified from now on.
  void afterSave(ReadBack& back) {
    wb_.setFullName(path_);
    try {
      // Both the read and the opening of the archive can throw, so they come before the first
      // change to the package; on failure it is still wholly the old one.
      std::string bytes = back.take();
      auto zip = std::make_shared<ZipReader>(path_, std::move(bytes), Limits{});
      Package& pkg = wb_.package();
      // This lets go of the old reader, so src_ and the entry pointers in parts_ must not be used
      // from here on.
      pkg.source = zip;
      pkg.partNames = written_;
      pkg.workbookRelationships = wbRels_;
      pkg.rootRelationships = rootRels_;
      pkg.workbookPartName = wbPart_;
      pkg.workbookContentType = format_.mainType;
      pkg.stylesPartName = stylesPart_;
      pkg.sharedStringsPartName = stringsPart_;
      pkg.contentTypes = writtenTypes_;
      pkg.heldParts.clear();  // written: the new source holds them
      for (size_t i = 0; i < wb_.sheetCount(); ++i) {
        Worksheet& s = wb_.sheet(i);
        SheetOrigin& o = s.editOrigin();
        o.partName = sheetPart_[i];
        // A copied sheet keeps the relationships it had, because none were planned for it and
        // sheetRels_ is empty there.
        if (rewrite_[i]) o.relationships = sheetRels_[i];
        o.relationshipsPartName =
            o.relationships.empty() ? std::string() : relationshipsPartOf(sheetPart_[i]);
        if (i < sheetIds_.size()) o.sheetId = sheetIds_[i];
        s.setModifiedFlag(false);
      }
      wb_.setSaved(true);
    } catch (const FileError&) {
      // The file is written but cannot be read back: the package stays the old one, and every
      // worksheet is written in full next time.
      for (size_t i = 0; i < wb_.sheetCount(); ++i)
        if (wb_.sheet(i).kind() == SheetKind::Worksheet) wb_.sheet(i).setModifiedFlag(true);
      wb_.setSaved(true);
    }
  }

  Workbook& wb_;
  Package& pkg_;
  std::string path_;
  SaveOptions options_;
  Format format_;
  ZipReader* src_ = nullptr;
  std::string wbPart_, stylesPart_, stringsPart_;
  std::set<std::string> dropped_;
  // This and the other per-sheet vectors are indexed by the sheet's position in the workbook, so
  // sheets must not be added, removed or moved while a save runs.
  std::vector<std::string> sheetPart_;
  std::vector<std::vector<Relationship>> sheetRels_;
  std::vector<std::vector<std::string>> hyperlinkIds_;
  std::vector<bool> rewrite_;
  std::vector<std::string> sheetRelIds_;
  std::vector<uint32_t> sheetIds_;
  std::vector<Relationship> wbRels_, rootRels_;
  std::vector<std::string> written_;
  ContentTypes writtenTypes_;
  std::vector<OutPart> parts_;
  std::set<std::string> placed_;                                       // lower-case names already in parts_
  std::unordered_map<std::string, size_t> sheetByPart_, sheetByRels_;  // lower-case part -> sheet
};

}  // namespace

// An empty path is refused before any planning. Each save uses a new Saver, because its lists are
// only ever added to and would carry over into a second run.
void save(Workbook& wb, const std::string& path, const SaveOptions& options) {
  if (path.empty()) throw FileError(path, "no file name given");
  Saver(wb, path, options).run();
}

}  // namespace spreadsheet::xlsx
