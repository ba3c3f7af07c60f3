// The window's three lists of the file system: the volumes (Drive1), the directory tree down
// to the open directory (Dir1) and the "*.log" files of one directory (File1). Paths and
// names are bytes, as the file system gives them: each entry shows a readable form and keeps
// its exact bytes for opening and joining. Each list shows what it is told and throws
// RunFailure, changing nothing, for a directory it cannot read; the window decides whether
// that is a message or start-up's failure path.
#pragma once

#include <QListWidget>
#include <QString>
#include <QStringList>
#include <QTreeWidget>
#include <string>
#include <vector>

namespace hexstat {

// The root directories of the mounted volumes, "/" first, each once.
QStringList MountedVolumeRoots();

// Of `roots`, the one that holds `path` (made absolute against the current directory): the
// longest root that is `path` itself or a parent of it. "" when `path` is empty or no root
// holds it.
QString VolumeHolding(const QStringList& roots, const std::string& path);

// Throws RunFailure naming `directory` with the system's reason when it cannot be listed.
void CheckListable(const std::string& directory);

// `path` made absolute against the current directory, with "." and ".." taken out and no
// doubled or trailing "/" (except the root itself).
std::string AbsolutePath(const std::string& path);

// The names in `directory`, hidden ones (a leading ".") left out, sorted as a person reads a
// list (letters without regard to case, then the bytes as 0 to 255): its subdirectories, or its
// regular files whose names end in ".log" in any case. Entries behind symbolic links count as what
// they point to.
enum class EntryKind { kDirectories, kLogs };
std::vector<std::string> ListEntries(const std::string& directory, EntryKind kind);

// Dir1: the open directory with its parents above it and its subdirectories below, each
// level indented, scrolled so that its subdirectories show. The selected entry is the
// chosen directory, where the page goes: a click or an arrow key chooses one; opening one
// (double click or Enter) also lists its subdirectories below it.
class DirectoryList : public QTreeWidget {
  Q_OBJECT

 public:
  explicit DirectoryList(QWidget* parent = nullptr);

  // Makes `directory` the open and chosen one and emits changed(); throws, changing
  // nothing, when it cannot be listed.
  void Open(const std::string& directory);
  // The chosen directory, absolute; "" before the first Open.
  const std::string& directory() const { return directory_; }

 signals:
  // The chosen directory changed (by Open, from code or from the user, or by a click).
  void changed();
  // The user opened an entry that cannot be listed; the open directory stays.
  void openFailed(const QString& description);

 protected:
  // Enter opens the highlighted entry and goes no further (it is not the default button's).
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void OpenEntry(QTreeWidgetItem* item);
  void ScrollToOpen();

  std::string directory_;
  QTreeWidgetItem* openItem_ = nullptr;  // the one opened last; its children are its subdirectories
};

// File1: the log files of one directory, sorted by name; a name cut off by the list's
// width shows whole in its tooltip. A click or the arrow keys select one; the first arrow
// key selects the first log. Once a log is selected one stays selected:
// a click on empty space or a Ctrl+click changes nothing. Showing another directory leaves
// none selected, showing the same one again keeps the selected file while it is still there.
class FileList : public QListWidget {
  Q_OBJECT

 public:
  explicit FileList(QWidget* parent = nullptr);

  // Shows the log files of `directory` (read anew), without any signal of the list; throws,
  // changing nothing, when it cannot be listed.
  void Show(const std::string& directory);
  // The directory shown, absolute; "" before the first Show.
  const std::string& directory() const { return directory_; }
  // The name of the selected file, "" when none is selected.
  std::string selectedFile() const;
  // Adds an entry of the name `name` (its exact bytes) at the end of the list.
  void AddEntry(const std::string& name);

 protected:
  QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                       const QEvent* event) const override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void TipIfCut(QListWidgetItem* entry) const;

  std::string directory_;
};

}  // namespace hexstat
