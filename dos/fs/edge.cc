// SPDX-License-Identifier: MIT
// DOS text from the host: arguments and text files (see edge.h).
#include "dos/fs/edge.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>

#include "dos/ground/codepage.h"
#include "dos/ground/env.h"
#include "dos/fs/fsint.h"
#include "dos/fs/path.h"

namespace dos {
namespace {

// Whether the locale's character set is UTF-8, from its name: the part
// after '.' and before '@' of the first of LC_ALL, LC_CTYPE and LANG that
// is set.  Read from the name, so a locale not installed here counts too.
bool utf8_locale() {
  const char* v = nullptr;
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    v = ::getenv(name);
    if (v && *v) break;
  }
  if (!v || !*v) return false;
  const char* dot = std::strchr(v, '.');
  if (!dot) return false;
  std::string set(dot + 1, std::strcspn(dot + 1, "@"));
  for (char& c : set) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return set == "utf-8" || set == "utf8";
}

}  // namespace

void args_from_host(int argc, char** argv) {
  if (names_as_bytes() || !utf8_locale()) return;
  const char* caller = ::getenv(DOSCALLER);
  if (caller && std::strcmp(caller, "kit") == 0) return;
  static std::deque<std::string> kept;  // the converted arguments, for the program's life
  for (int i = 1; i < argc; i++) {
    if (!cp::utf8_valid(argv[i], std::strlen(argv[i]))) continue;
    kept.push_back(name_from_host(argv[i]));
    argv[i] = kept.back().data();
  }
}

int text_from_host(std::string* text, int* line) {
  static const char BOM[] = "\xEF\xBB\xBF";
  if (names_as_bytes()) return TEXT_OK;
  bool mark = text->compare(0, 3, BOM) == 0;
  std::string_view body(*text);
  if (mark) body.remove_prefix(3);
  auto line_of = [&](size_t at) {
    return 1 + static_cast<int>(std::count(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
  };
  bool ascii = std::all_of(body.begin(), body.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!cp::utf8_valid(body.data(), body.size())) {
    if (!mark) return TEXT_OK;  // code page 932 bytes
    size_t at = 0;
    while (size_t n = cp::utf8_char_len(body.data() + at, body.size() - at)) at += n;
    *line = line_of(at);
    return TEXT_NOT_UTF8;
  }
  if (ascii && !mark) return TEXT_OK;
  std::string dos;
  size_t bad = utf8_to_dos(std::string(body), &dos);
  if (bad != std::string::npos) {
    *line = line_of(bad);
    return TEXT_NO_CP932;
  }
  *text = dos;
  return TEXT_OK;
}

}  // namespace dos
