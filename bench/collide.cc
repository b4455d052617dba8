// SPDX-License-Identifier: MIT
// collide: prints N distinct DOS names (8 characters, ".TXT") for the
// directory rows of bench/run.sh.
//
//   collide colliding N     names whose std::hash<std::string> (a hash with
//                           a fixed seed) falls in one bucket of an
//                           unordered_map holding N names: the worst case of
//                           a table keyed by that hash
//   collide random N SEED   names drawn at random
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

int main(int argc, char** argv) {
  if (argc < 3 || (std::strcmp(argv[1], "colliding") && std::strcmp(argv[1], "random"))) {
    std::fprintf(stderr, "usage: collide colliding N | collide random N SEED\n");
    return 2;
  }
  size_t n = std::strtoul(argv[2], nullptr, 10);
  static const char DIGITS[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  auto name_of = [](unsigned long long v) {
    std::string s(8, '0');
    for (int i = 7; i >= 0; --i, v /= 36) s[static_cast<size_t>(i)] = DIGITS[v % 36];
    return s + ".TXT";
  };
  if (!std::strcmp(argv[1], "random")) {
    std::mt19937_64 rng(argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1);
    std::set<std::string> seen;
    while (seen.size() < n) {
      std::string s = name_of(rng() % 2821109907456ull);  // 36^8
      if (seen.insert(s).second) std::printf("%s\n", s.c_str());
    }
    return 0;
  }
  std::unordered_map<std::string, int> sized;
  for (size_t i = 0; i < n; ++i) sized[std::to_string(i)];
  const size_t buckets = sized.bucket_count();
  // std::hash of a string_view is that of the string with its bytes.
  std::hash<std::string_view> h;
  char name[] = "00000000.TXT";
  std::string first(name);
  size_t want = h(first) % buckets, got = 0;
  while (got < n) {
    std::string_view s(name, 12);
    if (h(s) % buckets == want) {
      std::printf("%s\n", name);
      ++got;
    }
    for (int i = 7; i >= 0; --i) {  // the next name, counting in base 36
      char* c = &name[i];
      *c = *c == '9' ? 'A' : *c == 'Z' ? '0' : static_cast<char>(*c + 1);
      if (*c != '0') break;
    }
  }
  return 0;
}
