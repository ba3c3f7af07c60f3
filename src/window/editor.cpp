#include "window/editor.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <memory>

#include "base/failure.h"
#include "base/textfile.h"
#include "settings/config.h"
#include "window/bytes.h"

extern char** environ;

namespace hexstat {
namespace {

// How long an opener's exit status still counts as its answer. xdg-open hands the file to
// a program and ends within a second; one still running later has become that program.
constexpr qint64 kAnswerMilliseconds = 5000;

struct Watch {
  pid_t pid = -1;
  int err = -1;  // the read end of its standard error
  std::string said;
  QElapsedTimer clock;
  bool answered = false;

  void Drain() {
    char buf[512];
    ssize_t n;
    while ((n = ::read(err, buf, sizeof buf)) > 0) {
      if (said.size() < 4096) said.append(buf, static_cast<std::size_t>(n));
    }
  }
};

QString Trimmed(const std::string& text) {
  return DisplayText(text).trimmed().replace(u'\n', u' ');
}

}  // namespace

void DesktopEditor::Open(const std::string& path, Failed failed) {
  const char* const program = "xdg-open";
  if (path.find('\0') != std::string::npos) {
    FailFile("cannot start the opener \"xdg-open\" on", path, "the path holds a NUL byte");
  }
  int err[2];
  if (::pipe2(err, O_CLOEXEC) != 0) {
    FailFileErrno("cannot start the opener \"xdg-open\" on", path, errno);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::string arg = path;
  std::string name = program;
  char* argv[] = {name.data(), arg.data(), nullptr};
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(err[1]);
  if (rc != 0) {
    ::close(err[0]);
    FailFile("cannot start the opener \"xdg-open\" on", path, std::strerror(rc));
  }
  ::fcntl(err[0], F_SETFL, O_NONBLOCK);

  auto watch = std::make_shared<Watch>();
  watch->pid = pid;
  watch->err = err[0];
  watch->clock.start();
  ++watching_;
  // Not parented: the opener outlives the window that started it. Polled, not waited for.
  auto* timer = new QTimer;
  timer->setInterval(50);
  QObject::connect(timer, &QTimer::timeout, timer, [this, timer, watch, path, failed] {
    watch->Drain();
    int how = 0;
    const pid_t ended = ::waitpid(watch->pid, &how, WNOHANG);
    const bool inTime = !watch->answered;
    if (ended == watch->pid || (ended < 0 && errno != EINTR)) {
      watch->Drain();
      ::close(watch->err);
      if (inTime) --watching_;
      timer->deleteLater();
      timer->stop();
      const bool ok = ended == watch->pid && WIFEXITED(how) && WEXITSTATUS(how) == 0;
      if (inTime && !ok) {
        QString said = Trimmed(watch->said);
        if (said.isEmpty()) {
          said = ended == watch->pid && WIFEXITED(how)
                     ? QStringLiteral("it ended with status %1").arg(WEXITSTATUS(how))
                     : QStringLiteral("it ended abnormally");
        }
        failed(QStringLiteral("xdg-open could not open \"%1\": %2").arg(DisplayText(path), said));
      }
      return;
    }
    if (inTime && watch->clock.elapsed() >= kAnswerMilliseconds) {
      // It has become the program that shows the file; only reap it when it ends.
      watch->answered = true;
      --watching_;
      timer->setInterval(1000);
    }
  });
  timer->start();
}

void DesktopEditor::Settle() {
  QElapsedTimer clock;
  clock.start();
  while (watching_ > 0 && clock.elapsed() < kAnswerMilliseconds + 1000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (watching_ > 0) ::usleep(10000);
  }
}

bool CreateDefaultConfig(const std::string& path, const std::string& examples) {
  if (path.find('\0') != std::string::npos) return false;
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;  // there already, or not ours to make: the opener will say
  try {
    OutputFile file(fd, path);
    // Comment lines begin with ";": the reader passes over them as over any line that does
    // not begin with a key.
    file.WriteLine("; hexstat's settings: a line sets one when it begins with the key and \" = \"");
    file.WriteLine("; exactly as below; the rest of the line is the value. Read at each start.");
    file.WriteLine("; Example program files (names.dat, between.dat, header.htm): " + examples);
    for (const ConfigKey& key : kConfigKeys) {
      file.WriteLine("; " + std::string(key.prefix.substr(0, key.prefix.find(' '))) + ": " +
                     std::string(key.meaning));
      file.WriteLine(std::string(key.prefix) + std::string(key.defaultValue));
    }
    file.Close();
  } catch (const RunFailure&) {
    ::unlink(path.c_str());  // a half-written file would read as settings next time
    return false;
  }
  return true;
}

}  // namespace hexstat
