/*
 * Turns kiren-cli's option map into the operator layer's parameters. Each builder fills an
 * operator input with the option texts. Required options throw when they are absent, and absent
 * optional ones leave the input's defaults. The builder then runs the operator check inside
 * Checked, which turns a TInputError into a TUsageError prefixed with the option that OptionName
 * finds for the error's field.
 */
#include "cli/inputs.h"

#include <initializer_list>

#include "operator/input.h"

namespace kiren::cli {

namespace {

using op::TField;

const std::string& Require(const TOptionValues& AOptions, const std::string& AName) {
  // A missing option is a usage error that names it.
  const auto it = AOptions.find(AName);
  if (it == AOptions.end())
    throw TUsageError("не задан параметр --" + AName);
  return it->second;
}

// AValue's text when the option is given.
void Take(const TOptionValues& AOptions, const std::string& AName, std::string& AValue) {
  // When the option is absent AValue is left as it was, so the input's default stands.
  if (const auto it = AOptions.find(AName); it != AOptions.end())
    AValue = it->second;
}

// Input fields filled from their options when those are given.
struct TOptionField {
  const char* Name;
  // Points into the caller's input; used only during the call to Take.
  std::string* Field;
};

void Take(const TOptionValues& AOptions, std::initializer_list<TOptionField> AFields) {
  for (const TOptionField& f : AFields)
    Take(AOptions, f.Name, *f.Field);
}

// The card-code text of --code: decimal, or hexadecimal after "0x".
op::TCardCodeText CardCodeOption(const TOptionValues& AOptions) {
  return op::CardCodeFromNotation(Require(AOptions, "code"));
}

// Runs a check of the operator layer and reports its refusal with the option's name.
template <typename TCheck>
auto Checked(TCheck ACheck) {
  try {
    // Only TInputError is converted; other exceptions pass through unchanged.
    return ACheck();
  } catch (const op::TInputError& e) {
    throw UsageError(e);
  }
}

}  // namespace

std::string OptionName(TField AField) {
  switch (AField) {
    // Two fields map to one option because read-block and write-params both take --key and
    // --block.
    case TField::Key:
    case TField::ReadBlockKey:
      return "key";
    case TField::BlockNo:
    case TField::ReadBlockNo:
      return "block";
    case TField::Offset:
      return "offset";
    case TField::Size:
      return "size";
    case TField::KeyA:
      return "key-a";
    case TField::KeyB:
      return "key-b";
    case TField::OldKeyB:
      return "old-key-b";
    case TField::CardCode:
      return "code";
    case TField::Variant:
      return "variant";
    case TField::Emitent:
      return "emitent";
    case TField::Emission:
      return "emission";
    case TField::FactoryKey:
      return "factory-key";
    case TField::UserData:
      return "user-data";
    // TField::None gives an empty name, and UsageError then leaves the message without a prefix.
    case TField::None:
      break;
  }
  return "";
}

TUsageError UsageError(const op::TInputError& AError) {
  const std::string name = OptionName(AError.Field());
  return TUsageError(name.empty() ? AError.what() : "--" + name + ": " + AError.what());
}

TPercoPars WriteParamsParams(const TOptionValues& AOptions) {
  op::TEmissionInput input;
  input.BlockNo = Require(AOptions, "block");
  input.Size = Require(AOptions, "size");
  Take(AOptions, {{"offset", &input.Offset}, {"key", &input.Key}});
  // Flags count by their presence alone.
  input.ReverseOrder = AOptions.count("reverse") != 0;
  const bool force = AOptions.count("force") != 0;
  // Stays -1 unless an unforced key block is met.
  int refusedSector = -1;
  const auto pars = Checked([&] {
    // The callback gets the sector of a key block; returning force lets the check go on, and
    // otherwise pars comes back empty and the sector is kept for the message.
    return op::EmissionParams(input, [&](int ASector) {
      refusedSector = force ? -1 : ASector;
      return force;
    });
  });
  if (!pars)
    throw TUsageError("блок " + input.BlockNo + " хранит ключи сектора №" +
                      std::to_string(refusedSector) +
                      "; запись в него может вывести сектор из строя (подтвердите --force)");
  return *pars;
}

op::TCardCodeParams WriteCodeParams(const TOptionValues& AOptions) {
  op::TCardCodeInput input;
  input.BlockNo = Require(AOptions, "block");
  Take(AOptions, {{"offset", &input.Offset},
                  {"size", &input.Size},
                  {"key-a", &input.KeyA},
                  {"key-b", &input.KeyB},
                  {"old-key-b", &input.OldKeyB}});
  // --code is required separately and goes through its own notation parser.
  input.Code = CardCodeOption(AOptions);
  return Checked([&] { return op::CardCodeParams(input); });
}

op::TIssueParams IssueParams(const TOptionValues& AOptions) {
  op::TIssueInput input;
  input.Variant = Require(AOptions, "variant");
  Take(AOptions, {{"emitent", &input.Emitent},
                  {"emission", &input.Emission},
                  {"factory-key", &input.FactoryKey},
                  {"user-data", &input.UserData}});
  return Checked([&] { return op::IssueParams(input); });
}

op::TReadBlockParams ReadBlockParams(const TOptionValues& AOptions) {
  op::TReadBlockInput input;
  input.BlockNo = Require(AOptions, "block");
  // Without --key the input keeps its default key.
  Take(AOptions, "key", input.Key);
  return Checked([&] { return op::ReadBlockParams(input); });
}

}  // namespace kiren::cli
