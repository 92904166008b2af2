// The "Серия" group of the card-code tab: a batch run of card-code writes armed in the window.
// The operator sets how many cards (or until stopped) and starts; each new card placed then gets
// the next code of the journal series. The group shows the progress, the last UID and code, why
// no card is written while the journal is away, and the cards that were not made. After a run
// the code field holds the series' next code.
#pragma once

#include <QObject>
#include <memory>
#include <string>

#include "operator/batch.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QSpinBox;

namespace kiren {

class TfMain;

class TBatchPanel : public QObject {
  Q_OBJECT

 public:
  // Builds the group into the card-code tab of AWindow.
  explicit TBatchPanel(TfMain& AWindow);
  ~TBatchPanel() override;

  // The card of every poll (from the window's ShowCardInfo).
  void OnCard(const TCardInfo& ACard);
  // The worker ended: the run stops.
  void ConnectionEnded();

  // Arms a run (the start button's work); false with the reason shown when it cannot start.
  bool Start();
  void Stop();
  const op::TBatchRun& Run() const { return *FRun; }
  // A run is armed or its last write is on its way: the window's other card-writing commands
  // are disabled meanwhile.
  bool Running() const { return FRunning || FRun->Busy(); }

  QGroupBox* Box() const { return FBox; }
  QSpinBox* CountSpin() const { return FCount; }
  QCheckBox* UntilStoppedBox() const { return FUntilStopped; }
  QLineEdit* SeriesEdit() const { return FSeries; }
  QPushButton* StartButton() const { return FStart; }
  QLabel* ProgressLabel() const { return FProgressText; }
  QLabel* LastLabel() const { return FLast; }
  QLabel* ProblemLabel() const { return FProblem; }
  QProgressBar* ProgressBar() const { return FBar; }
  QListWidget* FailureList() const { return FFailures; }

 private:
  void StartStopClick();
  void OnEvent(const op::TBatchCardEvent& AEvent);
  void ShowProgress();
  void Finish();
  void ShowNextCode();

  TfMain& FWindow;
  std::unique_ptr<op::TBatchRun> FRun;
  QGroupBox* FBox = nullptr;
  QSpinBox* FCount = nullptr;
  QCheckBox* FUntilStopped = nullptr;
  QLineEdit* FSeries = nullptr;
  QPushButton* FStart = nullptr;
  QLabel* FProgressText = nullptr;
  QLabel* FLast = nullptr;
  QLabel* FProblem = nullptr;
  QProgressBar* FBar = nullptr;
  QListWidget* FFailures = nullptr;
  bool FRunning = false;
};

}  // namespace kiren
