/*
 * Reads directories and ".log" files from the file system and shows them in two Qt widgets, a tree
 * of directories and a flat list of logs. Names travel as exact bytes: an item displays readable
 * text but carries its bytes in kPathRole, and only those bytes are used to open or report it.
 * Both widgets check that a directory can be listed before touching their contents, then make its
 * path absolute and fill themselves from ListEntries. In the tree, moving the selection changes
 * only directory_, while activating an entry rebuilds everything around a new openItem_.
 */
#include "window/lists.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QKeyEvent>
#include <QStorageInfo>
#include <QStyle>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/failure.h"
#include "window/bytes.h"

namespace hexstat {
namespace {

constexpr int kPathRole = Qt::UserRole;  // an entry's exact bytes, as a QByteArray

std::string CurrentDirectory() {
  std::string dir(PATH_MAX, '\0');
  // PATH_MAX is only the first size tried: ERANGE means the buffer was too small, so it doubles
  // and the call is repeated. With any other error "/" stands in.
  while (::getcwd(dir.data(), dir.size()) == nullptr) {
    if (errno != ERANGE) return "/";
    dir.resize(dir.size() * 2);
  }
  dir.resize(std::strlen(dir.c_str()));
  return dir;
}

// Folds ASCII letters only, whatever the locale, so the bytes of a UTF-8 sequence pass through
// unaltered.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Bytes compare as 0 to 255, so that names with bytes from 0x80 up sort after ASCII ones.
bool LessByte(char x, char y) {
  return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
}

// Case is ignored first, and exact bytes decide only between names equal that way: "a.log"
// precedes "B.log", and "A.log" precedes "a.log". Two different names are thus never equivalent,
// and the sorted order does not depend on the order readdir gives.
bool LessForReading(const std::string& a, const std::string& b) {
  const auto folded = [](char x, char y) { return LessByte(Lower(x), Lower(y)); };
  if (std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), folded)) return true;
  if (std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(), folded)) return false;
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), LessByte);
}

bool EndsWithLog(const std::string& name) {
  static constexpr std::string_view kLog = ".log";
  // Keeps the subtraction below from wrapping round for names shorter than the suffix.
  if (name.size() < kLog.size()) return false;
  for (std::size_t i = 0; i < kLog.size(); ++i) {
    if (Lower(name[name.size() - kLog.size() + i]) != kLog[i]) return false;
  }
  return true;
}

std::string Child(const std::string& directory, const std::string& name) {
  return directory.ends_with('/') ? directory + name : directory + '/' + name;
}

QString Shown(const std::string& bytes) { return DisplayText(bytes); }

}  // namespace

QStringList MountedVolumeRoots() {
  QStringList roots;
  for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
    if (volume.isValid() && !roots.contains(volume.rootPath())) roots << volume.rootPath();
  }
  roots.sort();  // "/" sorts before every other absolute path
  return roots;
}

// Works on the text alone, so the path need not exist and links are not followed. "/a//b/./../c"
// collects a and b, drops b at "..", adds c and gives "/a/c". A ".." at the root is ignored, and
// an empty path gives the current directory.
std::string AbsolutePath(const std::string& path) {
  const std::string whole =
      !path.empty() && path[0] == '/' ? path : CurrentDirectory() + '/' + path;
  // These are views into `whole`, which has to stay alive and unchanged until the result is
  // joined.
  std::vector<std::string_view> parts;
  std::string_view rest(whole);
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    // The test for npos ends the loop: npos + 1 wraps to 0, which would yield the same rest for
    // ever.
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string absolute;
  for (const std::string_view part : parts) {
    absolute += '/';
    absolute += part;
  }
  return absolute.empty() ? "/" : absolute;
}

// The longest root holding the path wins: for "/home/u/x", "/home" (5 bytes) beats "/" (1 byte).
// An empty path, or one under none of the roots, gives a null string.
QString VolumeHolding(const QStringList& roots, const std::string& path) {
  if (path.empty()) return {};
  std::string absolute = AbsolutePath(path);
  const std::unique_ptr<char, decltype(&std::free)> canonical(::realpath(absolute.c_str(), nullptr),
                                                              &std::free);
  // Resolving links finds the volume the file really lies on. When realpath fails, as it does for
  // a path not made yet, the textual path is used.
  if (canonical) absolute = canonical.get();
  QString best;
  qsizetype bestLength = -1;
  for (const QString& root : roots) {
    const std::string bytes = QFile::encodeName(root).toStdString();
    // The closing slash keeps "/home" from claiming "/home2/x"; the root itself is matched by
    // equality.
    const std::string prefix = bytes.ends_with('/') ? bytes : bytes + '/';
    const bool holds = absolute == bytes || absolute.starts_with(prefix);
    if (holds && static_cast<qsizetype>(bytes.size()) > bestLength) {
      best = root;
      bestLength = static_cast<qsizetype>(bytes.size());
    }
  }
  return best;
}

void CheckListable(const std::string& directory) {
  // opendir would stop at the NUL and test a different, shorter path.
  if (directory.find('\0') != std::string::npos) {
    FailFile("cannot list the directory", directory, "the path holds a NUL byte");
  }
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) FailFileErrno("cannot list the directory", directory, errno);
  ::closedir(dir);
}

// A directory that cannot be opened gives an empty result, the same as one with no matches;
// callers wanting the reason call CheckListable first.
std::vector<std::string> ListEntries(const std::string& directory, EntryKind kind) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.empty() || name[0] == '.') continue;
    if (kind == EntryKind::kLogs && !EndsWithLog(name)) continue;
    struct stat st {};
    // stat follows links, so a link to a directory counts as a directory, and a dangling link is
    // left out.
    if (::stat(Child(directory, name).c_str(), &st) != 0) continue;
    const bool wanted = kind == EntryKind::kDirectories ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode);
    if (wanted) names.push_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end(), LessForReading);
  return names;
}

DirectoryList::DirectoryList(QWidget* parent) : QTreeWidget(parent) {
  setHeaderHidden(true);
  setColumnCount(1);
  // Open expands the whole tree, so the controls for folding are off and a double-click serves
  // only to activate.
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setExpandsOnDoubleClick(false);
  setIndentation(8);
  setSelectionMode(QAbstractItemView::SingleSelection);
  connect(this, &QTreeWidget::itemActivated, this, &DirectoryList::OpenEntry);
  // A click (or an arrow key) chooses the entry: the page goes where the selection is.
  connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    if (item == nullptr) return;
    const std::string chosen = FromByteArray(item->data(0, kPathRole).toByteArray());
    // Returning to the directory already chosen announces nothing. openItem_ is left alone here:
    // with "/var" open, moving to "/var/log" changes directory_ only.
    if (chosen == directory_) return;
    directory_ = chosen;
    emit changed();
  });
}

void DirectoryList::ScrollToOpen() {
  if (openItem_ == nullptr) return;
  // As many of its subdirectories below it as the list has rows for, and itself.
  if (openItem_->childCount() > 0) scrollToItem(openItem_->child(openItem_->childCount() - 1));
  // Comes second so that it prevails: if the subdirectories do not all fit, the open directory
  // still stays in view.
  scrollToItem(openItem_);
}

void DirectoryList::showEvent(QShowEvent* event) {
  QTreeWidget::showEvent(event);
  ScrollToOpen();
}

void DirectoryList::resizeEvent(QResizeEvent* event) {
  QTreeWidget::resizeEvent(event);
  ScrollToOpen();
}

void DirectoryList::Open(const std::string& directory) {
  // Throws before anything is cleared, so a failed Open leaves the tree and directory_ as they
  // were.
  CheckListable(directory);
  const std::string open = AbsolutePath(directory);
  const QIcon openIcon = style()->standardIcon(QStyle::SP_DirOpenIcon);
  const QIcon closedIcon = style()->standardIcon(QStyle::SP_DirClosedIcon);
  const auto entry = [](auto* parent, const std::string& name, const std::string& path,
                        const QIcon& icon) {
    auto* item = new QTreeWidgetItem(parent, {Shown(name)});
    item->setData(0, kPathRole, ToByteArray(path));
    item->setIcon(0, icon);
    item->setToolTip(0, Shown(path));
    return item;
  };

  // Rebuilding moves the current item, which would run the handler for a changed selection on a
  // half-built tree. Signals stay blocked until the fields are set, then `changed` is emitted
  // once.
  QSignalBlocker quiet(this);
  // clear() deletes the items, so the pointer must be dropped first.
  openItem_ = nullptr;
  clear();
  // The chain from "/" down to the open directory, each a child of the one before.
  QTreeWidgetItem* item = entry(this, "/", "/", openIcon);
  std::string path;
  std::string_view rest(open);
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string part(rest.substr(0, slash));
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty()) continue;
    // For "/var/log" this yields "/var", then "/var/log"; the empty part before the leading slash
    // was skipped above.
    path += '/' + part;
    item = entry(item, part, path, openIcon);
  }
  QTreeWidgetItem* const openItem = item;
  for (const std::string& sub : ListEntries(open, EntryKind::kDirectories)) {
    entry(openItem, sub, Child(open, sub), closedIcon);
  }
  expandAll();
  setCurrentItem(openItem);
  openItem_ = openItem;
  directory_ = open;
  ScrollToOpen();
  // Once the list has its rows laid out, should it not have them yet.
  QTimer::singleShot(0, this, &DirectoryList::ScrollToOpen);
  quiet.unblock();
  emit changed();
}

void DirectoryList::keyPressEvent(QKeyEvent* event) {
  QTreeWidget::keyPressEvent(event);
  // The base class activates the entry but leaves the key ignored, and it would travel on to the
  // parent, where a dialog could press its default button.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) event->accept();
}

void DirectoryList::OpenEntry(QTreeWidgetItem* item) {
  try {
    // The bytes are copied out of the item first, because Open deletes it; `item` must not be used
    // after a successful call.
    Open(FromByteArray(item->data(0, kPathRole).toByteArray()));
  } catch (const RunFailure& failure) {
    // Back to the directory that is open, which can be listed.
    if (openItem_ != nullptr) setCurrentItem(openItem_);
    emit openFailed(DisplayText(failure.what()));
  }
}

FileList::FileList(QWidget* parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::SingleSelection);
}

void FileList::Show(const std::string& directory) {
  CheckListable(directory);
  const std::string shown = AbsolutePath(directory);
  // The same directory again (a "/" typed after its name) keeps the selected log.
  const std::string keep = shown == directory_ ? selectedFile() : std::string();
  const QSignalBlocker quiet(this);
  clear();
  directory_ = shown;
  for (const std::string& name : ListEntries(directory_, EntryKind::kLogs)) {
    AddEntry(name);
    if (!keep.empty() && name == keep) setCurrentItem(item(count() - 1));
  }
}

void FileList::AddEntry(const std::string& name) {
  auto* entry = new QListWidgetItem(Shown(name), this);
  // The bare name, unlike the tree's entries, which hold whole paths.
  entry->setData(kPathRole, ToByteArray(name));
  TipIfCut(entry);
}

void FileList::TipIfCut(QListWidgetItem* entry) const {
  const int room = viewport()->width() - 4;  // the entry's own margins
  const bool cut = fontMetrics().horizontalAdvance(entry->text()) > room;
  entry->setToolTip(cut ? entry->text() : QString());
}

void FileList::resizeEvent(QResizeEvent* event) {
  QListWidget::resizeEvent(event);
  // The room has changed with the width, so each entry's tip is set or removed again.
  for (int i = 0; i < count(); ++i) TipIfCut(item(i));
}

// Goes by the selection, not the current row, since a row can be current without being selected.
// Empty when no log is selected.
std::string FileList::selectedFile() const {
  const QList<QListWidgetItem*> selected = selectedItems();
  return selected.isEmpty() ? std::string()
                            : FromByteArray(selected.front()->data(kPathRole).toByteArray());
}

QItemSelectionModel::SelectionFlags FileList::selectionCommand(const QModelIndex& index,
                                                               const QEvent* event) const {
  // Empty space, or a Ctrl+click (or Ctrl+Space) on the selected log: the selection stays.
  if (!index.isValid()) return QItemSelectionModel::NoUpdate;
  const QItemSelectionModel::SelectionFlags flags = QListWidget::selectionCommand(index, event);
  // On a log not yet selected, a toggle becomes a plain selection, so a log once selected is
  // replaced but not deselected by clicks.
  if (flags & (QItemSelectionModel::Deselect | QItemSelectionModel::Toggle)) {
    return selectionModel()->isSelected(index) ? QItemSelectionModel::NoUpdate
                                               : QItemSelectionModel::ClearAndSelect;
  }
  return flags;
}

// With three logs and none selected, Down selects the first, not the second. End goes to the base
// class, as its target does not depend on the current row.
void FileList::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
      // The list keeps a current row without a selection (focus alone puts it on the first
      // log); the first move selects the first log instead of moving past it.
      if (selectedItems().isEmpty() && count() > 0 && event->key() != Qt::Key_End) {
        setCurrentItem(item(0), QItemSelectionModel::ClearAndSelect);
        event->accept();
        return;
      }
      break;
    default:
      break;
  }
  QListWidget::keyPressEvent(event);
}

}  // namespace hexstat
