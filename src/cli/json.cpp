/*
 * Builds the comma-separated member list of a JSON object in FBody. Each Add renders its value as
 * JSON text and passes it to AddRaw, which places a comma only between members; Str wraps the list
 * in braces.
 */
#include "cli/json.h"

#include "base/text_escape.h"

namespace kiren::cli {

TJsonObject& TJsonObject::AddRaw(const std::string& AKey, const std::string& AJson) {
  if (!FBody.empty())
    FBody += ",";
  FBody += JsonString(AKey) + ":" + AJson;
  return *this;
}

TJsonObject& TJsonObject::Add(const std::string& AKey, const std::string& AValue) {
  return AddRaw(AKey, JsonString(AValue));
}

TJsonObject& TJsonObject::Add(const std::string& AKey, const char* AValue) {
  return AddRaw(AKey, JsonString(AValue));
}

TJsonObject& TJsonObject::Add(const std::string& AKey, std::int64_t AValue) {
  return AddRaw(AKey, std::to_string(AValue));
}

TJsonObject& TJsonObject::Add(const std::string& AKey, bool AValue) {
  return AddRaw(AKey, AValue ? "true" : "false");
}

TJsonObject& TJsonObject::Add(const std::string& AKey, const std::vector<std::string>& AValues) {
  std::string list = "[";
  for (std::size_t i = 0; i < AValues.size(); ++i)
    list += (i ? "," : "") + JsonString(AValues[i]);
  return AddRaw(AKey, list + "]");
}

TJsonObject& TJsonObject::Add(const std::string& AKey, const TJsonObject& AValue) {
  return AddRaw(AKey, AValue.Str());
}

// Nested objects are rendered through Str at the moment they are added, so later changes to them
// do not show.
TJsonObject& TJsonObject::Add(const std::string& AKey, const std::vector<TJsonObject>& AValues) {
  std::string list = "[";
  for (std::size_t i = 0; i < AValues.size(); ++i)
    list += (i > 0 ? "," : "") + AValues[i].Str();
  return AddRaw(AKey, list + "]");
}

// The raw member lists are joined, so a key present in both objects appears twice.
TJsonObject& TJsonObject::Merge(const TJsonObject& AOther) {
  if (!AOther.FBody.empty())
    FBody += (FBody.empty() ? "" : ",") + AOther.FBody;
  return *this;
}

}  // namespace kiren::cli
