// The main window Form1: the controls a run takes its settings from, the enable rule of
// "Create HTML", ">" for the page name, the volume, directory and log lists that follow each
// other, and the File menu. It is the run's RunObserver; failures of a run, of a volume or
// directory chosen in it and of the editor become a message, and the window stays open.
#pragma once

#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <string>
#include <string_view>

#include "run/observer.h"
#include "run/run.h"

class QAction;
class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace hexstat {

class DirectoryList;
class Editor;
class FileList;
class Messages;

inline constexpr char kWindowCaption[] = "Varnok Hexlar Client Log Stat Generator";

// The style and the font that the fixed places are measured for; set once, before the
// window is built.
void UseWindowStyle();

class MainWindow : public QMainWindow, public RunObserver {
  Q_OBJECT

 public:
  // `volumes` fills Drive1 (MountedVolumeRoots() on a real desktop).
  MainWindow(Editor& editor, Messages& messages, const QStringList& volumes,
             QWidget* parent = nullptr);
  ~MainWindow() override;

  // The window operations of start-up. Each sets its control as the user would, with that
  // control's change handling; those that can fail throw RunFailure and change nothing.
  void ShowLogDirectory(const QString& directory);             // File1 shows `directory`
  void SetInputDirectoryText(const QString& text);             // Text1, then File1 follows it
  void SelectVolume(const QString& root);                      // Drive1, then Dir1 opens the root
  void OpenOutputDirectory(const QString& directory);          // Dir1, then the enable rule
  void SetTeamNames(const QString& red, const QString& blue);  // Text3, Text4
  // The volume roots that Drive1 lists.
  QStringList Volumes() const;

  // RunObserver: Label1 and Command1. A repeated status text changes nothing.
  void ShowStatus(std::string_view text) override;
  void SetCreateEnabled(bool enabled) override;

  // What "Create HTML" would hand to the run now.
  RunSettings GatherSettings() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void BuildControls();
  void Connect();
  void EnableRule();
  void SuggestPageName();
  void ShowTypedDirectory();
  void OpenVolume(int index);
  void OpenSelectedVolume(int index);
  void StartRun();
  void EditConfigFile();

  Editor& editor_;
  Messages& messages_;
  std::string status_{status::kDone};  // what Label1 reads, as the run's bytes
  int volume_ = -1;                    // Drive1's last selection that could be opened
  bool shown_ = false;

  // The controls, named by kind and number as the window was first laid out.
  QLabel* Picture1 = nullptr;        // the banner across the top
  QGroupBox* Frame1 = nullptr;       // "Type of Sort": the six sort options
  QGroupBox* Frame2 = nullptr;       // "Output": Dir1, Drive1, Text2, Command1, Command2, Label1
  QGroupBox* Frame3 = nullptr;       // "Input File": Text1 and File1
  QGroupBox* Frame4 = nullptr;       // "Team Names": Label2 to Label5 and Text3 to Text6
  QLineEdit* Text1 = nullptr;        // the log directory as typed; File1 follows each change
  FileList* File1 = nullptr;         // Text1's "*.log" files; the selected one is the run's log
  QButtonGroup* SortType = nullptr;  // the options as one group: the checked id is sortChoice
  QRadioButton* SortTypes[6] = {};   // SortType0 to SortType5, one per row of kSortKeys
  QLabel* Label1 = nullptr;          // the status label: the run's last status text, or "Done"
  QLabel* Label2 = nullptr;          // "Red", the caption of Text3
  QLabel* Label3 = nullptr;          // "Blue", the caption of Text4
  QLabel* Label4 = nullptr;          // "Green", the caption of Text5
  QLabel* Label5 = nullptr;          // "Yellow", the caption of Text6
  QLineEdit* Text2 = nullptr;        // the page's file name, in the directory open in Dir1
  QLineEdit* Text3 = nullptr;        // the red team's name
  QLineEdit* Text4 = nullptr;        // the blue team's name
  QLineEdit* Text5 = nullptr;        // a green team's name: shown disabled, never read
  QLineEdit* Text6 = nullptr;        // a yellow team's name: shown disabled, never read
  DirectoryList* Dir1 = nullptr;     // the output directory: the one open receives the page
  QComboBox* Drive1 = nullptr;       // the mounted volumes; choosing one opens its root in Dir1
  QPushButton* Command1 = nullptr;   // "Create HTML": one run, enabled by the enable rule
  QPushButton* Command2 = nullptr;   // ">": Text2 from the selected log's name
  QAction* Config = nullptr;         // File > "Edit Config File": the editor on hexstat.ini
  QAction* Quit = nullptr;           // File > "Quit"
};

}  // namespace hexstat
