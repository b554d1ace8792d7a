// Keeping a program's memory to itself: a program that holds passwords or
// tokens makes no core file, and other processes of the same user may not
// read its memory (ptrace, /proc/PID/mem).
#pragma once

namespace glp {

// Marks the running process not dumpable (PR_SET_DUMPABLE 0): no core
// file, and /proc/PID/mem, environ and the like belong to root. A program
// it executes is dumpable again. Returns false when the system refused.
bool KeepMemoryPrivate() noexcept;

}  // namespace glp
