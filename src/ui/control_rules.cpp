/*
 * Computes the main window's enabled states, captions and tab visibility from a snapshot of its
 * state. ControlRules folds in ServiceRules, passing whether a worker exists as the connection
 * flag.
 */
#include "ui/control_rules.h"

#include "operator/reader.h"

namespace kiren {

TServiceFlags ServiceRules(const TControlState& AState, bool AConnected) {
  TServiceFlags f;
  const op::TCapabilities caps = op::Capabilities(AState.VerMajor);
  f.SetModeEnabled = AConnected && caps.ModeSwitch;
  f.ReadConfigEnabled = AConnected;
  f.EmissionPriorEnabled = AConnected;
  // Once the issue tab has been shown, AState.IssueTabVisible keeps it visible, even after the
  // connection closes or the gate is off; the emission tab shows only while the issue tab does
  // not.
  f.IssueTabVisible = (AConnected && AState.ServiceGate) || AState.IssueTabVisible;
  f.EmissionTabVisible = !f.IssueTabVisible;
  // The flag is left unset while the issue tab is hidden, so the window leaves those two controls
  // as they are.
  if (f.IssueTabVisible)
    f.ClearCardEnabled =
        AConnected && AState.CardIsHere && caps.ServiceCommands && !AState.BatchRunning;
  return f;
}

TControlFlags ControlRules(const TControlState& AState, bool APortClosed) {
  TControlFlags f;
  f.PortEnabled = APortClosed;
  f.OpenCaption = APortClosed ? kOpenCaption : kCloseCaption;
  f.WritePercoSttEnabled = !APortClosed && !AState.BatchRunning;
  f.ReadBlockEnabled = !APortClosed && AState.CardIsHere;
  f.EmitCardEnabled = f.ReadBlockEnabled && !AState.BatchRunning;
  f.UseWiegandEnabled = !APortClosed && op::Capabilities(AState.VerMajor).ReadMethod;
  f.ReadBlockTabVisible = AState.ServiceGate;
  // The service rules take WorkerExists rather than !APortClosed, so a connection that is still
  // closing counts as connected there.
  f.Service = ServiceRules(AState, AState.WorkerExists);
  return f;
}

std::string ModeMenuCaption(int AModeTag) {
  // Any tag other than 1 (0, 2, -1) gives the "turn on" caption.
  return AModeTag == 1 ? kModeOffCaption : kModeOnCaption;
}

}  // namespace kiren
