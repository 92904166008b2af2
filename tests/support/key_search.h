// Searching what a program left behind (files, its output, texts it showed) for sector keys in
// every form a leak could take: hex with or without blanks in either case, the raw bytes, the
// bytes as escaped on the reader's wire, and a key given as characters as UTF-8 and
// Windows-1251 text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace kiren::test {

struct TSecretKey {
  std::string Role;
  std::vector<std::uint8_t> Bytes;
  std::string Text;  // the key as the operator typed it when given as characters (UTF-8)
};

// One key a role, none equal to another, searched for after a run of either front end. Two
// roles share a key because the card must open with it: the old key B of the second write is
// the key B the first wrote, and the read key of the block read is the key A the second wrote.
inline const std::vector<TSecretKey> kRoleKeys = {
    {"emission read key (characters)", {0x4B, 0xE6, 0x38, 0x23, 0x51, 0xE7}, "Kж8#Qз"},
    {"factory key", {0x3E, 0x5D, 0x71, 0xC9, 0x0B, 0x84}, ""},
    {"first key A (FE/FF escaped on the wire)", {0xFE, 0x7A, 0xFF, 0x13, 0xFE, 0x5C}, ""},
    {"first key B, old key B of the second write", {0x6C, 0x2E, 0x9D, 0x41, 0xB7, 0x53}, ""},
    {"second key A, read key of the block read", {0xC4, 0x19, 0xE8, 0x2B, 0x76, 0xFA}, ""},
    {"second key B", {0x91, 0xD3, 0x05, 0x6E, 0xA8, 0x3F}, ""},
    {"a wrong old key B (ASCII characters)", {0x71, 0x37, 0x23, 0x5A, 0x72, 0x21}, "q7#Zr!"},
};

// A place searched and what it held.
struct TSearched {
  std::string Where;
  std::string Content;
};

inline std::string KeyHex(const std::vector<std::uint8_t>& ABytes, bool ASpaced, bool AUpper) {
  static const char kUpper[] = "0123456789ABCDEF";
  static const char kLower[] = "0123456789abcdef";
  const char* digits = AUpper ? kUpper : kLower;
  std::string text;
  for (const std::uint8_t b : ABytes) {
    if (ASpaced && !text.empty())
      text += ' ';
    text += digits[b >> 4];
    text += digits[b & 0x0F];
  }
  return text;
}

// The forms of AKey to look for, each with its name.
inline std::vector<std::pair<std::string, std::string>> KeyForms(const TSecretKey& AKey) {
  std::vector<std::uint8_t> wire;  // FE and FF escaped as on the reader's line
  for (const std::uint8_t b : AKey.Bytes) {
    if (b == 0xFE || b == 0xFF) {
      wire.push_back(0xFF);
      wire.push_back(b == 0xFE ? 0x01 : 0x00);
    } else {
      wire.push_back(b);
    }
  }
  const std::string bytes(AKey.Bytes.begin(), AKey.Bytes.end());
  std::vector<std::pair<std::string, std::string>> forms = {
      {"hex", KeyHex(AKey.Bytes, true, true)},
      {"lower-case hex", KeyHex(AKey.Bytes, true, false)},
      {"unspaced hex", KeyHex(AKey.Bytes, false, true)},
      {"unspaced lower-case hex", KeyHex(AKey.Bytes, false, false)},
      {"bytes", bytes},
  };
  if (wire != AKey.Bytes) {
    forms.push_back({"escaped hex", KeyHex(wire, true, true)});
    forms.push_back({"escaped bytes", std::string(wire.begin(), wire.end())});
  }
  // The Windows-1251 text of a character key is its bytes, searched above; so is ASCII text.
  if (!AKey.Text.empty() && AKey.Text != bytes)
    forms.push_back({"text", AKey.Text});
  return forms;
}

// "key ROLE found in WHERE as FORM" for every key found in every place; empty when none.
inline std::vector<std::string> FindKeys(const std::vector<TSecretKey>& AKeys,
                                         const std::vector<TSearched>& APlaces) {
  std::vector<std::string> found;
  for (const auto& key : AKeys)
    for (const auto& [form, text] : KeyForms(key))
      for (const auto& place : APlaces)
        if (place.Content.find(text) != std::string::npos)
          found.push_back("key " + key.Role + " found in " + place.Where + " as " + form);
  return found;
}

// Every regular file under ADir (but those under one of ASkip), with its contents.
inline std::vector<TSearched> FilesUnder(const std::string& ADir,
                                         const std::vector<std::string>& ASkip = {}) {
  std::vector<TSearched> files;
  namespace fs = std::filesystem;
  for (auto it =
           fs::recursive_directory_iterator(ADir, fs::directory_options::skip_permission_denied);
       it != fs::recursive_directory_iterator(); ++it) {
    const std::string path = it->path().string();
    bool skip = false;
    for (const auto& s : ASkip)
      skip = skip || path.rfind(s, 0) == 0;
    if (skip || !it->is_regular_file())
      continue;
    std::ifstream in(path, std::ios::binary);
    files.push_back({path, std::string(std::istreambuf_iterator<char>(in), {})});
  }
  return files;
}

}  // namespace kiren::test
