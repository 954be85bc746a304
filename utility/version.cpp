// The version data of libcorvid.so: a text record in the ELF section "tarpan_version" of the
// module, one "Name=Value" line per field, readable without loading the module:
//   readelf -p tarpan_version libcorvid.so
// File and product version 2.0.0.19. The record is referenced by nothing; `used` keeps it.

namespace corvid {
namespace {

[[gnu::used, gnu::section("tarpan_version")]] const char kVersionRecord[] =
    "FileVersion=2.0.0.19\n"
    "ProductVersion=2.0.0.19\n"
    "FileDescription=corvid module\n"
    "ProductName=corvid module\n"
    "InternalName=corvid\n"
    "OriginalFilename=libcorvid.so\n"
    "CompanyName=Tarpan\n";

}  // namespace
}  // namespace corvid
