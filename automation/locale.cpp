// PLACEHOLDER: fixed en_US locale; replaced by the ICU implementation.
#include "automation/locale.h"

namespace automation {

struct Locale::Impl {
  std::string name;
  std::u16string datePattern = u"M/d/yyyy", timePattern = u"h:mm:ss a";
};

Locale::Locale(std::string_view name) : impl_(std::make_shared<Impl>(Impl{std::string(name)})) {}
const Locale& Locale::User() { static Locale l("en_US"); return l; }
const Locale& Locale::System() { return User(); }
const std::string& Locale::Name() const { return impl_->name; }
char16_t Locale::DecimalSeparator() const { return u'.'; }
char16_t Locale::ThousandsSeparator() const { return u','; }
char16_t Locale::DateSeparator() const { return u'/'; }
char16_t Locale::TimeSeparator() const { return u':'; }
DateOrder Locale::Order() const { return DateOrder::MonthDayYear; }
const std::u16string& Locale::ShortDatePattern() const { return impl_->datePattern; }
const std::u16string& Locale::TimePattern() const { return impl_->timePattern; }
int Locale::Collate(std::u16string_view a, std::u16string_view b, bool) const { return a < b ? -1 : a > b; }
char16_t Locale::ToUpper(char16_t c) const { return c >= u'a' && c <= u'z' ? c - 32 : c; }
char16_t Locale::ToLower(char16_t c) const { return c >= u'A' && c <= u'Z' ? c + 32 : c; }
ScopedUserLocale::ScopedUserLocale(std::string_view) : previous_(nullptr) {}
ScopedUserLocale::~ScopedUserLocale() = default;
std::string LocaleNameFromEnvironment(const char*) { return "en_US"; }

}  // namespace automation
