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

  QLabel* Picture1 = nullptr;
  QGroupBox* Frame1 = nullptr;
  QGroupBox* Frame2 = nullptr;
  QGroupBox* Frame3 = nullptr;
  QGroupBox* Frame4 = nullptr;
  QLineEdit* Text1 = nullptr;
  FileList* File1 = nullptr;
  QButtonGroup* SortType = nullptr;
  QRadioButton* SortTypes[6] = {};
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label3 = nullptr;
  QLabel* Label4 = nullptr;
  QLabel* Label5 = nullptr;
  QLineEdit* Text2 = nullptr;
  QLineEdit* Text3 = nullptr;
  QLineEdit* Text4 = nullptr;
  QLineEdit* Text5 = nullptr;
  QLineEdit* Text6 = nullptr;
  DirectoryList* Dir1 = nullptr;
  QComboBox* Drive1 = nullptr;
  QPushButton* Command1 = nullptr;
  QPushButton* Command2 = nullptr;
  QAction* Config = nullptr;
  QAction* Quit = nullptr;
};

}  // namespace hexstat
