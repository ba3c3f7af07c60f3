#include "window/lists.h"

#include <dirent.h>

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>
#include <QStyle>
#include <cerrno>
#include <string>

#include "base/failure.h"
#include "window/bytes.h"

namespace hexstat {
namespace {

constexpr int kPathRole = Qt::UserRole;

QString Absolute(const QString& directory) {
  return QDir::cleanPath(QDir::current().absoluteFilePath(directory));
}

// The entries of `directory` as a directory list or a file list shows them.
QStringList Entries(const QString& directory, QDir::Filters kind, const QStringList& patterns) {
  QDir dir(directory, QString(), QDir::Name | QDir::IgnoreCase, kind | QDir::NoDotAndDotDot);
  dir.setNameFilters(patterns);
  return dir.entryList();
}

}  // namespace

QStringList MountedVolumeRoots() {
  QStringList roots;
  for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
    if (volume.isValid() && !roots.contains(volume.rootPath())) roots << volume.rootPath();
  }
  roots.sort();  // "/" sorts before every other absolute path
  return roots;
}

QString VolumeHolding(const QStringList& roots, const QString& path) {
  if (path.isEmpty()) return {};
  QString absolute = Absolute(path);
  const QString canonical = QFileInfo(absolute).canonicalFilePath();
  if (!canonical.isEmpty()) absolute = canonical;
  QString best;
  for (const QString& root : roots) {
    const QString prefix = root.endsWith(u'/') ? root : root + u'/';
    const bool holds = absolute == root || absolute.startsWith(prefix);
    if (holds && root.size() > best.size()) best = root;
  }
  return best;
}

void CheckListable(const QString& directory) {
  const std::string name = PathBytes(directory);
  if (name.find('\0') != std::string::npos) {
    FailFile("cannot list the directory", name, "the path holds a NUL byte");
  }
  DIR* dir = ::opendir(name.c_str());
  if (dir == nullptr) FailFileErrno("cannot list the directory", name, errno);
  ::closedir(dir);
}

DirectoryList::DirectoryList(QWidget* parent) : QTreeWidget(parent) {
  setHeaderHidden(true);
  setColumnCount(1);
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setExpandsOnDoubleClick(false);
  setIndentation(8);
  setSelectionMode(QAbstractItemView::SingleSelection);
  connect(this, &QTreeWidget::itemActivated, this, &DirectoryList::OpenEntry);
}

void DirectoryList::Open(const QString& directory) {
  CheckListable(directory);
  const QString open = Absolute(directory);
  const QIcon openIcon = style()->standardIcon(QStyle::SP_DirOpenIcon);
  const QIcon closedIcon = style()->standardIcon(QStyle::SP_DirClosedIcon);

  clear();
  // The chain from "/" down to the open directory, each a child of the one before.
  QTreeWidgetItem* item = new QTreeWidgetItem(this, {QStringLiteral("/")});
  item->setData(0, kPathRole, QStringLiteral("/"));
  item->setIcon(0, openIcon);
  QString path;
  for (const QString& part : open.split(u'/', Qt::SkipEmptyParts)) {
    path += u'/' + part;
    item = new QTreeWidgetItem(item, {part});
    item->setData(0, kPathRole, path);
    item->setIcon(0, openIcon);
  }
  QTreeWidgetItem* const openItem = item;
  const QString base = open.endsWith(u'/') ? open : open + u'/';
  for (const QString& sub : Entries(open, QDir::Dirs, {})) {
    QTreeWidgetItem* child = new QTreeWidgetItem(openItem, {sub});
    child->setData(0, kPathRole, base + sub);
    child->setIcon(0, closedIcon);
  }
  expandAll();
  setCurrentItem(openItem);
  scrollToItem(openItem);
  directory_ = open;
  emit changed();
}

void DirectoryList::OpenEntry(QTreeWidgetItem* item) {
  try {
    Open(item->data(0, kPathRole).toString());
  } catch (const RunFailure& failure) {
    emit openFailed(TextOf(failure.what()));
  }
}

FileList::FileList(QWidget* parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::SingleSelection);
}

void FileList::Show(const QString& directory) {
  CheckListable(directory);
  const QString shown = Absolute(directory);
  // The same directory again (a "/" typed after its name) keeps the selected log.
  const QString keep = shown == directory_ ? selectedFile() : QString();
  const QSignalBlocker quiet(this);
  clear();
  directory_ = shown;
  addItems(Entries(directory_, QDir::Files, {QStringLiteral("*.log")}));
  const QList<QListWidgetItem*> again = findItems(keep, Qt::MatchExactly);
  if (!keep.isEmpty() && !again.isEmpty()) setCurrentItem(again.front());
}

QString FileList::selectedFile() const {
  const QList<QListWidgetItem*> selected = selectedItems();
  return selected.isEmpty() ? QString() : selected.front()->text();
}

}  // namespace hexstat
