// Signals while the terminal is in use.
//
// SIGHUP, SIGTERM, SIGINT and SIGQUIT do not end the program where it stands:
// they are noted and become an Alt-X at the next look for a key, so that the
// current operation finishes, locks are released and the exit chain runs.
// After a hang-up (SIGHUP, or end of input) nothing more is written to the
// terminal. SIGWINCH asks for a redraw. SIGTSTP restores the terminal and
// stops; SIGCONT takes it back and redraws. SIGSEGV and SIGABRT reset the
// terminal before the process dies with the same signal.
#pragma once

// Installs the handlers. `crashReset` is written to the terminal (with
// write(2), from the handler) when the process crashes or stops, before the
// saved terminal modes are put back; it must stay valid for good.
void InstallSignalHandlers(const char* crashReset, int crashResetLength);
// Puts back the dispositions that were in force before.
void RemoveSignalHandlers();

// A terminating signal arrived and has not been turned into Alt-X yet.
bool QuitPending();
// Takes the pending quit request (true once per request).
bool TakeQuit();
// SIGHUP arrived or input ended: the terminal is gone.
bool HangUpSeen();
// Records an end of input (POLLHUP or a read of 0 bytes) as a hang-up.
void NoteHangUp();
// SIGWINCH or SIGCONT arrived since the last call: redraw.
bool TakeRedrawRequest();
// SIGCONT arrived since the last call: the terminal modes must be set again.
bool TakeResume();
// For tests: forget every flag.
void ResetSignalFlags();
