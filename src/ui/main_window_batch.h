// The "Серия" group of the card-code tab: a batch run of card-code writes armed in the window.
// The operator sets how many cards (or until stopped) and starts; each new card placed then gets
// the next code of the journal series. The group shows the progress, the last UID and code, why
// no card is written while the journal is away, and the cards that were not made. After a run
// the code field holds the series' next code.
#pragma once

#include <QObject>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "operator/batch.h"
#include "operator/params.h"

class QCheckBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QSpinBox;

namespace kiren {

class TStatusInformer;

// What the batch panel needs from the window it sits in.
class IBatchHost {
 public:
  virtual ~IBatchHost() = default;
  // The station's issuing service: the journal series and the checked writes.
  virtual op::TIssuingService& Issuing() const = 0;
  // A reader is connected (a worker exists).
  virtual bool Connected() const = 0;
  // Hands AAction to the worker without waiting (TTh::TryExec); false without a worker.
  virtual bool TryQueue(std::unique_ptr<TThAction>& AAction) = 0;
  // How often the worker polls for a card; nothing without a worker.
  virtual void SetPollPeriod(std::chrono::milliseconds APeriod) = 0;
  // The card-code fields as the operator layer takes them.
  virtual op::TCardCodeInput CardCodeInput() const = 0;
  // The card of the last poll.
  virtual const TCardInfo& LastCard() const = 0;
  // Puts ACode into the code field, in the field's notation, and stores it in settings.ini.
  virtual void OfferCardCode(std::uint64_t ACode) = 0;
  // The run was armed, went on or ended: the window's commands follow it.
  virtual void BatchStateChanged() = 0;
  virtual TStatusInformer& Status() const = 0;
};

class TBatchPanel : public QObject {
  Q_OBJECT

 public:
  // Builds the group into APlace (the card-code tab's grid) and grows AWindow by its height.
  TBatchPanel(IBatchHost& AHost, QGridLayout& APlace, QWidget& AWindow);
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

  IBatchHost& FHost;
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
