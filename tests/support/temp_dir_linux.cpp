/*
 * Creates the folder with mkdtemp, which replaces the trailing XXXXXX in place, e.g.
 * kiren-test-XXXXXX becomes kiren-test-a1B2c3.
 */
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>

#include "temp_dir.h"

namespace kiren::test {

std::string MakeTempDir(const std::string& APrefix) {
  std::string tmpl = (std::filesystem::temp_directory_path() / (APrefix + "-XXXXXX")).string();
  if (mkdtemp(tmpl.data()) == nullptr)
    throw std::runtime_error("cannot create a temporary folder " + tmpl);
  return tmpl;
}

}  // namespace kiren::test
