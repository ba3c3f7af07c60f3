#include "window/window.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <exception>
#include <iterator>
#include <type_traits>
#include <utility>

#include "analysis/sortkeys.h"
#include "base/failure.h"
#include "settings/pagename.h"
#include "window/bytes.h"
#include "window/editor.h"
#include "window/lists.h"
#include "window/messages.h"
#include "window/startup.h"

// The banner and the icons, compiled into the window's library.
static void LoadWindowResources() { Q_INIT_RESOURCE(hexstat); }

namespace hexstat {
namespace {

// Places are given in twips, 15 to a pixel at 96 dots per inch; Qt scales the pixels on
// screens of another density, and UseWindowStyle sizes the font in pixels so that it
// scales with them.
QRect Twips(int left, int top, int width, int height) {
  return QRect(left / 15, top / 15, width / 15, height / 15);
}

template <typename Control, typename... Args>
Control* Place(QWidget* container, const char* name, QRect place, Args&&... args) {
  auto* control = new Control(std::forward<Args>(args)..., container);
  control->setObjectName(QString::fromLatin1(name));
  control->setGeometry(place);
  return control;
}

QString Describe(const std::exception& failure) { return TextOf(failure.what()); }

// The wait cursor for as long as a run holds the window's thread.
struct BusyCursor {
  BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~BusyCursor() { QApplication::restoreOverrideCursor(); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
};

}  // namespace

void UseWindowStyle() {
  QApplication::setStyle(QStringLiteral("Fusion"));
  // A condensed face at 11 pixels, the size of the classic 8 point dialog font, fits every
  // caption into its box.
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setStretch(QFont::Condensed);
  font.setPixelSize(11);
  QApplication::setFont(font);
}

MainWindow::MainWindow(Editor& editor, Messages& messages, const QStringList& volumes,
                       QWidget* parent)
    : QMainWindow(parent), editor_(editor), messages_(messages) {
  LoadWindowResources();
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QString::fromUtf8(kWindowCaption));
  QIcon icon;
  icon.addFile(QStringLiteral(":/hexstat/icon-32.png"), QSize(32, 32));
  icon.addFile(QStringLiteral(":/hexstat/icon-16.png"), QSize(16, 16));
  setWindowIcon(icon);
  // Frame captions stand on the frame's top line, so that the controls placed 240 twips
  // down stay clear of it; the directory list is not folded, so it shows no branch marks.
  setStyleSheet(QStringLiteral(
      "QGroupBox { border: 1px solid palette(mid); border-radius: 2px; margin-top: 6px; }"
      "QGroupBox::title { subcontrol-origin: margin; left: 6px; padding: 0 2px; }"
      "QTreeView::branch { image: none; border-image: none; }"));

  BuildControls();
  Drive1->addItems(volumes);
  Drive1->setCurrentIndex(-1);
  Connect();
}

MainWindow::~MainWindow() = default;

void MainWindow::BuildControls() {
  QMenu* file = menuBar()->addMenu(tr("&File"));
  file->setObjectName(QStringLiteral("File"));
  Config = file->addAction(tr("&Edit Config File"));
  Config->setObjectName(QStringLiteral("Config"));
  Quit = file->addAction(tr("&Quit"));
  Quit->setObjectName(QStringLiteral("Quit"));

  auto* form = new QWidget(this);
  form->setFixedSize(Twips(0, 0, 6180, 5805).size());
  setCentralWidget(form);
  layout()->setSizeConstraint(QLayout::SetFixedSize);

  Picture1 = Place<QLabel>(form, "Picture1", Twips(240, 0, 5535, 855));
  Picture1->setPixmap(QPixmap(QStringLiteral(":/hexstat/banner.png")));
  Picture1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Picture1->setAccessibleName(tr("hexstat banner"));

  Frame3 = Place<QGroupBox>(form, "Frame3", Twips(120, 960, 2175, 2655), tr("Input File"));
  Text1 =
      Place<QLineEdit>(Frame3, "Text1", Twips(240, 360, 1695, 285), QStringLiteral("c:\\logs\\"));
  Text1->setAccessibleName(tr("Log directory"));
  File1 = Place<FileList>(Frame3, "File1", Twips(240, 720, 1695, 1620));
  File1->setAccessibleName(tr("Log files"));

  Frame1 = Place<QGroupBox>(form, "Frame1", Twips(2400, 960, 1815, 2655), tr("Type of Sort"));
  SortType = new QButtonGroup(this);
  SortType->setObjectName(QStringLiteral("SortType"));
  // The captions fit a condensed font only when the options reach the frame's inner edge;
  // their left and top are as designed. Option i is sort key i (analysis/sortkeys.h).
  static_assert(std::extent_v<decltype(SortTypes)> == kSortKeys.size());
  const int tops[6] = {240, 600, 960, 1320, 1680, 2040};
  for (int i = 0; i < 6; ++i) {
    const QByteArray name = "SortType" + QByteArray::number(i);
    SortTypes[i] = Place<QRadioButton>(Frame1, name.constData(), Twips(240, tops[i], 1515, 375),
                                       tr(kSortKeys[i].caption));
    SortType->addButton(SortTypes[i], kSortKeys[i].choice);
  }

  Frame4 = Place<QGroupBox>(form, "Frame4", Twips(4320, 960, 1695, 2655), tr("Team Names"));
  Label2 = Place<QLabel>(Frame4, "Label2", Twips(120, 240, 615, 255), tr("Red"));
  Text3 = Place<QLineEdit>(Frame4, "Text3", Twips(120, 480, 1455, 285), QStringLiteral("Red"));
  Label3 = Place<QLabel>(Frame4, "Label3", Twips(120, 840, 495, 255), tr("Blue"));
  Text4 = Place<QLineEdit>(Frame4, "Text4", Twips(120, 1080, 1455, 285), QStringLiteral("Blue"));
  Label4 = Place<QLabel>(Frame4, "Label4", Twips(120, 1440, 615, 255), tr("Green"));
  Text5 = Place<QLineEdit>(Frame4, "Text5", Twips(120, 1680, 1455, 285), QStringLiteral("Green"));
  Label5 = Place<QLabel>(Frame4, "Label5", Twips(120, 2040, 735, 255), tr("Yellow"));
  Text6 = Place<QLineEdit>(Frame4, "Text6", Twips(120, 2280, 1455, 285), QStringLiteral("Yellow"));
  Label2->setBuddy(Text3);
  Label3->setBuddy(Text4);
  Label4->setBuddy(Text5);
  Label5->setBuddy(Text6);
  Text5->setEnabled(false);
  Text6->setEnabled(false);

  Frame2 = Place<QGroupBox>(form, "Frame2", Twips(120, 3720, 5895, 1935), tr("Output"));
  Dir1 = Place<DirectoryList>(Frame2, "Dir1", Twips(120, 240, 2895, 1605));
  Dir1->setAccessibleName(tr("Output directory"));
  Drive1 = Place<QComboBox>(Frame2, "Drive1", Twips(3480, 360, 1935, 315));
  Drive1->setAccessibleName(tr("Output volume"));
  Command2 =
      Place<QPushButton>(Frame2, "Command2", Twips(3120, 840, 255, 255), QStringLiteral(">"));
  Command2->setAccessibleName(tr("Suggest the page name"));
  Text2 = Place<QLineEdit>(Frame2, "Text2", Twips(3480, 840, 1935, 285));
  Text2->setAccessibleName(tr("Page file name"));
  Command1 =
      Place<QPushButton>(Frame2, "Command1", Twips(3480, 1320, 1215, 375), tr("Create HTML"));
  Command1->setEnabled(false);
  // Wide enough for the longest status text, "CleanNames", up to the frame's inner edge.
  Label1 = Place<QLabel>(Frame2, "Label1", Twips(4920, 1440, 960, 255), tr("Done"));
  Label1->setAccessibleName(tr("Status"));

  // The keyboard's order; frames, labels and the banner take no focus.
  QWidget* const order[] = {SortTypes[0], SortTypes[1], SortTypes[2], SortTypes[3], SortTypes[4],
                            SortTypes[5], Dir1,         Text2,        Drive1,       Text1,
                            File1,        Command1,     Text3,        Text4,        Text5,
                            Text6,        Command2};
  for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

  const QRect inner = Twips(4185, 1095, 6180, 5805);
  const int menu = menuBar()->sizeHint().height();
  setGeometry(inner.x(), inner.y() - menu, inner.width(), inner.height() + menu);
}

void MainWindow::Connect() {
  connect(Command1, &QPushButton::clicked, this, &MainWindow::StartRun);
  connect(Command2, &QPushButton::clicked, this, &MainWindow::SuggestPageName);
  connect(Text1, &QLineEdit::textChanged, this, &MainWindow::ShowTypedDirectory);
  connect(Drive1, &QComboBox::currentIndexChanged, this, &MainWindow::OpenSelectedVolume);
  connect(Dir1, &DirectoryList::openFailed, this,
          [this](const QString& description) { messages_.ShowFailure(description); });

  // The enable rule's events, and no others.
  connect(Dir1, &DirectoryList::changed, this, &MainWindow::EnableRule);
  connect(File1, &FileList::itemSelectionChanged, this, &MainWindow::EnableRule);
  connect(File1, &FileList::itemClicked, this, &MainWindow::EnableRule);
  for (QLineEdit* text : {Text2, Text3, Text4, Text5, Text6}) {
    connect(text, &QLineEdit::textChanged, this, &MainWindow::EnableRule);
  }
  connect(SortType, &QButtonGroup::idToggled, this, [this](int, bool checked) {
    if (checked) EnableRule();
  });

  connect(Config, &QAction::triggered, this, &MainWindow::EditConfigFile);
  connect(Quit, &QAction::triggered, this, &MainWindow::close);
}

void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (shown_) return;
  shown_ = true;
  // The focus goes to the first control in the keyboard's order, and an option that
  // receives the focus is the selected one.
  SortTypes[0]->setFocus(Qt::OtherFocusReason);
  SortTypes[0]->setChecked(true);
}

void MainWindow::ShowLogDirectory(const QString& directory) { File1->Show(directory); }

void MainWindow::SetInputDirectoryText(const QString& text) { Text1->setText(text); }

void MainWindow::SelectVolume(const QString& root) {
  const int index = Drive1->findText(root, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (index < 0) FailFile("cannot select the volume", PathBytes(root), "no such volume is mounted");
  OpenVolume(index);
}

void MainWindow::OpenOutputDirectory(const QString& directory) { Dir1->Open(directory); }

void MainWindow::SetTeamNames(const QString& red, const QString& blue) {
  Text3->setText(red);
  Text4->setText(blue);
}

QStringList MainWindow::Volumes() const {
  QStringList roots;
  for (int i = 0; i < Drive1->count(); ++i) roots << Drive1->itemText(i);
  return roots;
}

void MainWindow::ShowStatus(std::string_view text) {
  if (text == status_) return;  // called once per log line: a repeat must cost nothing
  status_.assign(text);
  Label1->setText(TextOf(status_));
  Label1->repaint();  // the run holds the thread: show the stage now, not after the run
}

void MainWindow::SetCreateEnabled(bool enabled) { Command1->setEnabled(enabled); }

RunSettings MainWindow::GatherSettings() const {
  RunSettings settings;
  settings.logDirectory = PathBytes(File1->directory());
  settings.logFileName = PathBytes(File1->selectedFile());
  settings.outputDirectory = PathBytes(Dir1->directory());
  settings.outputFileName = PathBytes(Text2->text());
  settings.redTeamName = TextBytes(Text3->text());
  settings.blueTeamName = TextBytes(Text4->text());
  if (SortType->checkedId() >= 0) settings.sortChoice = SortType->checkedId();
  return settings;
}

void MainWindow::EnableRule() {
  Command1->setEnabled(!Text2->text().isEmpty() && !File1->selectedFile().isEmpty());
}

void MainWindow::SuggestPageName() {
  Text2->setText(PathText(hexstat::SuggestPageName(PathBytes(File1->selectedFile()))));
}

void MainWindow::ShowTypedDirectory() {
  try {
    File1->Show(Text1->text());
  } catch (const RunFailure&) {
    // A partial or mistyped path: File1 keeps the directory it shows, without a message.
  }
}

void MainWindow::OpenVolume(int index) {
  const QSignalBlocker quiet(Drive1);
  Drive1->setCurrentIndex(index);
  try {
    Dir1->Open(Drive1->itemText(index));
  } catch (const RunFailure&) {
    Drive1->setCurrentIndex(volume_);  // back to the last volume that could be opened
    throw;
  }
  volume_ = index;
}

void MainWindow::OpenSelectedVolume(int index) {
  if (index < 0) return;
  try {
    OpenVolume(index);
  } catch (const RunFailure& failure) {
    messages_.ShowFailure(Describe(failure));
  }
}

void MainWindow::StartRun() {
  const RunSettings settings = GatherSettings();
  try {
    const BusyCursor busy;
    MainProg(settings, *this);
  } catch (const std::exception& failure) {
    messages_.ShowFailure(Describe(failure));
  }
}

void MainWindow::EditConfigFile() {
  try {
    editor_.Open(ConfigFilePath());
  } catch (const RunFailure& failure) {
    messages_.ShowFailure(Describe(failure));
  }
}

}  // namespace hexstat
