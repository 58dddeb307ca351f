#include "core/infra/Background.h"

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
  // Marketplace calls wait on the network for up to their time-out; enough
  // threads that a slow marketplace never holds back the liveness probe.
  static QThreadPool* pool = [] {
    auto* p = new QThreadPool();
    p->setMaxThreadCount(32);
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
    GravarLogSeguro("", name + " | " + QString::fromUtf8(e.what()), "", "QT");
  } catch (...) {
    GravarLogSeguro("", name + " | erro desconhecido", "", "QT");
  }
}

}  // namespace

namespace TBackground {

void Run(const QString& name, std::function<void()> work) { Run(name, std::move(work), nullptr, {}); }

void Run(const QString& name, std::function<void()> work, QObject* context, std::function<void()> done) {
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
  });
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

}  // namespace TBackground
