#pragma once
// The permission bits as a plain user meets them, also when the tests run as
// root: root reads and writes whatever the bits say (CAP_DAC_OVERRIDE,
// CAP_DAC_READ_SEARCH, CAP_FOWNER), so a case about a read-only file or
// folder gives those up, on one thread of the test or in the program it
// starts. For another user there is nothing to give up.
#include <functional>

class QProcess;

namespace PermissoesReais {
// Runs f on a thread of its own without them, and waits for it. False (f not
// run) when they could not be given up. A thread f starts keeps the loss (the
// log writer, when f logs the process's first row: it reaches no file).
bool Executar(const std::function<void()>& f);
// The process, once started, runs without them; a start that cannot give
// them up ends at once with exit code 127 and a line on its standard error.
void SemSobreposicao(QProcess& processo);
}  // namespace PermissoesReais
