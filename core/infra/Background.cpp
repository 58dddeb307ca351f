#include "core/infra/Background.h"

#include "core/infra/Connection.h"
#include "core/infra/Errors.h"
#include "core/infra/Log.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMetaObject>
#include <QThread>
#include <QThreadPool>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <exception>

namespace {

QThreadPool& Pool() {
  // A bounded share of the machine and of the database: each worker may hold
  // a connection (and a nested one) and, while a request is out, a network
  // thread of its own. A burst queues behind them; the liveness probe goes
  // ahead of the queue.
  static QThreadPool* pool = [] {
    auto* p = new QThreadPool();
    p->setMaxThreadCount(TBackground::kMaxTrabalhadores);
    p->setExpiryTimeout(60000);
    return p;
  }();
  return *pool;
}

std::atomic_int gActive{0};
std::mutex gIdleLock;
std::condition_variable gIdle;

void Terminou() {
  // The count drops under the lock so that a waiter cannot miss the wake-up.
  std::lock_guard l(gIdleLock);
  if (--gActive == 0) gIdle.notify_all();
}

void Guarded(const QString& name, const std::function<void()>& work) {
  try {
    work();
  } catch (const std::exception& e) {
    // A server away or out of connections: one row per outage, not per task.
    if (!RegistrarFalha(e)) return;
    GravarLogSeguro("", name + " | " + QString::fromUtf8(e.what()), "", "QT");
  } catch (...) {
    GravarLogSeguro("", name + " | erro desconhecido", "", "QT");
  }
}

}  // namespace

namespace TBackground {

void Run(const QString& name, std::function<void()> work) { Run(name, std::move(work), nullptr, {}); }

void Run(const QString& name, std::function<void()> work, QObject* context, std::function<void()> done) {
  RunComPrioridade(name, std::move(work), context, std::move(done), 0);
}

void RunPrimeiro(const QString& name, std::function<void()> work, QObject* context, std::function<void()> done) {
  RunComPrioridade(name, std::move(work), context, std::move(done), 10);
}

void RunComPrioridade(const QString& name, std::function<void()> work, QObject* context, std::function<void()> done,
                      int prioridade) {
  ++gActive;
  QPointer<QObject> target(context);
  Pool().start([name, work = std::move(work), target, hasContext = context != nullptr, done = std::move(done)] {
    Guarded(name, work);
    if (hasContext && done) {
      if (target) {
        QMetaObject::invokeMethod(
            target.data(), [name, done] { Guarded(name, done); }, Qt::QueuedConnection);
      }
    }
    Terminou();
  }, prioridade);
}

void NaThreadDe(QObject* context, std::function<void()> fn) {
  if (!context) return;
  // An exception must never reach the event loop: it is logged here.
  auto guarded = [fn = std::move(fn)] { Guarded("Janela", fn); };
  if (QThread::currentThread() == context->thread()) {
    guarded();
    return;
  }
  QMetaObject::invokeMethod(context, std::move(guarded), Qt::QueuedConnection);
}

bool AguardarTodas(int msecs) {
  std::unique_lock l(gIdleLock);
  return gIdle.wait_for(l, std::chrono::milliseconds(msecs), [] { return gActive.load() == 0; });
}

bool Encerrar(int msecs) {
  if (!AguardarTodas(msecs)) return false;
  // Ends the pool's threads (each closes its kept connections as it ends).
  return Pool().waitForDone(msecs);
}

int TarefasAtivas() { return gActive.load(); }

int Trabalhadores() { return Pool().activeThreadCount(); }

}  // namespace TBackground
