#pragma once

// The upper half of each single-byte code page; the lower half is ASCII.
// CodePageTables.cpp is written by gen_codepage_tables.py.
namespace codepage {

extern const char16_t kUpper437[128];
extern const char16_t kUpper850[128];
extern const char16_t kUpper852[128];
extern const char16_t kUpper1250[128];
extern const char16_t kUpper1251[128];
extern const char16_t kUpper1252[128];

} // namespace codepage
