// The window's three lists of the file system: the volumes (Drive1), the directory tree down
// to the open directory (Dir1) and the "*.log" files of one directory (File1). Each shows
// what it is told and throws RunFailure, changing nothing, for a directory it cannot read;
// the window decides whether that is a message or start-up's failure path.
#pragma once

#include <QListWidget>
#include <QString>
#include <QStringList>
#include <QTreeWidget>

namespace hexstat {

// The root directories of the mounted volumes, "/" first, each once.
QStringList MountedVolumeRoots();

// Of `roots`, the one that holds `path` (made absolute against the current directory): the
// longest root that is `path` itself or a parent of it. "" when `path` is empty or no root
// holds it.
QString VolumeHolding(const QStringList& roots, const QString& path);

// Throws RunFailure naming `directory` with the system's reason when it cannot be listed.
void CheckListable(const QString& directory);

// Dir1: the open directory with its parents above it and its subdirectories below, each
// level indented. A click only highlights an entry; opening one (double click or Enter)
// makes it the open directory.
class DirectoryList : public QTreeWidget {
  Q_OBJECT

 public:
  explicit DirectoryList(QWidget* parent = nullptr);

  // Makes `directory` the open one and emits changed(); throws, changing nothing, when it
  // cannot be listed.
  void Open(const QString& directory);
  // The open directory, absolute; "" before the first Open.
  const QString& directory() const { return directory_; }

 signals:
  // The open directory changed (by Open, from code or from the user).
  void changed();
  // The user opened an entry that cannot be listed; the open directory stays.
  void openFailed(const QString& description);

 private:
  void OpenEntry(QTreeWidgetItem* item);

  QString directory_;
};

// File1: the files of one directory whose names match "*.log", sorted by name. A click or
// the arrow keys select one; showing another directory leaves none selected, showing the
// same one again keeps the selected file while it is still there.
class FileList : public QListWidget {
  Q_OBJECT

 public:
  explicit FileList(QWidget* parent = nullptr);

  // Shows the log files of `directory` (read anew), without any signal of the list; throws,
  // changing nothing, when it cannot be listed.
  void Show(const QString& directory);
  // The directory shown, absolute; "" before the first Show.
  const QString& directory() const { return directory_; }
  // The name of the selected file, "" when none is selected.
  QString selectedFile() const;

 private:
  QString directory_;
};

}  // namespace hexstat
