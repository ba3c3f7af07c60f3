#include "window/window.h"

#include <sys/stat.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShowEvent>
#include <QStatusBar>
#include <chrono>
#include <cmath>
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
#include "window/textbox.h"

#ifndef HEXSTAT_VERSION
#define HEXSTAT_VERSION "unknown"
#endif
#ifndef HEXSTAT_DOC_DIR
#define HEXSTAT_DOC_DIR "/usr/local/share/doc/hexstat"
#endif
#ifndef HEXSTAT_EXAMPLES_DIR
#define HEXSTAT_EXAMPLES_DIR HEXSTAT_DOC_DIR "/examples"
#endif

// The banner and the icons, compiled into the window's library.
static void LoadWindowResources() { Q_INIT_RESOURCE(hexstat); }

namespace hexstat {
namespace {

// The banner's rows and the gap under it, which a compact window gives up.
constexpr int kBannerRoom = 960 / 15;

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

QString Describe(const std::exception& failure) { return DisplayText(FailureText(failure)); }

// What the worker's observer throws once the window has asked the run to stop.
constexpr char kStopped[] = "the run was stopped: the window was closed";

// The run's observer on its own thread. Each status text and the progress go to the
// window through its event queue, the progress at most a few times a second; once the
// window asks for a stop, the next call throws and the run unwinds.
class RunRelay : public RunObserver {
 public:
  RunRelay(MainWindow* window, const std::atomic<bool>& stop) : window_(window), stop_(stop) {}

  void ShowStatus(std::string_view text) override {
    if (stop_.load(std::memory_order_relaxed)) throw RunFailure(kStopped);
    if (text == last_) return;  // called once per log line: a repeat must cost nothing
    last_.assign(text);
    QMetaObject::invokeMethod(
        window_, [window = window_, shown = last_] { window->ShowStatus(shown); },
        Qt::QueuedConnection);
  }

  void SetCreateEnabled(bool enabled) override {
    QMetaObject::invokeMethod(
        window_, [window = window_, enabled] { window->SetCreateEnabled(enabled); },
        Qt::QueuedConnection);
  }

  void ShowProgress(std::uint64_t done, std::uint64_t total) override {
    if (stop_.load(std::memory_order_relaxed)) throw RunFailure(kStopped);
    const auto now = std::chrono::steady_clock::now();
    if (done < total && now - sent_ < kEvery) return;
    sent_ = now;
    QMetaObject::invokeMethod(
        window_, [window = window_, done, total] { window->ShowProgress(done, total); },
        Qt::QueuedConnection);
  }

  void ShowFirstPass(std::uint64_t done, std::uint64_t total) override {
    if (stop_.load(std::memory_order_relaxed)) throw RunFailure(kStopped);
    const auto now = std::chrono::steady_clock::now();
    if (now - sent_ < kEvery) return;
    sent_ = now;
    QMetaObject::invokeMethod(
        window_, [window = window_, done, total] { window->ShowFirstPass(done, total); },
        Qt::QueuedConnection);
  }

  // Kept for the end of the run, where the status tip shows them.
  void ShowWarning(std::string_view text) override { warnings_.emplace_back(text); }

  const std::string& last() const { return last_; }
  const std::vector<std::string>& warnings() const { return warnings_; }

 private:
  static constexpr std::chrono::milliseconds kEvery{200};
  MainWindow* window_;
  const std::atomic<bool>& stop_;
  std::string last_;
  std::chrono::steady_clock::time_point sent_{};
  std::vector<std::string> warnings_;
};

// What failed, by the status text a run had shown last, and what the user can do.
const struct {
  std::string_view status;
  const char* summary;
} kFailureSummaries[] = {
    {"",
     "The page could not be made: the trace list \"clean.lst\" could not be written or the "
     "name file \"names.dat\" could not be read. Check the program directory named in "
     "hexstat.ini."},
    {status::kWorking,
     "The page could not be made: the name file \"names.dat\" could not be read. Mend it in the "
     "program directory and press Create HTML again."},
    {status::kReadDeaths,
     "The page could not be made: the pattern file \"between.dat\" could not be read. Put a "
     "good one in the program directory and press Create HTML again."},
    {status::kBetween,
     "The page could not be made: the pattern file \"between.dat\" could not be read. Put a "
     "good one in the program directory and press Create HTML again."},
    {status::kOpenFile,
     "The page could not be made: the log file could not be read. Choose the log again, or "
     "another one, and press Create HTML again."},
    {status::kFname,
     "The page could not be made: the log file could not be read. Choose the log again, or "
     "another one, and press Create HTML again."},
    {status::kPassed,
     "The page could not be made: the log file could not be read. Choose the log again, or "
     "another one, and press Create HTML again."},
    {status::kLogPass,
     "The page could not be made: the log could not be read to its end, or it names more "
     "players than a page can hold."},
    {status::kSort, "The page could not be made: the players could not be ranked."},
    {status::kCleanNames, "The page could not be made: the players' names could not be cleaned."},
    {status::kFilez,
     "The page could not be made: the page file could not be created. Choose an output "
     "directory you may write to, or another page name, and press Create HTML again."},
    {status::kHeader,
     "The page could not be made: the page head \"header.htm\" could not be read or the page "
     "could not be written. Check header.htm in the program directory and the space left in "
     "the output directory."},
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

QPoint PlaceInside(const QRect& frame, const QRect& available) {
  if (available.contains(frame)) return frame.topLeft();
  const int x = available.left() + std::max(0, (available.width() - frame.width()) / 2);
  const int y = available.top() + std::max(0, (available.height() - frame.height()) / 2);
  return QPoint(x, y);
}

QPoint PlaceFramed(const QRect& window, const QMargins& frame, const QRect& available) {
  const QPoint at = PlaceInside(window.marginsAdded(frame), available);
  return at + QPoint(frame.left(), frame.top());
}

QMargins ExpectedFrame(qreal devicePixelRatio) {
  // A title bar of 32 screen pixels and borders of 8 cover the common window managers'.
  const auto px = [devicePixelRatio](int screen) {
    return static_cast<int>(std::ceil(screen / std::max<qreal>(devicePixelRatio, 1)));
  };
  return QMargins(px(8), px(32), px(8), px(8));
}

std::string InstalledExamplesDirectory() { return HEXSTAT_EXAMPLES_DIR; }
std::string InstalledReadme() { return HEXSTAT_DOC_DIR "/README.md"; }

QString RunFailureSummary(std::string_view status) {
  for (const auto& row : kFailureSummaries) {
    if (row.status == status) return QString::fromUtf8(row.summary);
  }
  return QStringLiteral("The page could not be made.");
}

MainWindow::MainWindow(Editor& editor, Messages& messages, const QStringList& volumes,
                       QWidget* parent)
    : QMainWindow(parent),
      editor_(editor),
      messages_(messages),
      examples_(InstalledExamplesDirectory()),
      runner_(&MainProg) {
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

  BuildMenus();
  statusBar()->setObjectName(QStringLiteral("StatusBar"));
  statusBar()->setSizeGripEnabled(true);
  BuildControls();
  Drive1->addItems(volumes);
  Drive1->setCurrentIndex(-1);
  Connect();
  ShowWhereThePageGoes();
}

MainWindow::~MainWindow() {
  // The focus moves while the widgets go, after this object has stopped being a MainWindow.
  disconnect(focusWatch_);
  StopRun();
}

void MainWindow::BuildMenus() {
  QMenu* file = menuBar()->addMenu(tr("&File"));
  file->setObjectName(QStringLiteral("File"));
  Config = file->addAction(tr("&Edit Config File"));
  Config->setObjectName(QStringLiteral("Config"));
  OpenPageAction = file->addAction(tr("&Open Page"));
  OpenPageAction->setObjectName(QStringLiteral("OpenPage"));
  OpenPageAction->setEnabled(false);  // until a run has made a page
  file->addSeparator();
  Quit = file->addAction(tr("&Quit"));
  Quit->setObjectName(QStringLiteral("Quit"));
  Quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

  QMenu* help = menuBar()->addMenu(tr("&Help"));
  help->setObjectName(QStringLiteral("Help"));
  Readme = help->addAction(tr("&README"));
  Readme->setObjectName(QStringLiteral("Readme"));
  Readme->setStatusTip(tr("Opens %1").arg(DisplayText(InstalledReadme())));
  About = help->addAction(tr("&About hexstat"));
  About->setObjectName(QStringLiteral("About"));
}

void MainWindow::BuildControls() {
  auto* form = new QWidget(this);
  form_ = form;
  // The designed size is the least; a larger window gives the log list the room it gains.
  form->setMinimumSize(Twips(0, 0, 6180, 5805).size());
  setCentralWidget(form);

  Picture1 = Place<QLabel>(form, "Picture1", Twips(240, 0, 5535, 855));
  Picture1->setPixmap(QPixmap(QStringLiteral(":/hexstat/banner.png")));
  Picture1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Picture1->setAccessibleName(tr("hexstat banner"));

  Frame3 = Place<QGroupBox>(form, "Frame3", Twips(120, 960, 2175, 2655), tr("Input File"));
  Text1 = Place<TextBox>(Frame3, "Text1", Twips(240, 360, 1695, 285), QStringLiteral("c:\\logs\\"));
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
  Text3 = Place<TextBox>(Frame4, "Text3", Twips(120, 480, 1455, 285), QStringLiteral("Red"));
  Label3 = Place<QLabel>(Frame4, "Label3", Twips(120, 840, 495, 255), tr("Blue"));
  Text4 = Place<TextBox>(Frame4, "Text4", Twips(120, 1080, 1455, 285), QStringLiteral("Blue"));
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
  Text2 = Place<TextBox>(Frame2, "Text2", Twips(3480, 840, 1935, 285));
  Text2->setAccessibleName(tr("Page file name"));
  Command1 =
      Place<QPushButton>(Frame2, "Command1", Twips(3480, 1320, 1215, 375), tr("Create HTML"));
  Command1->setEnabled(false);
  // Enter on a focused button presses it, as Space does.
  Command1->setAutoDefault(true);
  Command2->setAutoDefault(true);
  // Wide enough for the longest status text, "CleanNames", up to the frame's inner edge.
  Label1 = Place<QLabel>(Frame2, "Label1", Twips(4920, 1440, 960, 255), tr("Done"));
  Label1->setAccessibleName(tr("Status"));
  // The log's second pass, in the strip under "Create HTML"; shown only while a run works.
  Progress1 = Place<QProgressBar>(Frame2, "Progress1", Twips(3480, 1710, 2295, 120));
  Progress1->setAccessibleName(tr("Progress of the run"));
  Progress1->setRange(0, 1000);
  Progress1->setTextVisible(false);
  Progress1->hide();

  // The keyboard's order; frames, labels and the banner take no focus.
  QWidget* const order[] = {SortTypes[0], SortTypes[1], SortTypes[2], SortTypes[3], SortTypes[4],
                            SortTypes[5], Dir1,         Text2,        Drive1,       Text1,
                            File1,        Command1,     Text3,        Text4,        Text5,
                            Text6,        Command2};
  for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

  // How each control follows a larger window: the log list and its frame take the width
  // and the height gained, the frames right of it move over, the output frame moves down
  // and widens (its directory list with it, the controls right of that list move over).
  const auto follow = [this](QWidget* control, bool right, bool down, bool wider, bool taller) {
    stretch_.push_back(
        {control, control->geometry(), right, down, wider, taller, control->parent() == form_});
  };
  follow(Frame3, false, false, true, true);
  follow(Text1, false, false, true, false);
  follow(File1, false, false, true, true);
  follow(Frame1, true, false, false, true);
  follow(Frame4, true, false, false, true);
  follow(Frame2, false, true, true, false);
  follow(Dir1, false, false, true, false);
  for (QWidget* control : {static_cast<QWidget*>(Drive1), static_cast<QWidget*>(Command2),
                           static_cast<QWidget*>(Text2), static_cast<QWidget*>(Command1),
                           static_cast<QWidget*>(Label1), static_cast<QWidget*>(Progress1)}) {
    follow(control, true, false, false, false);
  }

  const QRect inner = Twips(4185, 1095, 6180, 5805);
  const int menu = menuBar()->sizeHint().height();
  const int status = statusBar()->sizeHint().height();
  setMinimumSize(inner.width(), inner.height() + menu + status);
  setGeometry(inner.x(), inner.y() - menu, inner.width(), inner.height() + menu + status);
}

void MainWindow::LayOut() {
  if (form_ == nullptr) return;
  const int rise = compact_ ? kBannerRoom : 0;
  const QSize least = form_->minimumSize();
  const int dw = std::max(0, form_->width() - least.width());
  const int dh = std::max(0, form_->height() - least.height());
  Picture1->setVisible(!compact_);
  for (const Stretch& s : stretch_) {
    QRect r = s.designed;
    if (s.rises) r.translate(0, -rise);
    if (s.right) r.translate(dw, 0);
    if (s.down) r.translate(0, dh);
    if (s.wider) r.setWidth(r.width() + dw);
    if (s.taller) r.setHeight(r.height() + dh);
    s.control->setGeometry(r);
  }
}

void MainWindow::Connect() {
  connect(Command1, &QPushButton::clicked, this, &MainWindow::StartRun);
  connect(Command2, &QPushButton::clicked, this, &MainWindow::SuggestPageName);
  connect(Text1, &QLineEdit::textChanged, this, &MainWindow::ShowTypedDirectory);
  connect(Text1, &QLineEdit::returnPressed, this, &MainWindow::ListTypedDirectory);
  // One default ring at a time: a focused ">" is the button Enter presses, not Create HTML.
  focusWatch_ = connect(qApp, &QApplication::focusChanged, this, [this] { UpdateDefaultButton(); });
  connect(Drive1, &QComboBox::currentIndexChanged, this, &MainWindow::OpenSelectedVolume);
  connect(Dir1, &DirectoryList::openFailed, this, [this](const QString& description) {
    messages_.ShowFailure(tr("The directory could not be opened. Choose another one for the page."),
                          description);
  });

  // The enable rule's events, and no others.
  connect(Dir1, &DirectoryList::changed, this, &MainWindow::EnableRule);
  // The suggestion follows the selected log first, so that the rule sees the new name.
  connect(File1, &FileList::itemSelectionChanged, this, &MainWindow::FollowSelectedLog);
  connect(File1, &FileList::itemSelectionChanged, this, &MainWindow::EnableRule);
  connect(File1, &FileList::itemClicked, this, &MainWindow::EnableRule);
  for (QLineEdit* text : {static_cast<QLineEdit*>(Text2), static_cast<QLineEdit*>(Text3),
                          static_cast<QLineEdit*>(Text4), Text5, Text6}) {
    connect(text, &QLineEdit::textChanged, this, &MainWindow::EnableRule);
  }
  connect(SortType, &QButtonGroup::idToggled, this, [this](int, bool checked) {
    if (checked) EnableRule();
  });

  connect(Dir1, &DirectoryList::changed, this, &MainWindow::ShowWhereThePageGoes);
  connect(Text2, &QLineEdit::textChanged, this, &MainWindow::ShowWhereThePageGoes);

  connect(Config, &QAction::triggered, this, &MainWindow::EditConfigFile);
  connect(OpenPageAction, &QAction::triggered, this, &MainWindow::OpenPage);
  connect(Quit, &QAction::triggered, this, &MainWindow::close);
  connect(About, &QAction::triggered, this, &MainWindow::ShowAbout);
  connect(Readme, &QAction::triggered, this, &MainWindow::OpenReadme);
}

void MainWindow::showEvent(QShowEvent* event) {
  if (!placed_) {
    placed_ = true;
    PlaceOnScreen();
  }
  QMainWindow::showEvent(event);
  if (shown_) return;
  shown_ = true;
  // The focus goes to the first control in the keyboard's order, and an option that
  // receives the focus is the selected one.
  SortTypes[0]->setFocus(Qt::OtherFocusReason);
  SortTypes[0]->setChecked(true);
}

void MainWindow::UseCompactSize(bool compact) {
  if (compact == compact_) return;
  compact_ = compact;
  const int by = compact ? -kBannerRoom : kBannerRoom;
  form_->setMinimumHeight(form_->minimumHeight() + by);
  setMinimumHeight(minimumHeight() + by);
  QRect own = geometry();
  own.setHeight(own.height() + by);
  setGeometry(own);
  LayOut();
}

void MainWindow::PlaceOnScreen() {
  // The designed place while the window and its frame fit the screen there; else wholly on
  // it. Before the window manager has framed the window its frame is not known yet: a
  // usual one is assumed, and moveEvent places the window again from the real one.
  QScreen* const on = screen() ? screen() : QGuiApplication::primaryScreen();
  if (!on) return;
  const QRect own = geometry();
  const QRect framed = frameGeometry();
  QMargins frame(own.left() - framed.left(), own.top() - framed.top(), framed.right() - own.right(),
                 framed.bottom() - own.bottom());
  if (frame.isNull()) frame = ExpectedFrame(devicePixelRatioF());
  const QRect available = on->availableGeometry();
  UseCompactSize(own.height() + frame.top() + frame.bottom() > available.height());
  const QRect sized = geometry();
  const QPoint at = PlaceFramed(sized, frame, available);
  if (at != sized.topLeft()) setGeometry(QRect(at, sized.size()));
}

void MainWindow::moveEvent(QMoveEvent* event) {
  QMainWindow::moveEvent(event);
  if (!placed_ || framePlaced_ || frameGeometry() == geometry()) return;
  // The window manager has framed the window: its frame's real size is known now.
  framePlaced_ = true;
  QScreen* const on = screen() ? screen() : QGuiApplication::primaryScreen();
  if (!on || on->availableGeometry().contains(frameGeometry())) return;
  move(PlaceInside(frameGeometry(), on->availableGeometry()));
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  LayOut();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  StopRun();
  QMainWindow::closeEvent(event);
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    // Enter in Text1 has listed the typed directory (ListTypedDirectory) and is done.
    const bool fromText1 = QApplication::focusWidget() == Text1;
    if (!fromText1 && Command1->isEnabled() && Command1->isVisible()) Command1->click();
    event->accept();
    return;
  }
  QMainWindow::keyPressEvent(event);
}

void MainWindow::ShowLogDirectory(const std::string& directory) { File1->Show(directory); }

void MainWindow::SetInputDirectoryText(const std::string& text) { Text1->SetBytes(text); }

void MainWindow::SelectVolume(const QString& root) {
  const int index = Drive1->findText(root, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (index < 0) {
    FailFile("cannot select the volume", TypedBytes(root), "no such volume is mounted");
  }
  OpenVolume(index);
}

void MainWindow::OpenOutputDirectory(const std::string& directory) { Dir1->Open(directory); }

void MainWindow::SetTeamNames(const std::string& red, const std::string& blue) {
  Text3->SetBytes(red);
  Text4->SetBytes(blue);
}

void MainWindow::SetContact(std::optional<std::string> address, std::optional<std::string> name) {
  contactAddress_ = std::move(address);
  contactName_ = std::move(name);
}

QStringList MainWindow::Volumes() const {
  QStringList roots;
  for (int i = 0; i < Drive1->count(); ++i) roots << Drive1->itemText(i);
  return roots;
}

void MainWindow::ShowStatus(std::string_view text) {
  if (text == status_) return;  // called once per log line: a repeat must cost nothing
  status_.assign(text);
  Label1->setText(DisplayText(status_));
  emit statusShown(Label1->text());
}

void MainWindow::SetCreateEnabled(bool enabled) {
  if (running_) {
    createByRun_ = enabled;  // applied when the run has ended
  } else {
    SetCreate(enabled);
  }
}

namespace {
// The bar in one piece that only rises: the first pass (which only passes the bytes over)
// fills its first fifth, the second pass the rest.
constexpr std::uint64_t kFirstPassShare = 200;

std::uint64_t Part(std::uint64_t done, std::uint64_t total, std::uint64_t of) {
  return total == 0 ? 0 : std::min<std::uint64_t>(done, total) * of / total;
}
}  // namespace

void MainWindow::ShowFirstPass(std::uint64_t done, std::uint64_t total) {
  const int value = static_cast<int>(Part(done, total, kFirstPassShare));
  if (value > Progress1->value()) Progress1->setValue(value);
}

void MainWindow::ShowProgress(std::uint64_t done, std::uint64_t total) {
  const std::uint64_t part = kFirstPassShare + Part(done, total, 1000 - kFirstPassShare);
  Progress1->setValue(static_cast<int>(part));
}

void MainWindow::ShowStatusMessage(const QString& text) { statusBar()->showMessage(text); }

RunSettings MainWindow::GatherSettings() const {
  RunSettings settings;
  settings.logDirectory = File1->directory();
  settings.logFileName = File1->selectedFile();
  settings.outputDirectory = Dir1->directory();
  settings.outputFileName = Text2->Bytes();
  settings.redTeamName = Text3->Bytes();
  settings.blueTeamName = Text4->Bytes();
  if (SortType->checkedId() >= 0) settings.sortChoice = SortType->checkedId();
  settings.contactAddress = contactAddress_;
  settings.contactName = contactName_;
  return settings;
}

void MainWindow::EnableRule() {
  SetCreate(!Text2->text().isEmpty() && !File1->selectedFile().empty());
}

void MainWindow::SetCreate(bool enabled) {
  Command1->setEnabled(enabled);
  UpdateDefaultButton();
}

void MainWindow::UpdateDefaultButton() {
  // The default button while it can be pressed and no other button has the focus: Enter in
  // the window presses it. A focused ">" draws the ring itself (it is auto-default).
  const QWidget* focus = QApplication::focusWidget();
  const bool otherButton = focus != Command1 && qobject_cast<const QPushButton*>(focus);
  Command1->setDefault(Command1->isEnabled() && !otherButton);
}

void MainWindow::SuggestPageName() {
  const std::string name = hexstat::SuggestPageName(File1->selectedFile());
  Text2->SetBytes(name);
  suggested_ = name;
  // Setting the text is the change of Text2 even when the text stays the same.
  EnableRule();
}

void MainWindow::FollowSelectedLog() {
  // Only a name that ">" put there follows; one the user typed stays.
  const std::string log = File1->selectedFile();
  if (!suggested_ || log.empty() || Text2->Bytes() != *suggested_) return;
  const std::string name = hexstat::SuggestPageName(log);
  suggested_ = name;
  if (name != Text2->Bytes()) Text2->SetBytes(name);
}

void MainWindow::ListTypedDirectory() {
  try {
    File1->Show(Text1->Bytes());
    ShowStatusMessage(tr("The logs of %1").arg(DisplayText(File1->directory())));
  } catch (const RunFailure& failure) {
    ShowStatusMessage(tr("That directory cannot be listed: %1").arg(Describe(failure)));
  }
  EnableRule();
}

void MainWindow::ShowTypedDirectory() {
  try {
    File1->Show(Text1->Bytes());
  } catch (const RunFailure&) {
    // A partial or mistyped path: File1 keeps the directory it shows, without a message.
  }
}

void MainWindow::OpenVolume(int index) {
  const QSignalBlocker quiet(Drive1);
  Drive1->setCurrentIndex(index);
  try {
    Dir1->Open(TypedBytes(Drive1->itemText(index)));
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
    messages_.ShowFailure(tr("The volume could not be opened. Choose another one for the page."),
                          Describe(failure));
  }
}

void MainWindow::ShowWhereThePageGoes() {
  const std::string& dir = Dir1->directory();
  const std::string name = Text2->Bytes();
  const QString tip = name.empty()
                          ? tr("The page goes into %1").arg(DisplayText(dir))
                          : tr("The page goes to %1").arg(DisplayText(JoinPath(dir, name)));
  for (QWidget* control : {static_cast<QWidget*>(Command1), static_cast<QWidget*>(Text2)}) {
    control->setToolTip(tip);
    control->setStatusTip(tip);
  }
}

void MainWindow::SetRunControlsEnabled(bool enabled) {
  QWidget* const controls[] = {Text1,        File1,        SortTypes[0], SortTypes[1], SortTypes[2],
                               SortTypes[3], SortTypes[4], SortTypes[5], Dir1,         Drive1,
                               Text2,        Text3,        Text4,        Command2};
  for (QWidget* control : controls) control->setEnabled(enabled);
  OpenPageAction->setEnabled(enabled && !lastPage_.empty());
}

void MainWindow::StartRun() {
  if (running_) return;
  const RunSettings settings = GatherSettings();
  if (!MayReplace(settings)) return;
  const std::string page = JoinPath(settings.outputDirectory, settings.outputFileName);
  const std::string log = JoinPath(settings.logDirectory, settings.logFileName);
  focusBeforeRun_ = QApplication::focusWidget();
  createBeforeRun_ = Command1->isEnabled();
  createByRun_.reset();
  stop_ = false;
  running_ = true;
  SetCreate(false);
  SetRunControlsEnabled(false);
  Progress1->setValue(0);
  Progress1->show();
  QApplication::setOverrideCursor(Qt::BusyCursor);
  ShowStatusMessage(tr("Making %1 from %2").arg(DisplayText(page), DisplayText(log)));
  worker_ = std::thread([this, settings, page, runner = runner_] {
    RunRelay relay(this, stop_);
    RunOutcome outcome;
    try {
      runner(settings, relay);
    } catch (const std::exception& failure) {
      outcome.kind = stop_ ? RunOutcome::kStopped : RunOutcome::kFailed;
      outcome.description = FailureText(failure);
    }
    outcome.status = relay.last();
    if (outcome.kind == RunOutcome::kFinished) {
      outcome.description = page;
      outcome.warnings = relay.warnings();
    }
    QMetaObject::invokeMethod(
        this, [this, outcome] { EndRun(outcome); }, Qt::QueuedConnection);
  });
}

void MainWindow::EndRun(const RunOutcome& outcome) {
  if (worker_.joinable()) worker_.join();
  if (!running_) return;  // already stopped by closing the window
  running_ = false;
  QApplication::restoreOverrideCursor();
  Progress1->hide();
  const RunSettings made = GatherSettings();  // the controls were locked during the run
  if (outcome.kind == RunOutcome::kFinished) {
    lastPage_ = outcome.description;
    madeFrom_[lastPage_] = JoinPath(made.logDirectory, made.logFileName);
    Label1->setToolTip(tr("The last page: %1").arg(DisplayText(lastPage_)));
    QString message = tr("The page %1 is in the folder %2")
                          .arg(DisplayText(made.outputFileName), DisplayText(made.outputDirectory));
    for (const std::string& warning : outcome.warnings) {
      QString sentence = DisplayText(warning);
      if (!sentence.isEmpty()) sentence[0] = sentence[0].toUpper();
      message += QStringLiteral(". ") + sentence;
    }
    ShowStatusMessage(message);
  } else if (outcome.kind == RunOutcome::kFailed) {
    ShowStatusMessage(RunFailureSummary(outcome.status));
  } else {
    ShowStatusMessage(tr("The run was stopped; the page was left as it was."));
  }
  SetRunControlsEnabled(true);
  SetCreate(createByRun_.value_or(createBeforeRun_));
  // Not into a text box, where the next key would replace the selected team name.
  if (!Command1->isEnabled()) {
    File1->setFocus(Qt::OtherFocusReason);
  } else if (focusBeforeRun_) {
    focusBeforeRun_->setFocus(Qt::OtherFocusReason);
  }
  if (outcome.kind == RunOutcome::kFailed) {
    messages_.ShowFailure(RunFailureSummary(outcome.status), DisplayText(outcome.description));
  }
  emit runEnded();
}

void MainWindow::StopRun() {
  if (!worker_.joinable()) return;
  stop_ = true;
  worker_.join();  // the run unwinds at its next status text or progress step
  if (running_) {
    running_ = false;
    QApplication::restoreOverrideCursor();
  }
}

bool MainWindow::MayReplace(const RunSettings& settings) {
  const std::string page = JoinPath(settings.outputDirectory, settings.outputFileName);
  const std::string log = JoinPath(settings.logDirectory, settings.logFileName);
  struct stat st;
  if (page.find('\0') != std::string::npos || ::lstat(page.c_str(), &st) != 0) return true;
  const auto made = madeFrom_.find(page);
  if (made != madeFrom_.end() && made->second == log) return true;  // its own page again
  const bool replace = messages_.Ask(
      tr("Replace %1 with the statistics of %2?")
          .arg(DisplayText(settings.outputFileName), DisplayText(settings.logFileName)),
      made == madeFrom_.end()
          ? tr("%1 is there already, and this window did not make it.").arg(DisplayText(page))
          : tr("%1 holds the statistics of %2.").arg(DisplayText(page), DisplayText(made->second)),
      tr("Replace"), tr("Cancel"));
  if (!replace) ShowStatusMessage(tr("%1 was kept as it was.").arg(DisplayText(page)));
  return replace;
}

void MainWindow::OpenerFailed(const QString& summary, const QString& description) {
  messages_.ShowFailure(summary, description);
}

void MainWindow::EditConfigFile() {
  const std::string config = ConfigFilePath();
  CreateDefaultConfig(config, examples_);
  const QString summary = EditConfigSummary(config, false);
  QPointer<MainWindow> self(this);
  try {
    editor_.Open(config, [self, summary](const QString& description) {
      if (self) self->OpenerFailed(summary, description);
    });
  } catch (const RunFailure& failure) {
    OpenerFailed(summary, Describe(failure));
  }
}

void MainWindow::OpenPage() {
  if (lastPage_.empty()) return;
  const QString summary =
      tr("The page could not be shown in a browser. Open %1 in a browser yourself.")
          .arg(DisplayText(lastPage_));
  QPointer<MainWindow> self(this);
  try {
    editor_.Open(lastPage_, [self, summary](const QString& description) {
      if (self) self->OpenerFailed(summary, description);
    });
  } catch (const RunFailure& failure) {
    OpenerFailed(summary, Describe(failure));
  }
}

void MainWindow::ShowAbout() {
  messages_.ShowAbout(
      tr("<p><b>hexstat %1</b></p>"
         "<p>Turns the console log of a team game into a ranked HTML statistics page.</p>"
         "<p>Licence: MIT (Expat), free software: use, copy, change and share it; no "
         "warranty. See the copyright file beside the README.</p>"
         "<p>The README: %2</p>")
          .arg(QStringLiteral(HEXSTAT_VERSION), DisplayText(InstalledReadme()).toHtmlEscaped()));
}

void MainWindow::OpenReadme() {
  const QString summary =
      tr("The README could not be shown. Open %1 yourself.").arg(DisplayText(InstalledReadme()));
  QPointer<MainWindow> self(this);
  try {
    editor_.Open(InstalledReadme(), [self, summary](const QString& description) {
      if (self) self->OpenerFailed(summary, description);
    });
  } catch (const RunFailure& failure) {
    OpenerFailed(summary, Describe(failure));
  }
}

}  // namespace hexstat
