// Signals while the terminal is in use.
//
// SIGHUP, SIGTERM, SIGINT and SIGQUIT do not end the program where it stands:
// they are noted and become an Alt-X at the next look for a key, so that the
// current operation finishes, locks are released and the exit chain runs.
// After a hang-up (SIGHUP from a terminal that is gone, or end of input)
// nothing more is written to the terminal; a SIGHUP sent with kill while
// the terminal is still there ends the program like SIGTERM. SIGWINCH asks for a redraw. SIGTSTP restores the terminal and
// stops; SIGCONT takes it back and redraws. SIGSEGV and SIGABRT reset the
// terminal before the process dies with the same signal.
#pragma once

// Installs the handlers and notes the terminal modes of standard input as
// they are now (before the terminal is taken over), to put back on a crash
// or a stop.
void InstallSignalHandlers();
// The bytes written to the terminal (with write(2), from the handler) when
// the process crashes or stops, before the saved modes are put back: mouse
// reports off, normal screen, visible cursor. Must stay valid for good.
void SetCrashReset(const char* bytes, int length);
// Puts back the dispositions that were in force before.
void RemoveSignalHandlers();

// A terminating signal arrived and has not been turned into Alt-X yet.
bool QuitPending();
// Takes the pending quit request (true once per request).
bool TakeQuit();
// The terminal is gone: SIGHUP came with it hung up, or input ended.
bool HangUpSeen();
// Records an end of input (POLLHUP or a read of 0 bytes) as a hang-up.
void NoteHangUp();
// SIGWINCH or SIGCONT arrived since the last call: redraw.
bool TakeRedrawRequest();
// SIGCONT arrived since the last call: the terminal modes must be set again.
bool TakeResume();
