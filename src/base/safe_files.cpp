/*
 * Joins the two steps: a new private file beside APath, then its rename into APath's place.
 */
#include "base/safe_files.h"

namespace kiren {

bool WritePrivateFile(const std::string& APath, std::string_view AContent, std::string& AError) {
  const std::string temp = CreateFileBeside(APath, AContent, AError);
  return !temp.empty() && ReplaceWith(temp, APath, AError);
}

}  // namespace kiren
