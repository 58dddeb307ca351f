#pragma once
// Background work. A task runs on the program's worker pool; its result is
// handed to a receiver's thread (the UI thread for a window) through the event
// loop. No exception leaves a task: it is logged and the task ends.
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

namespace TBackground {

// The workers: at most this many tasks run at once, the others wait in turn.
inline constexpr int kMaxTrabalhadores = 8;

// Runs work on a worker. `name` appears in the log when the task fails.
void Run(const QString& name, std::function<void()> work);
// Runs work on a worker, then done() on context's thread (skipped when context
// is gone by then). done runs also when work threw.
void Run(const QString& name, std::function<void()> work, QObject* context, std::function<void()> done);
// The same ahead of every task still waiting for a worker (the liveness probe).
void RunPrimeiro(const QString& name, std::function<void()> work, QObject* context, std::function<void()> done);
void RunComPrioridade(const QString& name, std::function<void()> work, QObject* context, std::function<void()> done,
                      int prioridade);
// Runs fn on context's thread (queued; at once when already there), from any
// thread. An exception fn throws is logged, never passed on.
void NaThreadDe(QObject* context, std::function<void()> fn);
// Waits until every started task has ended or msecs passed; true when idle.
bool AguardarTodas(int msecs);
// At the program's close: waits like AguardarTodas, then ends the idle
// workers.
bool Encerrar(int msecs);
int TarefasAtivas();
// Workers running a task now.
int Trabalhadores();

}  // namespace TBackground
