/*
 * Start forks a child that tries to lock the byte range, reports 'y' or 'n' through one pipe and
 * then blocks reading release_. Stop writes a byte there, reaps the child and resets the members,
 * so it can be called repeatedly.
 */
#include "lock_holder.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

bool LockHolder::Start(const std::string& path, int64_t start, int64_t length) {
  Stop();
  int ready[2];
  if (::pipe(ready) != 0) return false;
  if (::pipe(release_) != 0) {
    ::close(ready[0]);
    ::close(ready[1]);
    return false;
  }
  pid_ = ::fork();
  if (pid_ == 0) {
    int fd = ::open(path.c_str(), O_RDWR);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(start);
    fl.l_len = static_cast<off_t>(length);
    // F_SETLK fails at once on a conflicting lock, so Start returns false instead of waiting.
    char ok = (fd >= 0 && ::fcntl(fd, F_SETLK, &fl) == 0) ? 'y' : 'n';
    (void)!::write(ready[1], &ok, 1);
    char c;
    (void)!::read(release_[0], &c, 1);
    ::_exit(0);
  }
  char ok = 0;
  const bool started = pid_ > 0 && ::read(ready[0], &ok, 1) == 1;
  ::close(ready[0]);
  ::close(ready[1]);
  if (!started || ok != 'y') {
    Stop();
    return false;
  }
  return true;
}

void LockHolder::Stop() {
  if (pid_ > 0) {
    (void)!::write(release_[1], "x", 1);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  pid_ = 0;
  for (int& p : release_) {
    if (p >= 0) ::close(p);
    p = -1;
  }
}
