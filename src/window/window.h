// The main window Form1: the controls a run takes its settings from, the enable rule of
// "Create HTML", ">" for the page name (which follows the selected log until a name is
// typed), the volume, directory and log lists that follow each other, the File and Help
// menus and a status bar. A run works on a thread of its own while the window goes on
// painting: the controls that could change it are disabled, its status texts and a progress
// bar over both passes of the log follow it, and closing the window stops it cleanly. A page
// that this window did not make from the selected log is replaced only when the user says
// so. Failures of a run, of a volume or directory chosen in it and of the opener become a
// message; the window stays.
#pragma once

#include <QMainWindow>
#include <QMargins>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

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

// The same for a window whose own area is `window` and whose window manager's frame adds
// `frame` around it: the top left corner of the window's own area, so that the frame, title
// bar included, lies on the screen wherever it fits.
QPoint PlaceFramed(const QRect& window, const QMargins& frame, const QRect& available);

// What a window manager's frame is taken to add before it has framed the window: a title bar
// and borders of the usual size, in the window's pixels at `devicePixelRatio`.
QMargins ExpectedFrame(qreal devicePixelRatio);

// The example program files the package installs ("names.dat", "between.dat",
// "header.htm"), and the README, as the install prefix at build time places them.
std::string InstalledExamplesDirectory();
std::string InstalledReadme();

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
  // The page owner's contact from hexstat.ini, for the page's footer; none keeps its own.
  void SetContact(std::optional<std::string> address, std::optional<std::string> name);
  // The volume roots that Drive1 lists.
  QStringList Volumes() const;

  // RunObserver on the window's thread: Label1, Command1 and the progress bar. A run on its
  // own thread reaches them through the window's event queue.
  void ShowStatus(std::string_view text) override;
  void SetCreateEnabled(bool enabled) override;
  void ShowProgress(std::uint64_t done, std::uint64_t total) override;
  void ShowFirstPass(std::uint64_t done, std::uint64_t total) override;

  // What "Create HTML" would hand to the run now.
  RunSettings GatherSettings() const;

  // Where start-up and a new "hexstat.ini" point for the example program files; the
  // installed ones unless a test puts its own.
  void SetExamplesDirectory(std::string directory) { examples_ = std::move(directory); }
  const std::string& ExamplesDirectory() const { return examples_; }
  // Shows `text` in the status bar until the next message there.
  void ShowStatusMessage(const QString& text);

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
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  // Enter that no control took: the default button, "Create HTML", while it is enabled;
  // never from Text1, where Enter lists the typed directory.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  struct RunOutcome {
    enum Kind { kFinished, kFailed, kStopped } kind = kFinished;
    std::string status;  // the last status text of the run
    std::string description;
    std::vector<std::string> warnings;  // of a finished run, each one sentence
  };

  void BuildControls();
  void BuildMenus();
  void Connect();
  void EnableRule();
  void SetCreate(bool enabled);
  void UpdateDefaultButton();
  void SuggestPageName();
  void FollowSelectedLog();
  void ShowTypedDirectory();
  void ListTypedDirectory();
  bool MayReplace(const RunSettings& settings);
  void PlaceOnScreen();
  void UseCompactSize(bool compact);
  void LayOut();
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
  void OpenReadme();
  void OpenerFailed(const QString& summary, const QString& description);

  Editor& editor_;
  Messages& messages_;
  std::string status_{status::kDone};  // what Label1 reads, as the run's bytes
  int volume_ = -1;                    // Drive1's last selection that could be opened
  bool shown_ = false;
  bool placed_ = false;
  bool framePlaced_ = false;  // placed again once the window manager's frame was known
  // On a screen too low for the designed size (scale 2 on 1024x768) the banner gives up its
  // room and the window is that much lower.
  bool compact_ = false;
  std::string examples_;
  std::optional<std::string> suggested_;       // what ">" put into Text2, while Text2 holds it
  std::optional<std::string> contactAddress_;  // ContactAddress and ContactName, if set
  std::optional<std::string> contactName_;
  // page -> log, for every page a run of this window made; a page made from another log, or
  // not by this window, is replaced only after a question.
  std::map<std::string, std::string> madeFrom_;
  // How each control of the form follows a larger window: the designed place, and whether it
  // moves right or down, or grows wider or taller, by what the window gained.
  struct Stretch {
    QWidget* control;
    QRect designed;
    bool right, down, wider, taller;
    bool rises;  // a frame of the form: moves up into the banner's room when compact
  };
  std::vector<Stretch> stretch_;
  QWidget* form_ = nullptr;
  QMetaObject::Connection focusWatch_;  // the application's focus changes, for the default ring

  Runner runner_;
  std::thread worker_;
  std::atomic<bool> stop_{false};
  bool running_ = false;
  bool createBeforeRun_ = false;     // Command1 as the run found it
  std::optional<bool> createByRun_;  // what the run asked of Command1
  QWidget* focusBeforeRun_ = nullptr;
  std::string lastPage_;

  // The controls, named by kind and number as the window was first laid out.
  QLabel* Picture1 = nullptr;         // the banner across the top
  QGroupBox* Frame1 = nullptr;        // "Type of Sort": the six sort options
  QGroupBox* Frame2 = nullptr;        // "Output": Dir1, Drive1, Text2, Command1, Command2, Label1
  QGroupBox* Frame3 = nullptr;        // "Input File": Text1 and File1
  QGroupBox* Frame4 = nullptr;        // "Team Names": Label2 to Label5 and Text3 to Text6
  TextBox* Text1 = nullptr;           // the log directory as typed; File1 follows each change
  FileList* File1 = nullptr;          // Text1's "*.log" files; the selected one is the run's log
  QButtonGroup* SortType = nullptr;   // the options as one group: the checked id is sortChoice
  QRadioButton* SortTypes[6] = {};    // SortType0 to SortType5, one per row of kSortKeys
  QLabel* Label1 = nullptr;           // the status label: the run's last status text, or "Done"
  QLabel* Label2 = nullptr;           // "Red", the caption of Text3
  QLabel* Label3 = nullptr;           // "Blue", the caption of Text4
  QLabel* Label4 = nullptr;           // "Green", the caption of Text5
  QLabel* Label5 = nullptr;           // "Yellow", the caption of Text6
  TextBox* Text2 = nullptr;           // the page's file name, in the directory open in Dir1
  TextBox* Text3 = nullptr;           // the red team's name
  TextBox* Text4 = nullptr;           // the blue team's name
  QLineEdit* Text5 = nullptr;         // a green team's name: shown disabled, never read
  QLineEdit* Text6 = nullptr;         // a yellow team's name: shown disabled, never read
  DirectoryList* Dir1 = nullptr;      // the output directory: the one open receives the page
  QComboBox* Drive1 = nullptr;        // the mounted volumes; choosing one opens its root in Dir1
  QPushButton* Command1 = nullptr;    // "Create HTML": one run, enabled by the enable rule
  QPushButton* Command2 = nullptr;    // ">": Text2 from the selected log's name
  QProgressBar* Progress1 = nullptr;  // both passes over the log, shown while a run works
  QAction* Config = nullptr;          // File > "Edit Config File": the editor on hexstat.ini
  QAction* OpenPageAction = nullptr;  // File > "Open Page": the last page in the browser
  QAction* Quit = nullptr;            // File > "Quit" (Ctrl+Q); stops a run that is on
  QAction* About = nullptr;           // Help > "About hexstat"
  QAction* Readme = nullptr;          // Help > "README": the installed README in a viewer
};

}  // namespace hexstat
