// The main window Form1: the controls a run takes its settings from, the enable rule of
// "Create HTML", ">" for the page name, the volume, directory and log lists that follow each
// other, and the File and Help menus. A run works on a thread of its own while the window
// goes on painting: the controls that could change it are disabled, its status texts and a
// progress bar follow it, and closing the window stops it cleanly. Failures of a run, of a
// volume or directory chosen in it and of the opener become a message; the window stays.
#pragma once

#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "run/observer.h"
#include "run/run.h"

class QAction;
class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace hexstat {

class DirectoryList;
class Editor;
class FileList;
class Messages;
class TextBox;

inline constexpr char kWindowCaption[] = "Varnok Hexlar Client Log Stat Generator";

// The style and the font that the fixed places are measured for; set once, before the
// window is built.
void UseWindowStyle();

// Where a window of `frame` goes on a screen whose free area is `available`: where it is
// when it fits there whole; otherwise centred, and against the top or left edge on a side
// where it is larger than the area.
QPoint PlaceInside(const QRect& frame, const QRect& available);

// What failed and what to do, for a run that failed while the status label read `status`
// ("" when it failed before its first status text).
QString RunFailureSummary(std::string_view status);

class MainWindow : public QMainWindow, public RunObserver {
  Q_OBJECT

 public:
  // The run "Create HTML" starts; tests wrap MainProg to hold it at a chosen point.
  using Runner = std::function<void(const RunSettings&, RunObserver&)>;

  // `volumes` fills Drive1 (MountedVolumeRoots() on a real desktop).
  MainWindow(Editor& editor, Messages& messages, const QStringList& volumes,
             QWidget* parent = nullptr);
  ~MainWindow() override;

  // The window operations of start-up, given the bytes of "hexstat.ini". Each sets its
  // control as the user would, with that control's change handling; those that can fail
  // throw RunFailure and change nothing.
  void ShowLogDirectory(const std::string& directory);     // File1 shows `directory`
  void SetInputDirectoryText(const std::string& text);     // Text1, then File1 follows it
  void SelectVolume(const QString& root);                  // Drive1, then Dir1 opens the root
  void OpenOutputDirectory(const std::string& directory);  // Dir1, then the enable rule
  void SetTeamNames(const std::string& red, const std::string& blue);  // Text3, Text4
  // The volume roots that Drive1 lists.
  QStringList Volumes() const;

  // RunObserver on the window's thread: Label1, Command1 and the progress bar. A run on its
  // own thread reaches them through the window's event queue.
  void ShowStatus(std::string_view text) override;
  void SetCreateEnabled(bool enabled) override;
  void ShowProgress(std::uint64_t done, std::uint64_t total) override;

  // What "Create HTML" would hand to the run now.
  RunSettings GatherSettings() const;

  void SetRunner(Runner runner) { runner_ = std::move(runner); }
  // A run is on (from "Create HTML" until its end has been handled).
  bool Running() const { return running_; }
  // Closing the window has asked the run to stop; safe to ask from any thread.
  bool StopRequested() const { return stop_.load(); }
  // The page the last finished run made; "" before one has.
  const std::string& LastPage() const { return lastPage_; }

 signals:
  // Label1 now reads `text`.
  void statusShown(const QString& text);
  // A run has ended and the window is back in its Idle state.
  void runEnded();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  // Enter that no control took: the default button, "Create HTML", while it is enabled.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  struct RunOutcome {
    enum Kind { kFinished, kFailed, kStopped } kind = kFinished;
    std::string status;  // the last status text of the run
    std::string description;
  };

  void BuildControls();
  void BuildMenus();
  void Connect();
  void EnableRule();
  void SetCreate(bool enabled);
  void SuggestPageName();
  void ShowTypedDirectory();
  void OpenVolume(int index);
  void OpenSelectedVolume(int index);
  void StartRun();
  void EndRun(const RunOutcome& outcome);
  void StopRun();
  void SetRunControlsEnabled(bool enabled);
  void ShowWhereThePageGoes();
  void EditConfigFile();
  void OpenPage();
  void ShowAbout();
  void OpenerFailed(const QString& summary, const QString& description);

  Editor& editor_;
  Messages& messages_;
  std::string status_{status::kDone};  // what Label1 reads, as the run's bytes
  int volume_ = -1;                    // Drive1's last selection that could be opened
  bool shown_ = false;
  bool placed_ = false;

  Runner runner_;
  std::thread worker_;
  std::atomic<bool> stop_{false};
  bool running_ = false;
  bool createBeforeRun_ = false;     // Command1 as the run found it
  std::optional<bool> createByRun_;  // what the run asked of Command1
  QWidget* focusBeforeRun_ = nullptr;
  std::string lastPage_;

  QLabel* Picture1 = nullptr;
  QGroupBox* Frame1 = nullptr;
  QGroupBox* Frame2 = nullptr;
  QGroupBox* Frame3 = nullptr;
  QGroupBox* Frame4 = nullptr;
  TextBox* Text1 = nullptr;
  FileList* File1 = nullptr;
  QButtonGroup* SortType = nullptr;
  QRadioButton* SortTypes[6] = {};
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label3 = nullptr;
  QLabel* Label4 = nullptr;
  QLabel* Label5 = nullptr;
  TextBox* Text2 = nullptr;
  TextBox* Text3 = nullptr;
  TextBox* Text4 = nullptr;
  QLineEdit* Text5 = nullptr;
  QLineEdit* Text6 = nullptr;
  DirectoryList* Dir1 = nullptr;
  QComboBox* Drive1 = nullptr;
  QPushButton* Command1 = nullptr;
  QPushButton* Command2 = nullptr;
  QProgressBar* Progress1 = nullptr;
  QAction* Config = nullptr;
  QAction* OpenPageAction = nullptr;
  QAction* Quit = nullptr;
  QAction* About = nullptr;
};

}  // namespace hexstat
